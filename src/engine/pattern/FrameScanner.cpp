// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/pattern/FrameScanner.h"

#include "engine/mpeg/FrameMasks.h"
#include "engine/pattern/BufferedStream.h"
#include "engine/support/WorkHook.h"

#include <algorithm>
#include <bit>
#include <cstring>
#include <limits>
#include <optional>

namespace korvane {

namespace {

// The starts in one block of 64 bytes, with the rule's flag carried in and out.
//
// Of the block's bytes, F are the 0xFF, S those in 0xF0..0xFE, and N the rest,
// which change nothing. A byte of S starts a frame when the byte just below it is
// an F (or, for the first byte, the flag is set), or when the run of N bytes just
// below it sits on an F. Adding one at the bottom of each run of N that sits on an
// F carries through the whole run and sets the bit just above it, which marks the
// byte of S (if it is one) that starts a frame. A carry out of the top bit means
// the block ends in such a run, with the flag set.
[[gnu::always_inline]] inline std::int64_t CountBlock(const FrameMasks& masks, bool& sawFF)
{
    const std::uint64_t ff = masks.ff;
    const std::uint64_t s = masks.high & ~ff;
    const std::uint64_t n = ~masks.high;
    const std::uint64_t afterFF = (ff << 1) | static_cast<std::uint64_t>(sawFF);
    const std::uint64_t sum = n + (afterFF & n);
    const bool carry = sum < n;
    const std::uint64_t afterRun = sum & ~n;
    sawFF = (ff >> 63) != 0 || carry;
    return std::popcount(s & (afterFF | afterRun));
}

// The masks of the last `left` bytes (1..63) before `end`, from the 64 bytes that
// end there: shifting out the bytes already counted brings in zero bits, which
// stand for bytes that change nothing.
template <FrameMasks (*MasksOf)(const std::uint8_t*)>
[[gnu::always_inline]] inline FrameMasks TailMasks(const std::uint8_t* end, std::size_t left)
{
    FrameMasks masks = MasksOf(end - FrameMasks::BlockSize);
    const unsigned shift = static_cast<unsigned>(FrameMasks::BlockSize - left);
    return {masks.ff >> shift, masks.high >> shift};
}

template <FrameMasks (*MasksOf)(const std::uint8_t*)>
[[gnu::always_inline]] inline std::int64_t CountWith(const std::uint8_t* at, std::size_t size, bool& sawFF)
{
    bool flag = sawFF;
    std::int64_t starts = 0;
    const std::uint8_t* end = at + size;
    if (size >= FrameMasks::BlockSize) {
        for (; end - at >= static_cast<std::ptrdiff_t>(FrameMasks::BlockSize); at += FrameMasks::BlockSize)
            starts += CountBlock(MasksOf(at), flag);
        if (at != end)
            starts += CountBlock(TailMasks<MasksOf>(end, static_cast<std::size_t>(end - at)), flag);
    } else if (size > 0) {
        // Too short to look back over: counted as a block filled up with zeros.
        std::uint8_t block[FrameMasks::BlockSize] = {};
        std::memcpy(block, at, size);
        starts += CountBlock(MasksOf(block), flag);
    }
    sawFF = flag;
    return starts;
}

#if defined(KORVANE_X86_SCAN)
std::int64_t CountSse2(const std::uint8_t* at, std::size_t size, bool& sawFF)
{
    return CountWith<Sse2MasksOf>(at, size, sawFF);
}

// The same with 32-byte vectors and a bit count in one instruction, for the
// processors that have them; chosen once, when the program first counts.
__attribute__((target("avx2,popcnt"), flatten)) std::int64_t CountAvx2(const std::uint8_t* at, std::size_t size,
                                                                       bool& sawFF)
{
    return CountWith<Avx2MasksOf>(at, size, sawFF);
}

std::int64_t Count(const std::uint8_t* at, std::size_t size, bool& sawFF)
{
    using Routine = std::int64_t (*)(const std::uint8_t*, std::size_t, bool&);
    static const Routine routine = HasAvx2Scan() ? CountAvx2 : CountSse2;
    return routine(at, size, sawFF);
}
#else
std::int64_t Count(const std::uint8_t* at, std::size_t size, bool& sawFF)
{
    return CountWith<PortableMasksOf>(at, size, sawFF);
}
#endif

} // namespace

std::int64_t FrameStartRule::CountStarts(std::span<const std::uint8_t> bytes)
{
    return Count(bytes.data(), bytes.size(), sawFF);
}

namespace {

// Where a file of the count or the copy is known by name, its failure names it.
struct StreamFile {
    BufferedStream& stream;
    std::string name;
    FileRole role;

    Failure Failed(FailureKind kind) const { return Fail(kind, stream.Error(), name, role); }
};

Result<CountedFrames> CountStream(const StreamFile& source, std::int32_t& frameCount, std::int64_t& fileSize,
                                  std::int32_t& firstFrame, std::int32_t& lastFrame)
{
    BufferedStream& stream = source.stream;
    frameCount = 0;
    FrameStartRule rule;
    fileSize = stream.Size();
    WorkScope work("Counting frames", std::max<std::int64_t>(fileSize, 0));
    std::int64_t read = 0;
    std::optional<Failure> failure;
    if (stream.Failed())
        failure = source.Failed(FailureKind::CannotOpen);

    std::int64_t count = 0;
    for (;;) {
        std::span<const std::uint8_t> bytes = stream.ReadBuffered();
        if (bytes.empty())
            break;
        read += static_cast<std::int64_t>(bytes.size());
        count += rule.CountStarts(bytes);
        if (!work.Progress(read)) {
            failure = Fail(FailureKind::Cancelled);
            break;
        }
    }
    if (!failure && stream.Error() != 0)
        failure = source.Failed(FailureKind::ReadFailed);

    constexpr std::int64_t largest = std::numeric_limits<std::int32_t>::max();
    frameCount = static_cast<std::int32_t>(std::min<std::int64_t>(count, largest));
    firstFrame = 1;
    lastFrame = frameCount;
    if (failure)
        return *failure;
    return CountedFrames{count > largest};
}

Result<Extracted> ExtractStream(const StreamFile& in, const StreamFile& out, std::int32_t first, std::int32_t last)
{
    BufferedStream& source = in.stream;
    BufferedStream& output = out.stream;
    std::int64_t count = 0;
    FrameStartRule rule;
    bool leadWritten = false;

    WorkScope work("Extracting frames", std::max<std::int64_t>(source.Size(), 0));
    std::int64_t read = 0;
    bool cancelled = false;
    // A stream fails also at the end of the file: how each began is taken now.
    const bool notOpened = source.Failed();
    const bool notCreated = output.Failed();

    // The stream hands over a buffer's worth of bytes at a time. A piece that lies
    // wholly before the range is only counted, and one that lies wholly inside it is
    // copied as it is, both in bulk; only the pieces in which the range begins or
    // ends go byte by byte. Frame numbers never go down, so a piece lies wholly
    // inside the range when its first byte's number and its last byte's are in it.
    bool done = false;
    while (!done) {
        std::span<const std::uint8_t> bytes = source.ReadBuffered();
        if (bytes.empty())
            break;
        read += static_cast<std::int64_t>(bytes.size());
        if (!work.Progress(read)) {
            cancelled = true;
            break;
        }
        const FrameStartRule before = rule;
        const std::int64_t countBefore = count;
        const std::int64_t countAfter = countBefore + rule.CountStarts(bytes);
        if (countAfter < first) {
            count = countAfter;
            continue;
        }
        FrameStartRule firstByte = before;
        const std::int64_t firstNumber = countBefore + firstByte.Apply(bytes.front());
        if (first <= firstNumber && countAfter <= last) {
            if (!leadWritten) {
                output.WriteByte(0xFF);
                leadWritten = true;
            }
            output.WriteBytes(bytes);
            count = countAfter;
            continue;
        }
        rule = before;
        count = countBefore;
        for (std::uint8_t byte : bytes) {
            count += rule.Apply(byte);
            if (first <= count && count <= last) {
                if (!leadWritten) {
                    output.WriteByte(0xFF);
                    leadWritten = true;
                }
                output.WriteByte(byte);
            }
            if (count > last) {
                done = true; // the rest of the source is not read
                break;
            }
        }
    }

    // Both are released whatever happened, so that the output holds what was written.
    source.Release();
    const bool written = output.Release();
    if (cancelled)
        return Fail(FailureKind::Cancelled);
    if (notOpened)
        return in.Failed(FailureKind::CannotOpen);
    if (source.Error() != 0)
        return in.Failed(FailureKind::ReadFailed);
    if (notCreated)
        return out.Failed(FailureKind::CreateFailed);
    if (!written)
        return out.Failed(FailureKind::WriteFailed);
    return Extracted{count, {}};
}

} // namespace

Result<CountedFrames> CountFrames(const std::string& sourceName, std::int32_t& frameCount, std::int64_t& fileSize,
                                  std::int32_t& firstFrame, std::int32_t& lastFrame)
{
    BufferedStream stream(sourceName, BufferedStream::Access::Read);
    return CountStream({stream, sourceName, FileRole::Source}, frameCount, fileSize, firstFrame, lastFrame);
}

Result<CountedFrames> CountFrames(int source, std::int32_t& frameCount, std::int64_t& fileSize,
                                  std::int32_t& firstFrame, std::int32_t& lastFrame)
{
    BufferedStream stream(source, BufferedStream::Access::Read);
    return CountStream({stream, {}, FileRole::Source}, frameCount, fileSize, firstFrame, lastFrame);
}

Result<Extracted> ExtractFrames(const std::string& sourceName, const std::string& outputName, std::int32_t first,
                                std::int32_t last)
{
    // The source is opened before the output is created, as it always was.
    BufferedStream source(sourceName, BufferedStream::Access::Read);
    BufferedStream output(outputName, BufferedStream::Access::Create);
    return ExtractStream({source, sourceName, FileRole::Source}, {output, outputName, FileRole::Output}, first, last);
}

Result<Extracted> ExtractFrames(int source, int output, std::int32_t first, std::int32_t last)
{
    BufferedStream in(source, BufferedStream::Access::Read);
    BufferedStream out(output, BufferedStream::Access::Create);
    return ExtractStream({in, {}, FileRole::Source}, {out, {}, FileRole::Output}, first, last);
}

} // namespace korvane

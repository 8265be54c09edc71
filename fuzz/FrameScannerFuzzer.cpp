// SPDX-License-Identifier: GPL-2.0-or-later
// The frame scanner on arbitrary bytes and ranges.
//
// An input is a small prefix and the source file: the first 4 bytes are a raw first
// frame, the next 4 a raw last frame (little-endian, 32-bit signed, so any range at
// all), and the next 2 fold a second range into 0..count+1 and choose how the bytes
// are cut into pieces for the bulk count. The rest is the file. Checked on each input:
//
//   - CountFrames gives the number of starts FrameStartRule finds byte by byte, which
//     is also the model's count, and the file's true size, with firstFrame 1 and
//     lastFrame the count;
//   - the bulk count CountStarts agrees with the byte rule however the bytes are cut;
//   - extracting 1..count gives one 0xFF and then the source from its first start
//     (nothing at all when there is no start);
//   - any range, raw or folded, gives exactly what the model computes in memory, and
//     never more than the source plus the one lead byte.

#include "FuzzSupport.h"

#include "engine/pattern/FrameScanner.h"

#include <cstring>

namespace {

using korvane::fuzz::Bytes;

constexpr std::size_t PrefixSize = 10;

// The model's frame number of every byte: the number of starts up to and including
// it, where a byte 0xF0..0xFE starts a frame when the last byte before it that is
// 0xF0 or more is a 0xFF.
std::vector<std::int64_t> ModelNumbers(const std::uint8_t* data, std::size_t size)
{
    std::vector<std::int64_t> numbers(size);
    int lastHigh = -1;
    std::int64_t count = 0;
    for (std::size_t i = 0; i < size; ++i) {
        int b = data[i];
        if (b >= 0xF0) {
            if (b != 0xFF && lastHigh == 0xFF)
                ++count;
            lastHigh = b;
        }
        numbers[i] = count;
    }
    return numbers;
}

// One 0xFF and then every byte whose number lies in first..last; nothing when no
// byte does.
Bytes ModelExtract(const std::uint8_t* data, const std::vector<std::int64_t>& numbers, std::int32_t first,
                   std::int32_t last)
{
    Bytes out;
    for (std::size_t i = 0; i < numbers.size(); ++i)
        if (first <= numbers[i] && numbers[i] <= last)
            out.push_back(data[i]);
    if (!out.empty())
        out.insert(out.begin(), 0xFF);
    return out;
}

std::int32_t Int32At(const std::uint8_t* at)
{
    std::uint32_t value = static_cast<std::uint32_t>(at[0]) | static_cast<std::uint32_t>(at[1]) << 8 |
                          static_cast<std::uint32_t>(at[2]) << 16 | static_cast<std::uint32_t>(at[3]) << 24;
    std::int32_t signedValue;
    std::memcpy(&signedValue, &value, sizeof value);
    return signedValue;
}

void CheckExtraction(const std::string& source, const std::string& output, const std::uint8_t* data, std::size_t size,
                     const std::vector<std::int64_t>& numbers, std::int32_t first, std::int32_t last)
{
    const korvane::Result<korvane::Extracted> result = korvane::ExtractFrames(source, output, first, last);
    FUZZ_CHECK(result.Ok());
    Bytes written = korvane::fuzz::ReadBytes(output);
    FUZZ_CHECK(written.size() <= size + 1);
    FUZZ_CHECK(written == ModelExtract(data, numbers, first, last));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* input, std::size_t inputSize)
{
    static const std::string source = korvane::fuzz::ScratchFile("source.m1a");
    static const std::string output = korvane::fuzz::ScratchFile("output.m1a");

    std::int32_t rawFirst = 1, rawLast = 1;
    std::uint8_t fold[2] = {0, 0};
    const std::uint8_t* data = input;
    std::size_t size = inputSize;
    if (inputSize >= PrefixSize) {
        rawFirst = Int32At(input);
        rawLast = Int32At(input + 4);
        fold[0] = input[8];
        fold[1] = input[9];
        data += PrefixSize;
        size -= PrefixSize;
    }
    korvane::fuzz::WriteBytes(source, data, size);

    // The byte rule, one byte at a time, against the model.
    const std::vector<std::int64_t> numbers = ModelNumbers(data, size);
    const std::int64_t modelCount = numbers.empty() ? 0 : numbers.back();
    korvane::FrameStartRule byteRule;
    std::int64_t ruleCount = 0;
    std::size_t firstStart = size;
    for (std::size_t i = 0; i < size; ++i)
        if (byteRule.Apply(data[i]) && ruleCount++ == 0)
            firstStart = i;
    FUZZ_CHECK(ruleCount == modelCount);

    // The bulk count, in pieces of two alternating lengths around the 64-byte blocks.
    korvane::FrameStartRule bulkRule;
    std::int64_t bulkCount = 0;
    const std::size_t pieces[2] = {1u + fold[0] % 150u, 1u + fold[1] % 150u};
    for (std::size_t at = 0, turn = 0; at < size; ++turn) {
        std::size_t length = std::min(pieces[turn % 2], size - at);
        bulkCount += bulkRule.CountStarts({data + at, length});
        at += length;
    }
    FUZZ_CHECK(bulkCount == ruleCount);
    FUZZ_CHECK(bulkRule.sawFF == byteRule.sawFF);

    // The count of the file.
    std::int32_t frameCount = -7, firstFrame = -7, lastFrame = -7;
    std::int64_t fileSize = -7;
    const korvane::Result<korvane::CountedFrames> counted =
        korvane::CountFrames(source, frameCount, fileSize, firstFrame, lastFrame);
    FUZZ_CHECK(counted.Ok());
    FUZZ_CHECK(frameCount == ruleCount);
    FUZZ_CHECK(fileSize == static_cast<std::int64_t>(size));
    FUZZ_CHECK(firstFrame == 1);
    FUZZ_CHECK(lastFrame == frameCount);

    // Every frame: the lead byte and the source from its first start on.
    const korvane::Result<korvane::Extracted> whole = korvane::ExtractFrames(source, output, 1, frameCount);
    FUZZ_CHECK(whole.Ok());
    Bytes all = korvane::fuzz::ReadBytes(output);
    if (frameCount == 0) {
        FUZZ_CHECK(all.empty());
    } else {
        FUZZ_CHECK(all.size() == size - firstStart + 1);
        FUZZ_CHECK(all[0] == 0xFF);
        FUZZ_CHECK(std::memcmp(all.data() + 1, data + firstStart, size - firstStart) == 0);
    }

    // The raw range, and one folded into 0..count+1 so that ranges inside the file
    // come up as often as those outside it.
    CheckExtraction(source, output, data, size, numbers, rawFirst, rawLast);
    const std::int64_t span = modelCount + 2;
    const auto foldedFirst = static_cast<std::int32_t>(fold[0] % span);
    const auto foldedLast = static_cast<std::int32_t>(foldedFirst - 1 + fold[1] % span);
    CheckExtraction(source, output, data, size, numbers, foldedFirst, foldedLast);
    return 0;
}

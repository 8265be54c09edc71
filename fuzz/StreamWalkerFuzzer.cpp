// SPDX-License-Identifier: GPL-2.0-or-later
// The exact engine's stream walker on arbitrary bytes, against a plain model.
//
// An input's first byte chooses the walker's block size (64 bytes and up, so that
// headers, free-format searches and confirmations fall across block edges); the
// rest is the file. Checked on each input:
//
//   - the walker finds exactly the frames of the model, which applies the same rules
//     to the bytes in memory, one position at a time;
//   - the frames lie in increasing order inside the stream, do not overlap, each
//     begins with a header, and their bytes and the skipped bytes make up the stream;
//   - the analysis counts the frames it walked, less a header frame, and a stream
//     is only found when a frame is;
//   - a count on several threads, in stretches of a size the first byte chooses too,
//     has the facts of the count on one.

#include "FuzzSupport.h"

#include "engine/exact/ExactStream.h"
#include "engine/exact/StreamCount.h"
#include "engine/exact/StreamWalker.h"

#include <algorithm>
#include <optional>

namespace {

using korvane::FrameHeader;

struct ModelFrame {
    std::int64_t offset;
    int length;
};

class Model {
public:
    Model(const std::uint8_t* data, std::int64_t start, std::int64_t end) : data_(data), start_(start), end_(end) {}

    std::vector<ModelFrame> Frames(std::int64_t& skipped)
    {
        std::vector<ModelFrame> frames;
        std::int64_t position = start_;
        std::optional<FrameHeader> reference;
        int unpadded = 0;
        skipped = 0;
        while (position < end_) {
            if (reference) {
                std::optional<FrameHeader> header = Header(position);
                if (header &&
                    (korvane::SameStream(*header, *reference) || TurnsMode(position, *header, reference, unpadded))) {
                    int length = header->FreeFormat() ? header->LengthWithoutPadding(unpadded) : header->Length();
                    if (position + length <= end_) {
                        frames.push_back({position, length});
                        position += length;
                        continue;
                    }
                }
                reference.reset();
            }
            std::int64_t at = position;
            for (; at + 4 <= end_; ++at) {
                std::optional<FrameHeader> header = Header(at);
                if (!header)
                    continue;
                int length = Length(at, *header);
                if (length <= 0 || at + length > end_ || !Confirms(at + length, *header))
                    continue;
                reference = header;
                unpadded = length - (header->padding ? header->SlotBytes() : 0);
                break;
            }
            if (!reference) {
                skipped += end_ - position;
                break;
            }
            skipped += at - position;
            position = at;
        }
        return frames;
    }

private:
    // A header that changes only between one and two channels is the stream's where
    // the header after it goes on with either mode; going on with its own, it becomes
    // the reference.
    bool TurnsMode(std::int64_t at, const FrameHeader& header, std::optional<FrameHeader>& reference,
                   int unpadded) const
    {
        FrameHeader other = *reference;
        other.modeCode = header.modeCode;
        if (!korvane::SameStream(header, other))
            return false;
        const std::int64_t after = at + (header.FreeFormat() ? header.LengthWithoutPadding(unpadded) : header.Length());
        if (after > end_)
            return false;
        if (Confirms(after, header)) {
            reference = header;
            return true;
        }
        return Confirms(after, *reference);
    }
    std::optional<FrameHeader> Header(std::int64_t at) const
    {
        if (at < start_ || at + 4 > end_)
            return std::nullopt;
        return korvane::DecodeFrameHeader(data_ + at);
    }
    bool Confirms(std::int64_t at, const FrameHeader& header) const
    {
        if (at == end_)
            return true;
        std::optional<FrameHeader> next = Header(at);
        return next && korvane::SameStream(header, *next);
    }
    int Length(std::int64_t at, const FrameHeader& header) const
    {
        if (!header.FreeFormat())
            return header.Length();
        for (std::int64_t next = at + 4; next + 4 <= std::min(end_, at + korvane::LongestFreeFrame); ++next) {
            std::optional<FrameHeader> second = Header(next);
            if (!second || !korvane::SameStream(header, *second))
                continue;
            int unpadded = static_cast<int>(next - at) - (header.padding ? header.SlotBytes() : 0);
            if (unpadded <= 0)
                continue;
            std::int64_t after = next + second->LengthWithoutPadding(unpadded);
            std::optional<FrameHeader> third = Header(after);
            if (after == end_ || (third && korvane::SameStream(header, *third)))
                return static_cast<int>(next - at);
        }
        return 0;
    }

    const std::uint8_t* data_;
    std::int64_t start_, end_;
};

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size)
{
    if (size < 1)
        return 0;
    const std::size_t blockSize = 64 + std::size_t{data[0]} * 37;
    const std::uint8_t* file = data + 1;
    const std::int64_t fileSize = static_cast<std::int64_t>(size - 1);
    const std::string path = korvane::fuzz::ScratchFile("walk");
    korvane::fuzz::WriteBytes(path, file, size - 1);
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    FUZZ_CHECK(fd >= 0);

    korvane::StreamLayout layout;
    int error = 0;
    FUZZ_CHECK(korvane::ReadStreamLayout(fd, fileSize, layout, error));
    FUZZ_CHECK(0 <= layout.audioStart && layout.audioStart <= layout.audioEnd && layout.audioEnd <= fileSize);

    std::vector<ModelFrame> walked;
    std::int64_t skipped = 0;
    if (!layout.foreignRiff) {
        korvane::StreamWalker walker(fd, layout, nullptr, blockSize);
        korvane::WalkedFrame frame;
        std::int64_t bytes = 0, previousEnd = layout.audioStart;
        while (walker.Next(frame)) {
            FUZZ_CHECK(frame.offset >= previousEnd);
            FUZZ_CHECK(frame.offset + frame.length <= layout.audioEnd);
            FUZZ_CHECK(korvane::DecodeFrameHeader(file + frame.offset).has_value());
            previousEnd = frame.offset + frame.length;
            bytes += frame.length;
            walked.push_back({frame.offset, frame.length});
        }
        FUZZ_CHECK(walker.Error() == 0 && !walker.Cancelled());
        skipped = walker.SkippedBytes();
        FUZZ_CHECK(bytes + skipped == layout.audioEnd - layout.audioStart);

        std::int64_t modelSkipped = 0;
        std::vector<ModelFrame> model = Model(file, layout.audioStart, layout.audioEnd).Frames(modelSkipped);
        FUZZ_CHECK(model.size() == walked.size());
        for (std::size_t i = 0; i < model.size(); ++i)
            FUZZ_CHECK(model[i].offset == walked[i].offset && model[i].length == walked[i].length);
        FUZZ_CHECK(modelSkipped == skipped);
    }

    korvane::StreamFacts facts;
    FUZZ_CHECK(korvane::AnalyseStream(fd, facts).Ok());
    const std::int64_t headerFrames = facts.infoFrame ? 1 : 0;
    FUZZ_CHECK(facts.frameCount + headerFrames == static_cast<std::int64_t>(walked.size()));
    FUZZ_CHECK(facts.found == (facts.frameCount > 0));
    FUZZ_CHECK(facts.skippedBytes == skipped);

    const korvane::CountSplit split{1 + std::int64_t{data[0]} * 3, 2 + data[0] % 7};
    korvane::StreamFacts many;
    FUZZ_CHECK(korvane::AnalyseStream(fd, many, &split).Ok());
    FUZZ_CHECK(many.found == facts.found && many.frameCount == facts.frameCount);
    FUZZ_CHECK(many.audioBytes == facts.audioBytes && many.skippedBytes == facts.skippedBytes);
    FUZZ_CHECK(many.firstFrameOffset == facts.firstFrameOffset && many.first.bits == facts.first.bits);
    FUZZ_CHECK(many.bitrateMode == facts.bitrateMode && many.infoFrameOffset == facts.infoFrameOffset);
    // A checkpoint of frame N stands right after frame N-1, as the one walk did.
    for (const korvane::StreamFacts::Checkpoint& checkpoint : many.checkpoints) {
        const std::int64_t before = checkpoint.frame - 2 + headerFrames;
        FUZZ_CHECK(before >= 0 && before < static_cast<std::int64_t>(walked.size()));
        const ModelFrame& frame = walked[static_cast<std::size_t>(before)];
        FUZZ_CHECK(checkpoint.position.offset == frame.offset + frame.length);
    }
    ::close(fd);
    return 0;
}

// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/frames/ExactCuts.h"

#include "engine/exact/StreamWalker.h"
#include "engine/layer3/LayerThreeCut.h"
#include "engine/layer3/LayerThreeJoin.h"
#include "engine/support/WorkHook.h"

#include <algorithm>
#include <array>
#include <cerrno>
#include <functional>
#include <unistd.h>

namespace korvane {

namespace {

Failure WriteFailure(int error) { return Fail(FailureKind::WriteFailed, error ? error : EIO, {}, FileRole::Output); }

Failure ReadFailure(int error) { return Fail(FailureKind::ReadFailed, error ? error : EIO); }

// The input ended after its frame `reached`, before the frames it was analysed with.
Failure EndedEarly(std::int64_t reached)
{
    Failure failure = Fail(FailureKind::EndedEarly);
    failure.reached = reached;
    return failure;
}

// The failure of a read through `reader` that gave no bytes: a read error, the
// user's cancel, or else the end of a file shortened after frame `reached`.
Failure ReaderEnd(const BlockReader& reader, std::int64_t reached)
{
    if (reader.Cancelled())
        return Fail(FailureKind::Cancelled);
    if (reader.Error() != 0)
        return ReadFailure(reader.Error());
    return EndedEarly(reached);
}

Done WalkerEnd(const StreamWalker& walker)
{
    if (walker.Cancelled())
        return Fail(FailureKind::Cancelled);
    if (walker.Error() != 0)
        return ReadFailure(walker.Error());
    return {};
}

// The bytes written onto an output, gathered into large writes.
class OutputBuffer {
public:
    explicit OutputBuffer(int fd) : fd_(fd) { buffer_.reserve(Capacity); }

    bool Append(const std::uint8_t* bytes, std::size_t count)
    {
        if (buffer_.size() + count > Capacity && !Flush())
            return false;
        // A large piece is written from where it lies, after what was gathered before.
        if (count >= DirectSize)
            return Flush() && WriteAll(bytes, count);
        buffer_.insert(buffer_.end(), bytes, bytes + count);
        return true;
    }
    bool Flush()
    {
        bool ok = WriteAll(buffer_.data(), buffer_.size());
        buffer_.clear();
        return ok;
    }
    // Bytes handed to Append so far.
    std::int64_t Written() const { return written_ + static_cast<std::int64_t>(buffer_.size()); }
    int Error() const { return error_; }

private:
    static constexpr std::size_t Capacity = std::size_t{1} << 20;
    static constexpr std::size_t DirectSize = std::size_t{16} << 10;

    bool WriteAll(const std::uint8_t* bytes, std::size_t count)
    {
        while (count > 0 && error_ == 0) {
            ssize_t put = ::write(fd_, bytes, count);
            if (put < 0 && errno == EINTR)
                continue;
            if (put <= 0) {
                error_ = put < 0 ? errno : EIO;
                return false;
            }
            bytes += put;
            count -= static_cast<std::size_t>(put);
            written_ += put;
        }
        return error_ == 0;
    }

    int fd_;
    std::vector<std::uint8_t> buffer_;
    std::int64_t written_ = 0;
    int error_ = 0;
};

// Copies bytes [from, to) of the source onto the output. A source that ends before
// `to` ended early after its frame `reached`.
Done CopyRange(int source, std::int64_t from, std::int64_t to, OutputBuffer& out, std::int64_t reached)
{
    if (to <= from)
        return {};
    BlockReader reader(source, to);
    for (std::int64_t at = from; at < to;) {
        std::size_t count = static_cast<std::size_t>(std::min<std::int64_t>(to - at, 1 << 16));
        const std::uint8_t* bytes = reader.At(at, count);
        if (!bytes)
            return ReaderEnd(reader, reached);
        if (!out.Append(bytes, count))
            return WriteFailure(out.Error());
        at += static_cast<std::int64_t>(count);
    }
    return {};
}

// The new header frame of an output whose source's frame was `old`: the Info/Xing
// choice kept, a VBRI frame written as Xing, and Info turned to Xing when the output's
// bit rate does not stay the same.
InfoFrame NewInfoFrame(const InfoFrame& old, bool constant, std::uint32_t frames)
{
    InfoFrame content;
    content.kind = old.kind == InfoFrameKind::Info && constant ? InfoFrameKind::Info : InfoFrameKind::Xing;
    content.frames = frames;
    if (old.kind != InfoFrameKind::Vbri) {
        content.quality = old.quality;
        content.lame = old.lame;
    }
    return content;
}

// Gathers the seek table's positions while the frames are written: positions of
// the frames the table needs, from the start of the header frame.
class SeekTablePositions {
public:
    SeekTablePositions(std::uint32_t frames, std::int64_t infoLength)
        : wanted_(SeekTableFrames(frames)), infoLength_(infoLength)
    {}
    // Frame `index` (0-based in the output) begins `audioBytesBefore` bytes after the header frame.
    void Frame(std::uint64_t index, std::int64_t audioBytesBefore)
    {
        while (next_ < 100 && wanted_[next_] == index)
            positions_[next_++] = static_cast<std::uint64_t>(infoLength_ + audioBytesBefore);
    }
    // The header frame's length, known once the first frame it stands before is.
    void SetInfoLength(std::int64_t infoLength) { infoLength_ = infoLength; }
    SeekTable Table(std::uint32_t frames, std::uint64_t totalBytes) const
    {
        std::size_t i = 0;
        return BuildSeekTable(frames, totalBytes, [&](std::uint64_t) { return positions_[i++]; });
    }

private:
    std::array<std::uint64_t, 100> wanted_;
    std::array<std::uint64_t, 100> positions_{};
    std::size_t next_ = 0;
    std::int64_t infoLength_;
};

// Writes the audio frames first..last of a stream onto the output; the header frame
// is never one of them.
struct FrameCopy {
    std::int64_t frames = 0;
    std::int64_t bytes = 0;
    bool constant = true;
    int bitrateIndex = -1;
};

// A Layer III cut's `made` frames go in front of FIRST. `beforeFirst`, when given,
// is called with the header of the first frame written, before it is written, and
// may write what goes before it; false ends the copy as a failed write.
Done CopyFrames(int source, const StreamFacts& facts, std::int64_t first, std::int64_t last, OutputBuffer& out,
                SeekTablePositions* table, FrameCopy& copy, WorkScope& scope, std::span<const MadeFrame> made = {},
                const std::function<bool(const FrameHeader&)>& beforeFirst = {})
{
    StreamWalker walker(source, facts.layout, &scope);
    WalkedFrame frame;
    std::int64_t number = 0;
    for (const StreamFacts::Checkpoint& checkpoint : facts.checkpoints) {
        if (checkpoint.frame > first)
            break;
        walker.Resume(checkpoint.position);
        number = checkpoint.frame - 1;
    }
    bool writeFailed = false;
    // Frames that follow each other in the reader's buffer are written from there in
    // one piece, before the reader fills the buffer anew.
    const std::uint8_t* run = nullptr;
    std::size_t runBytes = 0;
    auto writeRun = [&] {
        if (runBytes > 0 && !writeFailed && !out.Append(run, runBytes))
            writeFailed = true;
        runBytes = 0;
        return !writeFailed;
    };
    walker.Reader().BeforeRefill(writeRun);
    auto put = [&](const WalkedFrame& put, const std::uint8_t* bytes) {
        if (writeFailed)
            return false;
        if (copy.frames == 0 && beforeFirst && (!writeRun() || !beforeFirst(put.header))) {
            writeFailed = true;
            return false;
        }
        if (table)
            table->Frame(static_cast<std::uint64_t>(copy.frames), copy.bytes);
        const std::size_t length = static_cast<std::size_t>(put.length);
        if (walker.Reader().InBuffer(bytes, length)) {
            if (runBytes > 0 && bytes != run + runBytes && !writeRun())
                return false;
            if (runBytes == 0)
                run = bytes;
            runBytes += length;
        } else if (!writeRun() || !out.Append(bytes, length)) {
            writeFailed = true;
            return false;
        }
        if (copy.bitrateIndex >= 0 && put.header.bitrateIndex != copy.bitrateIndex)
            copy.constant = false;
        copy.bitrateIndex = put.header.bitrateIndex;
        ++copy.frames;
        copy.bytes += put.length;
        return true;
    };
    // A frame whose bytes are no longer there ends the copy after the frame before.
    auto failure = [&]() -> Failure {
        if (writeFailed)
            return WriteFailure(out.Error());
        return ReaderEnd(walker.Reader(), number - 1);
    };
    while (number < last && walker.Next(frame)) {
        if (frame.offset == facts.infoFrameOffset)
            continue;
        if (++number < first)
            continue;
        if (number == first)
            for (const MadeFrame& m : made)
                if (!put(WalkedFrame{-1, static_cast<int>(m.bytes.size()), m.header}, m.bytes.data()))
                    return failure();
        const std::uint8_t* bytes = walker.Reader().At(frame.offset, static_cast<std::size_t>(frame.length));
        if (!bytes || !put(frame, bytes))
            return failure();
    }
    if (!writeRun())
        return failure();
    walker.Reader().BeforeRefill(nullptr);
    Done end = WalkerEnd(walker);
    // The stream ended before frame LAST: the file is shorter than when it was analysed.
    if (end.Ok() && number < last)
        return EndedEarly(number);
    return end;
}

Done PutInfoFrame(int output, std::int64_t at, const std::vector<std::uint8_t>& frame)
{
    std::size_t done = 0;
    while (done < frame.size()) {
        ssize_t put = ::pwrite(output, frame.data() + done, frame.size() - done,
                               static_cast<off_t>(at + static_cast<std::int64_t>(done)));
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return WriteFailure(put < 0 ? errno : EIO);
        done += static_cast<std::size_t>(put);
    }
    return {};
}

// The tags before the stream, every kind, which an output keeps at its start.
std::int64_t LeadingTagsEnd(const StreamFacts& facts)
{
    return facts.layout.riff || !facts.copyLeadingTags ? 0 : facts.layout.audioStart;
}

// Writes frames first..last of the source onto `output` as ExtractExact describes;
// a Layer III cut's `plan` puts its warm-up in front and `lame` is its extension.
Done WriteCut(int source, const StreamFacts& facts, std::int64_t first, std::int64_t last, int output,
              const LayerThreeCutPlan* plan, const std::optional<LameExtension>& lame)
{
    WorkScope scope("Extracting frames", facts.layout.fileSize);
    OutputBuffer out(output);
    Done result = CopyRange(source, 0, LeadingTagsEnd(facts), out, 0);
    if (!result.Ok())
        return result;

    const std::int64_t warmUp = plan ? plan->WarmUpFrames() : 0;
    const std::uint32_t frames = static_cast<std::uint32_t>(std::max<std::int64_t>(0, last - first + 1 + warmUp));
    // A Layer III cut that drops samples has an Info frame for its LAME extension.
    std::optional<InfoFrame> sourceInfo = facts.infoFrame;
    FrameHeader infoHeader = facts.infoFrameHeader;
    if (plan && lame && !sourceInfo) {
        sourceInfo.emplace();
        sourceInfo->kind = InfoFrameKind::Info;
        infoHeader = facts.first;
    }
    auto contentFor = [&](bool constant, std::uint32_t count) {
        InfoFrame content = NewInfoFrame(*sourceInfo, constant, count);
        content.lame = plan ? lame : (facts.infoFrame ? facts.infoFrame->lame : std::nullopt);
        return content;
    };
    std::optional<InfoFrame> content;
    std::vector<std::uint8_t> info;
    std::int64_t infoAt = 0;
    SeekTablePositions table(frames, 0);
    // The header frame goes in front of the first frame written, and takes that
    // frame's sampling rate, version and channels where the stream changes them on
    // the way: a reader takes it for a frame of the stream it stands before.
    auto placeInfo = [&](const FrameHeader& firstWritten) {
        if (!sourceInfo)
            return true;
        if (!SameStream(infoHeader, firstWritten))
            infoHeader = firstWritten;
        // A stand-in of the same length first; the true frame once the frames are known.
        content = contentFor(true, frames);
        info.assign(InfoFrameLength(infoHeader, *content, facts.freeFrameBytes), 0);
        infoAt = out.Written();
        table.SetInfoLength(static_cast<std::int64_t>(info.size()));
        return out.Append(info.data(), info.size());
    };
    FrameCopy copy;
    result = CopyFrames(source, facts, first - (plan ? plan->sourceWarmUp : 0), last, out,
                        sourceInfo ? &table : nullptr, copy, scope,
                        plan ? std::span<const MadeFrame>(plan->made) : std::span<const MadeFrame>(), placeInfo);
    if (!result.Ok())
        return result;
    if (!out.Flush())
        return WriteFailure(out.Error());
    if (content) {
        content = contentFor(copy.constant, static_cast<std::uint32_t>(copy.frames));
        content->toc =
            table.Table(static_cast<std::uint32_t>(copy.frames), static_cast<std::uint64_t>(copy.bytes) + info.size());
        off_t start = ::lseek(output, 0, SEEK_CUR) - out.Written();
        Done put = PutInfoFrame(
            output, start + infoAt,
            BuildInfoFrame(infoHeader, *content, static_cast<std::uint64_t>(copy.bytes), facts.freeFrameBytes));
        if (!put.Ok())
            return put;
    }
    return result;
}

Done WriteLayerThreeCut(int source, const StreamFacts& facts, const StreamCut& cut, int output)
{
    LayerThreeCutPlan plan;
    Done planned = PlanLayerThreeCut(source, facts, cut, plan);
    if (!planned.Ok())
        return planned;
    const std::optional<LameExtension> lame =
        CutLameExtension(facts.infoFrame, cut, plan.WarmUpFrames(), facts.first.samplesPerFrame);
    return WriteCut(source, facts, cut.first, cut.last, output, &plan, lame);
}

// An extraction's failure, which names its source and, when the source ended early,
// the last frame the extraction was to reach.
Done FromSource(Done result, std::int64_t last)
{
    if (result.Failed(FailureKind::ReadFailed) || result.Failed(FailureKind::EndedEarly))
        result.Error().role = FileRole::Source;
    if (result.Failed(FailureKind::EndedEarly))
        result.Error().wanted = last;
    return result;
}

} // namespace

Done ExtractExact(int source, const StreamFacts& facts, std::int64_t first, std::int64_t last, int output)
{
    if (facts.first.layer == 3)
        return FromSource(WriteLayerThreeCut(source, facts, FramesCut(facts, first, last), output), last);
    return FromSource(WriteCut(source, facts, first, last, output, nullptr, std::nullopt), last);
}

Done ExtractSamples(int source, const StreamFacts& facts, std::int64_t from, std::int64_t to, int output)
{
    from = std::clamp<std::int64_t>(from, 0, facts.PlayableSamples());
    to = std::clamp<std::int64_t>(to, from, facts.PlayableSamples());
    if (facts.first.layer == 3) {
        const StreamCut cut = SamplesCut(facts, from, to);
        return FromSource(WriteLayerThreeCut(source, facts, cut, output), cut.last);
    }
    const auto [first, last] = FramesHoldingSamples(facts, from, to);
    return FromSource(WriteCut(source, facts, first, last, output, nullptr, std::nullopt), last);
}

Done AppendExact(int target, const StreamFacts& targetFacts, int addition, const StreamFacts& additionFacts, int output)
{
    WorkScope scope("Appending frames", targetFacts.layout.fileSize + additionFacts.layout.fileSize);
    OutputBuffer out(output);
    // A failed read says which of the two inputs it failed on.
    auto from = [&](FileRole role, Done result) {
        if (result.Failed(FailureKind::ReadFailed) || result.Failed(FailureKind::EndedEarly))
            result.Error().role = role;
        if (result.Failed(FailureKind::EndedEarly))
            result.Error().wanted = role == FileRole::Target ? targetFacts.frameCount : additionFacts.frameCount;
        return result;
    };
    Done result = from(FileRole::Target, CopyRange(target, 0, LeadingTagsEnd(targetFacts), out, 0));
    if (!result.Ok())
        return result;

    // A Layer III part of a split declares the warm-up frames it begins with; when
    // the target ends with them, they are not written twice.
    std::int64_t shared = 0;
    if (targetFacts.first.layer == 3 && SameStream(targetFacts.first, additionFacts.first)) {
        Result<std::int64_t> lead = JoinedLeadFrames(target, targetFacts, addition, additionFacts);
        if (!lead)
            return lead.Error();
        shared = *lead;
    }
    const std::int64_t total = targetFacts.frameCount + additionFacts.frameCount - shared;
    const std::uint32_t frames = static_cast<std::uint32_t>(std::min<std::int64_t>(total, 0xFFFFFFFF));
    std::optional<InfoFrame> content;
    std::vector<std::uint8_t> info;
    std::int64_t infoAt = out.Written();
    auto joinedLame = [&] {
        return targetFacts.first.layer == 3 ? JoinedLameExtension(targetFacts.infoFrame, additionFacts.infoFrame)
                                            : targetFacts.infoFrame->lame;
    };
    if (targetFacts.infoFrame) {
        content = NewInfoFrame(*targetFacts.infoFrame, true, frames);
        content->lame = joinedLame();
        info.assign(InfoFrameLength(targetFacts.infoFrameHeader, *content, targetFacts.freeFrameBytes), 0);
        if (!out.Append(info.data(), info.size()))
            return WriteFailure(out.Error());
    }
    SeekTablePositions table(frames, static_cast<std::int64_t>(info.size()));
    FrameCopy copy;
    result = from(FileRole::Target, CopyFrames(target, targetFacts, 1, targetFacts.frameCount, out,
                                               content ? &table : nullptr, copy, scope));
    if (result.Ok())
        result = from(FileRole::Addition, CopyFrames(addition, additionFacts, 1 + shared, additionFacts.frameCount, out,
                                                     content ? &table : nullptr, copy, scope));
    if (!result.Ok())
        return result;
    if (!targetFacts.layout.riff) {
        result = from(FileRole::Target, CopyRange(target, targetFacts.layout.audioEnd, targetFacts.layout.fileSize, out,
                                                  targetFacts.frameCount));
        if (!result.Ok())
            return result;
    }
    if (!out.Flush())
        return WriteFailure(out.Error());
    if (content) {
        content = NewInfoFrame(*targetFacts.infoFrame, copy.constant, static_cast<std::uint32_t>(copy.frames));
        content->lame = joinedLame();
        content->toc =
            table.Table(static_cast<std::uint32_t>(copy.frames), static_cast<std::uint64_t>(copy.bytes) + info.size());
        off_t start = ::lseek(output, 0, SEEK_CUR) - out.Written();
        return PutInfoFrame(output, start + infoAt,
                            BuildInfoFrame(targetFacts.infoFrameHeader, *content,
                                           static_cast<std::uint64_t>(copy.bytes), targetFacts.freeFrameBytes));
    }
    return {};
}

} // namespace korvane

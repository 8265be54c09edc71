// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/edit/FrameCopier.h"

#include "engine/edit/Plan.h"
#include "engine/layer3/LayerThreeCut.h"
#include "engine/support/WorkHook.h"

#include <algorithm>
#include <cerrno>

namespace korvane {

namespace {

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

} // namespace

Failure WriteFailure(int error) { return Fail(FailureKind::WriteFailed, error ? error : EIO, {}, FileRole::Output); }

Failure ReadFailure(int error) { return Fail(FailureKind::ReadFailed, error ? error : EIO); }

Done Flushed(OutputBuffer& out)
{
    if (!out.Flush())
        return WriteFailure(out.Error());
    return {};
}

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

void FrameCopy::Count(const FrameHeader& header, int length)
{
    if (bitrateIndex >= 0 && header.bitrateIndex != bitrateIndex)
        constant = false;
    bitrateIndex = header.bitrateIndex;
    ++frames;
    bytes += length;
}

FrameCopier::FrameCopier(int source, const StreamFacts& facts, OutputBuffer& out, SeekTablePositions* table,
                         FrameCopy& copy, WorkScope& scope)
    : walker_(source, facts.layout, &scope, std::size_t{1} << 20), facts_(facts), out_(out), table_(table), copy_(copy)
{
    walker_.Reader().BeforeRefill([this] { WriteRun(); });
}

FrameCopier::~FrameCopier() { walker_.Reader().BeforeRefill(nullptr); }

Done FrameCopier::Copy(std::int64_t first, std::int64_t last, std::span<const MadeFrame> made, BeforeFirstFrame* before)
{
    ResumeBefore(first);
    before_ = before;
    WalkedFrame frame;
    while (number_ < last && walker_.Next(frame)) {
        if (frame.offset == facts_.infoFrameOffset)
            continue;
        if (++number_ < first)
            continue;
        if (number_ == first)
            for (const MadeFrame& m : made)
                if (!Put(m.header, m.bytes.data(), m.bytes.size(), 0))
                    return Stopped();
        const std::size_t length = static_cast<std::size_t>(frame.length);
        const std::uint8_t* bytes = walker_.Reader().At(frame.offset, length);
        if (bytes && held_ && holdFrom_ >= 0 && number_ >= holdFrom_) {
            held_->push_back({frame.header, std::vector<std::uint8_t>(bytes, bytes + length), number_});
            continue;
        }
        if (!bytes || !Put(frame.header, bytes, length, number_))
            return Stopped();
    }
    if (!WriteRun())
        return Stopped();
    Done end = WalkerEnd(walker_);
    // The stream ended before frame LAST: the file is shorter than when it was analysed.
    if (end && number_ < last)
        return EndedEarly(number_);
    return end;
}

Done FrameCopier::Write(const FrameHeader& header, std::span<const std::uint8_t> bytes, std::int64_t sourceFrame)
{
    if (!Put(header, bytes.data(), bytes.size(), sourceFrame) || !WriteRun())
        return WriteFailure(out_.Error());
    return {};
}

// Starts the walk at the last checkpoint at or before frame `first`.
void FrameCopier::ResumeBefore(std::int64_t first)
{
    for (const StreamFacts::Checkpoint& checkpoint : facts_.checkpoints) {
        if (checkpoint.frame > first)
            break;
        walker_.Resume(checkpoint.position);
        number_ = checkpoint.frame - 1;
    }
}

// Writes one frame of `length` bytes at `bytes`, or keeps it for the run when it
// follows the run's bytes in the buffer. False once a write has failed.
bool FrameCopier::Put(const FrameHeader& header, const std::uint8_t* bytes, std::size_t length,
                      std::int64_t sourceFrame)
{
    if (writeFailed_)
        return false;
    if (copy_.frames == 0 && before_ && (!WriteRun() || !before_->Place(header, out_))) {
        writeFailed_ = true;
        return false;
    }
    if (table_)
        table_->Frame(static_cast<std::uint64_t>(copy_.frames), copy_.bytes);
    const std::uint8_t* from = bytes;
    if (edit_) {
        if (walker_.Reader().InBuffer(bytes, length)) {
            // The reader's buffer is this copier's own, and its walk never looks back
            // at a frame it has passed: a frame there is edited where it lies, and
            // written with the run as one that is not edited.
            edit_->Edit({const_cast<std::uint8_t*>(bytes), length}, header, sourceFrame);
        } else {
            // A frame from elsewhere (made for the output, or held) in a copy of its own.
            edited_.assign(bytes, bytes + length);
            edit_->Edit(edited_, header, sourceFrame);
            from = edited_.data();
        }
    }
    if (walker_.Reader().InBuffer(from, length)) {
        if (runBytes_ > 0 && from != run_ + runBytes_ && !WriteRun())
            return false;
        if (runBytes_ == 0)
            run_ = from;
        runBytes_ += length;
    } else if (!WriteRun() || !out_.Append(from, length)) {
        writeFailed_ = true;
        return false;
    }
    copy_.Count(header, static_cast<int>(length));
    return true;
}

// Writes the run of frames kept in the buffer. False once a write has failed.
bool FrameCopier::WriteRun()
{
    if (runBytes_ > 0 && !writeFailed_ && !out_.Append(run_, runBytes_))
        writeFailed_ = true;
    runBytes_ = 0;
    return !writeFailed_;
}

// Why the copy stopped: a failed write, or a frame whose bytes are no longer there,
// which ends the copy after the frame before.
Failure FrameCopier::Stopped()
{
    if (writeFailed_)
        return WriteFailure(out_.Error());
    return ReaderEnd(walker_.Reader(), number_ - 1);
}

} // namespace korvane

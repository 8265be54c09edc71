// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/edit/HeaderFrames.h"

namespace korvane {

// Builds an output's header frame in two passes. Place runs before the first audio frame, settles
// the frame's header and length, and reserves that many zero bytes; Finish runs after the last
// one, when the counts in FrameCopy are final, and overwrites them. Both passes take the content
// from Content, and the slot remembers the offset and length that link them.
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

bool HeaderFrameSlot::Reserve(OutputBuffer& out, std::size_t length)
{
    at_ = out.Written();
    length_ = length;
    const std::vector<std::uint8_t> standIn(length, 0);
    return out.Append(standIn.data(), standIn.size());
}

Done HeaderFrameSlot::Fill(OutputBuffer& out, const std::vector<std::uint8_t>& frame) const
{
    if (!out.Overwrite(at_, frame))
        return WriteFailure(out.Error());
    return {};
}

Done HeaderFrameSlot::SetMusicCrc(OutputBuffer& out, std::int64_t audioBytes, std::optional<LameExtension>& lame) const
{
    if (!lame)
        return {};
    const std::optional<std::uint16_t> crc = out.MusicCrcOf(at_ + static_cast<std::int64_t>(length_), audioBytes);
    if (!crc)
        return WriteFailure(out.Error());
    lame->SetMusicCrc(*crc);
    return {};
}

PlanHeaderFrame::PlanHeaderFrame(const StreamFacts& facts, bool ownLame, const std::optional<LameExtension>& lame,
                                 std::uint32_t frames)
    : facts_(facts), ownLame_(ownLame), lame_(lame), frames_(frames), source_(facts.infoFrame),
      header_(facts.infoFrameHeader), table_(frames, 0)
{
    // With neither a source frame nor an extension to carry, source_ stays empty, and Place then
    // writes nothing and Finish only flushes.
    if (ownLame_ && lame_ && !source_) {
        source_.emplace();
        source_->kind = InfoFrameKind::Info;
        header_ = facts.first;
    }
}

bool PlanHeaderFrame::Place(const FrameHeader& first, OutputBuffer& out)
{
    if (!source_)
        return true;
    if (!SameStream(header_, first))
        header_ = first;
    // The length is fixed here from the planned count, before the real count and bit rates are
    // known.
    const std::size_t length = InfoFrameLength(header_, Content(true, frames_), facts_.freeFrameBytes);
    table_.SetInfoLength(static_cast<std::int64_t>(length));
    placed_ = true;
    if (!slot_.Reserve(out, length))
        return false;
    // A LAME extension carries the word of the frames that follow: reading them back
    // begins as they are written.
    if (followMusicCrc_ && Content(true, frames_).lame)
        out.FollowMusicCrc(slot_.End());
    return true;
}

Done PlanHeaderFrame::Finish(OutputBuffer& out, const FrameCopy& copy) const
{
    if (!placed_)
        return Flushed(out);
    InfoFrame content = Content(copy.constant, static_cast<std::uint32_t>(copy.frames));
    // The table's byte total includes the header frame itself, so the slot's length is added to
    // the audio bytes.
    content.toc =
        table_.Table(static_cast<std::uint32_t>(copy.frames), static_cast<std::uint64_t>(copy.bytes) + slot_.Length());
    // Must come before BuildInfoFrame, which serializes the extension held in `content`; lame_
    // itself is left unchanged.
    if (Done crc = slot_.SetMusicCrc(out, copy.bytes, content.lame); !crc)
        return crc;
    return slot_.Fill(out,
                      BuildInfoFrame(header_, content, static_cast<std::uint64_t>(copy.bytes), facts_.freeFrameBytes));
}

// The header frame's content for `count` frames: a Layer III cut carries its own
// LAME extension, any other the source's.
InfoFrame PlanHeaderFrame::Content(bool constant, std::uint32_t count) const
{
    // Needs source_ to be set: Place returns early without it, and Finish gets here only once
    // placed_ is true.
    InfoFrame content = NewInfoFrame(*source_, constant, count);
    content.lame = ownLame_ ? lame_ : (facts_.infoFrame ? facts_.infoFrame->lame : std::nullopt);
    return content;
}

} // namespace korvane

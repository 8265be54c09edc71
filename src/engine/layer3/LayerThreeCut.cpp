// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/layer3/LayerThreeCut.h"

#include "engine/exact/ExactStream.h"

#include "engine/layer3/LayerThreeSideInfo.h"
#include "engine/layer3/Reservoir.h"

#include <algorithm>
#include <cerrno>
#include <deque>

namespace korvane {

StreamCut FramesCut(const StreamFacts& facts, std::int64_t first, std::int64_t last)
{
    const std::int64_t n = facts.first.samplesPerFrame;
    const std::int64_t playableEnd = facts.LeadingSkip() + facts.PlayableSamples();
    std::int64_t from = std::max((first - 1) * n, facts.LeadingSkip());
    std::int64_t to = std::min(last * n, playableEnd);
    // Frames that lie wholly in the source's delay or padding keep their own samples.
    if (to <= from)
        from = (first - 1) * n, to = last * n;
    return {first, last, from - (first - 1) * n, last * n - to, last == facts.frameCount && to == playableEnd};
}

StreamCut SamplesCut(const StreamFacts& facts, std::int64_t from, std::int64_t to)
{
    const std::int64_t n = facts.first.samplesPerFrame;
    const std::int64_t begin = from + facts.LeadingSkip(), end = to + facts.LeadingSkip();
    StreamCut cut;
    cut.first = begin / n + 1;
    cut.last = std::max(end - 1, begin) / n + 1;
    cut.startOffset = begin - (cut.first - 1) * n;
    cut.toEnd = to == facts.PlayableSamples();
    // A cut to the end keeps the source's padding whole, so it also keeps the frames
    // that padding covers, which hold no sample a listener hears.
    if (cut.toEnd)
        cut.last = std::max(cut.last, facts.frameCount);
    cut.endRest = cut.last * n - end;
    return cut;
}

namespace {

Failure ReadFailure(int error) { return Fail(FailureKind::ReadFailed, error ? error : EIO); }

// The header of `like`'s stream at bit-rate index `index`, without padding.
FrameHeader AtRate(const FrameHeader& like, int index)
{
    const std::uint32_t bits = (like.bits & ~0x0000F200u) | static_cast<std::uint32_t>(index) << 12;
    const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(bits >> 24), static_cast<std::uint8_t>(bits >> 16),
                                   static_cast<std::uint8_t>(bits >> 8), static_cast<std::uint8_t>(bits)};
    return *DecodeFrameHeader(bytes);
}

std::size_t MainDataOffsetOf(const FrameHeader& header)
{
    const bool lsf = header.version != MpegVersion::Mpeg1;
    return (header.crc ? 6u : 4u) + (lsf ? (header.Mono() ? 9u : 17u) : (header.Mono() ? 17u : 32u));
}

MadeFrame SilentFrame(const FrameHeader& header, std::size_t length, std::span<const std::uint8_t> tail,
                      int mainDataBegin = 0)
{
    MadeFrame made{header, std::vector<std::uint8_t>(length, 0)};
    for (int i = 0; i < 4; ++i)
        made.bytes[static_cast<std::size_t>(i)] = static_cast<std::uint8_t>(header.bits >> (24 - 8 * i));
    std::copy(tail.begin(), tail.end(), made.bytes.end() - static_cast<std::ptrdiff_t>(tail.size()));
    // Zero side information with a check word over it.
    SilenceLayerThreeFrame(made.bytes, mainDataBegin);
    return made;
}

} // namespace

std::vector<MadeFrame> MakeSilentFrames(const FrameHeader& like, int freeLength,
                                        std::span<const std::uint8_t> reservoir)
{
    std::vector<MadeFrame> frames;
    if (like.FreeFormat()) {
        // Every frame of a free-format stream has its length: the bytes are spread over
        // as many as they need, the last of them full. Each frame points back at the
        // bytes the frames before it carry: a decoder that keeps only the bytes from
        // where the last frame's data begins would otherwise have let go of them when
        // the first frame after these reaches back past the last one.
        const FrameHeader header = AtRate(like, 0);
        const std::size_t area = static_cast<std::size_t>(freeLength) - MainDataOffsetOf(header);
        std::size_t left = reservoir.size();
        do {
            const std::size_t take = std::min(left, area);
            frames.insert(frames.begin(),
                          SilentFrame(header, static_cast<std::size_t>(freeLength),
                                      reservoir.subspan(left - take, take), static_cast<int>(left - take)));
            left -= take;
        } while (left > 0);
        return frames;
    }
    auto holds = [&](const FrameHeader& header) {
        return static_cast<std::size_t>(header.Length()) >= MainDataOffsetOf(header) + reservoir.size();
    };
    // The highest rate of every version and sampling rate holds more than the 511
    // bytes (255 in MPEG-2 and 2.5) a frame may reach back.
    FrameHeader header = AtRate(like, like.bitrateIndex);
    for (int index = 1; index < 15 && !holds(header); ++index)
        header = AtRate(like, index);
    frames.push_back(SilentFrame(header, static_cast<std::size_t>(header.Length()), reservoir));
    return frames;
}

namespace {

// The frames before the warm-up whose audio data the cut may need lie within a few
// dozen frames before it: no frame holds less than some twenty bytes of it. Puts
// the walker at the last checkpoint before them; the number of the frame before it.
std::int64_t ResumeBefore(StreamWalker& walker, const StreamFacts& facts, std::int64_t start)
{
    std::int64_t number = 0;
    constexpr std::int64_t LookBack = 64;
    for (const StreamFacts::Checkpoint& checkpoint : facts.checkpoints) {
        if (checkpoint.frame > start - LookBack)
            break;
        walker.Resume(checkpoint.position);
        number = checkpoint.frame - 1;
    }
    return number;
}

// What the frames around a cut tell its plan.
struct CutFrames {
    // The audio data of the frames before the warm-up, latest last, as much as a
    // frame may reach back.
    std::deque<std::vector<std::uint8_t>> before;
    std::int64_t beforeBytes = 0;
    // The audio data of the frames from the warm-up on, as far as a frame may reach.
    std::vector<LayerThreeFrameData> data;
    // The first frame of the warm-up, and its length without padding.
    FrameHeader like;
    int likeLength = 0;
};

// Reads the frames of the cut that begins, warm-up included, at frame `start`.
Done ReadCutFrames(int source, const StreamFacts& facts, const StreamCut& cut, std::int64_t start, CutFrames& frames)
{
    const std::int64_t reach = LongestReach(facts.first.version != MpegVersion::Mpeg1);
    StreamWalker walker(source, facts.layout);
    std::int64_t number = ResumeBefore(walker, facts, start);
    std::int64_t fromStart = 0;
    WalkedFrame frame;
    while (walker.Next(frame)) {
        if (frame.offset == facts.infoFrameOffset)
            continue;
        ++number;
        if (number >= start && (fromStart >= reach || number > cut.last))
            break;
        const std::uint8_t* bytes = walker.Reader().At(frame.offset, static_cast<std::size_t>(frame.length));
        if (!bytes)
            return walker.Cancelled() ? Fail(FailureKind::Cancelled) : ReadFailure(walker.Error());
        const auto side = ReadLayerThreeSideInfo({bytes, static_cast<std::size_t>(frame.length)});
        if (!side)
            return ReadFailure(EIO);
        const auto own =
            static_cast<std::uint32_t>(static_cast<std::size_t>(frame.length) - side->layout.MainDataOffset());
        if (number < start) {
            frames.before.emplace_back(bytes + side->layout.MainDataOffset(), bytes + frame.length);
            frames.beforeBytes += own;
            while (!frames.before.empty() &&
                   frames.beforeBytes - static_cast<std::int64_t>(frames.before.front().size()) >= reach) {
                frames.beforeBytes -= static_cast<std::int64_t>(frames.before.front().size());
                frames.before.pop_front();
            }
            continue;
        }
        if (number == start) {
            frames.like = frame.header;
            frames.likeLength = frame.length - (frame.header.padding ? 1 : 0);
        }
        frames.data.push_back({own, static_cast<std::uint16_t>(side->mainDataBegin)});
        fromStart += own;
    }
    if (walker.Cancelled())
        return Fail(FailureKind::Cancelled);
    if (walker.Error() != 0)
        return ReadFailure(walker.Error());
    if (frames.data.empty()) {
        Failure ended = Fail(FailureKind::EndedEarly);
        ended.reached = number;
        ended.wanted = cut.last;
        return ended;
    }
    return {};
}

} // namespace

Done PlanLayerThreeCut(int source, const StreamFacts& facts, const StreamCut& cut, LayerThreeCutPlan& plan)
{
    plan = LayerThreeCutPlan{};
    const bool lsf = facts.first.version != MpegVersion::Mpeg1;
    plan.sourceWarmUp = std::min<std::int64_t>(cut.first - 1, GranuleFrames(lsf));
    CutFrames frames;
    if (Done read = ReadCutFrames(source, facts, cut, cut.first - plan.sourceWarmUp, frames); !read)
        return read;
    const std::vector<LayerThreeFrameData>& data = frames.data;
    const FrameHeader& like = frames.like;
    const int likeLength = frames.likeLength;

    // The reservoir bytes the cut's frames draw on, from the end of those before it (a
    // damaged stream may point back further than it has bytes).
    plan.reservoirBytes = std::min(ReservoirBytesNeeded(data), frames.beforeBytes);
    const int n = facts.first.samplesPerFrame;
    if (like.FreeFormat()) {
        // A free-format frame cannot grow to carry more, and the encoder delay that
        // drops the made frames' samples has 12 bits. When the frames it can drop do
        // not hold all the bytes, they carry the latest ones, as long as those are all
        // that the frames from FIRST on draw on: only the warm-up frames then miss some
        // of theirs, and they are not heard. Otherwise the cut keeps every byte, and
        // begins with a few samples before the first asked one, rather than with noise.
        const std::int64_t fit = (LargestEncoderDelay + DecoderDelaySamples - cut.startOffset) / n - plan.sourceWarmUp;
        const auto area = static_cast<std::int64_t>(likeLength) - static_cast<std::int64_t>(MainDataOffsetOf(like));
        const std::int64_t carried = std::max<std::int64_t>(fit, 0) * std::max<std::int64_t>(area, 0);
        const auto warmUp =
            static_cast<std::size_t>(std::min<std::int64_t>(plan.sourceWarmUp, static_cast<std::int64_t>(data.size())));
        std::int64_t warmUpShare = 0;
        for (std::size_t i = 0; i < warmUp; ++i)
            warmUpShare += data[i].mainDataBytes;
        const std::int64_t heard = ReservoirBytesNeeded(std::span(data).subspan(warmUp)) - warmUpShare;
        if (plan.reservoirBytes > carried && heard <= carried)
            plan.reservoirBytes = carried;
    }
    std::vector<std::uint8_t> reservoir;
    for (const auto& share : frames.before)
        reservoir.insert(reservoir.end(), share.begin(), share.end());
    reservoir.erase(reservoir.begin(), reservoir.end() - plan.reservoirBytes);
    if (plan.reservoirBytes > 0)
        plan.made = MakeSilentFrames(like, likeLength, reservoir);

    // A cut that drops samples says so in a LAME extension, whose delay counts beyond
    // the decoder's own: when fewer samples lie before the first asked one, a silent
    // frame in front gives the delay room.
    const bool sourceExtension = facts.infoFrame && facts.infoFrame->lame;
    // A lone frame is no stream to a decoder (it waits for a second header to trust
    // the first, also after a header frame): a cut of one frame gets the header frame
    // and the silent frame too, however many samples its delay drops already.
    const bool lone = plan.WarmUpFrames() + cut.last - cut.first + 1 < 2;
    const bool extension = sourceExtension || lone || plan.WarmUpFrames() > 0 || cut.startOffset > 0 || cut.endRest > 0;
    if (lone || (extension && plan.WarmUpFrames() * n + cut.startOffset < DecoderDelaySamples)) {
        std::vector<MadeFrame> lead = MakeSilentFrames(like, likeLength, {});
        plan.made.insert(plan.made.begin(), lead.begin(), lead.end());
    }
    return {};
}

std::optional<LameExtension> CutLameExtension(const std::optional<InfoFrame>& source, const StreamCut& cut,
                                              std::int64_t warmUpFrames, int samplesPerFrame)
{
    const bool sourceHasOne = source && source->lame;
    if (!sourceHasOne && warmUpFrames == 0 && cut.startOffset == 0 && cut.endRest == 0)
        return std::nullopt;
    LameExtension lame;
    if (sourceHasOne)
        lame = *source->lame;
    else
        lame.SetEncoder(CutEncoderString);
    const std::int64_t delay = warmUpFrames * samplesPerFrame + cut.startOffset - DecoderDelaySamples;
    // A cut to the end keeps the source's own padding, which may be less than the
    // decoder's samples.
    const std::int64_t padding =
        cut.toEnd && sourceHasOne ? source->lame->EncoderPadding() : cut.endRest + DecoderDelaySamples;
    lame.SetDelayAndPadding(static_cast<int>(std::clamp<std::int64_t>(delay, 0, LargestEncoderDelay)),
                            static_cast<int>(std::clamp<std::int64_t>(padding, 0, LargestEncoderDelay)));
    return lame;
}

} // namespace korvane

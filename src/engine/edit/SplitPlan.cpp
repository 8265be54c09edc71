// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/edit/SplitPlan.h"

#include "engine/files/FileDescriptor.h"
#include "engine/files/RegularFile.h"
#include "engine/support/PathParts.h"
#include "engine/support/Posix.h"

#include <cerrno>
#include <unistd.h>

#include <set>
#include <sys/stat.h>
#include <tuple>

namespace korvane {

namespace {

// Where a part that is to begin at `audible`, a sample of the timeline a listener
// hears, begins: there in Layer III, whose cuts fall on any sample; at the start of
// the frame that holds it in Layer I and II, whose streams tell no delay. This is the
// one place where a cut point is placed.
std::int64_t CutPoint(const StreamFacts& facts, std::int64_t audible)
{
    return CutsAtSamples(facts) ? audible : audible - audible % facts.first.samplesPerFrame;
}

std::int64_t SampleOf(const StreamFacts& facts, const TypedTime& time) { return facts.PlayedSampleAt(time); }

// The frames that hold the part's samples.
void PlaceFrames(const StreamFacts& facts, SplitPart& part)
{
    std::tie(part.first, part.last) = FramesHoldingSamples(facts, part.from, part.to);
}

SplitPlan Refused(SplitTrouble trouble, std::size_t index = 0, std::int64_t parts = 0)
{
    SplitPlan plan;
    plan.refusal = SplitRefusal{trouble, index, parts};
    return plan;
}

// Parts that begin at the samples `starts` (after the first, which begins at the
// start), each tagged with the source's title and its number.
SplitPlan PartsFrom(const StreamFacts& facts, std::vector<std::int64_t> starts, const SplitSource& source)
{
    starts.insert(starts.begin(), 0);
    starts.push_back(facts.PlayableSamples());
    SplitPlan plan;
    const std::size_t count = starts.size() - 1;
    plan.parts.reserve(count);
    const std::string title = source.tags.title.empty() ? source.stem : source.tags.title;
    for (std::size_t i = 0; i < count; ++i) {
        SplitPart part;
        part.from = starts[i];
        part.to = starts[i + 1];
        PlaceFrames(facts, part);
        part.track = static_cast<int>(i + 1);
        const std::string of = std::to_string(i + 1) + "/" + std::to_string(count);
        part.tag.title.append(title).append(" (").append(of).append(")");
        part.tag.artist = source.tags.artist;
        part.tag.album = source.tags.album;
        part.tag.track = of;
        part.name = {static_cast<std::int64_t>(i + 1),
                     static_cast<std::int64_t>(i + 1),
                     part.tag.title,
                     source.tags.artist,
                     source.tags.album,
                     source.stem};
        plan.parts.push_back(std::move(part));
    }
    return plan;
}

// A cue sheet's track as a part that runs to the end, until the next one begins.
SplitPart TrackPart(const CueSheet& sheet, std::size_t i, std::int64_t from, std::int64_t to, const std::string& stem)
{
    const CueTrack& track = sheet.tracks[i];
    SplitPart part;
    part.from = from;
    part.to = to;
    part.track = track.number;
    part.tag.title = track.title;
    part.tag.artist = track.performer.empty() ? sheet.performer : track.performer;
    part.tag.album = sheet.title;
    part.tag.albumArtist = sheet.performer;
    part.tag.track = std::to_string(i + 1) + "/" + std::to_string(sheet.tracks.size());
    part.tag.date = sheet.date;
    part.tag.genre = sheet.genre;
    part.tag.composer = track.composer.empty() ? sheet.composer : track.composer;
    part.tag.isrc = track.isrc;
    part.name = {static_cast<std::int64_t>(i + 1), track.number, track.title, part.tag.artist, sheet.title, stem};
    return part;
}

} // namespace

bool CutsAtSamples(const StreamFacts& facts) { return facts.first.layer == 3; }

SplitPlan PlanSteps(const StreamFacts& facts, const TypedTime& step, const SplitSource& source, std::int64_t mostParts)
{
    // Every step that begins before the end; a step shorter than a sample (or, in
    // Layer I and II, than a frame) would give empty parts.
    const std::int64_t unit = CutsAtSamples(facts) ? 1 : facts.first.samplesPerFrame;
    const std::int64_t length = SampleOf(facts, step), playable = facts.PlayableSamples();
    if (length < unit)
        return Refused(SplitTrouble::StepTooShort);
    if (length >= playable)
        return Refused(SplitTrouble::StepNotShorter);
    // The parts are counted before any is planned, so that a slip of the unit is
    // refused before it takes the memory of its plan.
    const std::int64_t parts = (playable + length - 1) / length;
    if (parts > mostParts)
        return Refused(SplitTrouble::TooManyParts, 0, parts);
    std::vector<std::int64_t> starts;
    for (std::uint64_t k = 1;; ++k) {
        const std::int64_t sample = SampleOf(facts, TimesCount(step, k));
        if (sample >= playable)
            break;
        starts.push_back(CutPoint(facts, sample));
    }
    return PartsFrom(facts, std::move(starts), source);
}

SplitPlan PlanTimes(const StreamFacts& facts, const std::vector<TypedTime>& times, const SplitSource& source)
{
    const std::int64_t playable = facts.PlayableSamples();
    std::vector<std::int64_t> starts;
    for (std::size_t i = 0; i < times.size(); ++i) {
        std::int64_t sample = SampleOf(facts, times[i]);
        if (sample < playable)
            sample = CutPoint(facts, sample);
        if (sample >= playable)
            return Refused(SplitTrouble::TimePastEnd, i);
        if (sample == 0)
            return Refused(SplitTrouble::TimeAtStart, i);
        if (!starts.empty() && sample < starts.back())
            return Refused(SplitTrouble::TimeBefore, i);
        if (!starts.empty() && sample == starts.back())
            return Refused(SplitTrouble::TimeSameCut, i);
        starts.push_back(sample);
    }
    return PartsFrom(facts, std::move(starts), source);
}

SplitPlan PlanPauses(const StreamFacts& facts, const std::vector<Pause>& pauses, const SplitSource& source,
                     std::int64_t mostParts)
{
    std::vector<std::int64_t> starts;
    for (const Pause& pause : pauses) {
        const std::int64_t from = CutPoint(facts, pause.Middle());
        if (from > 0 && from < facts.PlayableSamples() && (starts.empty() || from > starts.back()))
            starts.push_back(from);
    }
    const auto parts = static_cast<std::int64_t>(starts.size()) + 1;
    if (parts > mostParts)
        return Refused(SplitTrouble::TooManyParts, 0, parts);
    return PartsFrom(facts, std::move(starts), source);
}

Result<std::string> ReadCueSheetText(const std::string& name)
{
    OpenedFile file = OpenRegular(name, OpenAccess::ReadOnly);
    if (!file.Ok())
        return OpenFailure(file, name, FileRole::Unknown);
    std::string text;
    char buffer[65536];
    for (ssize_t got; (got = RetryOnInterrupt([&] { return ::read(file.file.Get(), buffer, sizeof buffer); })) != 0;) {
        if (got < 0)
            return Fail(FailureKind::ReadFailed, errno, name);
        text.append(buffer, static_cast<std::size_t>(got));
        if (text.size() > (std::size_t{16} << 20)) {
            Failure refused = Fail(FailureKind::Refused, 0, name);
            refused.words = "this is too long for a cue sheet";
            return refused;
        }
    }
    return text;
}

SplitPlan PlanCueSheet(const StreamFacts& facts, const CueSheet& sheet, const std::string& cueName, int sourceFd,
                       const std::string& sourceName, const std::string& stem)
{
    // The sheet's FILE is the source: the same file, or, where the sheet was moved
    // away from it, a file of the same name.
    const std::string named =
        !sheet.file.empty() && sheet.file.front() == '/' ? sheet.file : PathFolder(cueName) + "/" + sheet.file;
    const std::optional<FileIdentity> fileIdentity = IdentityOf(named);
    const std::optional<FileIdentity> sourceIdentity = IdentityOf(sourceFd);
    const bool same = fileIdentity ? fileIdentity == sourceIdentity : PathBase(sheet.file) == PathBase(sourceName);
    if (!same)
        return Refused(SplitTrouble::CueOtherFile);
    const std::int64_t playable = facts.PlayableSamples();
    const std::int64_t rate = facts.first.sampleRate;
    SplitPlan plan;
    for (std::size_t i = 0; i < sheet.tracks.size(); ++i) {
        // The first track starts where the file does, so that a first INDEX 01 after
        // the start loses no audio.
        const std::int64_t start = sheet.tracks[i].start;
        const std::int64_t audible =
            i == 0 ? 0
            : facts.rates.size() > 1
                ? facts.PlayedSampleAtTick(start * (StreamFacts::TicksPerSecond / CueFramesPerSecond))
                : start * rate / CueFramesPerSecond;
        const std::int64_t from = CutPoint(facts, audible);
        if (audible >= playable)
            return Refused(SplitTrouble::CueTrackPastEnd, i);
        if (!plan.parts.empty() && from <= plan.parts.back().from)
            return Refused(SplitTrouble::CueTrackSameCut, i);
        if (!plan.parts.empty()) {
            plan.parts.back().to = from;
            PlaceFrames(facts, plan.parts.back());
        }
        plan.parts.push_back(TrackPart(sheet, i, from, playable, stem));
    }
    if (!plan.parts.empty())
        PlaceFrames(facts, plan.parts.back());
    return plan;
}

PartNames NameParts(const std::vector<SplitPart>& parts, const std::string& pattern, const std::string& folder,
                    const std::string& extension)
{
    const int width = DigitsOf(static_cast<std::int64_t>(parts.size()));
    PartNames made;
    made.names.reserve(parts.size());
    std::set<std::string> taken;
    // A template that names the extension itself does not get it twice.
    const std::string after = EndsWithExtension(pattern, extension) ? std::string() : extension;
    for (const SplitPart& part : parts) {
        std::string name = folder.empty() ? std::string() : folder + "/";
        name.append(ExpandName(pattern, part.name, width)).append(after);
        made.names.push_back(std::move(name));
        if (!taken.insert(made.names.back()).second && !made.clash)
            made.clash = made.names.size() - 1;
    }
    return made;
}

Done CheckPartPlace(const std::string& name, bool replace, const std::optional<FileIdentity>& spared)
{
    struct stat status;
    if (::stat(name.c_str(), &status) != 0)
        return {};
    if (spared && IdentityOf(name) == spared)
        return Fail(FailureKind::SameFile, 0, name);
    if (!replace)
        return Fail(FailureKind::Exists, EEXIST, name);
    if (!S_ISREG(status.st_mode))
        return Fail(FailureKind::NotRegular, 0, name);
    if (status.st_nlink > 1)
        return Fail(FailureKind::HardLinked, 0, name);
    return {};
}

} // namespace korvane

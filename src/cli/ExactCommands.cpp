// korvane-cli's commands on the exact frame engine: info, extract and append.

#include "cli/ExactCommands.h"

#include "cli/Commands.h"
#include "mpeg/HeaderTexts.h"
#include "support/TextRoutines.h"
#include "transfer/engine/AppendFile.h"
#include "transfer/engine/FileIdentity.h"
#include "transfer/engine/NewFile.h"
#include "transfer/engine/RegularFile.h"

#include <cerrno>
#include <charconv>
#include <cmath>
#include <cstdio>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

namespace korvane::cli {

// Opens one input, locks it if asked and analyses it; a result of nothing means the reason has
// already been reported. The lock comes before the analysis, so the facts are not taken from a
// file that another locking appender is about to replace. The facts belong to the descriptor
// returned with them, so later steps read through it and do not open the name again.
std::optional<ExactSource> OpenExactSource(const std::string& name, bool lock)
{
    ExactSource source;
    source.name = name;
    // Only a regular file is opened, so no pipe or device can make the command wait.
    // A locked file is opened again when a rival appender replaced it meanwhile.
    for (int tries = 0;; ++tries) {
        source.file = OpenRegular(name, OpenAccess::ReadOnly);
        if (source.file.notRegular) {
            ReportNotRegular(name);
            return std::nullopt;
        }
        if (!source.file.Ok()) {
            ReportSystemError("open", name, source.file.error);
            return std::nullopt;
        }
        if (!lock)
            break;
        if (int error = LockExclusively(source.file.file.Get()); error != 0) {
            ReportSystemError("lock", name, error);
            return std::nullopt;
        }
        // Waiting for the lock can outlast a rival's whole append, which leaves this descriptor on
        // the old file while the name leads to the new one. Building on the old file would drop
        // the rival's addition, so device and inode of the two are compared, and a difference
        // leads to another round.
        struct stat held, named;
        if (::fstat(source.file.file.Get(), &held) != 0 || ::stat(name.c_str(), &named) != 0 ||
            (held.st_dev == named.st_dev && held.st_ino == named.st_ino) || tries >= 1000)
            break;
    }
    AnalyseResult analysed = Analyse(FrameMode::Exact, {source.file.file.Get(), name}, source.facts);
    if (analysed.cancelled) {
        Report("cancelled");
        return std::nullopt;
    }
    // The facts are judged only after a complete read, so a read error is not reported as a file
    // that is not MPEG audio.
    if (analysed.source != SourceEnd::Finished) {
        ReportSystemError("read", name, analysed.error);
        return std::nullopt;
    }
    if (!source.facts.isMpeg) {
        ReportAbout(name, "not MPEG audio");
        return std::nullopt;
    }
    return source;
}

// Each field read multiplies the total so far by 60 before it is added: "1:02:03.5" goes 1, 62,
// 3723.5. A single field is plain seconds. Empty fields, as in ":30" or "1:", give nothing, and so
// does a fraction anywhere but in the last field.
std::optional<double> ParseTime(std::string_view text)
{
    // Fields separated by ':' from the hours down; the last may have a fraction.
    double total = 0;
    int fields = 0;
    while (true) {
        std::size_t colon = text.find(':');
        std::string_view field = text.substr(0, colon);
        bool last = colon == std::string_view::npos;
        if (field.empty())
            return std::nullopt;
        double value = 0;
        if (last) {
            auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), value);
            // from_chars also reads "nan" and "inf". The negated comparison refuses NaN along with
            // negative values, and infinity is kept out because RunExactExtract uses it to mean
            // the end of the stream.
            if (error != std::errc() || end != field.data() + field.size() || !(value >= 0) || std::isinf(value))
                return std::nullopt;
        } else {
            long whole = 0;
            auto [end, error] = std::from_chars(field.data(), field.data() + field.size(), whole);
            if (error != std::errc() || end != field.data() + field.size() || whole < 0)
                return std::nullopt;
            value = static_cast<double>(whole);
        }
        // Only the leading field may reach 60 or more: "90:00" is 5400 seconds, but "1:60" is
        // refused.
        if (++fields > 3 || (fields > 1 && value >= 60))
            return std::nullopt;
        total = total * 60 + value;
        if (last)
            return total;
        text.remove_prefix(colon + 1);
    }
}

// Gives the first sample at or after the time. The small subtraction absorbs floating-point error:
// at 44100 samples a second, 1.1 s comes out a hair above 48510, and ceil alone would make it
// 48511.
std::int64_t SampleAt(const StreamFacts& facts, double seconds)
{
    return static_cast<std::int64_t>(std::ceil(seconds * facts.first.sampleRate - 1e-6));
}

// Says nothing for work that is done, so callers need their own test of the result.
void ReportWork(const WorkResult& result, const std::string& input, const std::string& output)
{
    if (result.end == WorkEnd::ReadError)
        ReportSystemError("read", input, result.error);
    else if (result.end == WorkEnd::WriteError)
        ReportSystemError("write", output, result.error);
    else if (result.end == WorkEnd::Cancelled)
        Report("cancelled");
}

// Runs the write callback on a new file's descriptor and puts that file in place only if the
// callback succeeds. It returns true once the output stands under its name; each false return has
// been reported. The callback runs at most once, and not at all when the output proves to be the
// source.
bool WriteWhole(const std::string& output, const ExactSource& source, bool replace,
                const std::function<WorkResult(int fd)>& write)
{
    std::optional<FileIdentity> sourceIdentity = IdentityOf(source.file.file.Get());
    struct stat status;
    bool exists = ::stat(output.c_str(), &status) == 0;
    // This test comes before the new file is made, so naming the source as output is reported as
    // such even without --force, and not as a file that merely exists.
    if (exists && sourceIdentity) {
        OpenedFile existing = OpenExisting(output, OpenAccess::ReadOnly);
        std::optional<FileIdentity> outputIdentity =
            existing.Ok() ? IdentityOf(existing.file.Get()) : std::nullopt;
        if (outputIdentity && *outputIdentity == *sourceIdentity) {
            ReportAbout(output, SameFileText);
            return false;
        }
    }
    // The output is written as a file of no name beside OUTPUT and given the name,
    // or put in the old file's place, only when whole.
    NewFile out = NewFile::Beside(output, replace ? Placing::Replace : Placing::NewName);
    NewFileEnd end = out.End();
    // The same question is asked again of the file that is about to be replaced, since the earlier
    // test decides nothing when the output could not be opened, and the name may have come to mean
    // another file since.
    const struct stat* replaced = out.Replaced();
    if (out.Ok() && replaced && sourceIdentity &&
        FileIdentity{static_cast<std::uint64_t>(replaced->st_dev), static_cast<std::uint64_t>(replaced->st_ino)} ==
            *sourceIdentity) {
        ReportAbout(output, SameFileText);
        return false;
    }
    if (out.Ok()) {
        WorkResult result = write(out.Fd());
        if (!result.Ok()) {
            ReportWork(result, source.name, output);
            return false;
        }
        end = out.PutInPlace();
    }
    // Here end holds either the reason the new file could not be made or the outcome of putting it
    // in place, so one call reports both.
    if (!ReportPlacing(end, out.Error(), output))
        return false;
    // A lost attribute is only a warning, as the content is already in place by now.
    for (const AttributeLoss& loss : out.Losses())
        Warn(output, "could not keep its " + DescribeLosses({loss}));
    return true;
}

// Returns true for Done alone and reports the other ends. A system error is worded as a failure to
// create, so RunExactAppend deals with that end itself before calling this.
bool ReportPlacing(NewFileEnd end, int error, const std::string& output)
{
    switch (end) {
    case NewFileEnd::Done:
        return true;
    case NewFileEnd::Exists:
        Report(output + " exists; give --force to replace it");
        break;
    case NewFileEnd::NotRegular:
        ReportNotRegular(output);
        break;
    case NewFileEnd::HardLinked:
        ReportAbout(output, HardLinkedText);
        break;
    case NewFileEnd::Changed:
        ReportAbout(output, ChangedMeanwhileText);
        break;
    case NewFileEnd::SystemError:
        ReportSystemError("create", output, error);
        break;
    }
    return false;
}

namespace {

std::string DurationText(double seconds)
{
    // Rounding to whole milliseconds before splitting lets the carry reach the minutes: 59.9996 s
    // becomes 60000 and shows as 0:01:00.000, not as 60 seconds.
    std::int64_t millis = static_cast<std::int64_t>(std::llround(seconds * 1000));
    char text[64];
    std::snprintf(text, sizeof text, "%lld:%02lld:%02lld.%03lld", static_cast<long long>(millis / 3600000),
                  static_cast<long long>(millis / 60000 % 60), static_cast<long long>(millis / 1000 % 60),
                  static_cast<long long>(millis % 1000));
    return text;
}

std::string SecondsText(double seconds)
{
    char text[64];
    std::snprintf(text, sizeof text, "%.3f", seconds);
    return text;
}

// A free-format header names no bit rate, so words stand in for the number; otherwise a
// bitrateKbps of 128 is given as 128000.
std::string ExactBitrateText(const FrameHeader& header)
{
    return header.FreeFormat() ? std::string("free format") : NumberToText(std::int64_t{header.bitrateKbps} * 1000) + " bits/s";
}

} // namespace

// The report is built as one string after the source has been opened and analysed, so a refused
// file leaves standard output empty. The references below point into source, which has to outlive
// them.
int RunExactInfo(const Invocation& invocation)
{
    const std::string& name = invocation.operands[0];
    std::optional<ExactSource> source = OpenExactSource(name);
    if (!source)
        return ExitRefused;
    const FrameFacts& facts = source->facts;
    const StreamFacts& exact = facts.exact;
    const HeaderInfo& h = facts.header;
    const std::optional<InfoFrame>& info = exact.infoFrame;

    if (invocation.Has("--json")) {
        // Each field brings its own leading comma, so it can only follow a first member, which
        // "source" provides.
        auto field = [](const char* key, std::int64_t value) {
            return std::string(", \"") + key + "\": " + NumberToText(value);
        };
        std::string json = "{\"source\": " + JsonString(name);
        json += field("fileSize", h.fileSize);
        json += field("frameCount", facts.frameCount);
        json += field("layerCode", h.layerCode);
        json += field("protectionBit", h.protectionBit);
        json += field("bitrateIndex", h.bitrateIndex);
        json += field("samplingIndex", h.samplingIndex);
        json += field("privateBit", h.privateBit);
        json += field("modeCode", h.modeCode);
        json += field("copyrightBit", h.copyrightBit);
        json += field("originalBit", h.originalBit);
        json += ", \"mpegVersion\": \"" + VersionText(exact.first.version) + "\"";
        json += field("sampleRate", exact.first.sampleRate);
        json += field("samplesPerFrame", exact.first.samplesPerFrame);
        json += ", \"durationSeconds\": " + SecondsText(exact.DurationSeconds());
        json += ", \"bitrateMode\": \"" + BitrateModeText(exact.bitrateMode) + "\"";
        json += ", \"infoFrame\": " + (info ? "\"" + InfoFrameKindText(info->kind) + "\"" : std::string("null"));
        json += field("id3v2Bytes", exact.layout.id3v2Bytes);
        json += field("trailingTagBytes", exact.layout.trailingTagBytes);
        json += field("skippedBytes", exact.skippedBytes);
        json += field("firstFrameOffset", exact.firstFrameOffset);
        // The delay and padding keys are written even without this data, as null, so a reader can
        // tell unknown from zero.
        const bool lame = info && info->lame;
        json += ", \"encoderDelay\": " + (lame ? NumberToText(info->lame->EncoderDelay()) : std::string("null"));
        json += ", \"encoderPadding\": " + (lame ? NumberToText(info->lame->EncoderPadding()) : std::string("null"));
        json += "}\n";
        std::fputs(json.c_str(), stdout);
        return ExitSuccess;
    }

    std::string text;
    text += "Source: " + name + "\n";
    text += "Bytes: " + NumberToText(h.fileSize) + "\n";
    text += "Frames: " + NumberToText(facts.frameCount) + "\n";
    text += "Audio type: " + LayerText(h.layerCode) + ", " + ModeText(h.modeCode) + "\n";
    text += "Rates: " + SampleRateText(exact.first.sampleRate) + ", " + ExactBitrateText(exact.first) + "\n";
    text += "Protection: " + ProtectionText(h.protectionBit) + ", " + PrivateText(h.privateBit) + "\n";
    text += "Copyright: " + CopyrightText(h.copyrightBit) + ", " + OriginalText(h.originalBit) + "\n";
    text += "MPEG version: " + VersionText(exact.first.version) + "\n";
    text += "Duration: " + DurationText(exact.DurationSeconds()) + " (" + SecondsText(exact.DurationSeconds()) + " s)\n";
    text += "Frame size: " + NumberToText(exact.first.samplesPerFrame) + " samples\n";
    text += "Bit rate mode: " + BitrateModeText(exact.bitrateMode) + "\n";
    if (info) {
        text += "Header frame: " + InfoFrameKindText(info->kind);
        if (info->lame)
            text += ", " + info->lame->Encoder() + ", encoder delay " + NumberToText(info->lame->EncoderDelay()) +
                    ", padding " + NumberToText(info->lame->EncoderPadding());
        text += "\n";
    }
    // Tags and the RIFF note share one comma-separated list, so each adds a separator only when
    // something stands before it.
    std::string tags;
    for (const TagSpan& tag : exact.layout.tags)
        tags += (tags.empty() ? "" : ", ") + TagKindText(tag.kind) + " " + NumberToText(tag.size) + " bytes";
    if (exact.layout.riff)
        tags += std::string(tags.empty() ? "" : ", ") + "RIFF/WAVE data chunk at " + NumberToText(exact.layout.audioStart);
    text += "Tags: " + (tags.empty() ? std::string("none") : tags) + "\n";
    text += "Skipped bytes: " + NumberToText(exact.skippedBytes) + "\n";
    std::fputs(text.c_str(), stdout);
    return ExitSuccess;
}

int RunExactExtract(const Invocation& invocation)
{
    const std::string& name = invocation.operands[0];
    const std::string& output = invocation.operands[1];
    bool byTime = invocation.Has("--from") || invocation.Has("--to");
    // The two sides are equal when both forms are given, or when there are neither times nor four
    // operands; both cases are refused.
    if (byTime == (invocation.operands.size() == 4)) {
        Report("usage: give either FIRST and LAST or --from TIME --to TIME");
        return ExitUsage;
    }
    std::optional<double> from, to;
    std::optional<std::int64_t> first, last;
    if (byTime) {
        from = ParseTime(invocation.Value("--from").value_or("0"));
        // A missing --to becomes infinity, which ParseTime never returns, so it cannot be confused
        // with a typed time.
        to = invocation.Value("--to") ? ParseTime(*invocation.Value("--to")) : std::optional<double>(INFINITY);
        if (!from || !to) {
            Report("a TIME is seconds (90.5) or [h:]mm:ss[.fff]");
            return ExitUsage;
        }
    } else {
        first = ParseFrameNumber(invocation.operands[2]);
        last = ParseFrameNumber(invocation.operands[3]);
        if (!first || !last) {
            Report(std::string(WrongFramesText) + " FIRST and LAST must be whole numbers");
            return ExitRefused;
        }
    }

    std::optional<ExactSource> source = OpenExactSource(name);
    if (!source)
        return ExitRefused;
    const StreamFacts& facts = source->facts.exact;
    const std::int64_t count = facts.frameCount;
    if (byTime) {
        first = FrameHoldingSample(facts, SampleAt(facts, *from));
        // The end time is exclusive: at 44100 samples a second, --to 1 gives sample 44100, and the
        // last one wanted is 44099. Infinity is handled first because it cannot be converted to an
        // integer.
        last = std::isinf(*to) ? count : FrameHoldingSample(facts, SampleAt(facts, *to) - 1);
        // Equal times need this test of their own, since the sample at --from and the one before
        // --to can lie in the same frame and would then pass the range check below.
        if (!(*to > *from)) {
            Report(std::string(WrongFramesText) + " --to must come after --from");
            return ExitRefused;
        }
    }
    // Both forms meet in this check, so extraction gets a range with at least one frame; a stream
    // of no frames refuses every request.
    if (!(1 <= *first && *first <= *last && *last <= count)) {
        Report(std::string(WrongFramesText) + " " + name + " has " + NumberToText(count) +
               " frames; FIRST and LAST must satisfy 1 <= FIRST <= LAST <= " + NumberToText(count));
        return ExitRefused;
    }
    std::string warning;
    bool written = WriteWhole(output, *source, invocation.Has("--force"), [&](int fd) {
        return ExtractExact(source->file.file.Get(), facts, *first, *last, fd, &warning);
    });
    // The warning is filled in while frames are written but shown only once the output is in
    // place, so it never describes a file that was not kept.
    if (written && !warning.empty())
        Report(output + ": " + warning);
    return written ? ExitSuccess : ExitRefused;
}

// Checks both inputs, builds the joined stream in a new file and swaps it in for the target. The
// target variable has to live until the swap is over, because its lock keeps other appenders
// waiting that long.
int RunExactAppend(const Invocation& invocation)
{
    const std::string& additionName = invocation.operands[0];
    const std::string& targetName = invocation.operands[1];
    std::optional<ExactSource> addition = OpenExactSource(additionName);
    if (!addition)
        return ExitRefused;
    // Only the target is locked; as the addition takes no lock, naming one file twice reaches the
    // identity test below instead of waiting on itself.
    std::optional<ExactSource> target = OpenExactSource(targetName, true);
    if (!target)
        return ExitRefused;
    std::optional<FileIdentity> a = IdentityOf(addition->file.file.Get());
    std::optional<FileIdentity> t = IdentityOf(target->file.file.Get());
    // An identity that cannot be found counts as a match, so the append goes on only when the
    // files are known to differ.
    if (!a || !t || *a == *t) {
        ReportAbout(targetName, SameFileText);
        return ExitRefused;
    }
    if (target->facts.exact.layout.riff) {
        ReportAbout(targetName, "cannot append to the data chunk of a RIFF/WAVE file");
        return ExitRefused;
    }
    if (!invocation.Has("--force")) {
        std::optional<std::string> mismatch =
            StreamMismatch(addition->facts.exact, additionName, target->facts.exact, targetName);
        if (mismatch) {
            Report("cannot append: " + *mismatch + " (give --force to append all the same)");
            return ExitRefused;
        }
    }
    // The target is rebuilt beside itself and put in its place only when whole, and
    // only when it is still the file that was copied: it stays locked against other
    // appenders, and one that takes no lock shows in its size or time of change.
    struct stat copied;
    // This snapshot is taken before the copy starts, so that a write during the copy shows when it
    // is compared with the second one afterwards.
    if (::fstat(target->file.file.Get(), &copied) != 0) {
        ReportSystemError("read", targetName, errno);
        return ExitRefused;
    }
    NewFile work = NewFile::Beside(targetName, Placing::Replace, &copied);
    if (!work.Ok()) {
        if (work.End() == NewFileEnd::SystemError)
            ReportSystemError("append to", targetName, work.Error());
        else
            ReportPlacing(work.End(), work.Error(), targetName);
        return ExitRefused;
    }
    WorkResult result = AppendExact(target->file.file.Get(), target->facts.exact, addition->file.file.Get(),
                                    addition->facts.exact, work.Fd());
    if (!result.Ok()) {
        // The result does not tell which input failed to read, so the message names both.
        ReportWork(result, additionName + " or " + targetName, targetName);
        return ExitRefused;
    }
    struct stat after;
    // Nanoseconds are compared as well as seconds, since a write that keeps the size can fall
    // within the same second.
    if (::fstat(target->file.file.Get(), &after) != 0 || after.st_size != copied.st_size ||
        after.st_mtim.tv_sec != copied.st_mtim.tv_sec || after.st_mtim.tv_nsec != copied.st_mtim.tv_nsec) {
        ReportAbout(targetName, ChangedMeanwhileText);
        return ExitRefused;
    }
    NewFileEnd end = work.PutInPlace();
    // Handled apart from the other ends so that the message says the target could not be replaced.
    if (end == NewFileEnd::SystemError) {
        ReportSystemError("replace", targetName, work.Error());
        return ExitRefused;
    }
    if (!ReportPlacing(end, work.Error(), targetName))
        return ExitRefused;
    for (const AttributeLoss& loss : work.Losses())
        Warn(targetName, "could not keep its " + DescribeLosses({loss}));
    return ExitSuccess;
}

} // namespace korvane::cli

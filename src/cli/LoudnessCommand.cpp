// SPDX-License-Identifier: GPL-2.0-or-later
// korvane-cli loudness FILE... [--album] [--json]: the EBU R 128 loudness of each
// file as a gapless decoder plays it, with the ReplayGain 2.0 gain, and with
// --album the same for all files as one. One block a file (then the album's), or
// one JSON object a line.

#include "cli/Commands.h"
#include "cli/FailureWords.h"
#include "cli/SourceFiles.h"

#include "engine/level/Loudness.h"

#include <cmath>
#include <cstdio>
#include <string>
#include <thread>

namespace korvane::cli {

namespace {

std::string Fixed(double value, int decimals)
{
    if (!std::isfinite(value))
        return value < 0 ? "-inf" : "inf";
    char text[64];
    std::snprintf(text, sizeof text, "%.*f", decimals, value);
    return text;
}

// A number for JSON, which has no infinities: null stands for silence.
std::string JsonNumber(double value, int decimals) { return std::isfinite(value) ? Fixed(value, decimals) : "null"; }

std::string Block(const std::string& title, const Loudness& loudness)
{
    std::string text = title + "\n";
    text += "  Loudness:    " + Fixed(loudness.integrated, 2) + " LUFS\n";
    text += "  Range:       " + Fixed(loudness.range, 2) + " LU\n";
    text += "  Sample peak: " + Fixed(loudness.samplePeak, 6) + " (" + Fixed(PeakDecibels(loudness.samplePeak), 2) +
            " dBFS)\n";
    text +=
        "  True peak:   " + Fixed(loudness.truePeak, 6) + " (" + Fixed(PeakDecibels(loudness.truePeak), 2) + " dBTP)\n";
    text +=
        "  Gain:        " + Fixed(loudness.ReplayGain(), 2) + " dB (to " + Fixed(ReplayGainReference, 0) + " LUFS)\n";
    return text;
}

std::string JsonFields(const Loudness& loudness)
{
    return "\"loudnessLufs\": " + JsonNumber(loudness.integrated, 2) +
           ", \"rangeLu\": " + JsonNumber(loudness.range, 2) +
           ", \"samplePeak\": " + JsonNumber(loudness.samplePeak, 6) +
           ", \"samplePeakDbfs\": " + JsonNumber(PeakDecibels(loudness.samplePeak), 2) +
           ", \"truePeak\": " + JsonNumber(loudness.truePeak, 6) +
           ", \"truePeakDbtp\": " + JsonNumber(PeakDecibels(loudness.truePeak), 2) +
           ", \"gainDb\": " + JsonNumber(loudness.ReplayGain(), 2);
}

} // namespace

Result<LoudnessReport> MeasureSources(const std::vector<Source>& sources)
{
    std::vector<LoudnessInput> inputs;
    inputs.reserve(sources.size());
    for (const Source& source : sources)
        inputs.push_back({source.file.file.Get(), source.name});
    return MeasureLoudness(inputs, std::max(1u, std::thread::hardware_concurrency()));
}

int RunLoudness(const Invocation& invocation)
{
    if (!invocation.ExactFrames()) {
        Report("loudness decodes what a gapless decoder plays, which needs the exact frames; leave out "
               "--frames=pattern");
        return ExitUsage;
    }
    Result<std::vector<Source>> opened = OpenSources(invocation);
    if (!opened) {
        ReportFailure(opened.Error());
        return ExitRefused;
    }
    std::vector<Source>& sources = *opened;
    Result<LoudnessReport> report = MeasureSources(sources);
    if (!report) {
        ReportFailure(report.Error());
        return ExitRefused;
    }
    const bool json = invocation.Has("--json");
    std::string text;
    for (std::size_t i = 0; i < sources.size(); ++i) {
        if (json) {
            text += "{\"file\": " + JsonString(sources[i].name) + ", " + JsonFields(report->files[i]) + "}\n";
        } else {
            // Appended piece by piece: GCC 12 at -O3 warns falsely of a chain of
            // concatenations that begins with a literal.
            if (i > 0)
                text += "\n";
            text += Block(PrintableName(sources[i].name), report->files[i]);
        }
    }
    if (invocation.Has("--album")) {
        if (json)
            text += "{\"album\": true, \"files\": " + std::to_string(sources.size()) + ", " +
                    JsonFields(report->album) + "}\n";
        else {
            // Appended piece by piece: GCC 12 at -O3 warns falsely of a literal put
            // before a temporary string.
            std::string title("Album (");
            title.append(std::to_string(sources.size())).append(" files)");
            text.append("\n").append(Block(title, report->album));
        }
    }
    std::fputs(text.c_str(), stdout);
    return ExitSuccess;
}

} // namespace korvane::cli

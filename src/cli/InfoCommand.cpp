// SPDX-License-Identifier: GPL-2.0-or-later
// korvane-cli info FILE... [--json]: what the window's panel shows for each file, and
// with the exact frames what the exact engine knows of its stream besides, its tags'
// texts among it. One block a file, or one JSON object a line (JSON Lines).

#include "cli/Commands.h"
#include "cli/FailureWords.h"
#include "cli/SourceFiles.h"

#include "engine/level/GainPlan.h"
#include "engine/level/ReplayGainTags.h"
#include "engine/mpeg/HeaderTexts.h"
#include "engine/support/ClockTimes.h"
#include "engine/support/TextRoutines.h"
#include "engine/tracks/PartTags.h"

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <dirent.h>
#include <string>
#include <sys/stat.h>
#include <vector>

namespace korvane::cli {

namespace {

// What a file's tags say of its level: the ReplayGain tags of its ID3v2 tag, by
// name, and the undo record of a gain change in its APEv2 tag.
struct LevelTags {
    std::vector<std::pair<std::string, std::string>> replayGain;
    std::optional<std::string> undo;
};

LevelTags ReadLevelTags(int fd, const StreamFacts& facts)
{
    LevelTags tags;
    tags.replayGain = ReadReplayGainTags(fd, facts.layout);
    if (Result<TrailingTags> trailing = ReadTrailingTags(fd, facts); trailing && trailing->ape)
        tags.undo = trailing->ape->Text(UndoKey);
    return tags;
}

// Free format is tested first because such a header names no bit rate to print. The rate is
// widened to 64 bits before it is multiplied; 128 kbps gives 128000 bits/s.
std::string ExactBitrateText(const FrameHeader& header)
{
    return header.FreeFormat() ? std::string("free format")
                               : NumberToText(std::int64_t{header.bitrateKbps} * 1000) + " bits/s";
}

// The panel's lines. The exact engine knows the true rates of MPEG-2 and 2.5 and
// of free format, which the window's codes do not tell.
std::string PanelLines(const std::string& name, const FrameFacts& facts)
{
    const HeaderInfo& h = facts.header;
    std::string text;
    text += "Source: " + PrintableName(name) + "\n";
    text += "Bytes: " + NumberToText(h.fileSize) + "\n";
    text += "Frames: " + NumberToText(facts.frameCount);
    if (facts.countCapped)
        text += " (the count stops there; the file holds more frames)";
    text += "\n";
    text += "Audio type: " + LayerText(h.layerCode) + ", " + ModeText(h.modeCode) + "\n";
    if (const std::optional<FrameHeader> first = FirstAudioFrame(facts))
        text += "Rates: " + SampleRateText(first->sampleRate) + ", " + ExactBitrateText(*first) + "\n";
    else
        text += "Rates: " + SamplingText(h.samplingIndex) + ", " + BitrateText(h.layerCode, h.bitrateIndex) + "\n";
    text += "Protection: " + ProtectionText(h.protectionBit) + ", " + PrivateText(h.privateBit) + "\n";
    text += "Copyright: " + CopyrightText(h.copyrightBit) + ", " + OriginalText(h.originalBit) + "\n";
    return text;
}

// The exact engine's lines after the panel's.
std::string StreamLines(const StreamFacts& exact, const TagTexts& texts, const LevelTags& level)
{
    const std::optional<InfoFrame>& info = exact.infoFrame;
    std::string text;
    text += "MPEG version: " + VersionText(exact.first.version) + "\n";
    text += "Duration: " + SecondsClockText(exact.DurationSeconds(), HourField::Always) + " (" +
            SecondsText(exact.DurationSeconds()) + " s)\n";
    text += "Frame size: " + NumberToText(exact.first.samplesPerFrame) + " samples\n";
    text += "Bit rate mode: " + BitrateModeText(exact.bitrateMode) + "\n";
    if (info) {
        text += "Header frame: " + InfoFrameKindText(info->kind);
        if (info->lame)
            text += ", " + info->lame->Encoder() + ", encoder delay " + NumberToText(info->lame->EncoderDelay()) +
                    ", padding " + NumberToText(info->lame->EncoderPadding());
        text += "\n";
    }
    std::string tags;
    for (const TagSpan& tag : exact.layout.tags)
        tags += (tags.empty() ? "" : ", ") + TagKindText(tag.kind) + " " + NumberToText(tag.size) + " bytes";
    if (exact.layout.riff)
        tags +=
            std::string(tags.empty() ? "" : ", ") + "RIFF/WAVE data chunk at " + NumberToText(exact.layout.audioStart);
    text += "Tags: " + (tags.empty() ? std::string("none") : tags) + "\n";
    // A tag's texts are the file's own words: printed as names are, so that none can
    // break a line.
    const std::pair<const char*, const std::string*> fields[] = {
        {"Title: ", &texts.title}, {"Artist: ", &texts.artist}, {"Album: ", &texts.album}, {"Track: ", &texts.track}};
    for (const auto& [label, value] : fields)
        if (!value->empty())
            text += label + PrintableName(*value) + "\n";
    for (const auto& [name, value] : level.replayGain)
        text += name + ": " + PrintableName(value) + "\n";
    if (level.undo)
        text += "Gain undo record: " + PrintableName(*level.undo) + "\n";
    text += "Skipped bytes: " + NumberToText(exact.skippedBytes) + "\n";
    return text;
}

std::string Field(const char* key, std::int64_t value)
{
    return std::string(", \"") + key + "\": " + NumberToText(value);
}

std::string Json(const std::string& name, const FrameFacts& facts, const TagTexts& texts, const LevelTags& level)
{
    const HeaderInfo& h = facts.header;
    std::string json = "{\"source\": " + JsonString(name);
    json += Field("fileSize", h.fileSize);
    json += Field("frameCount", facts.frameCount);
    if (facts.countCapped)
        json += ", \"frameCountCapped\": true";
    json += Field("layerCode", h.layerCode);
    json += Field("protectionBit", h.protectionBit);
    json += Field("bitrateIndex", h.bitrateIndex);
    json += Field("samplingIndex", h.samplingIndex);
    json += Field("privateBit", h.privateBit);
    json += Field("modeCode", h.modeCode);
    json += Field("copyrightBit", h.copyrightBit);
    json += Field("originalBit", h.originalBit);
    if (facts.mode == FrameMode::Exact) {
        const StreamFacts& exact = facts.exact;
        const std::optional<InfoFrame>& info = exact.infoFrame;
        json += ", \"mpegVersion\": \"" + VersionText(exact.first.version) + "\"";
        json += Field("sampleRate", exact.first.sampleRate);
        json += Field("samplesPerFrame", exact.first.samplesPerFrame);
        json += ", \"durationSeconds\": " + SecondsText(exact.DurationSeconds());
        json += ", \"streamSeconds\": " + SecondsText(exact.StreamSeconds());
        json += ", \"bitrateMode\": \"" + BitrateModeText(exact.bitrateMode) + "\"";
        json += ", \"infoFrame\": " + (info ? "\"" + InfoFrameKindText(info->kind) + "\"" : std::string("null"));
        json += Field("id3v2Bytes", exact.layout.id3v2Bytes);
        json += Field("trailingTagBytes", exact.layout.trailingTagBytes);
        json += Field("skippedBytes", exact.skippedBytes);
        json += Field("firstFrameOffset", exact.firstFrameOffset);
        const bool lame = info && info->lame;
        json += ", \"encoderDelay\": " + (lame ? NumberToText(info->lame->EncoderDelay()) : std::string("null"));
        json += ", \"encoderPadding\": " + (lame ? NumberToText(info->lame->EncoderPadding()) : std::string("null"));
        const std::pair<const char*, const std::string*> fields[] = {
            {"title", &texts.title}, {"artist", &texts.artist}, {"album", &texts.album}, {"track", &texts.track}};
        for (const auto& [key, value] : fields)
            if (!value->empty())
                json += std::string(", \"") + key + "\": " + JsonString(*value);
        for (const auto& [key, value] : level.replayGain)
            json += ", " + JsonString(key) + ": " + JsonString(value);
        if (level.undo)
            json += ", \"gainUndo\": " + JsonString(*level.undo);
    }
    json += "}\n";
    return json;
}

// The extensions of MPEG audio files, as the window's open dialog and a desktop
// name them.
bool AudioName(const std::string& name)
{
    const std::size_t dot = name.rfind('.');
    if (dot == std::string::npos || dot == 0)
        return false;
    std::string extension = name.substr(dot + 1);
    for (char& c : extension)
        c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    for (const char* known : {"mp1", "mp2", "mp3", "mpa", "m1a", "m2a"})
        if (extension == known)
            return true;
    return false;
}

// The files to show: each operand, and for a folder the audio files in it (not in
// its subfolders), in the order of their names. Nothing, with the reason told, for
// a folder that holds none or cannot be read.
std::optional<std::vector<std::string>> FilesOf(const std::string& operand)
{
    struct stat status;
    if (::stat(operand.c_str(), &status) != 0 || !S_ISDIR(status.st_mode))
        return std::vector<std::string>{operand};
    DIR* folder = ::opendir(operand.c_str());
    if (!folder) {
        ReportSystemError("read the folder", operand, errno);
        return std::nullopt;
    }
    const std::string prefix = operand.back() == '/' ? operand : operand + "/";
    std::vector<std::string> files;
    while (const dirent* entry = ::readdir(folder)) {
        const std::string path = prefix + entry->d_name;
        if (AudioName(entry->d_name) && ::stat(path.c_str(), &status) == 0 && S_ISREG(status.st_mode))
            files.push_back(path);
    }
    ::closedir(folder);
    if (files.empty()) {
        ReportAbout(operand, "this folder holds no MPEG audio file (.mp1, .mp2, .mp3, .mpa, .m1a, .m2a)");
        return std::nullopt;
    }
    std::sort(files.begin(), files.end());
    return files;
}

} // namespace

int RunInfo(const Invocation& invocation)
{
    // One open for the probe and the count, so that what was probed is what was
    // counted; nothing but a regular file is opened, so no pipe or device can make
    // the command wait. A file that cannot be shown is told and the others still are.
    int status = ExitSuccess;
    bool shown = false;
    std::vector<std::string> names;
    for (const std::string& operand : invocation.operands) {
        std::optional<std::vector<std::string>> files = FilesOf(operand);
        if (!files)
            status = ExitRefused;
        else
            names.insert(names.end(), files->begin(), files->end());
    }
    for (const std::string& name : names) {
        Result<Source> source = OpenSource(invocation, name);
        if (!source) {
            ReportFailure(source.Error());
            status = ExitRefused;
            continue;
        }
        const FrameFacts& facts = source->facts;
        const bool exact = facts.mode == FrameMode::Exact;
        const StreamLayout* layout = LayoutOf(facts);
        const TagTexts texts = layout ? ReadTagTexts(source->file.file.Get(), *layout) : TagTexts();
        const LevelTags level = exact ? ReadLevelTags(source->file.file.Get(), facts.exact) : LevelTags();
        std::string text;
        if (invocation.Has("--json"))
            text = Json(name, facts, texts, level);
        else
            text = std::string(shown ? "\n" : "") + PanelLines(name, facts) +
                   (exact ? StreamLines(facts.exact, texts, level) : std::string());
        shown = true;
        std::fputs(text.c_str(), stdout);
    }
    return status;
}

} // namespace korvane::cli

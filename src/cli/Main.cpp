// SPDX-License-Identifier: GPL-2.0-or-later
// korvane-cli: the engine of Korvane from a shell, for scripting and batch work.
//
// Each command is one row of the command table below: its name, its operands, the
// options it takes and its handler. The dispatch checks the command line against
// the row, so a handler always gets the operands it asked for.

#include "cli/Commands.h"

#include "engine/exact/CountIndex.h"
#include "engine/files/Leftovers.h"
#include "engine/files/StandardStreams.h"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <exception>
#include <malloc.h>
#include <new>
#include <string>
#include <string_view>
#include <vector>

namespace korvane::cli {

namespace {

struct CommandRow {
    std::string_view name;
    std::vector<std::string_view> operands;
    std::vector<std::string_view> options; // "--name=VALUE" for an option that takes a value
    std::string_view summary;
    int (*run)(const Invocation&);
    std::size_t optionalOperands = 0; // how many of the last operands may be left out
    bool repeatsLast = false;         // the last operand may be given many times ("FILE...")
    // Options that stand for the optional operands: given any of them, those
    // operands are not taken ("--from TIME" instead of FIRST LAST).
    std::vector<std::string_view> replacingOptions = {};
};

// What every command takes: the frame rule, and progress on standard error.
const std::vector<std::string_view> CommonOptions = {"--frames=MODE", "--progress"};

const std::vector<CommandRow>& CommandTable()
{
    static const std::vector<CommandRow> table = {
        {"info",
         {"FILE"},
         {"--json"},
         "Show what the window's panel shows for each FILE (for a folder, each audio file in it): its "
         "size, frame count and first "
         "frame header, and with the exact frames its version, duration, tags (Title:, Artist:, "
         "Album:, Track:) and header frame; one block a file. With --json, one JSON object a file, "
         "one a line.",
         RunInfo,
         0,
         true},
        {"extract",
         {"SOURCE", "OUTPUT", "FIRST", "LAST"},
         {"--force", "--from=TIME", "--to=TIME", "--fade-in=TIME", "--fade-out=TIME", "--fade-curve=CURVE"},
         "Write frames FIRST to LAST of SOURCE (numbered from 1) into OUTPUT, or what a "
         "gapless decoder plays from --from TIME up to --to TIME: exactly those samples in "
         "Layer III, the frames that hold them in Layer I and II. A TIME is seconds (90.25), "
         "units (90s, 1500ms, 10m, 1h30m) or a clock (1:30, 1:02:03.5). OUTPUT '-' is standard "
         "output. --fade-in TIME and --fade-out TIME fade the output in from silence and out to "
         "silence, as gain does. An existing OUTPUT is replaced only with --force, and never when it is "
         "SOURCE itself.",
         RunExtract,
         2,
         false,
         {"--from", "--to"}},
        {"append",
         {"ADDITION", "TARGET"},
         {"--force"},
         "Add ADDITION to the end of TARGET. With the exact frames, its frames go after "
         "TARGET's and before TARGET's trailing tags, and streams that differ are refused "
         "unless --force. TARGET is rebuilt beside itself and replaced only when whole, so a "
         "failure leaves it as it was.",
         RunAppend},
        {"split",
         {"SOURCE"},
         {"--every=DURATION", "--at=T1,T2,...", "--cue=FILE.cue", "--silence", "--threshold=DB", "--min-pause=TIME",
          "--name=TEMPLATE", "--dir=DIR", "--no-tags", "--no-source-tags", "--json", "--dry-run", "--force"},
         "Cut SOURCE into parts every DURATION, at the times T1,T2,... (in order, within the file, "
         "on the same times as extract), at the tracks of a cue "
         "sheet (each from its INDEX 01), or in the middle of its pauses (--silence: quieter than "
         "--threshold dBFS, from -140 up to 0, -48 by default, for at least --min-pause, 1 s by default). The parts "
         "are named by --name TEMPLATE with the fields {n}, {track}, {title}, {artist}, {album} "
         "and {stem} and a width such as {n:02} (by default '{track:02} - {title}' for a cue sheet, "
         "'{stem}-{n:03}' otherwise) with SOURCE's extension, in DIR (made when missing; the current "
         "folder by default); a name holds no character FAT or NTFS refuse. Each part gets an ID3v2.4 tag of its "
         "title, artist, album, track n/N "
         "and the cue sheet's fields, keeping the other frames of SOURCE's tag unless "
         "--no-source-tags; --no-tags writes none. Each part written is listed (name, start, "
         "length), or with --json as one JSON array; --dry-run lists and writes nothing. Existing "
         "parts are refused unless --force, and so are more than 100000 parts; when any part fails, "
         "none is written.",
         RunSplit},
        {"cut",
         {"SOURCE"},
         {"--output=OUTPUT", "--remove=RANGE...", "--keep=RANGE...", "--trim-silence", "--threshold=DB",
          "--min-pause=TIME", "--dry-run", "--json", "--fade-in=TIME", "--fade-out=TIME", "--fade-curve=CURVE",
          "--force"},
         "Write SOURCE into OUTPUT (-o OUTPUT; '-' is standard output) without the ranges given by "
         "--remove, or with only those given by --keep, each as often as needed. A RANGE is T1-T2 in "
         "the times extract takes (1:30-2:45, 90s-165s, 1h-1h5m), T1- to the end or -T2 from the "
         "start; ranges may overlap and come in any order. --trim-silence also removes the quiet at "
         "the start and the end (quieter than --threshold dBFS, -48 by default, for at least "
         "--min-pause, 1 s by default). The two ends fall where asked, as extract's do; where two "
         "kept parts meet, on the frame boundary nearest each time, and a Layer III stream is made "
         "to decode clean across it. The tags stay where they are. --dry-run lists the parts kept "
         "(start, end, length) and writes nothing; --json lists them as one JSON object. --fade-in "
         "TIME and --fade-out TIME fade the output in from silence and out to silence, as gain does. "
         "An existing OUTPUT is replaced only with --force.",
         RunCut},
        {"join",
         {"INPUT"},
         {"--output=OUTPUT", "--force"},
         "Write the frames of the INPUTs, in order, into the new file OUTPUT (-o OUTPUT; '-' is "
         "standard output): the first INPUT's ID3v2 tag, one header frame for the whole, then the "
         "frames. Streams that differ are refused unless --force; an existing OUTPUT is replaced "
         "only with --force.",
         RunJoin,
         0,
         true},
        {"loudness",
         {"FILE"},
         {"--album", "--json"},
         "Measure the loudness of each FILE by EBU R 128 on what a gapless decoder plays of it: "
         "integrated loudness (LUFS), loudness range (LU), sample peak and true peak (dBTP), and the "
         "ReplayGain 2.0 gain to -18 LUFS; with --album also of all FILEs as one. Files, and "
         "stretches of a long file, are measured on several threads. With --json, one JSON object a "
         "file (and one for the album), one a line.",
         RunLoudness,
         0,
         true},
        {"gain",
         {"FILE"},
         {"--db=DB", "--normalize", "--target=LUFS", "--album", "--undo", "--tag-only", "--allow-clipping",
          "--fade-in=TIME", "--fade-out=TIME", "--fade-curve=CURVE", "--output=OUTPUT", "--force"},
         "Change the level of each FILE without decoding it, by whole steps of its gain fields: "
         "global_gain in Layer III (1.5 dB a step), the scalefactors in Layer I and II (about 2 dB). "
         "--db DB rounds to the nearest step and says so; --normalize brings the loudness to --target "
         "LUFS (-18 by default; with --album the same steps for all FILEs, from their loudness as one), "
         "lowered so that the true peak stays below -1 dBTP unless --allow-clipping. A change that "
         "would take a field out of its range is limited to the most that fits every frame, and said. "
         "An undo record in mp3gain's form (APEv2 MP3GAIN_UNDO, MP3GAIN_MINMAX) is kept, which --undo "
         "(or mp3gain -u) undoes. --tag-only writes ReplayGain 2.0 tags (ID3v2.4 TXXX "
         "REPLAYGAIN_TRACK_GAIN and _PEAK, with --album also REPLAYGAIN_ALBUM_*) and leaves the audio "
         "as it is. --fade-in TIME and --fade-out TIME lower the gain from silence at the start and "
         "to silence at the end, linear in amplitude (--fade-curve amplitude) or in dB from -60 dB "
         "(--fade-curve db). Each FILE is rebuilt beside itself and put in its place whole, with its "
         "attributes; -o OUTPUT (one FILE) writes a new file instead, replacing an existing one only "
         "with --force.",
         RunGain,
         0,
         true},
    };
    return table;
}

std::string Synopsis(const CommandRow& row)
{
    std::string text = std::string(ProgramName) + " " + std::string(row.name);
    for (std::string_view operand : row.operands)
        text.append(" ").append(operand);
    if (row.repeatsLast)
        text.append("...");
    for (std::string_view option : row.options) {
        std::size_t equals = option.find('=');
        if (equals != std::string_view::npos)
            text.append(" [")
                .append(option.substr(0, equals))
                .append(" ")
                .append(option.substr(equals + 1))
                .append("]");
        else
            text.append(" [").append(option).append("]");
    }
    return text;
}

// The words of a text in lines of at most `width` characters, each after `indent`.
std::string Wrapped(std::string_view text, std::string_view indent, std::size_t width = 79)
{
    std::string lines, line;
    while (!text.empty()) {
        std::size_t blank = text.find(' ');
        std::string_view word = text.substr(0, blank);
        text = blank == std::string_view::npos ? std::string_view() : text.substr(blank + 1);
        if (!line.empty() && indent.size() + line.size() + 1 + word.size() > width) {
            lines.append(indent).append(line).append("\n");
            line.clear();
        }
        line.append(line.empty() ? "" : " ").append(word);
    }
    if (!line.empty())
        lines.append(indent).append(line).append("\n");
    return lines;
}

void PrintHelp()
{
    std::string text = "Usage: " + std::string(ProgramName) +
                       " COMMAND ARGUMENTS...\n"
                       "Cuts and joins MPEG audio files (Layer I, II or III) on whole frames, without\n"
                       "decoding them.\n"
                       "\nCommands:\n";
    for (const CommandRow& row : CommandTable())
        text += "  " + Synopsis(row) + "\n" + Wrapped(row.summary, "      ");
    text += "\nOptions:\n"
            "  --frames=exact    find frames by their headers, each confirmed by the next (the default)\n"
            "  --frames=pattern  find frames by the window's byte pattern, as the window does\n"
            "  --progress        show progress on standard error (the default on a terminal)\n"
            "  --help            show this help and exit\n"
            "  --version         show the version and exit\n"
            "\nExit status: 0 on success, 1 when an operation is refused or fails, 2 when the\n"
            "command line is wrong.\n";
    std::fputs(text.c_str(), stdout);
}

int UsageError(std::string_view text)
{
    Report(text);
    Report("try '" + std::string(ProgramName) + " --help'");
    return ExitUsage;
}

const CommandRow* FindCommand(std::string_view name)
{
    for (const CommandRow& row : CommandTable())
        if (row.name == name)
            return &row;
    return nullptr;
}

int Dispatch(const std::vector<std::string>& arguments)
{
    if (arguments.empty())
        return UsageError("no command given");
    const std::string& first = arguments.front();
    if ((first == "--help" || first == "-h" || first == "--version") && arguments.size() > 1)
        return UsageError("a word too many after " + first + ": '" + PrintableName(arguments[1]) + "'");
    if (first == "--help" || first == "-h") {
        PrintHelp();
        return ExitSuccess;
    }
    if (first == "--version") {
        std::fputs((std::string(ProgramName) + " " + KORVANE_VERSION + "\n").c_str(), stdout);
        return ExitSuccess;
    }

    const CommandRow* row = FindCommand(first);
    if (!row)
        return UsageError("unknown command '" + PrintableName(first) + "'");

    // Options may stand anywhere after the command; "--" ends them, so that an
    // operand may begin with "--" too.
    Invocation invocation;
    bool optionsEnded = false;
    for (std::size_t i = 1; i < arguments.size(); ++i) {
        // "-o FILE" is the short form of "--output FILE".
        const std::string argument =
            !optionsEnded && arguments[i] == "-o" && (row->name == "join" || row->name == "cut" || row->name == "gain")
                ? std::string("--output")
                : arguments[i];
        if (optionsEnded || argument.size() < 2 || argument.compare(0, 2, "--") != 0) {
            invocation.operands.push_back(argument);
        } else if (argument == "--") {
            optionsEnded = true;
        } else if (argument == "--help") {
            std::fputs(("Usage: " + Synopsis(*row) + "\n" + Wrapped(row->summary, "")).c_str(), stdout);
            return ExitSuccess;
        } else {
            bool known = false, valued = false, repeats = false;
            std::string name = argument.substr(0, argument.find('='));
            for (const auto* list : {&row->options, &CommonOptions})
                for (std::string_view option : *list) {
                    if (option == argument)
                        known = true;
                    if (option.find('=') != std::string_view::npos && option.substr(0, option.find('=')) == name) {
                        valued = true;
                        repeats = option.ends_with("...");
                    }
                }
            if (invocation.Has(name) && !repeats)
                return UsageError("option '" + PrintableName(name) + "' given twice");
            if (valued) {
                std::size_t equals = argument.find('=');
                if (equals != std::string::npos)
                    invocation.values[name] = argument.substr(equals + 1);
                else if (i + 1 < arguments.size())
                    invocation.values[name] = arguments[++i];
                else
                    return UsageError("option '" + PrintableName(name) + "' needs a value");
                if (repeats)
                    invocation.lists[name].push_back(invocation.values[name]);
            } else if (known) {
                invocation.options.insert(argument);
            } else {
                return UsageError("unknown option '" + PrintableName(argument) + "' for " + std::string(row->name));
            }
        }
    }
    std::optional<std::string> frames = invocation.Value("--frames");
    if (frames && *frames != "exact" && *frames != "pattern")
        return UsageError("--frames is exact or pattern, not '" + PrintableName(*frames) + "'");
    if (!invocation.ExactFrames() && (invocation.Has("--from") || invocation.Has("--to")))
        return UsageError("the byte-pattern rule knows no times: give FIRST and LAST, or leave out --frames=pattern");
    // Only the exact frames know times, so only they let operands be left out.
    std::size_t optional = invocation.ExactFrames() ? row->optionalOperands : 0;
    if (invocation.operands.size() + optional < row->operands.size())
        return UsageError("usage: " + Synopsis(*row));
    // Operands that an option stands for are not taken beside it.
    std::size_t taken = row->operands.size();
    for (std::string_view option : row->replacingOptions)
        if (invocation.Has(option)) {
            taken = row->operands.size() - row->optionalOperands;
            break;
        }
    if (invocation.operands.size() > taken && !row->repeatsLast)
        return UsageError("a word too many: '" + PrintableName(invocation.operands[taken]) +
                          "'; usage: " + Synopsis(*row));
    InstallProgress(invocation);
    return row->run(invocation);
}

} // namespace

} // namespace korvane::cli

int main(int argc, char** argv)
{
    using namespace korvane::cli;
    // Before anything opens a file: a standard stream closed at start would be taken
    // by the next file opened, and "standard output" would be that file.
    if (!korvane::FillStandardStreams())
        return ExitRefused;
    // An interruption removes whatever named temporary a command has beside its
    // output; the new content itself has no name until it is whole.
    korvane::InstallLeftoverCleanup();
    // The copies go through buffers of a megabyte, made anew for every part of a
    // split: kept by the allocator once freed rather than given back to the system,
    // they are not cleared and mapped again for the next part.
    ::mallopt(M_MMAP_THRESHOLD, 4 << 20);
    ::mallopt(M_TRIM_THRESHOLD, 64 << 20);
    // Each run is a new process: the counts of large files kept in the user's cache
    // spare a command on a file counted before the walk of all its frames.
    korvane::UseCountIndex(korvane::CountIndexFolderFrom(std::getenv("XDG_CACHE_HOME"), std::getenv("HOME"),
                                                         std::getenv("KORVANE_COUNT_INDEX")));
    std::vector<std::string> arguments(argv + 1, argv + argc);
    int status = ExitRefused;
    // A plan too large for memory, which --force lets a split make, ends as a refusal
    // does: every new file is dropped as the work unwinds, so nothing was written.
    try {
        status = Dispatch(arguments);
    } catch (const std::bad_alloc&) {
        Report("out of memory; nothing was written");
        return ExitRefused;
    } catch (const std::exception& error) {
        Report(std::string("cannot go on: ") + error.what() + "; nothing was written");
        return ExitRefused;
    }
    // Output that could not be written is a failure like any other.
    if (std::fflush(stdout) != 0 || std::ferror(stdout)) {
        ReportSystemError("write", "standard output", errno ? errno : EIO);
        return ExitRefused;
    }
    return status;
}

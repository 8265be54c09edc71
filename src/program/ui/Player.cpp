// SPDX-License-Identifier: GPL-2.0-or-later
#include "program/ui/Player.h"

#include "engine/decode/Decoder.h"
#include "engine/files/RegularFile.h"
#include "platform/View.h"

#include <cstring>
#include <memory>

namespace korvane {

using namespace platform;

namespace {

// The holder of the program's sound and how to stop it.
struct SoundHolder {
    int token = 0;
    std::function<void()> stop;
};
SoundHolder& Holder()
{
    static SoundHolder holder;
    return holder;
}

// A file played inside from its start: its own opening and decoder, which live as
// long as it plays.
struct FilePlay {
    FileDescriptor file;
    std::unique_ptr<Decoder> decoder;
    int token = 0;
};
FilePlay& CurrentPlay()
{
    static FilePlay play;
    return play;
}

bool PlayInside(HWND owner, const std::string& fileName)
{
    // What plays goes on until the new sound takes the output over, which then
    // follows on without stopping it.
    OpenedFile opened = OpenRegular(fileName, OpenAccess::ReadOnly);
    // Playing from the start needs no walk over the file: the sound begins at once.
    Result<std::unique_ptr<Decoder>> decoding = opened.Ok()
                                                    ? Decoder::Open(opened.file.Get(), Walk::None)
                                                    : RefusedBecause(fileName + ": " + std::strerror(opened.error));
    std::string error = decoding ? std::string() : decoding.Error().words;
    std::unique_ptr<Decoder> decoder = decoding ? std::move(*decoding) : nullptr;
    if (decoder) {
        FilePlay& play = CurrentPlay();
        const long rate = decoder->Rate();
        const int channels = decoder->Channels();
        ReleaseSound(play.token);
        play.decoder = std::move(decoder);
        play.file = std::move(opened.file);
        play.token = TakeSound([] {
            CurrentPlay().decoder.reset();
            CurrentPlay().file.Close();
        });
        auto pull = [](float* out, std::size_t samples) -> std::size_t {
            Decoder* playing = CurrentPlay().decoder.get();
            return playing ? playing->Read(out, samples) : 0;
        };
        if (StartSound(static_cast<int>(rate), channels, pull, error))
            return true;
        ReleaseSound(play.token);
        play.decoder.reset();
        play.file.Close();
    }
    MessageBeep(0);
    MessageBox(owner, "Cannot play the sound: " + error, "Error", MB_ICONHAND);
    return false;
}

} // namespace

int TakeSound(std::function<void()> stop)
{
    SoundHolder& holder = Holder();
    if (std::function<void()> previous = std::exchange(holder.stop, nullptr))
        previous();
    holder.stop = std::move(stop);
    return ++holder.token;
}

void ReleaseSound(int token)
{
    SoundHolder& holder = Holder();
    if (holder.token == token)
        holder.stop = nullptr;
}

bool PlaysInside(const Document& document) { return !document.Classic() && document.PlayerCommand.empty(); }

void StopPlaying()
{
    FilePlay& play = CurrentPlay();
    if (!play.decoder)
        return;
    StopSound();
    ReleaseSound(play.token);
    play.decoder.reset();
    play.file.Close();
}

bool PlayingInside() { return CurrentPlay().decoder && SoundPlaying(); }

void StartPlayer(HWND owner, const Document& document, const std::string& fileName)
{
    if (PlaysInside(document)) {
        PlayInside(owner, fileName);
        return;
    }
    // The name travels as one argument of its own: no shell sees it, and it is
    // never cut to fit a command-line buffer.
    if (WinExec(document.PlayerCommand, fileName, SW_SHOWNORMAL) < 32) {
        MessageBeep(0);
        std::string text = "Cannot start MPEG Audio-Player.";
        // Beyond the classic window the box says what to change, and where.
        if (!document.Classic())
            text += "\nCheck Player=" + document.PlayerCommand + " in " + document.ProfileFile;
        MessageBox(owner, text, "Error", MB_ICONHAND);
    }
}

} // namespace korvane

// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// MPEG audio decoded to samples with libmpg123, on the timeline a gapless player
// plays: libmpg123 drops the encoder delay and padding that a LAME extension
// declares, as ffmpeg and mpg123 do, so sample 0 is the first sample a listener
// hears.
//
// A decoder reads its file through an open descriptor with pread, never through a
// name, so several decoders (one a thread) share one opening of the file and see
// the bytes that were checked.

#include "engine/support/Failure.h"

#include <cstddef>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

struct mpg123_handle_struct;

namespace korvane {

// Whether a decoder walks the whole file when it opens: the walk gives the exact
// length and the index of every frame. Without it opening is immediate, the length
// is an estimate, and a seek walks the frames up to its sample (their headers, not
// their audio): cheap for seeks that go forward through one part of a file.
enum class Walk { Whole, None };

class Decoder {
public:
    // A decoder of the MPEG audio file open as `fd`; the descriptor stays the
    // caller's. Refused, in libmpg123's words, when it cannot read it.
    static Result<std::unique_ptr<Decoder>> Open(int fd, Walk walk = Walk::Whole);
    // Where the frames of a walked stream lie: every `step`-th frame's offset.
    struct FrameIndex {
        std::vector<std::int64_t> offsets;
        std::int64_t step = 0;
    };
    // The index of this decoder's walk (empty without one). Not while another thread
    // reads with this decoder.
    FrameIndex Index() const;
    // A decoder of the same file as the walked one whose `index` this is, which
    // seeks and decodes as that one does without walking the file again. Its
    // Length() is an estimate; ask the walked one.
    static Result<std::unique_ptr<Decoder>> OpenLike(int fd, const FrameIndex& index);
    ~Decoder();
    Decoder(const Decoder&) = delete;
    Decoder& operator=(const Decoder&) = delete;

    long Rate() const { return rate_; }
    int Channels() const { return channels_; }
    // The samples (a sample is one value a channel) the stream plays, found by
    // walking its frames; -1 when they cannot be told.
    std::int64_t Length();

    // Goes to sample `sample` of the timeline; false when it lies beyond the end or
    // the stream cannot seek.
    bool Seek(std::int64_t sample);
    // Decodes up to `samples` samples into `out` (interleaved floats in -1..1, so
    // `samples` * Channels() of them). Returns how many samples it gave: fewer only
    // at the end of the stream (0 there) or on an error (then Failed() is true).
    std::size_t Read(float* out, std::size_t samples);
    bool Failed() const { return failed_; }
    std::string ErrorText() const;

private:
    Decoder() = default;
    static Result<std::unique_ptr<Decoder>> Open(int fd, Walk walk, const FrameIndex* index);
    mpg123_handle_struct* handle_ = nullptr;
    struct Source;
    std::unique_ptr<Source> source_;
    long rate_ = 0;
    int channels_ = 0;
    bool failed_ = false;
    std::vector<unsigned char> pending_; // bytes of a sample cut by the end of a decoded piece
};

// Decodes samples [begin, end) of the file open as `fd` in `pieces` consecutive
// stretches on up to `threads` threads, each thread with a decoder of its own, and
// hands each stretch's samples to `take` (piece index, interleaved floats, sample
// count), in order within a piece, possibly several times a piece. `take` is called
// on the worker threads and returns false to stop all of them. A decoder reads on
// past junk between frames as the exact engine's walk does; a piece whose stream
// ends before its last sample is given as far as it goes. `walked`, when given, is
// a decoder of the file opened with Walk::Whole: the caller's thread decodes with it
// and the others take its index rather than walking the file each. Refused when a
// decoder could not be opened or seeked or a read failed, Cancelled when `take`
// stopped the work.
Done DecodeInPieces(int fd, std::int64_t begin, std::int64_t end, std::size_t pieces, unsigned threads,
                    const std::function<bool(std::size_t, const float*, std::size_t)>& take, Decoder* walked = nullptr);

} // namespace korvane

// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/decode/Decoder.h"

#include "engine/support/Posix.h"

#include <mpg123.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <optional>
#include <sys/stat.h>
#include <thread>
#include <unistd.h>
#include <vector>

namespace korvane {

// The file as libmpg123 reads it: a position of this decoder's own over a shared
// descriptor. libmpg123 asks for a few bytes at a time (a header, a frame), so the
// bytes are read ahead in large blocks: one system call a block, not a few a frame.
struct Decoder::Source {
    int fd = -1;
    off_t position = 0;
    off_t size = 0;
    static constexpr std::size_t Block = 1 << 16;
    std::vector<unsigned char> ahead = std::vector<unsigned char>(Block);
    off_t aheadStart = 0;
    std::size_t aheadLength = 0;

    static ssize_t Read(void* handle, void* buffer, size_t count)
    {
        Source& source = *static_cast<Source*>(handle);
        auto* out = static_cast<unsigned char*>(buffer);
        std::size_t done = 0;
        while (done < count) {
            const off_t at = source.position;
            if (at >= source.aheadStart && at < source.aheadStart + static_cast<off_t>(source.aheadLength)) {
                const std::size_t from = static_cast<std::size_t>(at - source.aheadStart);
                const std::size_t take = std::min(count - done, source.aheadLength - from);
                std::memcpy(out + done, source.ahead.data() + from, take);
                done += take;
                source.position += static_cast<off_t>(take);
                continue;
            }
            const ssize_t got = RetryOnInterrupt([&] { return ::pread(source.fd, source.ahead.data(), Block, at); });
            if (got <= 0) {
                source.aheadLength = 0;
                return done > 0 ? static_cast<ssize_t>(done) : got;
            }
            source.aheadStart = at;
            source.aheadLength = static_cast<std::size_t>(got);
        }
        return static_cast<ssize_t>(done);
    }
    static off_t Seek(void* handle, off_t offset, int whence)
    {
        Source& source = *static_cast<Source*>(handle);
        off_t to = whence == SEEK_SET ? offset : whence == SEEK_CUR ? source.position + offset : source.size + offset;
        if (to < 0) {
            errno = EINVAL;
            return -1;
        }
        source.position = to;
        return to;
    }
};

namespace {

void InitialiseLibrary()
{
    static std::once_flag once;
    std::call_once(once, [] { mpg123_init(); });
}

// Where piece `piece` of `pieces` equal stretches of `span` samples begins, without
// the product span * piece that could overflow.
std::int64_t PieceStart(std::int64_t span, std::size_t piece, std::size_t pieces)
{
    const auto n = static_cast<std::int64_t>(pieces), k = static_cast<std::int64_t>(piece);
    return span / n * k + span % n * k / n;
}

} // namespace

Result<std::unique_ptr<Decoder>> Decoder::Open(int fd, Walk walk) { return Open(fd, walk, nullptr); }

Result<std::unique_ptr<Decoder>> Decoder::OpenLike(int fd, const FrameIndex& index)
{
    return Open(fd, Walk::Whole, &index);
}

Decoder::FrameIndex Decoder::Index() const
{
    FrameIndex index;
    off_t* offsets = nullptr;
    off_t step = 0;
    size_t fill = 0;
    if (mpg123_index(handle_, &offsets, &step, &fill) == MPG123_OK && offsets) {
        index.offsets.assign(offsets, offsets + fill);
        index.step = step;
    }
    return index;
}

Result<std::unique_ptr<Decoder>> Decoder::Open(int fd, Walk walk, const FrameIndex* index)
{
    InitialiseLibrary();
    struct stat status;
    if (::fstat(fd, &status) != 0)
        return RefusedBecause(std::strerror(errno));
    std::unique_ptr<Decoder> decoder(new Decoder);
    int code = MPG123_OK;
    decoder->handle_ = mpg123_new(nullptr, &code);
    if (!decoder->handle_)
        return RefusedBecause(mpg123_plain_strerror(code));
    mpg123_handle* handle = decoder->handle_;
    mpg123_param(handle, MPG123_ADD_FLAGS, MPG123_GAPLESS | MPG123_QUIET | MPG123_FORCE_FLOAT, 0);
    // Junk between frames (a damaged stretch, bytes of another file) is read past
    // however long it is, as the exact engine's walk reads past it, so that the
    // samples after it keep their places on the timeline.
    mpg123_param(handle, MPG123_RESYNC_LIMIT, -1, 0);
    mpg123_param(handle, MPG123_REMOVE_FLAGS, MPG123_AUTO_RESAMPLE, 0);
    // After a seek, enough frames are decoded before the sample sought to fill the
    // bit reservoir, so that a stretch decodes as in a decode from the start: the
    // reservoir reaches up to 511 bytes back, which in a stream of small frames (a
    // quiet passage of a VBR file) is many frames.
    // A glance without the walk takes its stretches as they come: a frame or two
    // of the reservoir missing only colours the first of them.
    mpg123_param(handle, MPG123_PREFRAMES, walk == Walk::Whole ? 16 : 1, 0);
    // Every rate and channel count the stream has, as 32-bit floats.
    mpg123_format_none(handle);
    const long* rates = nullptr;
    size_t count = 0;
    mpg123_rates(&rates, &count);
    for (size_t i = 0; i < count; ++i)
        mpg123_format(handle, rates[i], MPG123_MONO | MPG123_STEREO, MPG123_ENC_FLOAT_32);

    decoder->source_ = std::make_unique<Source>();
    decoder->source_->fd = fd;
    decoder->source_->size = status.st_size;
    if (mpg123_replace_reader_handle(handle, &Source::Read, &Source::Seek, nullptr) != MPG123_OK ||
        mpg123_open_handle(handle, decoder->source_.get()) != MPG123_OK) {
        return RefusedBecause(mpg123_strerror(handle));
    }
    mpg123_set_filesize(handle, status.st_size);
    int encoding = 0;
    if (mpg123_getformat(handle, &decoder->rate_, &decoder->channels_, &encoding) != MPG123_OK) {
        return RefusedBecause(mpg123_strerror(handle));
    }
    // The walk over every frame gives the exact length and the index that makes every
    // seek land on its sample.
    // A decoder like one that walked takes that walk's index instead, which seeks
    // as its own would (libmpg123 goes on past the end a header frame announces
    // either way).
    if (index) {
        std::vector<off_t> offsets(index->offsets.begin(), index->offsets.end());
        if (!offsets.empty() &&
            mpg123_set_index(handle, offsets.data(), static_cast<off_t>(index->step), offsets.size()) != MPG123_OK)
            return RefusedBecause(mpg123_strerror(handle));
    } else if (walk == Walk::Whole && mpg123_scan(handle) != MPG123_OK) {
        return RefusedBecause(mpg123_strerror(handle));
    }
    // The format stays the first frame's for the whole stream: later frames of
    // another rate are resampled to it and another channel count is mixed to it.
    // Without a format that fits them, libmpg123 stops there with a line on
    // standard error, which no flag of it keeps quiet.
    mpg123_param(handle, MPG123_FORCE_RATE, decoder->rate_, 0);
    mpg123_format_none(handle);
    mpg123_format(handle, decoder->rate_, decoder->channels_, MPG123_ENC_FLOAT_32);
    return decoder;
}

Decoder::~Decoder()
{
    if (handle_) {
        mpg123_close(handle_);
        mpg123_delete(handle_);
    }
}

std::int64_t Decoder::Length() { return mpg123_length(handle_); }

bool Decoder::Seek(std::int64_t sample)
{
    pending_.clear();
    failed_ = false;
    if (sample < 0)
        return false;
    // The seek lands a frame early and drops that frame's samples, so that the
    // overlap of the frame sought with the one before is decoded too.
    const std::int64_t lead = std::min<std::int64_t>(sample, 1152);
    const off_t to = static_cast<off_t>(sample - lead);
    if (mpg123_seek(handle_, to, SEEK_SET) != to)
        return false;
    std::vector<float> dropped(static_cast<std::size_t>(lead) * static_cast<std::size_t>(channels_));
    return Read(dropped.data(), static_cast<std::size_t>(lead)) == static_cast<std::size_t>(lead);
}

std::size_t Decoder::Read(float* out, std::size_t samples)
{
    const std::size_t frameBytes = sizeof(float) * static_cast<std::size_t>(channels_);
    unsigned char* bytes = reinterpret_cast<unsigned char*>(out);
    const std::size_t want = samples * frameBytes;
    std::size_t done = std::min(pending_.size(), want);
    if (done > 0) // a read of nothing (a seek to sample 0 drops no samples) may have no buffer
        std::memcpy(bytes, pending_.data(), done);
    pending_.erase(pending_.begin(), pending_.begin() + static_cast<std::ptrdiff_t>(done));
    while (done < want) {
        size_t got = 0;
        int code = mpg123_read(handle_, bytes + done, want - done, &got);
        done += got;
        if (code == MPG123_NEW_FORMAT || (code == MPG123_OK && got > 0))
            continue;
        if (code == MPG123_DONE || (code == MPG123_OK && got == 0))
            break;
        if (code != MPG123_OK) {
            failed_ = true;
            break;
        }
    }
    // Only whole samples go out; the bytes of a cut one wait for the next read.
    const std::size_t whole = done / frameBytes * frameBytes;
    pending_.insert(pending_.end(), bytes + whole, bytes + done);
    return whole / frameBytes;
}

std::string Decoder::ErrorText() const { return mpg123_strerror(handle_); }

Done DecodeInPieces(int fd, std::int64_t begin, std::int64_t end, std::size_t pieces, unsigned threads,
                    const std::function<bool(std::size_t, const float*, std::size_t)>& take, Decoder* walked)
{
    if (end <= begin || pieces == 0)
        return {};
    threads = std::max(1u, std::min<unsigned>(threads, static_cast<unsigned>(pieces)));
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    std::mutex failureLock;
    std::optional<Failure> failure;
    auto fail = [&](Failure why) {
        std::lock_guard lock(failureLock);
        if (!failure)
            failure = std::move(why);
        stop = true;
    };
    const std::int64_t span = end - begin;
    // One walk of the file, on the caller's thread; the workers take its index.
    std::unique_ptr<Decoder> own;
    if (!walked) {
        Result<std::unique_ptr<Decoder>> opened = Decoder::Open(fd);
        KORVANE_TRY(opened);
        own = std::move(*opened);
        walked = own.get();
    }
    const Decoder::FrameIndex index = walked->Index();
    auto work = [&](bool caller) {
        std::unique_ptr<Decoder> like;
        if (!caller) {
            Result<std::unique_ptr<Decoder>> opened = Decoder::OpenLike(fd, index);
            if (!opened)
                return fail(std::move(opened.Error()));
            like = std::move(*opened);
        }
        Decoder& decoder = caller ? *walked : *like;
        std::vector<float> buffer(std::size_t{4608} * static_cast<std::size_t>(decoder.Channels()));
        const std::size_t chunk = buffer.size() / static_cast<std::size_t>(decoder.Channels());
        for (std::size_t piece; !stop && (piece = next++) < pieces;) {
            const std::int64_t from = begin + PieceStart(span, piece, pieces);
            const std::int64_t to = begin + PieceStart(span, piece + 1, pieces);
            if (!decoder.Seek(from))
                return fail(
                    RefusedBecause("cannot seek to sample " + std::to_string(from) + ": " + decoder.ErrorText()));
            for (std::int64_t at = from; at < to && !stop;) {
                const std::size_t want = static_cast<std::size_t>(std::min(to - at, static_cast<std::int64_t>(chunk)));
                const std::size_t got = decoder.Read(buffer.data(), want);
                if (decoder.Failed())
                    return fail(RefusedBecause(decoder.ErrorText()));
                if (got == 0)
                    break;
                if (!take(piece, buffer.data(), got))
                    return fail(Fail(FailureKind::Cancelled));
                at += static_cast<std::int64_t>(got);
            }
        }
    };
    std::vector<std::thread> workers;
    for (unsigned i = 1; i < threads; ++i)
        workers.emplace_back(work, false);
    work(true);
    for (std::thread& worker : workers)
        worker.join();
    if (failure)
        return std::move(*failure);
    return {};
}

} // namespace korvane

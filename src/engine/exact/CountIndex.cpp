// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/exact/CountIndex.h"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>
#include <dirent.h>
#include <fcntl.h>
#include <limits>
#include <mutex>
#include <optional>
#include <string_view>
#include <unistd.h>
#include <utility>
#include <vector>

namespace korvane {

namespace {

// The version of the entries' layout: an entry of another is not read.
constexpr std::uint32_t EntryVersion = 2;
constexpr char EntryMagic[8] = {'K', 'O', 'R', 'V', 'C', 'N', 'T', '\n'};
// No sound entry is longer: the checkpoints of a count take at most a few hundred
// kilobytes, and a longer file in the folder is not read into memory.
constexpr std::int64_t LongestEntry = std::int64_t{4} << 20;
// The folder and its entries are the user's own, as the rest of a cache is.
constexpr mode_t FolderMode = 0700;
constexpr mode_t EntryMode = 0600;
// A temporary file this old is a write that never finished (its process ended).
constexpr std::time_t StaleTemporarySeconds = 3600;

struct IndexSetting {
    std::mutex lock;
    std::string folder;
    CountIndexLimits limits;
};

IndexSetting& Setting()
{
    static IndexSetting setting;
    return setting;
}

std::atomic<std::int64_t> hits{0};

std::pair<std::string, CountIndexLimits> CurrentSetting()
{
    IndexSetting& setting = Setting();
    const std::lock_guard<std::mutex> guard(setting.lock);
    return {setting.folder, setting.limits};
}

std::int64_t Nanoseconds(const struct timespec& time)
{
    return static_cast<std::int64_t>(time.tv_sec) * 1'000'000'000 + time.tv_nsec;
}

// What an entry must match: the file as the system describes it, its stream's bounds
// and the checkpoints the count kept.
struct EntryKey {
    std::uint64_t device = 0, inode = 0;
    std::int64_t size = 0, modified = 0, changed = 0;
    std::int64_t audioStart = 0, audioEnd = 0;
    std::uint64_t checkpointLimit = 0;

    bool operator==(const EntryKey&) const = default;
};

EntryKey KeyOf(const struct stat& status, const StreamLayout& layout, std::size_t checkpointLimit)
{
    return {static_cast<std::uint64_t>(status.st_dev),
            static_cast<std::uint64_t>(status.st_ino),
            static_cast<std::int64_t>(status.st_size),
            Nanoseconds(status.st_mtim),
            Nanoseconds(status.st_ctim),
            layout.audioStart,
            layout.audioEnd,
            static_cast<std::uint64_t>(checkpointLimit)};
}

// One entry a file, named by the device and inode it describes.
std::string EntryName(const EntryKey& key)
{
    char name[40];
    std::snprintf(name, sizeof name, "%016llx-%016llx", static_cast<unsigned long long>(key.device),
                  static_cast<unsigned long long>(key.inode));
    return name;
}

bool IsEntryName(std::string_view name)
{
    return name.size() == 33 && name[16] == '-' && std::all_of(name.begin(), name.end(), [](char c) {
               return c == '-' || (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
           });
}

constexpr std::string_view TemporaryPrefix = ".entry-";

// FNV-1a of 64 bits taken over eight bytes at a time (an entry is numbers of eight
// bytes), so that an entry of a few hundred kilobytes is checked in a few
// microseconds: enough to tell an entry damaged on the disk or cut short from a
// sound one, which is all the checksum is for.
std::uint64_t Fnv1a(const std::uint8_t* bytes, std::size_t count)
{
    std::uint64_t hash = 0xcbf29ce484222325ULL;
    std::size_t i = 0;
    for (; i + 8 <= count; i += 8) {
        std::uint64_t word = 0;
        for (int b = 0; b < 8; ++b)
            word |= static_cast<std::uint64_t>(bytes[i + static_cast<std::size_t>(b)]) << (8 * b);
        hash ^= word;
        hash *= 0x100000001b3ULL;
    }
    for (; i < count; ++i) {
        hash ^= bytes[i];
        hash *= 0x100000001b3ULL;
    }
    return hash;
}

// The entry's bytes: each number little-endian in eight bytes, so that the layout is
// the same on every machine and needs no care for the width of a field.
//
// One list of fields for each kind of fact (the Fields functions below) both writes
// and reads an entry: an EntryWriter and an EntryReader take the same calls, the
// writer putting each value down, the reader taking it back and refusing one outside
// the bounds the call gives. So the two can never go out of step.
class EntryWriter {
public:
    bool Number(std::int64_t value)
    {
        auto bits = static_cast<std::uint64_t>(value);
        for (int i = 0; i < 8; ++i)
            bytes_.push_back(static_cast<std::uint8_t>(bits >> (8 * i)));
        return true;
    }
    bool Unsigned(std::uint64_t value) { return Number(static_cast<std::int64_t>(value)); }
    template <typename T>
    bool Within(const T& value, std::int64_t /*low*/, std::int64_t /*high*/)
    {
        return Number(static_cast<std::int64_t>(value));
    }
    bool Flag(bool value) { return Number(value ? 1 : 0); }
    bool Raw(const std::uint8_t* bytes, std::size_t count)
    {
        bytes_.insert(bytes_.end(), bytes, bytes + count);
        return true;
    }
    // Whether `value` is there.
    template <typename T>
    bool Present(const std::optional<T>& value)
    {
        return Flag(value.has_value());
    }
    // How many `items` there are; the reader takes at most `most`.
    template <typename T>
    bool Count(const std::vector<T>& items, std::int64_t /*most*/)
    {
        return Unsigned(items.size());
    }
    std::vector<std::uint8_t>& Bytes() { return bytes_; }

private:
    std::vector<std::uint8_t> bytes_;
};

class EntryReader {
public:
    EntryReader(const std::uint8_t* bytes, std::size_t count) : bytes_(bytes), count_(count) {}

    bool Number(std::int64_t& value)
    {
        if (count_ - at_ < 8)
            return false;
        std::uint64_t bits = 0;
        for (int i = 0; i < 8; ++i)
            bits |= static_cast<std::uint64_t>(bytes_[at_ + static_cast<std::size_t>(i)]) << (8 * i);
        at_ += 8;
        value = static_cast<std::int64_t>(bits);
        return true;
    }
    bool Unsigned(std::uint64_t& value)
    {
        std::int64_t number = 0;
        if (!Number(number))
            return false;
        value = static_cast<std::uint64_t>(number);
        return true;
    }
    // A number that must lie in [low, high].
    template <typename T>
    bool Within(T& value, std::int64_t low, std::int64_t high)
    {
        std::int64_t number = 0;
        if (!Number(number) || number < low || number > high)
            return false;
        value = static_cast<T>(number);
        return true;
    }
    bool Flag(bool& value) { return Within(value, 0, 1); }
    bool Raw(std::uint8_t* bytes, std::size_t count)
    {
        if (count_ - at_ < count)
            return false;
        std::memcpy(bytes, bytes_ + at_, count);
        at_ += count;
        return true;
    }
    // Makes `value` there, or not, as the entry says.
    template <typename T>
    bool Present(std::optional<T>& value)
    {
        bool present = false;
        if (!Flag(present))
            return false;
        if (present)
            value.emplace();
        else
            value.reset();
        return true;
    }
    // Makes as many `items` as the entry says, at most `most`.
    template <typename T>
    bool Count(std::vector<T>& items, std::int64_t most)
    {
        std::size_t count = 0;
        if (!Within(count, 0, most))
            return false;
        items.resize(count);
        return true;
    }
    bool AtEnd() const { return at_ == count_; }

private:
    const std::uint8_t* bytes_;
    std::size_t count_;
    std::size_t at_ = 0;
};

constexpr std::int64_t Largest = std::numeric_limits<std::int64_t>::max();

// Each Fields function takes an EntryWriter with const facts or an EntryReader with
// facts to fill, and is false when the reader meets a value it refuses.

template <typename Io, typename Header>
bool HeaderFields(Io& io, Header& header)
{
    return io.Within(header.bits, 0, 0xFFFFFFFF) && io.Within(header.version, 0, 2) && io.Within(header.layer, 0, 3) &&
           io.Within(header.bitrateIndex, 0, 15) && io.Within(header.bitrateKbps, 0, 448) &&
           io.Within(header.sampleRate, 0, 48000) && io.Flag(header.padding) && io.Flag(header.crc) &&
           io.Within(header.modeCode, 0, 3) && io.Within(header.samplesPerFrame, 0, 1152);
}

// An optional number of 32 bits: whether it is there, then its value (0 when not).
template <typename Io, typename Optional>
bool OptionalFields(Io& io, Optional& value)
{
    if (!io.Present(value))
        return false;
    std::uint32_t none = 0;
    return io.Within(value ? *value : none, 0, 0xFFFFFFFF);
}

template <typename Io, typename Info>
bool InfoFrameFields(Io& io, Info& info)
{
    if (!io.Present(info))
        return false;
    if (!info)
        return true;
    return io.Within(info->kind, 0, 2) && OptionalFields(io, info->frames) && OptionalFields(io, info->bytes) &&
           OptionalFields(io, info->quality) && io.Present(info->toc) &&
           (!info->toc || io.Raw(info->toc->data(), info->toc->size())) && io.Present(info->lame) &&
           (!info->lame || io.Raw(info->lame->bytes.data(), info->lame->bytes.size()));
}

template <typename Io, typename Key>
bool KeyFields(Io& io, Key& key)
{
    return io.Unsigned(key.device) && io.Unsigned(key.inode) && io.Number(key.size) && io.Number(key.modified) &&
           io.Number(key.changed) && io.Number(key.audioStart) && io.Number(key.audioEnd) &&
           io.Unsigned(key.checkpointLimit);
}

// The facts a count sets, in the order StreamFacts declares them, with at most
// `checkpointLimit` checkpoints.
template <typename Io, typename Facts>
bool FactsFields(Io& io, Facts& facts, std::size_t checkpointLimit)
{
    if (!io.Flag(facts.found) || !HeaderFields(io, facts.first) || !io.Within(facts.firstFrameOffset, 0, Largest) ||
        !io.Within(facts.frameCount, 0, Largest) || !io.Within(facts.audioBytes, 0, Largest) ||
        !io.Within(facts.skippedBytes, 0, Largest) || !io.Within(facts.steadyBytes, 0, Largest) ||
        !io.Flag(facts.scattered) || !io.Within(facts.bitrateMode, 0, 2) ||
        !io.Within(facts.freeFrameBytes, 0, LongestFreeFrame) || !InfoFrameFields(io, facts.infoFrame) ||
        !HeaderFields(io, facts.infoFrameHeader) || !io.Within(facts.infoFrameOffset, -1, Largest) ||
        !io.Within(facts.infoFrameLength, 0, LongestFreeFrame) ||
        !io.Count(facts.checkpoints, static_cast<std::int64_t>(std::max<std::size_t>(checkpointLimit, 2))))
        return false;
    for (auto& checkpoint : facts.checkpoints)
        if (!io.Within(checkpoint.frame, 1, Largest) || !io.Within(checkpoint.position.offset, 0, Largest) ||
            !HeaderFields(io, checkpoint.position.reference) ||
            !io.Within(checkpoint.position.freeUnpadded, 0, LongestFreeFrame) || !io.Flag(checkpoint.position.synced) ||
            !io.Within(checkpoint.audioBytes, 0, Largest))
            return false;
    // One run for each change of rate: never more runs than frames.
    if (!io.Count(facts.rates, std::min<std::int64_t>(facts.frameCount, 1 << 20)))
        return false;
    for (auto& rate : facts.rates)
        if (!io.Within(rate.sampleRate, 0, 48000) || !io.Within(rate.samplesPerFrame, 0, 1152) ||
            !io.Within(rate.frames, 0, Largest))
            return false;
    return true;
}

std::vector<std::uint8_t> EntryBytes(const EntryKey& key, const StreamFacts& facts)
{
    EntryWriter out;
    out.Raw(reinterpret_cast<const std::uint8_t*>(EntryMagic), sizeof EntryMagic);
    out.Unsigned(EntryVersion);
    KeyFields(out, key);
    FactsFields(out, facts, static_cast<std::size_t>(key.checkpointLimit));
    out.Unsigned(Fnv1a(out.Bytes().data(), out.Bytes().size()));
    return std::move(out.Bytes());
}

// The facts of an entry's bytes when they are a whole entry of this version for `key`.
bool ParseEntry(const std::vector<std::uint8_t>& bytes, const EntryKey& key, StreamFacts& facts)
{
    if (bytes.size() < sizeof EntryMagic + 16 || std::memcmp(bytes.data(), EntryMagic, sizeof EntryMagic) != 0)
        return false;
    const std::size_t body = bytes.size() - 8;
    EntryReader sum(bytes.data() + body, 8);
    std::uint64_t checksum = 0;
    if (!sum.Unsigned(checksum) || checksum != Fnv1a(bytes.data(), body))
        return false;
    EntryReader in(bytes.data() + sizeof EntryMagic, body - sizeof EntryMagic);
    std::uint64_t version = 0;
    EntryKey stored;
    return in.Unsigned(version) && version == EntryVersion && KeyFields(in, stored) && stored == key &&
           FactsFields(in, facts, static_cast<std::size_t>(key.checkpointLimit)) && in.AtEnd();
}

bool ReadAll(int fd, std::vector<std::uint8_t>& bytes)
{
    std::size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t got = ::pread(fd, bytes.data() + at, bytes.size() - at, static_cast<off_t>(at));
        if (got < 0 && errno == EINTR)
            continue;
        if (got <= 0)
            return false;
        at += static_cast<std::size_t>(got);
    }
    return true;
}

bool WriteAll(int fd, const std::vector<std::uint8_t>& bytes)
{
    std::size_t at = 0;
    while (at < bytes.size()) {
        const ssize_t put = ::write(fd, bytes.data() + at, bytes.size() - at);
        if (put < 0 && errno == EINTR)
            continue;
        if (put <= 0)
            return false;
        at += static_cast<std::size_t>(put);
    }
    return true;
}

// The four bytes at `offset` of the open file as a header word, first byte highest.
std::optional<std::uint32_t> WordAt(int fd, std::int64_t offset)
{
    std::uint8_t bytes[4];
    ssize_t got = 0;
    do
        got = ::pread(fd, bytes, sizeof bytes, static_cast<off_t>(offset));
    while (got < 0 && errno == EINTR);
    if (got != static_cast<ssize_t>(sizeof bytes))
        return std::nullopt;
    return static_cast<std::uint32_t>(bytes[0]) << 24 | static_cast<std::uint32_t>(bytes[1]) << 16 |
           static_cast<std::uint32_t>(bytes[2]) << 8 | bytes[3];
}

// Whether the file still holds the frames an entry names: the first audio frame's
// header and the header frame's where they were, and a frame header of the stream at
// up to 16 checkpoints spread over the list. The times and size of a file say it is
// unchanged only as far as whoever changed it kept them honest; these few reads
// catch a file rewritten in place with its times set back.
bool FramesStillThere(int fd, const StreamFacts& facts)
{
    if (!facts.found)
        return true;
    if (WordAt(fd, facts.firstFrameOffset) != facts.first.bits)
        return false;
    if (facts.infoFrame && WordAt(fd, facts.infoFrameOffset) != facts.infoFrameHeader.bits)
        return false;
    constexpr std::size_t Looks = 16;
    const std::size_t count = facts.checkpoints.size();
    for (std::size_t look = 0; look < std::min(count, Looks); ++look) {
        const std::size_t i = count <= Looks ? look : look * (count - 1) / (Looks - 1);
        const StreamFacts::Checkpoint& checkpoint = facts.checkpoints[i];
        // A walk that was searching there, or stood at the end of the stream, had no
        // header there to see.
        if (!checkpoint.position.synced || checkpoint.position.offset + 4 > facts.layout.audioEnd)
            continue;
        const std::optional<std::uint32_t> word = WordAt(fd, checkpoint.position.offset);
        if (!word)
            return false;
        const std::uint8_t bytes[4] = {static_cast<std::uint8_t>(*word >> 24), static_cast<std::uint8_t>(*word >> 16),
                                       static_cast<std::uint8_t>(*word >> 8), static_cast<std::uint8_t>(*word)};
        const std::optional<FrameHeader> header = DecodeFrameHeader(bytes);
        if (!header || !SameStream(*header, checkpoint.position.reference))
            return false;
    }
    return true;
}

// Makes the folder and those above it that are missing; false when it cannot be made.
bool MakeFolders(const std::string& folder)
{
    for (std::size_t slash = folder.find('/', 1);; slash = folder.find('/', slash + 1)) {
        const std::string part = folder.substr(0, slash);
        if (::mkdir(part.c_str(), FolderMode) != 0 && errno != EEXIST)
            return false;
        if (slash == std::string::npos)
            break;
    }
    struct stat status;
    return ::stat(folder.c_str(), &status) == 0 && S_ISDIR(status.st_mode);
}

// Keeps at most `limit` entries in the folder, removing those used least lately
// (a hit touches its entry), and the temporary files of writes that never ended.
void KeepEntriesWithin(const std::string& folder, std::size_t limit)
{
    DIR* listing = ::opendir(folder.c_str());
    if (!listing)
        return;
    std::vector<std::pair<std::int64_t, std::string>> entries;
    struct timespec now {};
    ::clock_gettime(CLOCK_REALTIME, &now);
    while (const dirent* item = ::readdir(listing)) {
        const std::string_view name = item->d_name;
        const bool temporary = name.starts_with(TemporaryPrefix);
        if (!temporary && !IsEntryName(name))
            continue;
        struct stat status;
        if (::fstatat(::dirfd(listing), item->d_name, &status, AT_SYMLINK_NOFOLLOW) != 0 || !S_ISREG(status.st_mode))
            continue;
        if (temporary) {
            if (now.tv_sec - status.st_mtim.tv_sec > StaleTemporarySeconds)
                ::unlinkat(::dirfd(listing), item->d_name, 0);
            continue;
        }
        entries.emplace_back(Nanoseconds(status.st_mtim), std::string(name));
    }
    if (entries.size() > limit) {
        std::sort(entries.begin(), entries.end());
        for (std::size_t i = 0; i < entries.size() - limit; ++i)
            ::unlinkat(::dirfd(listing), entries[i].second.c_str(), 0);
    }
    ::closedir(listing);
}

} // namespace

std::string CountIndexFolderFrom(const char* xdgCacheHome, const char* home, const char* indexSwitch)
{
    if (indexSwitch && std::string_view(indexSwitch) == "off")
        return {};
    std::string cache;
    if (xdgCacheHome && xdgCacheHome[0] == '/')
        cache = xdgCacheHome;
    else if (home && home[0] == '/')
        cache = std::string(home) + "/.cache";
    else
        return {};
    while (cache.size() > 1 && cache.back() == '/')
        cache.pop_back();
    return cache + "/korvane/counts";
}

void UseCountIndex(const std::string& folder, const CountIndexLimits& limits)
{
    IndexSetting& setting = Setting();
    const std::lock_guard<std::mutex> guard(setting.lock);
    setting.folder = folder;
    setting.limits = limits;
}

std::int64_t CountIndexHits() { return hits.load(); }

bool LookUpCount(int fd, const struct stat& status, StreamFacts& facts, std::size_t checkpointLimit)
{
    const auto [folder, limits] = CurrentSetting();
    if (folder.empty() || !S_ISREG(status.st_mode))
        return false;
    const EntryKey key = KeyOf(status, facts.layout, checkpointLimit);
    const std::string path = folder + "/" + EntryName(key);
    const int entry = ::open(path.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW | O_NONBLOCK);
    if (entry < 0)
        return false;
    struct stat entryStatus;
    std::vector<std::uint8_t> bytes;
    bool read =
        ::fstat(entry, &entryStatus) == 0 && S_ISREG(entryStatus.st_mode) && entryStatus.st_size <= LongestEntry;
    if (read) {
        bytes.resize(static_cast<std::size_t>(entryStatus.st_size));
        read = ReadAll(entry, bytes);
    }
    StreamFacts stored;
    stored.layout = facts.layout;
    const bool sound = read && ParseEntry(bytes, key, stored) && FramesStillThere(fd, stored);
    // A hit makes the entry the one used last, so that it is the last one removed.
    if (sound)
        ::futimens(entry, nullptr);
    ::close(entry);
    if (!sound)
        return false;
    facts = std::move(stored);
    ++hits;
    return true;
}

void StoreCount(int fd, const struct stat& status, const struct timespec& countStart, const StreamFacts& facts,
                std::size_t checkpointLimit)
{
    const auto [folder, limits] = CurrentSetting();
    if (folder.empty() || !S_ISREG(status.st_mode) ||
        facts.layout.audioEnd - facts.layout.audioStart < limits.minimumStreamBytes)
        return;
    const std::int64_t lastChange = std::max(Nanoseconds(status.st_mtim), Nanoseconds(status.st_ctim));
    if (Nanoseconds(countStart) - lastChange < limits.restNanoseconds)
        return;
    // A file written while it was counted has a count of neither its old bytes nor
    // its new ones.
    struct stat after;
    const EntryKey key = KeyOf(status, facts.layout, checkpointLimit);
    if (::fstat(fd, &after) != 0 || !(KeyOf(after, facts.layout, checkpointLimit) == key))
        return;
    if (!MakeFolders(folder))
        return;

    const std::vector<std::uint8_t> bytes = EntryBytes(key, facts);
    std::string temporary = folder + "/" + std::string(TemporaryPrefix) + "XXXXXX";
    const int out = ::mkostemp(temporary.data(), O_CLOEXEC);
    if (out < 0)
        return;
    const bool written = ::fchmod(out, EntryMode) == 0 && WriteAll(out, bytes);
    const bool closed = ::close(out) == 0;
    if (!written || !closed || ::rename(temporary.c_str(), (folder + "/" + EntryName(key)).c_str()) != 0) {
        ::unlink(temporary.c_str());
        return;
    }
    KeepEntriesWithin(folder, limits.entries);
}

} // namespace korvane

// SPDX-License-Identifier: GPL-2.0-or-later
// The floor of an operation: the same system calls on the same bytes as Korvane
// makes for it, with no work on the bytes at all. Steps run one after another in
// one process, separated by "+":
//
//   read FILE CHUNK                    reads FILE to its end in calls of CHUNK bytes
//   copy IN OUT CHUNK [FROM LENGTH]    reads IN from its start in calls of CHUNK bytes
//                                      and writes the bytes FROM..FROM+LENGTH-1 (all of
//                                      them without a range) to OUT, created empty, in
//                                      calls of CHUNK bytes; stops reading after them
//   append IN OUT CHUNK                reads IN and writes it to the end of OUT
//   replace OUT TARGET                 flushes OUT to the disk, renames it to TARGET
//                                      and flushes TARGET's folder
//
// The writes collect bytes in a buffer of CHUNK bytes as Korvane's buffered stream
// does, so a range that begins inside a read costs no extra write call.

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fcntl.h>
#include <string>
#include <unistd.h>
#include <vector>

namespace {

[[noreturn]] void Die(const std::string& what)
{
    std::fprintf(stderr, "floor: %s: %s\n", what.c_str(), std::strerror(errno));
    std::exit(1);
}

int Open(const std::string& name, int flags)
{
    int fd = ::open(name.c_str(), flags | O_CLOEXEC, 0644);
    if (fd < 0)
        Die("cannot open " + name);
    return fd;
}

class Writer {
public:
    Writer(int fd, std::size_t chunk) : fd_(fd), buffer_(chunk) {}
    void Put(const unsigned char* data, std::size_t count)
    {
        while (count > 0) {
            std::size_t room = buffer_.size() - used_;
            std::size_t take = count < room ? count : room;
            std::memcpy(buffer_.data() + used_, data, take);
            used_ += take;
            data += take;
            count -= take;
            if (used_ == buffer_.size())
                Flush();
        }
    }
    void Flush()
    {
        if (used_ > 0 && ::write(fd_, buffer_.data(), used_) != static_cast<ssize_t>(used_))
            Die("cannot write");
        used_ = 0;
    }

private:
    int fd_;
    std::vector<unsigned char> buffer_;
    std::size_t used_ = 0;
};

void Copy(int in, int out, std::size_t chunk, long long from, long long length, bool direct)
{
    std::vector<unsigned char> block(chunk);
    Writer writer(out, chunk);
    long long at = 0;
    const long long end = length < 0 ? -1 : from + length;
    for (;;) {
        ssize_t n = ::read(in, block.data(), chunk);
        if (n < 0)
            Die("cannot read");
        if (n == 0)
            break;
        if (direct) {
            // A copy of whole files writes each block as it was read.
            if (::write(out, block.data(), static_cast<std::size_t>(n)) != n)
                Die("cannot write");
            continue;
        }
        long long blockEnd = at + n;
        long long lo = from > at ? from : at;
        long long hi = end >= 0 && end < blockEnd ? end : blockEnd;
        if (lo < hi)
            writer.Put(block.data() + (lo - at), static_cast<std::size_t>(hi - lo));
        at = blockEnd;
        if (end >= 0 && at >= end)
            break;
    }
    writer.Flush();
}

} // namespace

int main(int argc, char** argv)
{
    std::vector<std::vector<std::string>> steps(1);
    for (int i = 1; i < argc; ++i) {
        if (std::string(argv[i]) == "+")
            steps.emplace_back();
        else
            steps.back().push_back(argv[i]);
    }
    for (const auto& step : steps) {
        if (step.empty())
            continue;
        const std::string& kind = step[0];
        if (kind == "read" && step.size() == 3) {
            int fd = Open(step[1], O_RDONLY);
            std::vector<unsigned char> block(std::stoul(step[2]));
            ssize_t n;
            while ((n = ::read(fd, block.data(), block.size())) > 0) {
            }
            if (n < 0)
                Die("cannot read " + step[1]);
            ::close(fd);
        } else if (kind == "copy" && (step.size() == 4 || step.size() == 6)) {
            int in = Open(step[1], O_RDONLY);
            int out = Open(step[2], O_WRONLY | O_CREAT | O_TRUNC);
            bool ranged = step.size() == 6;
            Copy(in, out, std::stoul(step[3]), ranged ? std::stoll(step[4]) : 0, ranged ? std::stoll(step[5]) : -1,
                 !ranged);
            ::close(in);
            if (::close(out) != 0)
                Die("cannot close " + step[2]);
        } else if (kind == "append" && step.size() == 4) {
            int in = Open(step[1], O_RDONLY);
            int out = Open(step[2], O_WRONLY | O_APPEND);
            Copy(in, out, std::stoul(step[3]), 0, -1, true);
            ::close(in);
            if (::close(out) != 0)
                Die("cannot close " + step[2]);
        } else if (kind == "replace" && step.size() == 3) {
            int fd = Open(step[1], O_RDONLY);
            if (::fsync(fd) != 0)
                Die("cannot flush " + step[1]);
            ::close(fd);
            if (::rename(step[1].c_str(), step[2].c_str()) != 0)
                Die("cannot rename " + step[1]);
            std::string folder = step[2].find('/') == std::string::npos ? "." : step[2].substr(0, step[2].rfind('/'));
            int dir = Open(folder.empty() ? "/" : folder, O_RDONLY | O_DIRECTORY);
            ::fsync(dir);
            ::close(dir);
        } else {
            std::fprintf(stderr, "floor: cannot understand step '%s'\n", kind.c_str());
            return 2;
        }
    }
    return 0;
}

// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/files/Leftovers.h"

#include <array>
#include <atomic>
#include <csignal>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <fcntl.h>
#include <limits.h>
#include <sys/syscall.h>
#include <unistd.h>

namespace korvane {

namespace {

// A fixed table, so that the handler touches no memory that could be in the middle
// of being allocated or freed. A slot's name is written first and the slot marked in
// use after it; a slot is marked free before its name is changed.
struct Slot {
    std::atomic<int> inUse{0};
    char name[PATH_MAX];
};
static_assert(std::atomic<int>::is_always_lock_free);

std::array<Slot, 8> slots;
Slot folder;

// Removes the files directly in the folder and then the folder, with system calls
// alone (getdents64 rather than readdir, which may allocate), so that a signal
// handler may do it.
void RemoveFolder(const char* name)
{
    int fd = ::open(name, O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) {
        // Without a descriptor to spare the folder can still go when it is empty.
        ::rmdir(name);
        return;
    }
    alignas(8) char buffer[4096];
    for (long got; (got = ::syscall(SYS_getdents64, fd, buffer, sizeof buffer)) > 0;) {
        for (long at = 0; at < got;) {
            struct Entry {
                std::uint64_t inode;
                std::int64_t offset;
                unsigned short length;
                unsigned char type;
                char name[1];
            };
            const Entry* entry = reinterpret_cast<const Entry*>(buffer + at);
            const char* entryName = buffer + at + offsetof(Entry, name);
            if (!(entryName[0] == '.' && (entryName[1] == 0 || (entryName[1] == '.' && entryName[2] == 0))))
                ::unlinkat(fd, entryName, 0);
            at += entry->length;
        }
    }
    ::close(fd);
    ::rmdir(name);
}

constexpr int HandledSignals[] = {SIGINT, SIGTERM, SIGHUP};

void OnInterruption(int signal)
{
    RemoveLeftovers();
    // The default action ends the program with this signal once the handler
    // returns and the signal, blocked while it is handled, is let through.
    struct sigaction plain {};
    plain.sa_handler = SIG_DFL;
    sigemptyset(&plain.sa_mask);
    ::sigaction(signal, &plain, nullptr);
    ::raise(signal);
}

} // namespace

InterruptionsHeld::InterruptionsHeld()
{
    sigset_t held;
    sigemptyset(&held);
    for (int signal : HandledSignals)
        sigaddset(&held, signal);
    ::pthread_sigmask(SIG_BLOCK, &held, &saved_);
}

InterruptionsHeld::~InterruptionsHeld() { ::pthread_sigmask(SIG_SETMASK, &saved_, nullptr); }

bool NoteLeftover(const std::string& name)
{
    if (name.size() >= PATH_MAX)
        return false;
    InterruptionsHeld held;
    for (Slot& slot : slots) {
        if (slot.inUse.load() != 0)
            continue;
        std::memcpy(slot.name, name.c_str(), name.size() + 1);
        slot.inUse.store(1);
        return true;
    }
    return false;
}

void ForgetLeftover(const std::string& name)
{
    InterruptionsHeld held;
    for (Slot& slot : slots)
        if (slot.inUse.load() != 0 && name == slot.name)
            slot.inUse.store(0);
}

bool NoteLeftoverFolder(const std::string& name)
{
    if (name.size() >= PATH_MAX)
        return false;
    InterruptionsHeld held;
    std::memcpy(folder.name, name.c_str(), name.size() + 1);
    folder.inUse.store(1);
    return true;
}

void ForgetLeftoverFolder()
{
    InterruptionsHeld held;
    folder.inUse.store(0);
}

void RemoveLeftoverFolder()
{
    InterruptionsHeld held;
    if (folder.inUse.load() != 0)
        RemoveFolder(folder.name);
    folder.inUse.store(0);
}

void RemoveLeftovers()
{
    if (folder.inUse.load() != 0)
        RemoveFolder(folder.name);
    for (Slot& slot : slots)
        if (slot.inUse.load() != 0)
            ::unlink(slot.name);
}

void InstallLeftoverCleanup()
{
    for (int signal : HandledSignals) {
        struct sigaction old {};
        if (::sigaction(signal, nullptr, &old) == 0 && old.sa_handler == SIG_IGN)
            continue;
        struct sigaction action {};
        action.sa_handler = OnInterruption;
        sigemptyset(&action.sa_mask);
        for (int other : HandledSignals)
            sigaddset(&action.sa_mask, other);
        ::sigaction(signal, &action, nullptr);
    }
}

} // namespace korvane

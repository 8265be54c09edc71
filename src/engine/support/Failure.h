// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The one way the engine tells that work did not do what it was asked: a Failure
// says what went wrong, with the system's reason, the file it went wrong with and,
// for a source that ended early, the frame it reached. Result<T> carries either the
// work's value or its Failure from the engine up to a front end, which puts the
// failure in its own words in one place.

#include <cstdint>
#include <optional>
#include <string>
#include <utility>
#include <variant>

namespace korvane {

enum class FailureKind {
    CannotOpen,    // `file` could not be opened; `error` says why
    CannotLock,    // `file` was opened, but the appenders' lock on it could not be taken
    NotRegular,    // `file` is a pipe, a device, a socket or a folder, and is not read
    NotMpeg,       // `file` holds no stream the frame rule works on; `words` tell what was found
    SameFile,      // an output would be one of the inputs, under another name
    Exists,        // the output's name is taken, and it was not to be replaced
    HardLinked,    // the file to replace has other names, which would keep the old bytes
    Changed,       // another program changed or replaced `file` meanwhile
    CreateFailed,  // the new file could not be made or named; `error` says why
    ReadFailed,    // `file` could not be read to its end; `error` says why
    EndedEarly,    // `file` ended before the frames it was analysed with; `reached` is its last whole one
    WriteFailed,   // the new content could not be written (a full disk); `error` says why
    ReplaceFailed, // the new content could not take the place of `file`; `error` says why
    Refused,       // the engine cannot do this with `file`; `words` tell why
    Mismatch,      // two streams that are to be joined do not match; `words` tell how
    Cancelled,     // the user stopped the work; nothing was changed
};

// The part a file plays in the work that failed, for a caller that knows the files
// by their descriptors rather than by their names.
enum class FileRole { Unknown, Source, Target, Addition, Output };

struct Failure {
    // Every failure says what kind it is: there is no kind to fall back on.
    explicit Failure(FailureKind what) : kind(what) {}

    FailureKind kind;
    int error = 0;    // the system's error number, 0 when there is none
    std::string file; // the file it went wrong with, when it is known by name
    FileRole role = FileRole::Unknown;
    std::int64_t reached = 0; // EndedEarly: the last frame (from 1) that was there whole
    std::int64_t wanted = 0;  // EndedEarly: the frame the work was to reach, when it is known
    std::string words;        // NotMpeg, Refused and Mismatch: the engine's own words
    int line = 0;             // Refused: the line of a text (from 1) the words are about, 0 for none

    bool Is(FailureKind other) const { return kind == other; }
};

// A Failure of `kind`, for the common case of a reason and a file.
inline Failure Fail(FailureKind kind, int error = 0, std::string file = {}, FileRole role = FileRole::Unknown)
{
    Failure failure(kind);
    failure.error = error;
    failure.file = std::move(file);
    failure.role = role;
    return failure;
}

// The value of work that succeeded, or why it failed.
template <typename T = void>
class [[nodiscard]] Result {
public:
    Result(T value) : state_(std::in_place_index<0>, std::move(value)) {}
    Result(Failure failure) : state_(std::in_place_index<1>, std::move(failure)) {}

    bool Ok() const { return state_.index() == 0; }
    explicit operator bool() const { return Ok(); }

    T& Value() & { return std::get<0>(state_); }
    const T& Value() const& { return std::get<0>(state_); }
    T&& Value() && { return std::get<0>(std::move(state_)); }
    T* operator->() { return &Value(); }
    const T* operator->() const { return &Value(); }
    T& operator*() & { return Value(); }
    const T& operator*() const& { return Value(); }

    const Failure& Error() const { return std::get<1>(state_); }
    Failure& Error() { return std::get<1>(state_); }
    // True when the work failed in the way `kind` says.
    bool Failed(FailureKind kind) const { return !Ok() && Error().kind == kind; }

private:
    std::variant<T, Failure> state_;
};

// Work that gives nothing but done or a Failure.
template <>
class [[nodiscard]] Result<void> {
public:
    Result() = default;
    Result(Failure failure) : failure_(std::move(failure)) {}

    bool Ok() const { return !failure_; }
    explicit operator bool() const { return Ok(); }

    const Failure& Error() const { return *failure_; }
    Failure& Error() { return *failure_; }
    bool Failed(FailureKind kind) const { return failure_ && failure_->kind == kind; }

private:
    std::optional<Failure> failure_;
};

using Done = Result<void>;

// A Refused failure in the engine's own words, for work whose reason is not the
// system's (a decoder's complaint, a line of a text that cannot be read).
inline Failure RefusedBecause(std::string words, int line = 0)
{
    Failure failure(FailureKind::Refused);
    failure.words = std::move(words);
    failure.line = line;
    return failure;
}

// Returns from the calling function with the failure of `work` (any Result) when
// it failed, and goes on when it did not: a step's failure forwarded in one line.
#define KORVANE_TRY(work)                                                                                              \
    do {                                                                                                               \
        if (auto&& korvaneTried = (work); !korvaneTried.Ok())                                                          \
            return std::move(korvaneTried.Error());                                                                    \
    } while (false)

} // namespace korvane

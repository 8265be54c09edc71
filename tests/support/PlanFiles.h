// SPDX-License-Identifier: GPL-2.0-or-later
#pragma once

// The file a plan writer writes, for the tests of the writers: a new file made at
// a path, written through one call, and read back.

#include "engine/edit/WritePlan.h"
#include "engine/files/FileDescriptor.h"

#include "TestSupport.h"

#include <gtest/gtest.h>

#include <fcntl.h>

#include <functional>
#include <optional>
#include <string>

namespace korvane::test {

// A new file at `path` written by `write` onto its descriptor; its bytes, or nothing
// when it cannot be made or the writing fails (which fails the test).
inline std::optional<Bytes> WrittenThrough(const std::string& path,
                                           const std::function<Result<PlanWritten>(int)>& write)
{
    {
        const FileDescriptor out(::open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0644));
        if (!out.IsOpen())
            return std::nullopt;
        const Result<PlanWritten> written = write(out.Get());
        EXPECT_TRUE(written.Ok());
        if (!written)
            return std::nullopt;
    }
    return ReadFile(path);
}

} // namespace korvane::test

// SPDX-License-Identifier: GPL-2.0-or-later
// A file with more frame starts than the 32-bit frame numbers reach: 2^31 + 1 starts
// in 4 GiB of "FF F0" pairs. korvane-cli says that its count stopped, in the text and
// in the JSON, rather than pass the largest number off as the file's count. The
// pattern rule is asked for, since such a file holds no confirmed stream.

#include "SafetyTesting.h"

#include <gtest/gtest.h>

#include <cstdio>
#include <sys/statvfs.h>

namespace korvane {
namespace {

TEST(CappedCount, IsToldAsSuch)
{
    test::TempDir dir;
    constexpr std::uint64_t size = (std::uint64_t{1} << 32) + 2;
    struct statvfs space;
    if (::statvfs(dir.Path().c_str(), &space) != 0 ||
        static_cast<std::uint64_t>(space.f_bavail) * space.f_frsize < size + (std::uint64_t{1} << 30))
        GTEST_SKIP() << "needs 5 GiB free under " << dir.Path();
    const std::string name = dir.File("many.mp2");
    {
        std::vector<std::uint8_t> block(1 << 20);
        for (std::size_t i = 0; i < block.size(); i += 2) {
            block[i] = 0xFF;
            block[i + 1] = 0xF0;
        }
        std::FILE* file = std::fopen(name.c_str(), "wb");
        ASSERT_NE(file, nullptr);
        for (std::uint64_t written = 0; written + block.size() <= size; written += block.size())
            ASSERT_EQ(std::fwrite(block.data(), 1, block.size(), file), block.size());
        ASSERT_EQ(std::fwrite(block.data(), 1, 2, file), 2u);
        ASSERT_EQ(std::fclose(file), 0);
    }
    safetytest::Ended text =
        safetytest::RunFor({KORVANE_CLI, "info", "--frames=pattern", name}, dir.Path(), std::chrono::minutes(5));
    EXPECT_EQ(text.status, 0) << text.err;
    EXPECT_NE(text.out.find("\nFrames: 2147483647 (the count stops there; the file holds more frames)\n"),
              std::string::npos)
        << text.out;
    safetytest::Ended json = safetytest::RunFor({KORVANE_CLI, "info", "--frames=pattern", "--json", name}, dir.Path(),
                                                std::chrono::minutes(5));
    EXPECT_EQ(json.status, 0) << json.err;
    EXPECT_NE(json.out.find("\"fileSize\": 4294967298, \"frameCount\": 2147483647, \"frameCountCapped\": true, "),
              std::string::npos)
        << json.out;
}

} // namespace
} // namespace korvane

// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/mpeg/HeaderTexts.h"

#include <gtest/gtest.h>

#include <functional>

namespace korvane {
namespace {

// Each row pairs one text function with header codes and the words expected for them, and both
// loops run every pair. The rows also hold codes no header field can carry, such as -1. Layer,
// mode and sampling answer those with a text containing a question mark, while the one-bit flags
// give -1 the same text as 0.
TEST(HeaderTexts, OneTextPerCode)
{
    struct Case {
        const char* name;
        // The std::function type lets functions with different names share one table, as long as
        // each takes a 16-bit code and its result converts to a string.
        std::function<std::string(std::int16_t)> text;
        std::vector<std::pair<std::int16_t, const char*>> values;
    } cases[] = {
        {"layer",
         LayerText,
         {{3, "Layer 1"}, {2, "Layer 2"}, {1, "Layer 3"}, {0, "Layer ?"}, {-1, "Layer ?"}, {4, "Layer ?"}}},
        {"mode",
         ModeText,
         {{0, "Stereo"}, {1, "Joint-Stereo"}, {2, "Dual Stereo"}, {3, "Single Stereo"}, {-1, "? mode"}, {4, "? mode"}}},
        {"sampling", SamplingText, {{0, "44.1 kHz"}, {1, "48 kHz"}, {2, "32 kHz"}, {3, "? kHz"}, {-1, "? kHz"}}},
        {"protection", ProtectionText, {{1, "not protected"}, {0, "protected"}, {-1, "protected"}}},
        {"private", PrivateText, {{1, "private"}, {0, "not private"}, {-1, "not private"}}},
        {"copyright", CopyrightText, {{1, "copyrighted"}, {0, "not copyrigthed"}, {-1, "not copyrigthed"}}},
        {"original", OriginalText, {{1, "original"}, {0, "no original"}, {-1, "no original"}}},
    };
    for (const Case& c : cases) {
        for (auto [code, text] : c.values) {
            // The trace names both row and code, since every failure comes from the same line
            // below.
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(code));
            EXPECT_EQ(c.text(code), text);
        }
    }
}

// The bit rate depends on both codes: index 8 means 256000 under layer code 3 but 128000 under
// layer code 2. Index 0 still gives a number, 0, whereas index 15, layer 0 and -1 give the unknown
// text.
TEST(HeaderTexts, BitrateFromTheLayersTable)
{
    struct Case {
        const char* name;
        std::int16_t layer, index;
        const char* text;
    } cases[] = {
        {"Layer I, lowest", 3, 1, "32000 bits/s"},
        {"Layer I, middle", 3, 8, "256000 bits/s"},
        {"Layer I, highest", 3, 14, "448000 bits/s"},
        {"Layer II, lowest above 32", 2, 2, "48000 bits/s"},
        {"Layer II, 128", 2, 8, "128000 bits/s"},
        {"Layer II, 192", 2, 10, "192000 bits/s"},
        {"Layer II, highest", 2, 14, "384000 bits/s"},
        {"Layer III, lowest above 32", 1, 2, "40000 bits/s"},
        {"Layer III, 128", 1, 9, "128000 bits/s"},
        {"Layer III, highest", 1, 14, "320000 bits/s"},
        {"free format", 2, 0, "0 bits/s"},
        {"forbidden index, Layer I", 3, 15, "bitr ? bits/s"},
        {"forbidden index, Layer II", 2, 15, "bitr ? bits/s"},
        {"forbidden index, Layer III", 1, 15, "bitr ? bits/s"},
        {"reserved layer", 0, 8, "bitr ? bits/s"},
        {"nothing set", -1, -1, "bitr ? bits/s"},
        {"index not set", 2, -1, "bitr ? bits/s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BitrateText(c.layer, c.index), c.text);
    }
}

} // namespace
} // namespace korvane

// SPDX-License-Identifier: GPL-2.0-or-later
#include "engine/mpeg/HeaderTexts.h"

#include <gtest/gtest.h>

#include <functional>

namespace korvane {
namespace {

// These tests pin the exact wording that header codes turn into, from layer and mode to the
// bitrate. Tables drive both: the first pairs a text function with codes and expected strings, the
// second gives a layer code and a bitrate index together, because the index means nothing without
// the layer. The codes are raw header values, so layer code 3 stands for Layer 1 and code 1 for
// Layer 3. A code out of range, or -1 for a field that was not set, must still give a text.
TEST(HeaderTexts, OneTextPerCode)
{
    struct Case {
        const char* name;
        // One function type for the column lets a single loop call all the text functions; a
        // further function with this signature needs just a new row.
        std::function<std::string(std::int16_t)> text;
        std::vector<std::pair<std::int16_t, const char*>> values;
    } cases[] = {
        {.name = "layer",
         .text = LayerText,
         .values = {{3, "Layer 1"}, {2, "Layer 2"}, {1, "Layer 3"}, {0, "Layer ?"}, {-1, "Layer ?"}, {4, "Layer ?"}}},
        {.name = "mode",
         .text = ModeText,
         .values = {{0, "Stereo"},
                    {1, "Joint-Stereo"},
                    {2, "Dual Stereo"},
                    {3, "Single Stereo"},
                    {-1, "? mode"},
                    {4, "? mode"}}},
        {.name = "sampling",
         .text = SamplingText,
         .values = {{0, "44.1 kHz"}, {1, "48 kHz"}, {2, "32 kHz"}, {3, "? kHz"}, {-1, "? kHz"}}},
        {.name = "protection",
         .text = ProtectionText,
         .values = {{1, "not protected"}, {0, "protected"}, {-1, "protected"}}},
        {.name = "private", .text = PrivateText, .values = {{1, "private"}, {0, "not private"}, {-1, "not private"}}},
        {.name = "copyright",
         .text = CopyrightText,
         .values = {{1, "copyrighted"}, {0, "not copyrigthed"}, {-1, "not copyrigthed"}}},
        {.name = "original",
         .text = OriginalText,
         .values = {{1, "original"}, {0, "no original"}, {-1, "no original"}}},
    };
    for (const Case& c : cases) {
        for (auto [code, text] : c.values) {
            // The checks do not stop at a failure, so the trace names both the row and the code,
            // for example "mode 4".
            SCOPED_TRACE(std::string(c.name) + " " + std::to_string(code));
            EXPECT_EQ(c.text(code), text);
        }
    }
}

TEST(HeaderTexts, BitrateFromTheLayersTable)
{
    struct Case {
        const char* name;
        // Index 0 is a valid answer of 0 bits/s, while 15 and -1 give the text with the question
        // mark, so the two outcomes must not be merged.
        std::int16_t layer, index;
        const char* text;
    } cases[] = {
        {.name = "Layer I, lowest", .layer = 3, .index = 1, .text = "32000 bits/s"},
        {.name = "Layer I, middle", .layer = 3, .index = 8, .text = "256000 bits/s"},
        {.name = "Layer I, highest", .layer = 3, .index = 14, .text = "448000 bits/s"},
        {.name = "Layer II, lowest above 32", .layer = 2, .index = 2, .text = "48000 bits/s"},
        {.name = "Layer II, 128", .layer = 2, .index = 8, .text = "128000 bits/s"},
        {.name = "Layer II, 192", .layer = 2, .index = 10, .text = "192000 bits/s"},
        {.name = "Layer II, highest", .layer = 2, .index = 14, .text = "384000 bits/s"},
        {.name = "Layer III, lowest above 32", .layer = 1, .index = 2, .text = "40000 bits/s"},
        {.name = "Layer III, 128", .layer = 1, .index = 9, .text = "128000 bits/s"},
        {.name = "Layer III, highest", .layer = 1, .index = 14, .text = "320000 bits/s"},
        {.name = "free format", .layer = 2, .index = 0, .text = "0 bits/s"},
        {.name = "forbidden index, Layer I", .layer = 3, .index = 15, .text = "bitr ? bits/s"},
        {.name = "forbidden index, Layer II", .layer = 2, .index = 15, .text = "bitr ? bits/s"},
        {.name = "forbidden index, Layer III", .layer = 1, .index = 15, .text = "bitr ? bits/s"},
        {.name = "reserved layer", .layer = 0, .index = 8, .text = "bitr ? bits/s"},
        {.name = "nothing set", .layer = -1, .index = -1, .text = "bitr ? bits/s"},
        {.name = "index not set", .layer = 2, .index = -1, .text = "bitr ? bits/s"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(BitrateText(c.layer, c.index), c.text);
    }
}

} // namespace
} // namespace korvane

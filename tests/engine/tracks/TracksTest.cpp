// SPDX-License-Identifier: GPL-2.0-or-later
// The track routines on their own: cue sheets that libcue lets pass although they
// are wrong, and names made from templates.

#include "engine/support/TextEncodings.h"
#include "engine/tracks/CueSheet.h"
#include "engine/tracks/NameTemplate.h"
#include "engine/tracks/PartTags.h"

#include <gtest/gtest.h>

#include <string>

namespace korvane {
namespace {

TEST(CueSheetTest, WhatLibcueLetsPassIsRefusedWithItsLine)
{
    const std::string head = "FILE \"a.mp3\" MP3\n  TRACK 01 AUDIO\n    INDEX 01 00:00:00\n";
    struct Case {
        const char* name;
        // The case with a NUL byte passes the length 18 to std::string, because the text would
        // otherwise end at the NUL and the reader would not see it.
        std::string text;
        int line; // 0: no line is to blame
        // Just the start of the message. Cue times count 75 frames to a second, numbered 0 to 74,
        // which is why 00:10:75 is refused.
        std::string error;
    } cases[] = {
        {.name = "two fields for three",
         .text = head + "  TRACK 02 AUDIO\n    INDEX 01 17:61\n",
         .line = 5,
         .error = "'17:61' is no cue time"},
        {.name = "75 frames",
         .text = head + "  TRACK 02 AUDIO\n    INDEX 01 00:10:75\n",
         .line = 5,
         .error = "'00:10:75' is no cue time"},
        {.name = "no INDEX 01",
         .text = head + "  TRACK 02 AUDIO\n    INDEX 00 00:10:00\n",
         .line = 4,
         .error = "every TRACK needs an INDEX 01"},
        {.name = "text that is no sheet", .text = "hello\nworld\n", .line = 0, .error = "this is not a cue sheet"},
        {.name = "a NUL byte",
         .text = std::string("FILE \"a\0.mp3\" MP3\n", 18) + head,
         .line = 0,
         .error = "this is not a cue sheet"},
        {.name = "a second FILE",
         .text = head + "FILE \"b.mp3\" MP3\n  TRACK 02 AUDIO\n    INDEX 01 00:10:00\n",
         .line = 4,
         .error = "a second FILE"},
        {.name = "a minute of six digits",
         .text = head + "  TRACK 02 AUDIO\n    INDEX 01 100000:00:00\n",
         .line = 5,
         .error = "'100000:00:00' is no cue time"},
        {.name = "a fourth field",
         .text = head + "  TRACK 02 AUDIO\n    INDEX 01 1:00:00:00\n",
         .line = 5,
         .error = "'1:00:00:00' is no cue time"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.name);
        Result<CueSheet> reading = ReadCueSheet(k.text);
        ASSERT_TRUE(reading.Failed(FailureKind::Refused));
        EXPECT_EQ(reading.Error().line, k.line);
        // rfind with position 0 can match at the very start alone, so this tests a prefix and
        // leaves the rest of the message free.
        EXPECT_EQ(reading.Error().words.rfind(k.error, 0), 0u) << reading.Error().words;
    }
}

TEST(CueSheetTest, FieldsPregapsAndQuotedTitles)
{
    Result<CueSheet> reading = ReadCueSheet("REM GENRE Jazz\nREM DATE 2001\nREM COMMENT \"x\"\nPERFORMER \"Band\"\n"
                                            "TITLE \"A / B\"\nFILE \"a b.mp3\" MP3\n  TRACK 01 AUDIO\n"
                                            "    TITLE \"One/Two\"\n    INDEX 01 00:00:00\n  TRACK 02 AUDIO\n"
                                            "    PERFORMER \"Guest\"\n    INDEX 00 01:00:00\n    INDEX 01 01:02:37\n");
    ASSERT_TRUE(reading.Ok()) << reading.Error().words;
    const CueSheet& sheet = *reading;
    EXPECT_EQ(sheet.file, "a b.mp3");
    // The slash survives reading; it is ExpandName that replaces it when a title becomes part of a
    // file name.
    EXPECT_EQ(sheet.title, "A / B");
    EXPECT_EQ(sheet.performer, "Band");
    EXPECT_EQ(sheet.genre, "Jazz");
    EXPECT_EQ(sheet.date, "2001");
    // Guards the indexing below, which would go out of bounds with fewer tracks.
    ASSERT_EQ(sheet.tracks.size(), 2u);
    EXPECT_EQ(sheet.tracks[0].title, "One/Two");
    // The pregap (INDEX 00) belongs to the track before: a track starts at INDEX 01.
    EXPECT_EQ(sheet.tracks[1].start, (62 * 75) + 37);
    // The line is that of the track's INDEX 01, the 13th of the sheet, and not that of its TRACK,
    // the 10th.
    EXPECT_EQ(sheet.tracks[1].line, 13);
    EXPECT_EQ(sheet.tracks[1].performer, "Guest");
    EXPECT_EQ(CueTimeText(sheet.tracks[1].start), "01:02:37");
}

TEST(CueSheetTest, TextThatIsNotUtf8IsReadAsWindows1252)
{
    // 99999:59:74 is the largest time with a five-digit minute. It comes to 449999999 frames,
    // which still fits in 32 bits.
    const std::string tail = "FILE \"a.mp3\" MP3\n  TRACK 01 AUDIO\n    INDEX 01 99999:59:74\n";
    // 0xE9 followed by a blank is not valid UTF-8, so the text is taken as Windows-1252 and the
    // title comes back converted.
    Result<CueSheet> latin = ReadCueSheet("TITLE \"Caf\xe9 \x80\"\n" + tail);
    ASSERT_TRUE(latin.Ok()) << latin.Error().words;
    EXPECT_TRUE(latin->readAsWindows1252);
    EXPECT_EQ(latin->title, "Caf\u00e9 \u20ac");
    EXPECT_EQ(latin->tracks[0].start, (99999 * 60 + 59) * 75 + 74);
    // libcue keeps the first 1022 bytes of a text, which here ends inside a letter.
    Result<CueSheet> longTitle = ReadCueSheet("TITLE \"x" + std::string(600, '\xe9') + "\"\n" + tail);
    ASSERT_TRUE(longTitle.Ok()) << longTitle.Error().words;
    // In UTF-8 the title takes 1 + 600 * 2 = 1201 bytes. The first 1022 hold the x, 510 whole
    // letters and the lead byte of the next; dropping that half letter leaves 1021.
    EXPECT_EQ(longTitle->title.size(), 1021u);
    EXPECT_TRUE(IsUtf8(longTitle->title));
    Result<CueSheet> utf8 = ReadCueSheet("TITLE \"Caf\u00e9\"\n" + tail);
    ASSERT_TRUE(utf8.Ok()) << utf8.Error().words;
    EXPECT_FALSE(utf8->readAsWindows1252);
    EXPECT_EQ(utf8->title, "Caf\u00e9");
}

TEST(NameTemplateTest, FieldsWidthsAndNamesOfOneFolder)
{
    // The values are, in order, n, track, title, artist, album and stem. The slash in the title
    // must not reach a file name, where it would start a folder.
    NameFields fields{7, 3, "a/b", "x", "y", "stem"};
    struct Case {
        std::string pattern;
        // Widens a number whose field asks for a width and leaves a bare {n} alone: with 5, {n:03}
        // gives 00007, but with 4, {n} stays 7.
        int minimumWidth;
        std::string name;
    } cases[] = {
        {.pattern = "{stem}-{n:03}", .minimumWidth = 0, .name = "stem-007"},
        {.pattern = "{stem}-{n:03}", .minimumWidth = 5, .name = "stem-00007"},
        {.pattern = "{track:02} - {title}", .minimumWidth = 0, .name = "03 - a_b"},
        {.pattern = "{n}", .minimumWidth = 4, .name = "7"}, // no width asked, none given
        {.pattern = "{artist}{album}", .minimumWidth = 0, .name = "xy"},
        // The widest width the template takes is given whole.
        {.pattern = "{n:99}", .minimumWidth = 0, .name = std::string(98, '0') + "7"},
        {.pattern = "{n:48}.", .minimumWidth = 0, .name = std::string(47, '0') + "7."},
        // What FAT, exFAT and NTFS refuse in a name, from the template or a field.
        {.pattern = "{n}: {artist}?", .minimumWidth = 0, .name = "7_ x_"},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.pattern);
        // An empty string means that the template is accepted; otherwise the result is the
        // complaint.
        EXPECT_EQ(CheckNameTemplate(k.pattern), "");
        EXPECT_EQ(ExpandName(k.pattern, fields, k.minimumWidth), k.name);
    }
    // The length 4 keeps the NUL inside the title. The NUL becomes an underscore, and one more is
    // put before the leading dash, so the name does not start like a command-line option.
    fields.title = std::string("-x\0y", 4);
    EXPECT_EQ(ExpandName("{title}", fields), "_-x_y");
    // Control characters, 0x7F included, are replaced one for one, while the two bytes of the
    // accented letter pass through unchanged.
    fields.title = "a:b<c>d\"e\\f|g?h*i\x01j\x1fk\x7fl\u00e9";
    EXPECT_EQ(ExpandName("{title}", fields), "a_b_c_d_e_f_g_h_i_j_k_l\u00e9");
    fields.title = "";
    // An empty result becomes "_", since a file needs a name.
    EXPECT_EQ(ExpandName("{title}", fields), "_");
    // Refused are an empty template, an unpaired brace on either side, an unknown field, a width
    // on a text field, a width that is no number, and a slash.
    for (const char* wrong : {"", "{n", "n}", "{year}", "{title:02}", "{n:x}", "a/{n}"})
        EXPECT_NE(CheckNameTemplate(wrong), "") << wrong;
    // Case does not matter, but the dot does: "mp3" alone has no extension.
    EXPECT_TRUE(EndsWithExtension("{n} {title}.MP3", ".mp3"));
    EXPECT_FALSE(EndsWithExtension("{n} {title}.mp2", ".mp3"));
    EXPECT_FALSE(EndsWithExtension("mp3", ".mp3"));
    EXPECT_EQ(DigitsOf(999), 3);
    EXPECT_EQ(DigitsOf(1000), 4);
}

// RenderPartTag starts from the source's frames and lets the part's fields replace those of the
// same kind. The genre, which the part leaves unset, therefore comes from the source.
TEST(PartTagsTest, TheSourceTagsOtherFramesAreKept)
{
    // A source tag of a title and a genre, rendered by TagLib itself.
    PartTagFields source;
    source.title = "Whole";
    source.genre = "Rock";
    // With nullptr there is no source to inherit from, so this tag holds just the two fields set
    // above.
    const std::vector<std::uint8_t> sourceTag = RenderPartTag(source, nullptr);
    PartTagFields part;
    part.title = "Part";
    part.track = "2/5";
    const std::vector<std::uint8_t> tag = RenderPartTag(part, &sourceTag);
    // The tag is searched as raw bytes, which works as long as its ASCII texts are stored one byte
    // to a character.
    const std::string bytes(tag.begin(), tag.end());
    // An ID3v2 tag opens with "ID3" and then its major version as a byte, here 4.
    ASSERT_EQ(bytes.substr(0, 4), std::string("ID3\x04", 4)) << "an ID3v2.4 tag";
    EXPECT_NE(bytes.find("Part"), std::string::npos);
    EXPECT_EQ(bytes.find("Whole"), std::string::npos) << "the part's title replaces the source's";
    EXPECT_NE(bytes.find("Rock"), std::string::npos) << "the source's other frames stay";
    EXPECT_NE(bytes.find("2/5"), std::string::npos);
}

} // namespace
} // namespace korvane

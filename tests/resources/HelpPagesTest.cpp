// SPDX-License-Identifier: GPL-2.0-or-later
// The help pages as files: every link leads to a page and an anchor that
// exist, and the page on Korvane carries what a user needs to set it up.

#include <gtest/gtest.h>

#include <array>
#include <fstream>
#include <iterator>
#include <regex>
#include <string>

namespace {

// Loads the help pages as raw text from a folder fixed at compile time and checks them by string
// search and one regular expression, with no HTML parser. The link test walks both pages and looks
// up each target in that same folder, while the phrase tests take table rows and search for them
// in korvane.html. All of them read through ReadText, so a file that cannot be opened reaches the
// checks as an empty string.
const std::string HelpDir = std::string(KORVANE_RESOURCES_DIR) + "/help";

// Binary mode hands over line ends unchanged, which matters to phrases that contain one. If the
// open fails, the stream iterator equals the end iterator at once and the result is empty; nothing
// is thrown.
std::string ReadText(const std::string& path)
{
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The closing quote is part of the search, so "selection" is found in id="selection" while
// "select" is not.
bool HasAnchor(const std::string& page, const std::string& name)
{
    return page.find("name=\"" + name + "\"") != std::string::npos ||
           page.find("id=\"" + name + "\"") != std::string::npos;
}

constexpr std::array<const char*, 2> Pages{"WINHELP.HLP", "korvane.html"};

TEST(HelpPages, EveryLinkLeadsToAPageAndAnchorThatExist)
{
    // Group 1 is the file and group 3 the anchor without its '#': "korvane.html#selection" gives
    // "korvane.html" and "selection", "#selection" gives an empty file. Without a '#', group 3 is
    // unmatched and converts to an empty string.
    const std::regex link("href=\"([^\"#]*)(#([^\"]*))?\"");
    for (const char* name : Pages) {
        SCOPED_TRACE(name);
        const std::string page = ReadText(HelpDir + "/" + name);
        ASSERT_FALSE(page.empty()) << "page missing";
        int links = 0;
        for (auto it = std::sregex_iterator(page.begin(), page.end(), link); it != std::sregex_iterator();
             ++it, ++links) {
            const std::string file = (*it)[1];
            const std::string anchor = (*it)[3];
            SCOPED_TRACE("link " + it->str());
            EXPECT_EQ(file.find(':'), std::string::npos) << "leads outside the help";
            // A link with an anchor alone points into the page being read, so its text is used
            // again.
            const std::string target = file.empty() ? page : ReadText(HelpDir + "/" + file);
            ASSERT_FALSE(target.empty()) << "no such page";
            if (!anchor.empty()) {
                EXPECT_TRUE(HasAnchor(target, anchor)) << "no such anchor";
            }
        }
        // With no match the loop body never runs and would prove nothing, so each page must yield
        // at least one link.
        EXPECT_GT(links, 0);
    }
}

TEST(HelpPages, HelpOnHelpLinksToThePageOnKorvane)
{
    EXPECT_NE(ReadText(HelpDir + "/WINHELP.HLP").find("href=\"korvane.html\""), std::string::npos);
}

struct Phrase {
    const char* what;
    const char* text;
};

// What the page on Korvane must tell, in the program's own words.
constexpr std::array<Phrase, 17> KorvanePhrases{{
    {"title", "<title>Using Korvane</title>"},
    {"Open source and its key", "Open source ...</td><td class=\"key\">Ctrl+O"},
    {"Save as and its key", "Save as ...</td><td class=\"key\">Ctrl+S"},
    {"Append to and its key", "Append to ...</td><td class=\"key\">Ctrl+A"},
    {"Set selection and its key", "Set selection ...</td><td class=\"key\">Ctrl+C"},
    {"Play source and its key", "Play source</td><td class=\"key\">Ctrl+L"},
    {"Play target and its key", "Play target</td><td class=\"key\">Ctrl+P"},
    {"a file named at start", "<code>korvane take.mp2</code>"},
    {"Using help and its key", "Using help</td><td class=\"key\">Alt+F1"},
    {"the frame limit", "32767"},
    {"the settings file", "WIN.INI"},
    {"its folder", "~/.local/share/korvane"},
    {"its folder under XDG_DATA_HOME", "$XDG_DATA_HOME/korvane"},
    {"the section and key", "[Telvask]\nPlayer=ffplay -autoexit"},
    {"the selection work file", "tlvtmp01.m1a"},
    {"the append work file", "tlvtmp00.m1a"},
    {"the append target's kind", "must itself be MPEG audio"},
}};

TEST(HelpPages, KorvanePageTellsMenusKeysSelectionAndPlayerSetting)
{
    const std::string page = ReadText(HelpDir + "/korvane.html");
    // Stops here when the page is missing, so that one failure is reported and not one for each
    // phrase.
    ASSERT_FALSE(page.empty());
    for (const Phrase& p : KorvanePhrases) {
        SCOPED_TRACE(p.what);
        EXPECT_NE(page.find(p.text), std::string::npos) << p.text;
    }
}

// What the page tells of the exact frames, the long work and the user's files.
constexpr std::array<Phrase, 7> ExactPhrases{{
    {"the setting", "[Telvask]\nFrames=exact"},
    {"what it counts", "true number of sound frames"},
    {"the refused append", "Cannot\nappend: take.mp2 is 48 kHz, show.mp2 is 44.1 kHz !"},
    {"times in the selection", "<code>m:ss</code>, <code>m:ss.fff</code> or <code>h:mm:ss.fff</code>"},
    {"the progress box", "more than half a second"},
    {"files not chosen", "never changes a file you did not choose to write"},
    {"old or whole new bytes", "holds either its old bytes or its whole new bytes"},
}};

TEST(HelpPages, KorvanePageTellsOfExactFramesLongWorkAndTheUsersFiles)
{
    const std::string page = ReadText(HelpDir + "/korvane.html");
    for (const Phrase& p : ExactPhrases) {
        SCOPED_TRACE(p.what);
        // The match is literal, tags and line breaks included: "Cannot\nappend" needs the page to
        // break its line just there, so rewrapping that paragraph fails the row.
        EXPECT_NE(page.find(p.text), std::string::npos) << p.text;
    }
}

} // namespace

// SPDX-License-Identifier: GPL-2.0-or-later
// The open-file and save-file dialogs: Qt's own dialog set up from the caller's
// record, the chosen name handed back and the folder left as current directory.

#include "QtFixture.h"

#include "platform/qt/FileDialogs.h"

#include <QDir>
#include <QFileDialog>
#include <QFileInfo>

#include <cstdlib>
#include <filesystem>
#include <fstream>

namespace korvane::qttest {
namespace {

using namespace platform;
namespace fs = std::filesystem;

// A literal with its zero-terminated pieces, the literal's own last zero left out.
template <std::size_t N>
std::string Pieces(const char (&text)[N])
{
    // N also counts the zero the compiler adds, so N - 1 keeps just the zeros that were written.
    // Giving the length matters, because a string built from the bare pointer would stop at the
    // first zero: "Text\0*.txt\0\0" comes out as 12 characters, not 4.
    return std::string(text, N - 1);
}

// Two pairs of description and pattern, with one more zero to end the list. The record's
// filterIndex counts these pairs from 1, so 2 means "All Files".
const std::string MpegFilter = Pieces("MPEG Audio files\0*.m1a;*.mpa;*.mp2\0All Files\0*.*\0\0");

class FileDialogTest : public ::testing::Test {
protected:
    // The current directory is "other" while the sample music lies in "music". With two different
    // folders a test can tell whether the dialog took its folder from the proposed name or from
    // the current directory.
    void SetUp() override
    {
        // mkdtemp writes the unique name over the X characters, so this must be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/korvane-qt-files-XXXXXX";
        root = fs::path(mkdtemp(pattern));
        fs::create_directories(root / "music");
        fs::create_directories(root / "other");
        for (const char* name : {"music/take1.mp2", "music/take2.mp2", "other/notes.txt"})
            std::ofstream(root / name) << "x";
        // Has to be read before the next line changes it, since TearDown goes back to it.
        previous = fs::current_path();
        fs::current_path(root / "other");
    }
    void TearDown() override
    {
        // The current directory belongs to the whole process, so it is put back before the tree is
        // removed; later tests would otherwise stand in a deleted folder. The error_code overload
        // keeps a failed removal from throwing.
        fs::current_path(previous);
        std::error_code ignored;
        fs::remove_all(root, ignored);
    }
    // The record only points at the caller's string, which is both the proposed name and the place
    // for the result, so the string has to outlive the dialog call.
    OPENFILENAME Record(std::string* file, unsigned flags, int filterIndex = 1)
    {
        OPENFILENAME ofn;
        ofn.owner = nullptr;
        ofn.filter = MpegFilter;
        ofn.filterIndex = filterIndex;
        ofn.file = file;
        ofn.defExt = "m1a";
        ofn.flags = flags;
        return ofn;
    }
    fs::path root;
    fs::path previous;
};

TEST(FileDialogFilters, PairsBecomeQtNameFilters)
{
    // The semicolons between patterns become spaces, and "*.*" becomes "*", because as a plain
    // wildcard "*.*" would leave out names without a dot.
    EXPECT_EQ(qt::NameFilters(MpegFilter), (QStringList{"MPEG Audio files (*.m1a *.mpa *.mp2)", "All Files (*)"}));
    EXPECT_EQ(qt::NameFilters(Pieces("Text\0*.txt\0\0")), QStringList{"Text (*.txt)"});
    EXPECT_TRUE(qt::NameFilters(std::string()).isEmpty());
    // A description without its pattern is no filter.
    EXPECT_TRUE(qt::NameFilters(Pieces("Lonely\0\0")).isEmpty());
}

TEST_F(FileDialogTest, OpenProposesTheNameInItsFolderAndReturnsTheChoice)
{
    TestApp t;
    std::string name = (root / "music/take1.mp2").string();
    OPENFILENAME ofn = Record(&name, OFN_FILEMUSTEXIST);
    ofn.owner = t.window;
    // Set up before GetOpenFileName, which returns only once the dialog is closed; the checks
    // therefore run from inside that call.
    WhenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle().toStdString(), "Open");
        EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptOpen);
        EXPECT_EQ(dialog->fileMode(), QFileDialog::ExistingFile);
        EXPECT_EQ(dialog->nameFilters(), (QStringList{"MPEG Audio files (*.m1a *.mpa *.mp2)", "All Files (*)"}));
        EXPECT_EQ(dialog->selectedNameFilter().toStdString(), "MPEG Audio files (*.m1a *.mpa *.mp2)");
        EXPECT_EQ(dialog->defaultSuffix().toStdString(), "m1a");
        // Both sides are resolved first, so a temporary folder reached through a symbolic link
        // still compares equal.
        EXPECT_EQ(QDir(dialog->directory()).canonicalPath().toStdString(), fs::canonical(root / "music").string());
        EXPECT_EQ(dialog->parentWidget(), t.frame);
        dialog->selectFile(QString::fromStdString((root / "music/take2.mp2").string()));
        // The call through QDialog is still virtual, so QFileDialog's own accept runs and deals
        // with the selected name.
        static_cast<QDialog*>(dialog)->accept(); // QFileDialog hides it
    });
    ASSERT_TRUE(GetOpenFileName(ofn));
    EXPECT_EQ(fs::canonical(name), fs::canonical(root / "music/take2.mp2"));
    // The call also changes the current directory, so a relative name could point somewhere else
    // afterwards.
    EXPECT_TRUE(fs::path(name).is_absolute());
    // SetUp left "other" as current directory, so finding "music" here shows that the call itself
    // moved it.
    EXPECT_EQ(fs::canonical(fs::current_path()), fs::canonical(root / "music")) << "the folder last shown";
}

TEST_F(FileDialogTest, OpenWithoutANameStartsInTheCurrentDirectoryAndCancelChangesNothing)
{
    // An empty name proposes no folder, which leaves the current directory as the starting point.
    std::string name;
    OPENFILENAME ofn = Record(&name, OFN_FILEMUSTEXIST, 2);
    WhenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(QDir(dialog->directory()).canonicalPath().toStdString(), fs::canonical(root / "other").string());
        EXPECT_EQ(dialog->selectedNameFilter().toStdString(), "All Files (*)");
        // Moves to another folder before cancelling. Without this step the current directory would
        // be "other" at the end even if a cancelled dialog did pass its folder on.
        dialog->setDirectory(QString::fromStdString((root / "music").string()));
        dialog->reject();
    });
    EXPECT_FALSE(GetOpenFileName(ofn));
    EXPECT_EQ(name, "");
    EXPECT_EQ(fs::canonical(fs::current_path()), fs::canonical(root / "other"));
}

TEST_F(FileDialogTest, OpenWithoutMustExistTakesAnyName)
{
    std::string name;
    // Without OFN_FILEMUSTEXIST in the flags the file mode is AnyFile instead of ExistingFile.
    OPENFILENAME ofn = Record(&name, 0);
    WhenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->fileMode(), QFileDialog::AnyFile);
        dialog->reject();
    });
    EXPECT_FALSE(GetOpenFileName(ofn));
}

TEST_F(FileDialogTest, SaveAsTakesANewNameWithTheDefaultExtensionAndAsksNothing)
{
    std::string name;
    OPENFILENAME ofn = Record(&name, 0);
    WhenModal([&](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        EXPECT_EQ(dialog->windowTitle().toStdString(), "Save As");
        EXPECT_EQ(dialog->acceptMode(), QFileDialog::AcceptSave);
        EXPECT_EQ(dialog->fileMode(), QFileDialog::AnyFile);
        EXPECT_TRUE(dialog->testOption(QFileDialog::DontConfirmOverwrite)) << "the program asks itself";
        EXPECT_TRUE(dialog->testOption(QFileDialog::DontUseNativeDialog));
        // The name has no extension, so the record's "m1a" is added and the result is "cut.m1a" in
        // the starting folder.
        dialog->selectFile(QStringLiteral("cut"));
        static_cast<QDialog*>(dialog)->accept(); // QFileDialog hides it
    });
    ASSERT_TRUE(GetSaveFileName(ofn));
    // Only the folder goes through canonical, which throws for a path that does not exist: the
    // dialog returns a name and creates no file.
    EXPECT_EQ(fs::path(name), fs::canonical(root / "other") / "cut.m1a");
}

TEST_F(FileDialogTest, SaveAsOverAnExistingFileIsNotQuestionedHere)
{
    std::string name = (root / "music/take1.mp2").string();
    OPENFILENAME ofn = Record(&name, 0);
    // Accepts without selecting anything, so the name that comes back is the one proposed in the
    // record.
    WhenModal([](QWidget* modal) {
        auto* dialog = qobject_cast<QFileDialog*>(modal);
        ASSERT_NE(dialog, nullptr);
        static_cast<QDialog*>(dialog)->accept(); // QFileDialog hides it
    });
    ASSERT_TRUE(GetSaveFileName(ofn));
    EXPECT_EQ(fs::canonical(name), fs::canonical(root / "music/take1.mp2"));
    // No second question was left open behind the accepted dialog.
    EXPECT_EQ(QApplication::activeModalWidget(), nullptr);
}

} // namespace
} // namespace korvane::qttest

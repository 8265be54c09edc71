# SPDX-License-Identifier: GPL-2.0-or-later
"""What Korvane guarantees about the user's files, in the real window: a second
program started on the same program folder says so and ends without touching a
work file, and Cancel in the progress box of Save as and Append to, on a large
file, leaves every file as it was.

    KORVANE_BIN=build/bin/korvane KORVANE_CLI=build/bin/korvane-cli \\
        KORVANE_E2E_TEXT=build/bin/korvane_e2e_text python3 tests/e2e/test_safety.py -v
"""

import hashlib
import os
import shutil
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import test_korvane  # noqa: E402
from harness import read  # noqa: E402
from test_korvane import KORVANE, Scenario  # noqa: E402
from test_long_work import PROGRESS_TITLE, LongWorkTest  # noqa: E402


def setUpModule():
    test_korvane.setUpModule()


def snapshot(*folders):
    """Every file under the folders: its size, time of change, file and content.
    A large file is told by a digest of its bytes."""
    files = {}
    for folder in folders:
        for top, _, names in os.walk(folder):
            for name in names:
                path = os.path.join(top, name)
                info = os.lstat(path)
                digest = hashlib.sha1()
                with open(path, "rb") as f:
                    for block in iter(lambda: f.read(1 << 20), b""):
                        digest.update(block)
                files[path] = (info.st_size, info.st_mtime_ns, info.st_ino, info.st_mode, digest.hexdigest())
    return files


class TwoProgramsTest(Scenario):

    def test_second_program_on_one_folder_ends_and_touches_nothing(self):
        # A program folder whose name is short enough for a line of the box, and
        # has no hyphen, at which the box could break it.
        self.folders.data_home = tempfile.mkdtemp(prefix="korvanetwo")
        self.addCleanup(shutil.rmtree, self.folders.data_home, True)
        self.folders.program_folder = os.path.join(self.folders.data_home, "korvane")
        take = harness.twolame_mp2(self.file("take.mp2"), 1.0)
        self.start_and_greet()
        self.open_source(take)
        self.keys("ctrl+c")
        self.screen.wait_gone(self.select(2, 5), "the selection dialog")
        before = snapshot(self.folders.program_folder, self.folders.files)

        second = harness.Program(KORVANE, self.folders.program_env(self.xserver.display),
                                 os.path.join(self.artifacts, "second.log"))
        self.addCleanup(second.stop)
        self.answer("Error", "Korvane is already running. Its work files are in:\n%s"
                    % self.folders.program_folder, "Return")
        self.assertNotEqual(second.wait_exit(), 0, "the second program's status")
        self.assertEqual(len(self.screen.titled(test_korvane.MAIN_TITLE)), 1, "one main window")
        self.assertEqual(snapshot(self.folders.program_folder, self.folders.files), before,
                         "the files after the second program")

        # The first program goes on with its own selection.
        self.keys("ctrl+s")
        saved = self.file("part.mp2")
        self.choose_file("Save As", saved)
        self.wait_file(saved, harness.extract_frames(read(take), 2, 5), "the first program's selection")
        self.assertTrue(self.program.running())


class CancelTest(Scenario):

    # The large file of the long-work scenario, made the same way.
    large_folder = LongWorkTest.large_folder
    make_large_source = LongWorkTest.make_large_source

    def open_large(self):
        large = self.make_large_source()
        self.start_and_greet()
        self.open_source(large, settle=False)
        box = self.screen.wait_window(PROGRESS_TITLE, timeout=5.0)
        self.screen.wait_gone(box, "the count of the large file", timeout=60.0)
        self.panel_shot("opened.png", filled=True)
        return large

    def cancel_progress(self, what):
        box = self.screen.wait_window(PROGRESS_TITLE, timeout=5.0)
        self.screen.key(box, "Escape")
        self.screen.wait_gone(box, "the progress box after Escape in %s" % what, timeout=2.0)

    def test_cancelled_save_and_append_leave_every_file_as_it_was(self):
        large = self.open_large()
        target = harness.twolame_mp2(self.file("show.mp2"), 1.0)
        existing = self.file("old.mp2")
        with open(existing, "wb") as f:
            f.write(read(target))
        folders = (self.folders.program_folder, self.folders.files, os.path.dirname(large))
        before = snapshot(*folders)

        # Save as onto a new name, then over an existing file answered Yes.
        for name, replaces in ((self.file("copy.mp2"), False), (existing, True)):
            self.keys("ctrl+s")
            self.answer("Information", "No source selection active. Saving whole file ?", "Return")
            self.choose_file("Save As", name)
            if replaces:
                self.answer("Information", "File %s already exists. Overwrite ?" % name, "Return")
            self.cancel_progress("Save as")
            self.assertEqual(self.screen.titled("Error"), [], "no error after a cancelled Save as")
            self.assertEqual(snapshot(*folders), before, "the files after a cancelled Save as of %s" % name)

        # Append to: the target is untouched, and nothing is left beside it.
        self.menu("alt+f", "a")
        self.choose_file("Open", target)
        self.answer("Information", "No source selection active. Appending whole file ?", "Return")
        self.cancel_progress("Append to")
        self.assertEqual(self.screen.titled("Error"), [], "no error after a cancelled Append to")
        self.assertEqual(snapshot(*folders), before, "the files after a cancelled Append to")
        self.assertTrue(self.program.running())


if __name__ == "__main__":
    unittest.main()

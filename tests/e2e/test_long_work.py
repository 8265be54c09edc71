# SPDX-License-Identifier: GPL-2.0-or-later
"""Long work in the real window: a large file made of real frames, opened through
the Open dialog. While its frames are counted the window keeps painting and the
progress box shows and moves on; Escape in the box cancels the open and leaves
the window as it was before.

    KORVANE_BIN=build/bin/korvane KORVANE_CLI=build/bin/korvane-cli \\
        KORVANE_E2E_TEXT=build/bin/korvane_e2e_text python3 tests/e2e/test_long_work.py -v
"""

import os
import shutil
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import test_korvane  # noqa: E402
from harness import find_client_origin, poll, read  # noqa: E402
from test_korvane import KORVANE_TEXT, Scenario, cli_info  # noqa: E402

PROGRESS_TITLE = "Progress"
# The columns of the panel's box borders that the progress box, standing over the
# middle of the window, leaves uncovered.
UNCOVERED_COLUMNS = range(12, 30)
# The shaded panel of the box, behind its text.
PANEL_SHADE = (0xB8, 0xB8, 0xB8)
# How long the count of the large file is made to last, so that the box shows
# (after half a second) and is seen and answered well before the count ends.
COUNT_SECONDS = 3.0
# The file never grows beyond this.
LARGEST_SOURCE = 3 << 30


def setUpModule():
    test_korvane.setUpModule()


def navy_pixels(picture):
    return sum(1 for i in range(0, len(picture.pixels), 3)
               if picture.pixels[i] < 40 and picture.pixels[i + 1] < 40 and picture.pixels[i + 2] > 100)


class LongWorkTest(Scenario):

    def large_folder(self):
        """A folder in memory (/dev/shm) when it has room: gigabytes written to the
        disk would hold up every other program that writes while they are flushed."""
        shm = "/dev/shm"
        if os.path.isdir(shm) and os.access(shm, os.W_OK):
            free = os.statvfs(shm)
            if free.f_bavail * free.f_frsize > 2 * LARGEST_SOURCE:
                folder = tempfile.mkdtemp(prefix="korvane-e2e-long-", dir=shm)
                self.addCleanup(shutil.rmtree, folder, True)
                return folder
        return self.folders.files

    def make_large_source(self):
        """One encoded second written again and again: a few hundred megabytes,
        more on a machine that counts them faster than COUNT_SECONDS."""
        piece = read(harness.twolame_mp2(self.file("second.mp2"), 1.0))
        chunk = piece * max(1, (8 << 20) // len(piece))
        path = os.path.join(self.large_folder(), "long.mp2")

        def grow(size):
            with open(path, "ab") as f:
                while f.tell() < size:
                    f.write(chunk)

        grow(256 << 20)
        # The command-line tool counts with the same engine: how long it takes
        # tells how large the file must be.
        started = time.monotonic()
        cli_info(path)
        took = max(time.monotonic() - started, 0.01)
        grow(min(LARGEST_SOURCE, int(os.path.getsize(path) * COUNT_SECONDS / took)))
        return path

    def test_open_repaints_shows_progress_and_cancels(self):
        large = self.make_large_source()
        self.start_and_greet()
        self.assert_panel_empty(self.panel_shot("before-open.png", filled=False), "before the open")

        self.open_source(large, settle=False)
        box = self.screen.wait_window(PROGRESS_TITLE, timeout=5.0)

        # The file dialog is gone and the count runs: the window has painted its
        # background where the dialog stood, and shows no source yet.
        picture = self.shot("window-while-counting.png")
        origin = find_client_origin(picture, columns=UNCOVERED_COLUMNS)
        self.assertIsNotNone(origin, "the window repaints while the frames are counted")

        # The box says what is being done, and its bar moves on.
        text = self.screen.text_picture(KORVANE_TEXT, "Counting frames", PANEL_SHADE)
        first = poll("the progress box to show its text",
                     lambda: (lambda p: p if p.find(text) else None)(self.shot("progress-1.png", box)), 3)
        poll("the progress bar to move on",
             lambda: navy_pixels(self.shot("progress-2.png", box)) > navy_pixels(first), 3)

        # The box is application-modal: the window's keys do nothing meanwhile.
        before = self.quiet_state()
        self.keys("ctrl+o")

        # Escape cancels within a fraction of a second.
        self.screen.key(box, "Escape")
        self.screen.wait_gone(box, "the progress box after Escape", timeout=2.0)
        self.assert_quiet(before, "Ctrl+O while the progress box showed")
        self.assert_panel_empty(self.panel_shot("after-cancel.png", filled=False), "after the cancelled open")
        self.assert_source_commands_grayed("after the cancelled open")
        self.assertTrue(self.program.running())


if __name__ == "__main__":
    unittest.main()

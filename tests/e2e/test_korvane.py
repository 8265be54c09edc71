# SPDX-License-Identifier: GPL-2.0-or-later
"""Korvane as a new user meets it: the real program in a real X server, driven
only by its keys and dialogs, on files made by real encoders.

Every test starts its own X server and a fresh program folder with a WIN.INI
naming a recording player script, waits for windows by their titles, and checks
what the program shows, writes and starts. The programs under test come from
the environment: KORVANE_BIN (the window), KORVANE_CLI (korvane-cli), and
KORVANE_E2E_ARTIFACTS (where screenshots and logs are kept).

    KORVANE_BIN=build/bin/korvane KORVANE_CLI=build/bin/korvane-cli \\
        python3 tests/e2e/test_korvane.py -v [TestClass[.test_name]]

With KORVANE_E2E_UPDATE_DOCS=1 the screenshot of the window with a file open
is also written to docs/korvane.png, the picture the README shows.
"""

import contextlib
import functools
import os
import re
import shutil
import subprocess
import sys
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
from harness import (DETAILS_BOX, NAME_BOX, HarnessError, box_interior,  # noqa: E402
                     count_frames, extract_frames, find_client_origin, poll, read)

KORVANE = os.environ.get("KORVANE_BIN", "")
KORVANE_CLI = os.environ.get("KORVANE_CLI", "")
KORVANE_TEXT = os.environ.get("KORVANE_E2E_TEXT", "")
ARTIFACTS = os.environ.get("KORVANE_E2E_ARTIFACTS") or os.path.join(os.getcwd(), "e2e-artifacts")
DOCS_PICTURE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "docs", "korvane.png")

MAIN_TITLE = "Korvane"
# The main window is fixed at 400 x 295 with its caption; the window manager's
# caption (20 pixels) lies outside the X window, which holds menu bar and client.
MAIN_SIZE = (400, 275)

NOT_MPEG = "This is not a MPEG-1 Audio file !"

# The title Qt gives the program's pop-up menus: the program's name.
MENU_TITLE = "korvane"

# A message box wraps its text at blanks into lines at most this wide.
BOX_TEXT_WIDTH = 480
# How far short of BOX_TEXT_WIDTH a line may end and still be wrapped (see
# assert_box_text).
WRAP_SLACK = 12

# Where each text of the panel starts (client coordinates) and how far its cell
# reaches to the right; a text is one line of the system font.
TEXT_HEIGHT = 14
PANEL_CELLS = {
    "Source:": (23, 95, 119), "name": (120, 95, 386),
    "Bytes:": (23, 135, 119), "size": (120, 135, 229), "Frames:": (230, 135, 299), "count": (300, 135, 386),
    "Audio type:": (23, 155, 119), "layer": (120, 155, 229), "mode": (230, 155, 386),
    "Rates:": (23, 171, 119), "sampling": (120, 171, 229), "bitrate": (230, 171, 386),
    "Protection:": (23, 193, 119), "protection": (120, 193, 229), "private": (230, 193, 386),
    "Copyright:": (23, 209, 119), "copyright": (120, 209, 229), "original": (230, 209, 386),
}
LABELS = ["Source:", "Bytes:", "Frames:", "Audio type:", "Rates:", "Protection:", "Copyright:"]


def setUpModule():
    missing = harness.missing_tools()
    if missing:
        raise unittest.SkipTest("missing tools: %s (./build.sh test installs them)" % " ".join(missing))
    for name, path in (("KORVANE_BIN", KORVANE), ("KORVANE_CLI", KORVANE_CLI), ("KORVANE_E2E_TEXT", KORVANE_TEXT)):
        if not path or not os.access(path, os.X_OK):
            raise RuntimeError("%s must name the built program (now %r)" % (name, path))


def cli_info(path):
    """What korvane-cli says of a file by the window's frame rule, as {label: text}."""
    out = subprocess.run([KORVANE_CLI, "info", "--frames=pattern", path], stdout=subprocess.PIPE, check=True).stdout
    return dict(line.split(": ", 1) for line in out.decode().splitlines())


def difference(actual, expected):
    """Where two byte strings part, in a few words; None when they are equal."""
    if actual == expected:
        return None
    at = next((i for i, (a, b) in enumerate(zip(actual, expected)) if a != b), min(len(actual), len(expected)))
    return "%d bytes where %d were expected, first difference at offset %d (%s instead of %s)" % (
        len(actual), len(expected), at, actual[at:at + 4].hex() or "end", expected[at:at + 4].hex() or "end")


class Scenario(unittest.TestCase):
    """One run of the program on its own X server, with its own folders."""

    def assertSameBytes(self, actual, expected, what):
        problem = difference(actual, expected)
        if problem:
            self.fail("%s: %s" % (what, problem))

    def wait_file(self, path, expected, what, timeout=10.0):
        """Waits until the program has written the file with these bytes."""
        try:
            poll(what, lambda: os.path.exists(path) and read(path) == expected, timeout)
        except harness.Timeout:
            self.assertTrue(os.path.exists(path), "%s: %s does not exist" % (what, path))
            self.assertSameBytes(read(path), expected, what)

    def run(self, result=None):
        # Whether the scenario failed is recorded as it fails, so that tearDown,
        # while the program and its X server still run, can keep the picture of the
        # screen and the logs of every failed scenario.
        self.failed = False
        name = self._testMethodName
        scenario = getattr(self, name)

        @functools.wraps(scenario)
        def recorded(*args, **kwargs):
            try:
                return scenario(*args, **kwargs)
            except unittest.SkipTest as skip:
                # Left where the test command's summary finds it, since a skipped
                # scenario inside a passing class would otherwise go unseen.
                with open(os.path.join(self.artifacts, "skipped.txt"), "w") as f:
                    f.write("%s\n" % skip)
                raise
            except BaseException:
                self.failed = True
                raise
        setattr(self, name, recorded)
        try:
            return super().run(result)
        finally:
            delattr(self, name)

    def setUp(self):
        # Cleanups run in reverse order, also when a later step of the set-up fails.
        self.folders = harness.Folders("korvane-e2e-")
        self.addCleanup(self.folders.remove)
        self.artifacts = os.path.join(ARTIFACTS, self.id().split(".", 1)[-1])
        shutil.rmtree(self.artifacts, ignore_errors=True)
        os.makedirs(self.artifacts)
        self.xserver = harness.XServer(os.path.join(self.artifacts, "xvfb.log"))
        self.addCleanup(self.xserver.stop)
        self.screen = harness.Screen(self.xserver.display)
        self.program = None
        self.main = None
        self.boxes = 0

    def tearDown(self):
        # Before the program is stopped: what its windows looked like at the end.
        if self.main and self.program and self.program.running():
            self._keep("window-at-end.png", lambda path: self.screen.x("import", "-window", str(self.main), path))
        if self.failed:
            self._keep("failure-screen.png", lambda path: self.screen.x("import", "-window", "root", path))
            with open(os.path.join(self.artifacts, "player-starts.txt"), "w") as f:
                for cwd, args in self.folders.player_starts():
                    f.write("%s: %r\n" % (cwd, args))
            sys.stderr.write("%s failed: the screen and the logs are in %s\n" % (self.id(), self.artifacts))

    def _keep(self, name, make):
        try:
            make(os.path.join(self.artifacts, name))
        except Exception as error:  # a picture that cannot be taken must not hide the failure
            sys.stderr.write("could not keep %s: %s\n" % (name, error))

    # --- Files -------------------------------------------------------------

    def file(self, name):
        return os.path.join(self.folders.files, name)

    def work_file(self, name):
        return self.folders.work_file(name)

    # --- The program -------------------------------------------------------

    def start(self, win_ini=True, args=(), cwd=None):
        if win_ini:
            self.folders.write_win_ini()
        self.program = harness.Program(KORVANE, self.folders.program_env(self.xserver.display),
                                       os.path.join(self.artifacts, "korvane.log"), args, cwd)
        self.addCleanup(self.program.stop)

    def start_and_greet(self, args=(), cwd=None, win_ini=True, classic=True):
        """Starts the program and closes the About dialog that greets the user of the
        classic window (the exact-frames window, classic=False, shows none)."""
        self.start(win_ini=win_ini, args=args, cwd=cwd)
        self.main = self.wait_main(classic=classic)
        if classic:
            about = self.screen.wait_window("About")
            self.screen.key(about, "Return")
            self.screen.wait_gone(about, "the About dialog")
        return self.main

    def wait_main(self, timeout=15.0, classic=True):
        def found():
            if not self.program.running():
                raise HarnessError("korvane ended with %s before its window showed"
                                   % self.program.process.returncode)
            # The exact-frames window's caption names its source: "take.mp2 - Korvane".
            return self.screen.titled(MAIN_TITLE) if classic else self.main_windows()
        ids = poll("the main window", found, timeout)
        self.assertEqual(len(ids), 1, "one main window")
        size = self.screen.geometry(ids[0])[2:]
        if classic:
            self.assertEqual(size, MAIN_SIZE, "the main window's size")
        else:
            # The exact-frames window holds the overview and a status line under the panel.
            self.assertEqual(size[0], MAIN_SIZE[0], "the main window's width")
            self.assertGreater(size[1], MAIN_SIZE[1] + 150, "the main window's height")
        return ids[0]

    def main_windows(self):
        """The visible main windows, whatever source their caption names."""
        return self.screen.search("^(.* - )?" + re.escape(MAIN_TITLE) + "$")

    def keys(self, *keys):
        self.screen.key(self.main, *keys)

    def menu(self, popup_key, item_key):
        """Chooses a menu item with Alt and the two underlined letters."""
        before = set(self.screen.visible_windows())
        self.screen.key(self.main, popup_key)
        poll("the pop-up menu to open", lambda: set(self.screen.visible_windows()) - before, 5)
        self.screen.x("xdotool", "key", item_key)

    def choose_file(self, title, path):
        """Types a full name into a file dialog and accepts it."""
        dialog = self.screen.wait_window(title)
        self.screen.type(dialog, path)
        self.screen.key(dialog, "Return")
        self.screen.wait_gone(dialog, 'the "%s" dialog' % title)

    def answer(self, caption, text, key):
        """Waits for a message box by its caption, reads its text back from its
        picture, and answers it with a key."""
        box = self.screen.wait_window(caption)
        self.assert_box_text(box, caption, text)
        self.screen.key(box, key)
        self.screen.wait_gone(box, 'the "%s" box' % caption)

    def wrapped_lines(self, text, background, width=BOX_TEXT_WIDTH):
        """The lines of a message as the box wraps it: a line of its own after each
        line break, and within a line at blanks, as many words as fit in `width`."""
        if "\n" in text:
            return [line for part in text.split("\n") for line in self.wrapped_lines(part, background, width)]
        lines, line = [], ""
        for word in text.split(" "):
            longer = line + " " + word if line else word
            if line and self.screen.text_picture(KORVANE_TEXT, longer, background).width > width:
                lines.append(line)
                line = word
            else:
                line = longer
        return lines + [line]

    def assert_box_text(self, box, caption, text):
        self.boxes += 1
        name = "box-%d-%s.png" % (self.boxes, caption.lower())
        last = []

        def shown():
            picture = self.shot(name, box)
            background = picture.most_common()
            # The box wraps by the font's own line breaking, which can take a line
            # that ends within a few pixels of the widest for too wide, so a
            # message that long may also stand wrapped a word earlier.
            for width in (BOX_TEXT_WIDTH, BOX_TEXT_WIDTH - WRAP_SLACK):
                places = [picture.find(self.screen.text_picture(KORVANE_TEXT, line, background))
                          for line in self.wrapped_lines(text, background, width)]
                last[:] = [places]
                if None not in places:
                    return places
            return None
        try:
            places = poll('the text of the "%s" box' % caption, shown, 5)
        except harness.Timeout:
            self.fail('the "%s" box does not show %r (lines found at %s; see %s)'
                      % (caption, text, last[0] if last else None, os.path.join(self.artifacts, name)))
        self.assertEqual(len({x for x, _ in places}), 1, "the lines of %r stand one below the other" % text)
        self.assertEqual([y for _, y in places], sorted(y for _, y in places))

    def open_source(self, path, settle=True):
        """Opens a file through Open source. With `settle`, returns only once the
        program has handled the open: keys sent while the file dialog's own loop is
        ending would otherwise meet the menu as it was before the open."""
        before = set(self.screen.visible_windows())
        self.keys("ctrl+o")
        self.choose_file("Open", path)
        if settle:
            self.assertTrue(self.barrier(before), "after opening %s the program does not answer" % path)

    def select(self, first, last, key="Return"):
        """Types a frame range into the selection dialog and presses a key."""
        dialog = self.screen.wait_window("Set source selection")
        # The first field has the focus with its text selected; Tab goes to the other.
        self.screen.type(dialog, str(first))
        self.screen.key(dialog, "Tab")
        self.screen.type(dialog, str(last))
        self.screen.key(dialog, key)
        return dialog

    def panel_shot(self, name, filled):
        """A picture of the main window once its panel is painted: with texts in the
        boxes (filled) or without, and the same in two pictures one after another."""
        last = []

        def settled():
            picture = self.shot(name)
            origin = find_client_origin(picture)
            if origin is None or (sum(self.box_dark_pixels(picture, origin)) > 0) != filled:
                last.clear()
                return None
            if last and last[0].pixels == picture.pixels:
                return picture
            last[:] = [picture]
            return None
        return poll("the panel to be painted %s texts" % ("with" if filled else "without"), settled, 10, 0.1)

    def shot(self, name, wid=None):
        path = os.path.join(self.artifacts, name)
        return self.screen.screenshot(wid or self.main, path)

    def wait_player_starts(self, count):
        return poll("%d start(s) of the player" % count,
                    lambda: len(self.folders.player_starts()) >= count and self.folders.player_starts())

    def barrier(self, windows):
        """Returns once the program has handled every key sent to it before. It
        handles keys in order, so once the Help menu that one more key opens is up,
        everything before has been done; a player started meanwhile has then been
        started, and is waited for until it has written its record. `windows` are
        the windows that were there before the keys. False when the menu does not
        open, for example because a window that should not be there has the keys."""
        self.screen.key(self.main, "alt+h")

        def opened():
            return {wid: title for wid, title in self.screen.visible_windows().items()
                    if wid not in windows and wid != self.main}
        try:
            new = poll("the Help menu to open", opened, 5)
        except harness.Timeout:
            return False
        if set(new.values()) != {MENU_TITLE}:
            return False  # a window that should not be there
        popup = set(new)
        self.screen.x("xdotool", "key", "Escape")
        poll("the Help menu to close", lambda: not (popup & set(self.screen.visible_windows())), 5)
        self.screen.x("xdotool", "key", "Escape")
        poll("the players started to write their records", lambda: not self.program.children_at_work(), 10)
        return True

    def assert_quiet(self, before, what):
        """Nothing came of the keys just pressed: no new window, no new player start.
        `before` is what quiet_state() gave before the keys."""
        windows, starts = before
        answered = self.barrier(windows)
        new = {wid: title for wid, title in self.screen.visible_windows().items() if wid not in windows}
        self.assertEqual(new, {}, "%s opened a window" % what)
        self.assertEqual(self.folders.player_starts(), starts, "%s started the player" % what)
        self.assertTrue(answered, "after %s the program no longer opens its Help menu" % what)

    def quiet_state(self):
        return set(self.screen.visible_windows()), self.folders.player_starts()

    @contextlib.contextmanager
    def quiet(self, what):
        """The keys pressed inside open no window and start no player."""
        before = self.quiet_state()
        yield
        self.assert_quiet(before, what)

    def assert_item_grayed(self, popup_key, item_key, what):
        """A grayed item's letter does nothing: the pop-up stays open until Escape."""
        before = self.quiet_state()
        self.screen.key(self.main, popup_key)
        popup = poll("the pop-up menu to open", lambda: set(self.screen.visible_windows()) - before[0], 5)
        self.screen.x("xdotool", "key", item_key)
        # Right goes on to the next menu only while this one is still open: once
        # that menu is up, the grayed item's letter has been handled and did not
        # close this one.
        self.screen.x("xdotool", "key", "Right")
        try:
            following = poll("the next pop-up menu to open",
                             lambda: set(self.screen.visible_windows()) - before[0] - popup, 5)
        except harness.Timeout:
            self.fail("%s: the pop-up did not stay open" % what)
        self.screen.x("xdotool", "key", "Escape")
        poll("the pop-up menus to close",
             lambda: not ((popup | following) & set(self.screen.visible_windows())), 5)
        self.screen.x("xdotool", "key", "Escape")
        self.assert_quiet(before, what)

    def assert_source_commands_grayed(self, what):
        """Ctrl+S, Ctrl+C and Ctrl+L do nothing; Ctrl+O afterwards does act; the
        item Append to does nothing either.

        The keys reach the program in order, so once the Open dialog of the last
        key is up, the three before it have been handled."""
        before = self.quiet_state()
        self.keys("ctrl+s", "ctrl+c", "ctrl+l")
        self.keys("ctrl+o")
        dialog = self.screen.wait_window("Open")
        self.assertEqual(self.screen.titled("Save As"), [], "Ctrl+S %s" % what)
        self.assertEqual(self.screen.titled("Information"), [], "Ctrl+S %s" % what)
        self.assertEqual(self.screen.titled("Set source selection"), [], "Ctrl+C %s" % what)
        self.screen.key(dialog, "Escape")
        self.screen.wait_gone(dialog, "the Open dialog")
        self.assert_quiet(before, "Ctrl+S, Ctrl+C or Ctrl+L %s" % what)
        # Append to's menu item is grayed with them.
        self.assert_item_grayed("alt+f", "a", "Append to %s" % what)

    # --- The panel ---------------------------------------------------------

    def panel(self, picture):
        origin = find_client_origin(picture)
        self.assertIsNotNone(origin, "the background with its two white boxes is drawn")
        return origin

    def box_dark_pixels(self, picture, origin):
        return [picture.dark_pixels(*box_interior(box, origin)) for box in (NAME_BOX, DETAILS_BOX)]

    def cell(self, name, origin):
        x, y, right = PANEL_CELLS[name]
        dx, dy = origin
        return (dx + x, dy + y, dx + right, dy + y + TEXT_HEIGHT - 1)

    def assert_panel_empty(self, picture, what):
        origin = self.panel(picture)
        self.assertEqual(self.box_dark_pixels(picture, origin), [0, 0],
                         "the white boxes hold no text %s" % what)

    def assert_panel_filled(self, picture):
        """Each text of the panel stands at its place, and nothing else is drawn."""
        origin = self.panel(picture)
        for name in PANEL_CELLS:
            left, top, right, bottom = self.cell(name, origin)
            self.assertGreater(picture.dark_pixels(left, top, right, bottom), 10, "text %r is drawn" % name)
        inked = sum(picture.dark_pixels(*self.cell(name, origin)) for name in PANEL_CELLS)
        self.assertEqual(sum(self.box_dark_pixels(picture, origin)), inked,
                         "nothing is drawn in the boxes outside the panel's texts")
        return origin

    def expected_panel(self, path):
        """The texts the panel shows for a file, from an independent reading of it."""
        data = read(path)
        texts = {label: label for label in LABELS}
        texts.update(harness.header_texts(data))
        texts.update({"name": harness.shown_name(path), "size": str(len(data)), "count": str(count_frames(data))})
        return texts

    def assert_panel_shows(self, picture, path, expected=None):
        """Reads the panel back: each cell holds, pixel for pixel, its text as the
        system font draws it, and nothing after it. The texts are those of the
        pattern rule unless others are expected."""
        origin = self.assert_panel_filled(picture)
        pattern = expected is None
        expected = expected or self.expected_panel(path)
        for name, text in expected.items():
            left, top, right, bottom = self.cell(name, origin)
            drawn = self.screen.text_picture(KORVANE_TEXT, text)
            self.assertLessEqual(left + drawn.width - 1, right, "text %r fits its cell" % text)
            if picture.rows(left, top, drawn.width, drawn.height) != drawn.pixels:
                self.fail("the panel does not show %r at %s (see the screenshots in %s)"
                          % (text, PANEL_CELLS[name][:2], self.artifacts))
            self.assertEqual(picture.dark_pixels(left + drawn.width, top, right, bottom), 0,
                             "nothing follows %r in its cell" % text)
        if not pattern:
            return origin
        # The command-line tool reads the file with the same engine and agrees.
        info = cli_info(path)
        self.assertEqual(info["Bytes"], expected["size"])
        self.assertEqual(info["Frames"], expected["count"])
        self.assertEqual(info["Audio type"], "%s, %s" % (expected["layer"], expected["mode"]))
        self.assertEqual(info["Rates"], "%s, %s" % (expected["sampling"], expected["bitrate"]))
        return origin


# 1. Start -----------------------------------------------------------------------

class StartTest(Scenario):

    def test_window_greeted_by_about(self):
        self.start()
        self.main = self.wait_main()
        minimum, maximum = self.screen.size_hints(self.main)
        self.assertEqual((minimum, maximum), (MAIN_SIZE, MAIN_SIZE), "the window's size cannot change")
        self.assertEqual(self.screen.titled("Error"), [], "a WIN.INI with a Player key gives no warning")

        about = self.screen.wait_window("About")
        # The About dialog comes after the first paint: the main window already
        # shows its background where the dialog does not cover it.
        picture = self.shot("about-over-window.png")
        self.assertIsNotNone(find_client_origin(picture, columns=range(12, 30)),
                             "the background is drawn before About shows")
        self.shot("about.png", about)
        self.screen.key(about, "Return")
        self.screen.wait_gone(about, "the About dialog")

        # The greeting comes once: the next paint shows no second About dialog.
        self.assert_panel_empty(self.panel_shot("start.png", filled=False), "before a file is open")
        self.assertEqual(self.screen.titled("About"), [])
        self.assertTrue(self.program.running())

    def test_error_box_before_window_without_win_ini(self):
        self.start(win_ini=False)
        self.screen.wait_window("Error")
        self.assertEqual(self.screen.titled(MAIN_TITLE), [], "the warning comes before the main window")
        self.answer("Error", "Cannot read player variable out of WIN.INI ! Using default XING_PLY.EXE !", "Return")
        self.main = self.wait_main()
        about = self.screen.wait_window("About")
        self.screen.key(about, "Return")
        self.screen.wait_gone(about, "the About dialog")
        self.assertTrue(os.path.isdir(self.folders.program_folder), "the program folder is made at start")


# 2 and 3. Open source ------------------------------------------------------------------

class OpenTest(Scenario):

    def test_open_enables_the_source_commands(self):
        take = harness.twolame_mp2(self.file("take.mp2"), 2.0, rate=48000, bitrate=128)
        self.start_and_greet()
        self.assert_panel_empty(self.panel_shot("before-open.png", filled=False), "before a file is open")
        self.assert_source_commands_grayed("before an open")

        self.open_source(take)
        picture = self.panel_shot("open-take.png", filled=True)
        self.assert_panel_shows(picture, take)
        self.assertEqual(self.expected_panel(take)["sampling"], "48 kHz")
        if os.environ.get("KORVANE_E2E_UPDATE_DOCS") == "1":
            # Without ImageMagick's dates in it, the same window gives the same file.
            self.screen.x("convert", os.path.join(self.artifacts, "open-take.png"), "-strip", DOCS_PICTURE)

        # Ctrl+L plays the source.
        self.keys("ctrl+l")
        [(cwd, args)] = self.wait_player_starts(1)
        self.assertEqual(args, [take])
        # Ctrl+C opens the selection dialog.
        self.keys("ctrl+c")
        dialog = self.screen.wait_window("Set source selection")
        self.screen.key(dialog, "Escape")
        self.screen.wait_gone(dialog, "the selection dialog")
        # Ctrl+S asks about the whole file, as no selection is active.
        self.keys("ctrl+s")
        with self.quiet("No to the whole-file question"):
            self.answer("Information", "No source selection active. Saving whole file ?", "Escape")

    def test_panel_follows_the_file(self):
        """A second file from another encoder replaces the first one's texts."""
        take = harness.twolame_mp2(self.file("take.mp2"), 2.0, rate=48000, bitrate=128)
        tone = harness.ffmpeg_mp2(self.file("a-longer-name-of-a-tone.mp2"), 1.5, rate=44100, bitrate=192)
        self.assertNotEqual(count_frames(read(take)), count_frames(read(tone)))
        self.start_and_greet()
        self.open_source(take)
        first = self.panel_shot("open-take.png", filled=True)
        origin = self.assert_panel_shows(first, take)
        self.open_source(tone)
        # The panel is painted afresh: wait until it differs from the first file's.
        def repainted():
            picture = self.panel_shot("open-tone.png", filled=True)
            return picture if picture.pixels != first.pixels else None
        self.assertEqual(self.assert_panel_shows(poll("the second file's panel", repainted), tone), origin)
        self.assertEqual(self.expected_panel(tone)["sampling"], "44.1 kHz")

    def test_text_file_is_rejected(self):
        take = harness.ffmpeg_mp2(self.file("take.mp2"), 1.0)
        notes = self.file("notes.mp2")
        with open(notes, "w") as f:
            f.write("These are not MPEG audio frames, only a few words of text.\n" * 40)
        self.start_and_greet()
        self.open_source(take)
        self.assert_panel_shows(self.panel_shot("open-take.png", filled=True), take)

        self.open_source(notes, settle=False)
        self.answer("Error", NOT_MPEG, "Return")
        self.assert_panel_empty(self.panel_shot("after-reject.png", filled=False), "after a rejected file")
        self.assert_source_commands_grayed("after a rejected file")
        self.assertEqual(read(notes)[:5], b"These", "the rejected file is left alone")


# 4. Set selection ---------------------------------------------------------------------

class SelectionTest(Scenario):

    def test_ok_writes_exactly_the_frames(self):
        take = harness.twolame_mp2(self.file("take.mp2"), 2.0)
        data = read(take)
        self.start_and_greet()
        self.open_source(take)

        self.keys("ctrl+c")
        dialog = self.select(5, 12)
        self.screen.wait_gone(dialog, "the selection dialog after Ok")
        self.assertSameBytes(read(self.work_file("tlvtmp01.m1a")), extract_frames(data, 5, 12),
                             "the work file after Ok on 5..12")

        # The dialog opens on the whole file again: Enter at once selects it all.
        self.keys("ctrl+c")
        dialog = self.screen.wait_window("Set source selection")
        self.screen.key(dialog, "Return")
        self.screen.wait_gone(dialog, "the selection dialog after Ok")
        self.assertSameBytes(read(self.work_file("tlvtmp01.m1a")), extract_frames(data, 1, count_frames(data)),
                             "the work file after Ok on the opening values")

    def test_wrong_range_keeps_the_dialog(self):
        take = harness.twolame_mp2(self.file("take.mp2"), 1.0)
        frames = count_frames(read(take))
        self.start_and_greet()
        self.open_source(take)
        self.keys("ctrl+c")
        dialog = self.select(3, frames + 1)
        self.answer("Error", "Wrong frame parameters !", "Return")
        self.assertEqual(self.screen.titled("Set source selection"), [dialog], "the dialog stays open")
        self.assertFalse(os.path.exists(self.work_file("tlvtmp01.m1a")), "nothing is extracted")
        self.screen.key(dialog, "Escape")
        self.screen.wait_gone(dialog, "the selection dialog")

    def test_play_selection_starts_the_player_on_the_work_file(self):
        take = harness.twolame_mp2(self.file("take.mp2"), 2.0)
        data = read(take)
        self.start_and_greet()
        self.open_source(take)
        self.keys("ctrl+c")
        dialog = self.select(2, 9, key="alt+p")
        [(cwd, args)] = self.wait_player_starts(1)
        work = self.work_file("tlvtmp01.m1a")
        self.assertEqual(os.path.normpath(os.path.join(cwd, args[-1])), work)
        self.assertEqual(len(args), 1)
        self.assertSameBytes(read(work), extract_frames(data, 2, 9), "the work file played")
        self.assertEqual(self.screen.titled("Set source selection"), [dialog], "the dialog stays open")
        self.shot("selection-dialog.png", dialog)

        # Cancel after playing leaves no selection: Save as asks about the whole file.
        self.screen.key(dialog, "Escape")
        self.screen.wait_gone(dialog, "the selection dialog")
        self.keys("ctrl+s")
        with self.quiet("No to the whole-file question"):
            self.answer("Information", "No source selection active. Saving whole file ?", "Escape")


# 5. Save as ----------------------------------------------------------------------------

class SaveTest(Scenario):

    def test_save_selection_then_refuse_to_overwrite(self):
        take = harness.twolame_mp2(self.file("take.mp2"), 2.0)
        data = read(take)
        part = self.file("part.mp2")
        self.start_and_greet()
        self.open_source(take)
        self.keys("ctrl+c")
        self.screen.wait_gone(self.select(3, 7), "the selection dialog")

        # With a selection active no question comes first.
        self.keys("ctrl+s")
        self.choose_file("Save As", part)
        work = read(self.work_file("tlvtmp01.m1a"))
        self.assertSameBytes(work, extract_frames(data, 3, 7), "the work file after Ok on 3..7")
        self.wait_file(part, work, "the saved selection")

        # Play target plays what was saved.
        self.menu("alt+e", "p")
        [(cwd, args)] = self.wait_player_starts(1)
        self.assertEqual(args, [part])

        # Again onto the same name, answering No: nothing changes.
        before = os.stat(part)
        self.keys("ctrl+s")
        self.choose_file("Save As", part)
        with self.quiet("No to the overwrite question"):
            self.answer("Information", "File %s already exists. Overwrite ?" % part, "n")
        after = os.stat(part)
        self.assertEqual((after.st_mtime_ns, after.st_size, after.st_ino),
                         (before.st_mtime_ns, before.st_size, before.st_ino))
        self.assertSameBytes(read(part), work, "the saved file after No")
        # The refused copy cleared the target: Play target now starts nothing.
        self.assert_item_grayed("alt+e", "p", "Play target after a refused save")

    def test_save_whole_file(self):
        take = harness.ffmpeg_mp2(self.file("take.mp2"), 1.0)
        copy = self.file("copy.mp2")
        self.start_and_greet()
        self.open_source(take)
        self.keys("ctrl+s")
        self.answer("Information", "No source selection active. Saving whole file ?", "Return")
        self.choose_file("Save As", copy)
        self.wait_file(copy, read(take), "the saved whole file")


# 6. Append to --------------------------------------------------------------------------

class AppendTest(Scenario):

    def test_append_whole_source_then_selection(self):
        take = harness.twolame_mp2(self.file("take.mp2"), 1.0)
        show = harness.ffmpeg_mp2(self.file("show.mp2"), 1.0)
        source, original = read(take), read(show)
        self.start_and_greet()
        self.open_source(take)

        self.menu("alt+f", "a")
        self.choose_file("Open", show)
        self.answer("Information", "No source selection active. Appending whole file ?", "Return")
        self.wait_file(show, original + source, "the target after appending the whole source")
        self.assertFalse(os.path.exists(self.work_file("tlvtmp00.m1a")), "the append work file is gone")

        self.keys("ctrl+c")
        self.screen.wait_gone(self.select(4, 6), "the selection dialog")
        selection = read(self.work_file("tlvtmp01.m1a"))
        self.assertSameBytes(selection, extract_frames(source, 4, 6), "the work file after Ok on 4..6")
        self.menu("alt+f", "a")
        self.choose_file("Open", show)
        self.wait_file(show, original + source + selection, "the target after appending the selection")
        self.assertSameBytes(read(take), source, "the source after two appends")
        self.assertEqual(self.screen.titled("Information"), [], "with a selection no question comes")

    def test_rejected_target(self):
        take = harness.twolame_mp2(self.file("take.mp2"), 1.0)
        notes = self.file("notes.txt")
        with open(notes, "w") as f:
            f.write("not audio\n" * 100)
        text = read(notes)
        self.start_and_greet()
        self.open_source(take)
        self.menu("alt+f", "a")
        self.choose_file("Open", notes)
        with self.quiet("the rejected target"):
            self.answer("Error", NOT_MPEG, "Return")
        self.assertSameBytes(read(notes), text, "the rejected target")
        self.assertFalse(os.path.exists(self.work_file("tlvtmp00.m1a")))

    def test_full_disk_leaves_the_target_intact(self):
        if os.geteuid() != 0:
            self.skipTest("a small tmpfs needs root to mount")
        disk = self.file("disk")
        tmpfs = harness.Tmpfs(disk, "64k")
        if not tmpfs.mounted:
            self.skipTest("cannot mount a tmpfs here: %s" % tmpfs.error)
        self.addCleanup(tmpfs.unmount)
        # The target is rebuilt beside itself, on its own disk of 64 KiB: a small
        # target with the whole source after it does not fit, nor does a second
        # copy of a target that fills more than half the disk.
        take = harness.twolame_mp2(self.file("take.mp2"), 3.0, bitrate=192)
        small = harness.ffmpeg_mp2(os.path.join(disk, "small.mp2"), 0.5, bitrate=64)
        half = harness.ffmpeg_mp2(os.path.join(disk, "half.mp2"), 2.0, bitrate=160)
        self.assertGreater(len(read(small)) + len(read(take)), 64 * 1024)
        self.assertGreater(2 * len(read(half)) + len(read(small)), 64 * 1024)
        small_bytes, half_bytes = read(small), read(half)
        self.start_and_greet()
        self.open_source(take)

        self.menu("alt+f", "a")
        self.choose_file("Open", small)
        self.answer("Information", "No source selection active. Appending whole file ?", "Return")
        self.answer("Error", "Disk full ?", "Return")
        self.assertSameBytes(read(small), small_bytes, "the target after a full disk")

        self.keys("ctrl+c")
        self.screen.wait_gone(self.select(1, 3), "the selection dialog")
        self.menu("alt+f", "a")
        self.choose_file("Open", half)
        self.answer("Error", "Disk full ?", "Return")
        self.assertSameBytes(read(half), half_bytes, "the larger target after a full disk")
        self.assertEqual(sorted(os.listdir(disk)), ["half.mp2", "small.mp2"], "nothing is left beside the targets")

        # Exit leaves the selection work file where it is; the append work file is
        # never made.
        self.panel_shot("before-exit.png", filled=True)
        self.menu("alt+f", "x")
        self.assertEqual(self.program.wait_exit(), 0)
        self.assertFalse(os.path.exists(self.work_file("tlvtmp00.m1a")))
        self.assertSameBytes(read(self.work_file("tlvtmp01.m1a")), extract_frames(read(take), 1, 3),
                             "the selection work file after Exit")


# 7. Exit ---------------------------------------------------------------------------------

class ExitTest(Scenario):

    def test_exit_through_the_menu(self):
        take = harness.twolame_mp2(self.file("take.mp2"), 1.0)
        self.start_and_greet()
        self.open_source(take)
        self.keys("ctrl+c")
        self.screen.wait_gone(self.select(2, 4), "the selection dialog")
        work = read(self.work_file("tlvtmp01.m1a"))
        self.panel_shot("before-exit.png", filled=True)
        self.menu("alt+f", "x")
        self.assertEqual(self.program.wait_exit(), 0, "exit code")
        self.assertSameBytes(read(self.work_file("tlvtmp01.m1a")), work, "the work file after Exit")
        self.assertSameBytes(work, extract_frames(read(take), 2, 4), "the work file after Ok on 2..4")

    def test_exit_right_after_start(self):
        self.start_and_greet()
        self.panel_shot("before-exit.png", filled=False)
        self.menu("alt+f", "x")
        self.assertEqual(self.program.wait_exit(), 0, "exit code")


# 8. The desktop: a file handed over at start, and the keys of Append to and Play target

class DesktopTest(Scenario):

    def test_file_named_at_start_opens_after_the_greeting(self):
        take = harness.twolame_mp2(self.file("take.mp2"), 2.0, rate=48000, bitrate=128)
        # A relative name, as a shell passes it: the program's own folder becomes
        # the current directory at start, yet the name means the file beside the shell.
        self.start_and_greet(args=["take.mp2"], cwd=self.folders.files)
        self.assert_panel_shows(self.panel_shot("opened-at-start.png", filled=True), take)
        # It is the source, as after Open source: Ctrl+L plays it.
        self.keys("ctrl+l")
        [(cwd, args)] = self.wait_player_starts(1)
        self.assertEqual(args, [take])

    def test_text_file_named_at_start_is_rejected(self):
        notes = self.file("notes.mp2")
        with open(notes, "w") as f:
            f.write("These are not MPEG audio frames, only a few words of text.\n" * 40)
        self.start(args=[notes])
        self.main = self.wait_main()
        about = self.screen.wait_window("About")
        self.assertEqual(self.screen.titled("Error"), [], "the file waits for the greeting")
        self.screen.key(about, "Return")
        self.screen.wait_gone(about, "the About dialog")
        self.answer("Error", NOT_MPEG, "Return")
        self.assert_panel_empty(self.panel_shot("rejected-at-start.png", filled=False), "after a rejected file")

    def test_ctrl_a_appends_and_ctrl_p_plays_the_target(self):
        take = harness.twolame_mp2(self.file("take.mp2"), 1.0)
        show = harness.ffmpeg_mp2(self.file("show.mp2"), 1.0)
        source, original = read(take), read(show)
        self.start_and_greet()
        self.open_source(take)
        with self.quiet("Ctrl+P without a target"):
            self.keys("ctrl+p")

        self.keys("ctrl+a")
        self.choose_file("Open", show)
        self.answer("Information", "No source selection active. Appending whole file ?", "Return")
        self.wait_file(show, original + source, "the target after Ctrl+A")
        self.keys("ctrl+p")
        [(cwd, args)] = self.wait_player_starts(1)
        self.assertEqual(args, [show])


# 9. Exact frames -------------------------------------------------------------------------

def ffprobe_stream(path):
    """The sampling rate and the number of audio packets ffprobe reads in a file."""
    out = harness.run(["ffprobe", "-v", "error", "-count_packets", "-select_streams", "a:0",
                       "-show_entries", "stream=sample_rate,nb_read_packets", "-of", "default=nw=1", path])
    fields = dict(line.split("=", 1) for line in out.decode().split())
    return int(fields["sample_rate"]), int(fields["nb_read_packets"])


def rate_text(rate):
    """A sampling rate as the panel writes it: 22050 as "22.05 kHz"."""
    return ("%.3f" % (rate / 1000)).rstrip("0").rstrip(".") + " kHz"


class ExactTest(Scenario):
    """The window with Frames=exact in WIN.INI."""

    def start_exact(self, frames="exact"):
        self.folders.write_win_ini()
        with open(os.path.join(self.folders.program_folder, "WIN.INI"), "a") as f:
            f.write("Frames=%s\n" % frames)
        return self.start_and_greet(win_ini=False, classic=frames != "exact")

    def exact_panel(self, path):
        """The panel's texts by the exact engine, as korvane-cli gives them."""
        out = subprocess.run([KORVANE_CLI, "info", path], stdout=subprocess.PIPE, check=True).stdout
        info = dict(line.split(": ", 1) for line in out.decode().splitlines())
        texts = {label: label for label in LABELS}
        pairs = (("layer", "mode", "Audio type"), ("sampling", "bitrate", "Rates"),
                 ("protection", "private", "Protection"), ("copyright", "original", "Copyright"))
        for left, right, label in pairs:
            texts[left], texts[right] = info[label].split(", ")
        texts.update({"name": harness.shown_name(path), "size": info["Bytes"], "count": info["Frames"]})
        return texts

    def test_panel_shows_the_true_values(self):
        wav = harness.make_wav(self.file("tone.wav"), 20, rate=44100)
        tagged = self.file("tagged.mp3")
        run = harness.run
        # Plain stereo: the "J" of "Joint-Stereo" reaches one pixel left of its cell.
        run(["lame", "--quiet", "-m", "s", "-V", "2", wav, tagged])
        cover = self.file("cover.png")
        run(["convert", "-size", "160x160", "plasma:fractal", cover])
        run(["eyeD3", "--quiet", "--title", "Take", "--add-image", cover + ":FRONT_COVER", tagged])
        low = self.file("low.mp3")
        run(["lame", "--quiet", "-m", "s", "--resample", "22.05", wav, low])
        broadcast = self.file("broadcast.wav")
        mp2 = harness.twolame_mp2(self.file("take.mp2"), 5.0, rate=48000)
        run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-i", mp2, "-c", "copy", "-write_bext", "1",
             "-f", "wav", broadcast])

        self.start_exact()
        previous = None
        for path, rate in ((tagged, "44.1 kHz"), (low, "22.05 kHz"), (broadcast, "48 kHz")):
            with self.subTest(os.path.basename(path)):
                expected = self.exact_panel(path)
                # The true values, told by ffprobe: the sampling rate and the audio frames.
                sample_rate, packets = ffprobe_stream(path)
                self.assertEqual(expected["sampling"], rate_text(sample_rate))
                self.assertEqual(expected["sampling"], rate)
                self.assertEqual(expected["count"], str(packets))
                self.assertNotEqual(expected["count"], str(count_frames(read(path))),
                                    "the pattern rule counts otherwise")
                self.open_source(path)
                name = "open-%s.png" % os.path.basename(path)

                def repainted():
                    picture = self.panel_shot(name, filled=True)
                    return picture if previous is None or picture.pixels != previous.pixels else None
                previous = poll("the panel of %s" % path, repainted)
                self.assert_panel_shows(previous, path, expected)

    def test_selection_past_frame_32767_is_saved_byte_for_byte(self):
        # 48 kHz Layer II frames last 24 ms: 33333 of them in 800 seconds.
        long = harness.ffmpeg_mp2(self.file("long.mp2"), 800, rate=48000, bitrate=32, channels=1)
        data = read(long)
        for frames in ("exact", "pattern"):
            with self.subTest(frames):
                part = self.file("part-%s.mp2" % frames)
                if frames == "exact":
                    reference = self.file("reference.mp2")
                    harness.run([KORVANE_CLI, "extract", long, reference, "32768", "33000"])
                    expected = read(reference)
                else:
                    expected = extract_frames(data, 32768, 33000)
                self.start_exact(frames)
                self.open_source(long)
                self.keys("ctrl+c")
                self.screen.wait_gone(self.select(32768, 33000), "the selection dialog")
                self.keys("ctrl+s")
                self.choose_file("Save As", part)
                self.wait_file(part, expected, "frames 32768..33000 by the %s rule" % frames)
                self.program.stop()


if __name__ == "__main__":
    unittest.main()

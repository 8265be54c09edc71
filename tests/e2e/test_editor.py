# SPDX-License-Identifier: GPL-2.0-or-later
"""The window with Frames=exact as a desktop program: a second run hands its file to
the running one, and a first start from an installed tree writes a WIN.INI that works.

    KORVANE_BIN=build/bin/korvane KORVANE_CLI=build/bin/korvane-cli \\
        KORVANE_E2E_TEXT=build/bin/korvane_e2e_text python3 tests/e2e/test_editor.py -v
"""

import array
import os
import shutil
import subprocess
import sys
import time
import unittest

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
import harness  # noqa: E402
import test_korvane  # noqa: E402
from test_korvane import KORVANE, Scenario  # noqa: E402


def setUpModule():
    test_korvane.setUpModule()


class ExactScenario(Scenario):

    # The status line's height at most, under the overview, and the rows the panel
    # adds under its boxes.
    STATUS_HEIGHT = 30
    SUMMARY_ROWS = 40

    def view_area(self):
        """Where the overview lies in the main window: its top, width and height (the
        panel above it keeps the classic window's size, the status line is under it)."""
        _, _, width, height = self.screen.geometry(self.main)
        top = test_korvane.MAIN_SIZE[1] + self.SUMMARY_ROWS
        return top, width, height - top - self.STATUS_HEIGHT

    def start_exact(self, args=()):
        self.folders.write_win_ini()
        with open(os.path.join(self.folders.program_folder, "WIN.INI"), "a") as f:
            f.write("Frames=exact\n")
        return self.start_and_greet(args=args, win_ini=False, classic=False)

    def second_run(self, args, name):
        second = harness.Program(KORVANE, self.folders.program_env(self.xserver.display),
                                 os.path.join(self.artifacts, name), args)
        self.addCleanup(second.stop)
        return second


class HandOverTest(ExactScenario):

    def test_second_run_hands_its_file_to_the_first(self):
        first = harness.twolame_mp2(self.file("first.mp2"), 1.0)
        second_file = harness.twolame_mp2(self.file("second.mp2"), 0.5, frequency=880)
        self.start_exact(args=[first])
        began = time.monotonic()
        second = self.second_run([second_file], "second.log")
        self.assertEqual(second.wait_exit(), 0, "the second run's status")
        self.assertLess(time.monotonic() - began, 5.0, "the second run ends at once")
        self.assertEqual(len(self.main_windows()), 1, "one main window")
        self.assertEqual(self.screen.titled("Error"), [], "no box")
        # The handed file is the source now: Play source plays it.
        self.assertTrue(self.barrier(set(self.screen.visible_windows())), "the first run answers keys")
        self.keys("ctrl+l")
        [(_, args)] = self.wait_player_starts(1)
        self.assertEqual(args, [second_file])

        # Without a file the second run only brings the first forward.
        alone = self.second_run([], "alone.log")
        self.assertEqual(alone.wait_exit(), 0, "the status of a second run without a file")

    def test_a_first_run_that_does_not_answer_gets_the_box(self):
        take = harness.twolame_mp2(self.file("take.mp2"), 0.5)
        self.start_exact()
        os.kill(self.program.process.pid, 19)  # SIGSTOP: it holds the folder but cannot answer
        self.addCleanup(os.kill, self.program.process.pid, 18)
        began = time.monotonic()
        second = self.second_run([take], "second.log")
        box = self.screen.wait_window("Error", timeout=10.0)
        waited = time.monotonic() - began
        self.assertGreaterEqual(waited, 2.0, "the second run waits 2 s for an answer")
        self.screen.key(box, "Return")
        self.assertNotEqual(second.wait_exit(), 0, "the second run's status")


    def test_a_jpeg_handed_over_leaves_the_open_mp3_open(self):
        # Files dropped on the window take the hand-over's way in: both are queued
        # and opened in turn, and those that cannot be opened are told in one box.
        # xdotool cannot be a drag source, so the JPEG comes by a second run.
        wav = harness.make_wav(self.file("tone.wav"), 2, rate=44100)
        take = self.file("take.mp3")
        # Plain stereo: the "J" of "Joint-Stereo" would reach into the cell before it.
        harness.run(["lame", "--quiet", "-m", "s", "-V", "2", wav, take])
        cover = self.file("cover.jpg")
        harness.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                     "testsrc=size=64x64:rate=1", "-frames:v", "1", cover])
        self.start_exact(args=[take])
        harness.poll("the source to open", lambda: self.barrier(set(self.screen.visible_windows())))
        second = self.second_run([cover], "second.log")
        self.assertEqual(second.wait_exit(), 0, "the second run's status")
        self.answer("Error", cover + " is not MPEG audio !", "Return")
        self.assertEqual(self.screen.title(self.main), "take.mp3 - Korvane", "the caption names the MP3")
        self.assert_panel_shows(self.panel_shot("kept.png", filled=True), take,
                                test_korvane.ExactTest.exact_panel(self, take))
        self.assertTrue(self.program.running())


class FirstStartTest(ExactScenario):

    def install(self):
        """Installs the build tree as a user would, into a folder of the scenario."""
        build = os.path.dirname(os.path.dirname(os.path.abspath(KORVANE)))
        prefix = os.path.join(self.folders.root, "usr")
        harness.run(["cmake", "--install", build, "--prefix", prefix])
        return os.path.join(prefix, "bin", "korvane")

    def test_first_start_of_an_installed_korvane_gives_the_exact_window_at_once(self):
        installed = self.install()
        # A player program on PATH ("mpv", which records what it is asked to play) is
        # not taken: the exact-frames window plays inside.
        fake_bin = os.path.join(self.folders.root, "fakebin")
        os.makedirs(fake_bin)
        mpv = os.path.join(fake_bin, "mpv")
        with open(mpv, "w") as f:
            f.write("#!/bin/sh\nPATH=/usr/bin:/bin exec %s %s \"$@\"\n" % (harness.PLAYER_SCRIPT, self.folders.records))
        os.chmod(mpv, 0o755)
        wav = harness.make_wav(self.file("tone.wav"), 3, rate=44100)
        tagged = self.file("tagged.mp3")
        # Plain stereo: the "J" of "Joint-Stereo" would reach into the cell before it.
        harness.run(["lame", "--quiet", "-m", "s", "-V", "2", wav, tagged])
        harness.run(["eyeD3", "--quiet", "--title", "Take", tagged])

        env = self.folders.program_env(self.xserver.display)
        env["PATH"] = fake_bin
        self.program = harness.Program(installed, env, os.path.join(self.artifacts, "korvane.log"))
        self.addCleanup(self.program.stop)
        self.main = self.wait_main(classic=False)
        self.assertTrue(self.barrier(set(self.screen.visible_windows())), "the window answers keys")
        self.assertEqual(self.screen.titled("Error"), [], "no warning at the first start")
        self.assertEqual(self.screen.titled("About"), [], "no About dialog at the first start")
        with open(os.path.join(self.folders.program_folder, "WIN.INI")) as f:
            lines = [line.strip() for line in f if line.strip() and not line.startswith(";")]
        self.assertEqual(lines, ["[Telvask]", "Frames=exact"])

        self.open_source(tagged)
        self.assert_panel_shows(self.panel_shot("tagged.png", filled=True), tagged,
                                test_korvane.ExactTest.exact_panel(self, tagged))
        # The first start already has the overview, under the panel: its levels are drawn.
        self.keys("ctrl+e")
        top, width, height = self.view_area()
        def drawn():
            picture = self.shot("first-overview.png")
            return any(picture.rgb(x, y) == (0, 0, 0x80)
                       for x in range(0, width, 5) for y in range(top + 30, top + height, 2))
        harness.poll("the levels to be drawn", drawn, timeout=10)
        self.assertEqual(os.listdir(self.folders.records), [], "no player program was started")


def tone_silence_tone(path, seconds=3):
    """A 44.1 kHz stereo WAV: tone, silence in the middle third, tone."""
    third = seconds / 3.0
    harness.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                 "aevalsrc=if(between(t\\,%g\\,%g)\\,0\\,0.5*sin(2*PI*440*t)):s=44100:d=%g" % (third, 2 * third, seconds),
                 "-ac", "2", path])
    return path


def cli_frames(path):
    out = subprocess.run([test_korvane.KORVANE_CLI, "info", path], stdout=subprocess.PIPE, check=True).stdout
    return int(dict(line.split(": ", 1) for line in out.decode().splitlines())["Frames"])


def cli_extract(source, target, first, last):
    subprocess.run([test_korvane.KORVANE_CLI, "extract", source, target, str(first), str(last), "--force"],
                   check=True, stdout=subprocess.DEVNULL)
    return harness.read(target)


class OverviewScenario(ExactScenario):

    def open_overview(self, source):
        """Opens `source` at start and gives the overview under the panel the keys."""
        self.start_exact(args=[source])
        # The file named at start opens at once; then Ctrl+E gives the overview the keys.
        harness.poll("the source to open", lambda: self.barrier(set(self.screen.visible_windows())))
        self.keys("ctrl+e")
        return self.main

    def drag(self, wid, x1, x2, y=100):
        """Drags in the overview from column x1 to x2, y pixels below its top."""
        top = self.view_area()[0]
        self.screen.focus(wid)
        self.screen.x("xdotool", "mousemove", "--window", str(wid), str(x1), str(top + y), "mousedown", "1",
                      "mousemove", "--window", str(wid), str((x1 + x2) // 2), str(top + y),
                      "mousemove", "--window", str(wid), str(x2), str(top + y), "mouseup", "1")

    def save_selection(self, name):
        saved = self.file(name)
        self.keys("ctrl+s")
        self.choose_file("Save As", saved)
        return saved


class OverviewTest(OverviewScenario):

    def test_overview_shows_the_silence_and_selects_by_mouse_and_keys(self):
        wav = tone_silence_tone(self.file("take.wav"))
        take = self.file("take.mp2")
        harness.run(["twolame", "--quiet", "-b", "192", wav, take])
        view = self.open_overview(take)
        top, width, height = self.view_area()
        frames = cli_frames(take)
        length = frames * 1152

        # The wave is drawn in navy: columns of the first and last third hold it,
        # those of the middle third do not.
        def wave_columns():
            picture = self.shot("overview.png", view)
            navy = [sum(1 for y in range(30, height) if picture.rgb(x, top + y) == (0, 0, 0x80)) > 4
                    for x in range(width)]
            return navy if all(navy[width // 12:width * 3 // 12]) and all(navy[width * 9 // 12:width * 11 // 12]) \
                else None
        navy = harness.poll("the levels to be drawn", wave_columns, timeout=10)
        self.assertFalse(any(navy[width * 5 // 12:width * 7 // 12]), "the silence shows no level")

        # A drag selects the frames that hold its samples.
        self.drag(view, 100, 300)
        first = round(100 * length / width) // 1152 + 1
        last = -(-round(300 * length / width) // 1152)
        saved = self.save_selection("dragged.mp2")
        self.wait_file(saved, cli_extract(take, self.file("ref1.mp2"), first, last), "the dragged selection")

        # Keys: Home, three frames on, B, two more, N: frames 4 and 5.
        self.screen.key(view, "Home", "Right", "Right", "Right", "b", "Right", "Right", "n")
        saved = self.save_selection("keyed.mp2")
        self.wait_file(saved, cli_extract(take, self.file("ref2.mp2"), 4, 5), "the keyed selection")

    def test_delete_of_a_drag_then_save_as_writes_the_frames_kept_and_undo_the_whole(self):
        wav = tone_silence_tone(self.file("take.wav"))
        take = self.file("take.mp2")
        harness.run(["twolame", "--quiet", "-b", "192", wav, take])
        view = self.open_overview(take)
        top, width, height = self.view_area()
        frames = cli_frames(take)
        length = frames * 1152
        self.drag(view, 100, 300)
        first = round(100 * length / width) // 1152 + 1
        last = -(-round(300 * length / width) // 1152)
        # Delete cuts the band out; Save as then writes the frames kept, whole.
        self.screen.key(view, "Delete")
        saved = self.file("edited.mp2")
        self.keys("ctrl+s")
        self.answer("Information", "No source selection active. Saving whole file ?", "Return")
        self.choose_file("Save As", saved)
        kept = cli_extract(take, self.file("before.mp2"), 1, first - 1) + \
            cli_extract(take, self.file("after.mp2"), last + 1, frames)
        self.wait_file(saved, kept, "the edited document")
        # korvane-cli cut writes the same when it removes those samples.
        reference = self.file("cut.mp2")
        subprocess.run([test_korvane.KORVANE_CLI, "cut", take, "-o", reference, "--remove",
                        "%.9f-%.9f" % ((first - 1) * 1152 / 44100, last * 1152 / 44100)],
                       check=True, stdout=subprocess.DEVNULL)
        self.assertSameBytes(harness.read(saved), harness.read(reference), "the edited document and cut's")
        # Undo brings the whole back: Save as writes the source's frames.
        self.keys("ctrl+z")
        whole = self.file("whole.mp2")
        self.keys("ctrl+s")
        self.answer("Information", "No source selection active. Saving whole file ?", "Return")
        self.choose_file("Save As", whole)
        self.wait_file(whole, harness.read(take), "the source after Undo")


class MarkersTest(OverviewScenario):

    def test_find_pauses_then_split_at_markers_writes_the_parts_split_silence_writes(self):
        # Three tones of 3 s with a pause of 2 s between each two, as lame encodes them.
        wav = self.file("pauses.wav")
        harness.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y", "-f", "lavfi", "-i",
                     "aevalsrc=if(between(t\\,3\\,5)+between(t\\,8\\,10)\\,0\\,0.5*sin(2*PI*440*t))"
                     ":s=44100:d=13", "-ac", "2", wav])
        take = self.file("pauses.mp3")
        harness.run(["lame", "--quiet", "-m", "s", "-V", "2", wav, take])
        self.open_overview(take)
        self.menu("alt+v", "p")
        # The folder is chosen as the name of the first part, in the folder wanted.
        parts = self.file("parts")
        os.makedirs(parts)
        self.menu("alt+v", "k")
        self.choose_file("Split at markers", os.path.join(parts, "pauses-001.mp3"))
        reference = self.file("cli")
        subprocess.run([test_korvane.KORVANE_CLI, "split", take, "--silence", "--dir", reference],
                       check=True, stdout=subprocess.DEVNULL)
        names = sorted(os.listdir(reference))
        self.assertEqual(names, ["pauses-001.mp3", "pauses-002.mp3", "pauses-003.mp3"], "split --silence's parts")
        for name in names:
            self.wait_file(os.path.join(parts, name), harness.read(os.path.join(reference, name)), name)
        self.assertEqual(sorted(os.listdir(parts)), names, "the parts written")
        self.assertEqual(self.screen.titled("Error"), [], "no error box")


class LevelTest(OverviewScenario):
    """Gain ... and Fade out of the Edit menu, on a file lame made, saved as the
    command line writes the same change."""

    def lame_take(self):
        wav = harness.make_wav(self.file("take.wav"), 3, rate=44100)
        take = self.file("take.mp3")
        harness.run(["lame", "--quiet", "-m", "s", "-V", "2", wav, take])
        return take

    def cli(self, *args):
        subprocess.run([test_korvane.KORVANE_CLI] + list(args), check=True, stdout=subprocess.DEVNULL)

    def save_whole(self, name):
        saved = self.file(name)
        self.keys("ctrl+s")
        self.answer("Information", "No source selection active. Saving whole file ?", "Return")
        self.choose_file("Save As", saved)
        return saved

    def test_gain_of_three_decibels_then_save_as_writes_what_gain_writes(self):
        take = self.lame_take()
        self.open_overview(take)
        self.menu("alt+e", "g")
        dialog = self.screen.wait_window("Gain")
        # The field of dB has the focus; Return is Ok.
        self.screen.type(dialog, "3")
        self.screen.key(dialog, "Return")
        self.screen.wait_gone(dialog, "the Gain dialog")
        saved = self.save_whole("gained.mp3")
        reference = self.file("reference.mp3")
        self.cli("gain", take, "--db", "3", "-o", reference)
        # The same bytes: the frames two steps louder, the header frame and tags as
        # they were, and the undo record of the change.
        self.wait_file(saved, harness.read(reference), "the gained document")
        self.assertNotEqual(harness.read(saved), harness.read(take))

    def test_fade_out_to_the_end_then_save_as_writes_what_cut_writes(self):
        take = self.lame_take()
        view = self.open_overview(take)
        # B at frame 80 selects from there to the end; Fade out fades over it.
        self.screen.key(view, "Home", *(["Right"] * 80), "b")
        self.menu("alt+e", "f")
        saved = self.save_whole("faded.mp3")
        reference = self.file("reference.mp3")
        # lame's delay and padding leave the 3 s of the WAV to play.
        self.cli("cut", take, "--keep", "0-", "--fade-out", "%.9f" % ((3 * 44100 - 80 * 1152) / 44100.0),
                 "-o", reference)
        self.wait_file(saved, harness.read(reference), "the faded document")
        self.assertNotEqual(harness.read(saved), harness.read(take))


def envelope(raw, block=441):
    """The mean loudness of each block of a recording in float32 stereo: the level
    of the sound against time, in 10 ms steps at 44.1 kHz."""
    values = array.array("f")
    values.frombytes(raw[:len(raw) // 8 * 8])
    left = values[0::2]
    return [sum(abs(v) for v in left[i:i + block]) / block for i in range(0, len(left) - block + 1, block)]


def best_match(reference, recorded):
    """The largest normalised correlation of the reference's envelope with a stretch
    of the recorded one, and where it is."""
    n = len(reference)
    mean_r = sum(reference) / n
    ref = [v - mean_r for v in reference]
    norm_r = sum(v * v for v in ref) ** 0.5
    best = (-1.0, 0)
    for lag in range(0, len(recorded) - n + 1):
        part = recorded[lag:lag + n]
        mean_p = sum(part) / n
        centred = [v - mean_p for v in part]
        norm_p = sum(v * v for v in centred) ** 0.5
        if norm_p > 0 and norm_r > 0:
            best = max(best, (sum(a * b for a, b in zip(ref, centred)) / (norm_r * norm_p), lag))
    return best


class PlaybackTest(OverviewScenario):

    def start_sound_server(self):
        """A PulseAudio server of the scenario's own with one null sink, "test"."""
        runtime = os.path.join(self.folders.root, "pulse")
        os.makedirs(runtime)
        env = dict(os.environ, PULSE_RUNTIME_PATH=runtime, HOME=self.folders.home,
                   XDG_RUNTIME_DIR=self.folders.runtime)
        log = open(os.path.join(self.artifacts, "pulseaudio.log"), "wb")
        server = subprocess.Popen(
            ["pulseaudio", "-n", "--daemonize=no", "--exit-idle-time=-1", "--use-pid-file=no",
             "--load=module-null-sink sink_name=test",
             "--load=module-native-protocol-unix socket=%s/native" % runtime],
            env=env, stdout=log, stderr=subprocess.STDOUT, stdin=subprocess.DEVNULL)
        self.addCleanup(harness.stop_process, server, log)
        address = "unix:%s/native" % runtime
        harness.poll("the sound server", lambda: subprocess.run(
            ["pactl", "-s", address, "info"], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL).returncode == 0)
        return address

    def setUp(self):
        super().setUp()
        missing = [tool for tool in ("pulseaudio", "parec", "pactl") if not shutil.which(tool)]
        if missing:
            raise unittest.SkipTest("missing tools: %s (./build.sh test installs them)" % " ".join(missing))

    def test_space_plays_the_selection_through_the_sound_output(self):
        address = self.start_sound_server()
        recording = self.file("heard.raw")
        with open(recording, "wb") as out:
            recorder = subprocess.Popen(["parec", "-s", address, "-d", "test.monitor", "--latency-msec=50",
                                         "--format=float32le", "--rate=44100", "--channels=2"],
                                        stdout=out, stderr=subprocess.DEVNULL)
        self.addCleanup(recorder.kill)
        wav = tone_silence_tone(self.file("take.wav"))
        take = self.file("take.mp2")
        harness.run(["twolame", "--quiet", "-b", "192", wav, take])

        program_env = self.folders.program_env
        self.folders.program_env = lambda display: dict(program_env(display), PULSE_SERVER=address)
        view = self.open_overview(take)
        # Frames 21 to 60: the end of the first tone and most of the silence.
        self.screen.key(view, "Home", *(["Right"] * 20), "b", *(["Right"] * 40), "n", "space")
        time.sleep(2.0)
        recorder.terminate()
        recorder.wait(5)
        self.assertEqual(self.screen.titled("Error"), [], "no error box")

        reference = self.file("selection.mp2")
        cli_extract(take, reference, 21, 60)
        decoded = subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-i", reference, "-f", "f32le",
                                  "-ac", "2", "-ar", "44100", "-"], stdout=subprocess.PIPE, check=True).stdout
        expected, heard = envelope(decoded), envelope(harness.read(recording))
        self.assertGreater(len(heard), len(expected), "the recording holds the selection")
        correlation, lag = best_match(expected, heard)
        # As below: a recorder that drops a block on a loaded machine lowers the match,
        # never moves it.
        self.assertGreater(correlation, 0.8, "the sound heard is the selection's (at %d ms): %s" % (
            lag * 10, "".join("#" if v > 0.05 else ("+" if v > 0.01 else ".") for v in heard)))
        # Nothing but the selection was played: the tone after it is not heard.
        self.assertLess(max(heard[lag + len(expected) + 10:] or [0]), 0.01, "nothing after the selection")

    def test_play_selection_twice_plays_it_once_inside(self):
        address = self.start_sound_server()
        recording = self.file("heard.raw")
        with open(recording, "wb") as out:
            recorder = subprocess.Popen(["parec", "-s", address, "-d", "test.monitor", "--latency-msec=50",
                                         "--format=float32le", "--rate=44100", "--channels=2"],
                                        stdout=out, stderr=subprocess.DEVNULL)
        self.addCleanup(recorder.kill)
        wav = tone_silence_tone(self.file("take.wav"))
        take = self.file("take.mp2")
        harness.run(["twolame", "--quiet", "-b", "192", wav, take])
        program_env = self.folders.program_env
        self.folders.program_env = lambda display: dict(program_env(display), PULSE_SERVER=address)
        # Exact frames and no player of the system: Play selection plays inside.
        self.folders.write_win_ini(player_line="Frames=exact")
        self.start_and_greet(args=[take], win_ini=False, classic=False)
        harness.poll("the source to open", lambda: self.barrier(set(self.screen.visible_windows())))
        self.keys("ctrl+c")
        # Frames 21 to 60, played twice in a row: the second stops the first.
        dialog = self.select(21, 60, key="alt+p")
        self.screen.key(dialog, "alt+p")
        time.sleep(2.5)
        self.screen.key(dialog, "Escape")
        recorder.terminate()
        recorder.wait(5)
        self.assertEqual(self.screen.titled("Error"), [], "no error box")
        self.assertEqual(self.folders.player_starts(), [], "no player program was started")

        reference = self.file("selection.mp2")
        cli_extract(take, reference, 21, 60)
        decoded = subprocess.run(["ffmpeg", "-nostdin", "-loglevel", "error", "-i", reference, "-f", "f32le",
                                  "-ac", "2", "-ar", "44100", "-"], stdout=subprocess.PIPE, check=True).stdout
        expected, heard = envelope(decoded), envelope(harness.read(recording))
        correlation, lag = best_match(expected, heard)
        # A loaded machine makes the null sink's recorder drop a block now and then,
        # which costs the match some of its likeness but never its place.
        self.assertGreater(correlation, 0.8, "the selection is heard (at %d ms): %s" % (
            lag * 10, "".join("#" if v > 0.05 else ("+" if v > 0.01 else ".") for v in heard)))
        # Once: no second copy over it or after it, and before it at most the start of
        # the first play, which the second stopped.
        self.assertLess(max(heard[lag + len(expected) + 10:] or [0]), 0.01, "nothing after the selection")
        loud_before = sum(1 for v in heard[:lag] if v > 0.01)
        self.assertLess(loud_before, 100, "at most a second of the first play before it")

    def test_no_sound_output_is_told_at_once(self):
        take = self.file("take.mp2")
        harness.run(["twolame", "--quiet", "-b", "192", tone_silence_tone(self.file("take.wav"), 1), take])
        # A sound server that is not there, and no other.
        program_env = self.folders.program_env
        nowhere = "unix:" + os.path.join(self.folders.root, "no-server")
        self.folders.program_env = lambda display: dict(program_env(display), PULSE_SERVER=nowhere)
        view = self.open_overview(take)
        began = time.monotonic()
        self.screen.key(view, "space")
        self.screen.wait_window("Error", timeout=10.0)
        self.assertLess(time.monotonic() - began, 5.0, "the box comes at once")
        self.answer("Error", "Cannot play the sound: There is no audio output device.", "Return")
        self.assertTrue(self.program.running())


if __name__ == "__main__":
    unittest.main()

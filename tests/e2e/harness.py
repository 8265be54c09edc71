# SPDX-License-Identifier: GPL-2.0-or-later
"""What the end-to-end scenarios stand on: an X server of their own, the real
korvane program in it, keys and typed text through xdotool, screenshots through
ImageMagick, audio files made by real encoders, and the frame rule of the
program written out once more in Python, so that what the program writes can be
checked against an independent reading of the same bytes.
"""

import os
import re
import shutil
import subprocess
import tempfile
import time

HERE = os.path.dirname(os.path.abspath(__file__))
PLAYER_SCRIPT = os.path.join(HERE, "recording_player.sh")
LSAN_SUPPRESSIONS = os.path.join(HERE, "lsan.supp")

# A slow machine or a sanitizer build may stretch every time limit.
TIME_SCALE = float(os.environ.get("KORVANE_E2E_TIME_SCALE", "1"))

NEEDED_TOOLS = ["Xvfb", "xdotool", "xprop", "import", "convert", "twolame", "ffmpeg", "ffprobe", "lame", "eyeD3"]


def stop_process(process, log):
    """Ends a process this harness started (by its id only) and closes its log."""
    if process.poll() is None:
        process.terminate()
        try:
            process.wait(timeout=5)
        except subprocess.TimeoutExpired:
            process.kill()
            process.wait()
    log.close()


class HarnessError(AssertionError):
    """A step of a scenario that went wrong; a test failure."""


class Timeout(HarnessError):
    """Something awaited that did not come about in time."""


def missing_tools():
    return [tool for tool in NEEDED_TOOLS if shutil.which(tool) is None]


def run(args, **kwargs):
    """Runs a helper program and returns its standard output; fails loudly."""
    result = subprocess.run(args, stdout=subprocess.PIPE, stderr=subprocess.PIPE, **kwargs)
    if result.returncode != 0:
        raise HarnessError("%s exited with %d: %s" % (
            " ".join(args), result.returncode, result.stderr.decode(errors="replace").strip()))
    return result.stdout


def poll(what, condition, timeout=10.0, interval=0.05):
    """Calls condition until it gives something true, at most timeout seconds."""
    deadline = time.monotonic() + timeout * TIME_SCALE
    while True:
        value = condition()
        if value:
            return value
        if time.monotonic() > deadline:
            raise Timeout("timed out after %.1f s waiting for %s" % (timeout * TIME_SCALE, what))
        time.sleep(interval)


# --- The X server -------------------------------------------------------------

class XServer:
    """An Xvfb on a display number that it picks itself (-displayfd)."""

    def __init__(self, log_path):
        read_end, write_end = os.pipe()
        self.log = open(log_path, "wb")
        self.process = subprocess.Popen(
            ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1024x768x24",
             "-nolisten", "tcp", "-noreset"],
            pass_fds=(write_end,), stdout=self.log, stderr=subprocess.STDOUT,
            stdin=subprocess.DEVNULL)
        os.close(write_end)
        number = b""
        deadline = time.monotonic() + 15 * TIME_SCALE
        with os.fdopen(read_end, "rb") as pipe:
            while not number.endswith(b"\n"):
                if time.monotonic() > deadline or self.process.poll() is not None:
                    self.stop()
                    raise HarnessError("Xvfb did not start (see %s)" % log_path)
                chunk = pipe.read(1)
                if not chunk:
                    self.stop()
                    raise HarnessError("Xvfb did not report its display (see %s)" % log_path)
                number += chunk
        self.display = ":" + number.decode().strip()

    def stop(self):
        stop_process(self.process, self.log)


# --- Windows, keys and pictures ------------------------------------------------

class Screen:
    """xdotool and ImageMagick on one display."""

    def __init__(self, display):
        # The text helper is a Qt program too: in a sanitizer build it needs the
        # same leak suppression as the program.
        self.env = dict(os.environ, DISPLAY=display, LSAN_OPTIONS="suppressions=%s" % LSAN_SUPPRESSIONS)
        self.texts = {}  # pictures of texts drawn by the helper, by (text, background)

    def x(self, *args):
        return run(list(args), env=self.env).decode(errors="replace")

    def search(self, title_pattern):
        """Ids of the visible windows whose title matches the pattern."""
        result = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", title_pattern],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=self.env)
        return [int(line) for line in result.stdout.split()]

    def titled(self, title):
        return self.search("^" + re.escape(title) + "$")

    def visible_windows(self):
        """{id: title} of every visible window, titled or not."""
        result = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", ".*"],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=self.env)
        ids = set(int(line) for line in result.stdout.split())
        result = subprocess.run(["xdotool", "search", "--onlyvisible", "--class", ".*"],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=self.env)
        ids |= set(int(line) for line in result.stdout.split())
        return {wid: self.title(wid) for wid in ids}

    def title(self, wid):
        result = subprocess.run(["xdotool", "getwindowname", str(wid)],
                                stdout=subprocess.PIPE, stderr=subprocess.DEVNULL, env=self.env)
        return result.stdout.decode(errors="replace").rstrip("\n")

    def wait_window(self, title, timeout=10.0):
        ids = poll('a visible window titled "%s"' % title, lambda: self.titled(title), timeout)
        if len(ids) != 1:
            raise HarnessError('%d visible windows are titled "%s"' % (len(ids), title))
        return ids[0]

    def wait_gone(self, wid, what, timeout=10.0):
        poll("%s to close" % what, lambda: wid not in self.visible_windows(), timeout)

    def geometry(self, wid):
        out = self.x("xdotool", "getwindowgeometry", "--shell", str(wid))
        values = dict(line.split("=", 1) for line in out.split() if "=" in line)
        return int(values["X"]), int(values["Y"]), int(values["WIDTH"]), int(values["HEIGHT"])

    def size_hints(self, wid):
        """The minimum and maximum sizes the window asks for, as two (w, h) pairs."""
        out = self.x("xprop", "-id", str(wid), "WM_NORMAL_HINTS")
        def pair(kind):
            found = re.search(kind + r" size: (\d+) by (\d+)", out)
            return (int(found.group(1)), int(found.group(2))) if found else None
        return pair("minimum"), pair("maximum")

    def focus(self, wid):
        # No window manager runs here, so windowactivate has no one to ask;
        # setting the input focus directly is what works.
        self.x("xdotool", "windowfocus", "--sync", str(wid))

    def key(self, wid, *keys):
        """Gives the window the focus, then presses the keys one after another."""
        self.focus(wid)
        self.x("xdotool", "key", "--delay", "60", *keys)

    def type(self, wid, text):
        self.focus(wid)
        self.x("xdotool", "type", "--delay", "10", text)

    def text_picture(self, helper, text, background=(255, 255, 255)):
        """The picture of one line of text in the system font, drawn by the helper
        program on this display as the program draws it."""
        key = (text, background)
        if key not in self.texts:
            data = run([helper, text, "#%02x%02x%02x" % background], env=dict(self.env, QT_QPA_PLATFORM="xcb"))
            self.texts[key] = Picture.from_ppm(data)
        return self.texts[key]

    def screenshot(self, wid, path):
        self.x("import", "-window", str(wid), path)
        return Picture.load(path, self.env)


class Picture:
    """An RGB picture read back through ImageMagick's PPM output."""

    def __init__(self, width, height, pixels):
        self.width, self.height, self.pixels = width, height, pixels

    @staticmethod
    def load(path, env=None):
        return Picture.from_ppm(run(["convert", path, "-depth", "8", "ppm:-"], env=env))

    @staticmethod
    def from_ppm(data):
        header = re.match(rb"P6\s+(\d+)\s+(\d+)\s+(\d+)\s", data)
        if not header or int(header.group(3)) != 255:
            raise HarnessError("unexpected picture format from convert: %r" % data[:20])
        width, height = int(header.group(1)), int(header.group(2))
        pixels = data[header.end():header.end() + width * height * 3]
        return Picture(width, height, pixels)

    def rgb(self, x, y):
        i = (y * self.width + x) * 3
        return self.pixels[i], self.pixels[i + 1], self.pixels[i + 2]

    def rows(self, left, top, width, height):
        """The pixels of a rectangle, row after row, as bytes."""
        return b"".join(self.pixels[((top + y) * self.width + left) * 3:((top + y) * self.width + left + width) * 3]
                        for y in range(height))

    def find(self, needle):
        """The top left corner of the first place where the needle picture lies
        within this one, pixel for pixel; None if it is nowhere."""
        rows = [needle.pixels[y * needle.width * 3:(y + 1) * needle.width * 3] for y in range(needle.height)]
        # Anchored on the needle's most varied row, found with bytes.find row by row.
        anchor = max(range(needle.height), key=lambda y: len(set(rows[y])))
        stride = self.width * 3
        for y in range(anchor, self.height - needle.height + anchor + 1):
            line = self.pixels[y * stride:(y + 1) * stride]
            start = line.find(rows[anchor])
            while start >= 0:
                if start % 3 == 0:
                    x, top = start // 3, y - anchor
                    if (x + needle.width <= self.width
                            and self.rows(x, top, needle.width, needle.height) == needle.pixels):
                        return x, top
                start = line.find(rows[anchor], start + 1)
        return None

    def most_common(self):
        counts = {}
        for i in range(0, len(self.pixels), 3 * 7):
            colour = tuple(self.pixels[i:i + 3])
            counts[colour] = counts.get(colour, 0) + 1
        return max(counts, key=counts.get)

    def is_dark(self, x, y):
        r, g, b = self.rgb(x, y)
        return r + g + b < 3 * 100

    def is_white(self, x, y):
        return min(self.rgb(x, y)) >= 240

    def dark_pixels(self, left, top, right, bottom):
        """Dark pixels in the rectangle, both corners included."""
        return sum(1 for y in range(top, bottom + 1) for x in range(left, right + 1)
                   if self.is_dark(x, y))

    def white_pixels(self, left, top, right, bottom):
        return sum(1 for y in range(top, bottom + 1) for x in range(left, right + 1)
                   if self.is_white(x, y))


# The two white boxes of the background bitmap, in client coordinates, borders
# included: the name box and the details box.
NAME_BOX = (11, 89, 387, 116)
DETAILS_BOX = (11, 124, 387, 235)


def find_client_origin(picture, columns=None):
    """Where the client area (the bitmap's point 0,0) lies in a window picture.

    The bitmap is found by the one-pixel black borders of its two white boxes:
    the top and the bottom border of each box are dark along their whole width
    (or along the given columns, when another window covers part of them).
    """
    for dy in range(0, min(80, picture.height - DETAILS_BOX[3])):
        for dx in range(0, min(20, picture.width - NAME_BOX[2])):
            ok = True
            for box in (NAME_BOX, DETAILS_BOX):
                left, top, right, bottom = box
                xs = columns if columns else range(left, right + 1)
                for y in (top, bottom):
                    if not all(picture.is_dark(dx + x, dy + y) for x in xs):
                        ok = False
                        break
                if not ok:
                    break
            if ok:
                return dx, dy
    return None


def box_interior(box, origin):
    left, top, right, bottom = box
    dx, dy = origin
    return (dx + left + 1, dy + top + 1, dx + right - 1, dy + bottom - 1)


# --- The program ----------------------------------------------------------------

class Program:
    """One run of the korvane program on a display."""

    def __init__(self, binary, env, log_path, args=(), cwd=None):
        self.log = open(log_path, "wb")
        self.process = subprocess.Popen([binary] + list(args), env=env, stdout=self.log, stderr=subprocess.STDOUT,
                                        stdin=subprocess.DEVNULL, cwd=cwd)

    def running(self):
        return self.process.poll() is None

    def children_at_work(self):
        """The program's child processes that have not ended yet: a player it has
        started is its child from the moment it is started, and has written its
        record once it has ended."""
        at_work = []
        for entry in os.listdir("/proc"):
            if not entry.isdigit():
                continue
            try:
                with open("/proc/%s/stat" % entry) as f:
                    # The name in parentheses may hold blanks; the fields after it do not.
                    fields = f.read().rsplit(")", 1)[1].split()
            except OSError:
                continue  # ended meanwhile
            state, parent = fields[0], int(fields[1])
            if parent == self.process.pid and state != "Z":
                at_work.append(int(entry))
        return at_work

    def wait_exit(self, timeout=10.0):
        try:
            return self.process.wait(timeout=timeout * TIME_SCALE)
        except subprocess.TimeoutExpired:
            raise HarnessError("korvane did not end within %.1f s" % (timeout * TIME_SCALE))

    def stop(self):
        stop_process(self.process, self.log)


# --- Audio made by real encoders -------------------------------------------------

def make_wav(path, seconds, rate=48000, channels=2, frequency=440):
    """A tone with a little noise, so that its frames differ from each other."""
    run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y",
         "-f", "lavfi", "-i", "sine=frequency=%d:sample_rate=%d:duration=%s" % (frequency, rate, seconds),
         "-f", "lavfi", "-i",
         "anoisesrc=color=pink:amplitude=0.05:seed=%d:sample_rate=%d:duration=%s" % (frequency, rate, seconds),
         "-filter_complex", "amix=inputs=2:duration=shortest",
         "-ac", str(channels), "-ar", str(rate), "-c:a", "pcm_s16le", path])
    return path


def twolame_mp2(path, seconds, rate=48000, bitrate=128, frequency=440, mono=False):
    """An MPEG-1 Layer II file from twolame."""
    wav = path + ".wav"
    make_wav(wav, seconds, rate, 1 if mono else 2, frequency)
    args = ["twolame", "--quiet", "-b", str(bitrate)]
    if mono:
        args += ["-m", "m"]
    run(args + [wav, path])
    os.remove(wav)
    return path


def ffmpeg_mp2(path, seconds, rate=44100, bitrate=192, frequency=660, channels=2):
    """An MPEG-1 Layer II file from ffmpeg's own encoder."""
    run(["ffmpeg", "-nostdin", "-loglevel", "error", "-y",
         "-f", "lavfi", "-i", "sine=frequency=%d:sample_rate=%d:duration=%s" % (frequency, rate, seconds),
         "-ac", str(channels), "-c:a", "mp2", "-b:a", "%dk" % bitrate, "-f", "mp2", path])
    return path


# --- The frame rule, read independently --------------------------------------------
#
# A frame starts at a byte in 0xF0..0xFE that follows a 0xFF with no start since;
# the 0xFF itself still belongs to the frame before. Frames are numbered from 1.

def frame_numbers(data):
    """The frame number of each byte, as a list."""
    numbers, count, after_ff = [], 0, False
    for b in data:
        if after_ff and b != 0xFF and b >= 0xF0:
            count += 1
            after_ff = False
        elif b == 0xFF:
            after_ff = True
        numbers.append(count)
    return numbers


def count_frames(data):
    numbers = frame_numbers(data)
    return numbers[-1] if numbers else 0


def extract_frames(data, first, last):
    """What the selection work file holds for frames first..last of data."""
    picked = bytes(b for b, n in zip(data, frame_numbers(data)) if first <= n <= last)
    return b"\xff" + picked if picked else b""


# --- The first frame header, decoded independently ------------------------------------
#
#   AAAAAAAA AAAIBBCD EEEEFFGH IIJJKLMM   (I: 1 for MPEG-1, BB: layer, C: protection,
#   EEEE: bit-rate index, FF: sampling, G: padding, H: private, II: mode, K: copyright, L: original)

BITRATES = {  # kbit/s by layer code, as in ISO/IEC 11172-3
    3: [0, 32, 64, 96, 128, 160, 192, 224, 256, 288, 320, 352, 384, 416, 448],  # Layer I
    2: [0, 32, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320, 384],     # Layer II
    1: [0, 32, 40, 48, 56, 64, 80, 96, 112, 128, 160, 192, 224, 256, 320],      # Layer III
}


def header_texts(data):
    """The panel's value texts for a file that starts with an MPEG-1 audio header."""
    if len(data) < 4 or data[0] != 0xFF or data[1] & 0xF8 != 0xF8:
        raise HarnessError("the file does not start with an MPEG-1 audio header: %s" % data[:4].hex())
    layer, protection = (data[1] >> 1) & 3, data[1] & 1
    bitrate, sampling, private = data[2] >> 4, (data[2] >> 2) & 3, data[2] & 1
    mode, copyright, original = data[3] >> 6, (data[3] >> 3) & 1, (data[3] >> 2) & 1
    rate = "%d" % (BITRATES[layer][bitrate] * 1000) if layer in BITRATES and bitrate < 15 else "bitr ?"
    return {
        "layer": {3: "Layer 1", 2: "Layer 2", 1: "Layer 3"}.get(layer, "Layer ?"),
        "mode": ["Stereo", "Joint-Stereo", "Dual Stereo", "Single Stereo"][mode],
        "sampling": ["44.1 kHz", "48 kHz", "32 kHz", "? kHz"][sampling],
        "bitrate": rate + " bits/s",
        "protection": "not protected" if protection == 1 else "protected",
        "private": "private" if private == 1 else "not private",
        "copyright": "copyrighted" if copyright == 1 else "not copyrigthed",
        "original": "original" if original == 1 else "no original",
    }


def shown_name(name):
    """A name as the panel shows it: whole up to 24 characters, else shortened to
    its first two fields, "/..." and its last part."""
    if len(name) <= 24:
        return name
    fields = name.split("/")
    second = fields[1] if len(fields) > 1 else ""
    return fields[0] + "/" + second + "/..." + name[name.rfind("/"):]


def read(path):
    with open(path, "rb") as f:
        return f.read()


# --- A scenario's own folders ---------------------------------------------------------

class Folders:
    """A fresh home, a fresh program folder and a place for the player's records."""

    def __init__(self, prefix):
        self.root = tempfile.mkdtemp(prefix=prefix)
        self.home = os.path.join(self.root, "home")
        self.data_home = os.path.join(self.root, "data")
        self.program_folder = os.path.join(self.data_home, "korvane")
        self.runtime = os.path.join(self.root, "runtime")
        self.records = os.path.join(self.root, "played")
        self.files = os.path.join(self.root, "files")
        for folder in (self.home, self.data_home, self.records, self.files):
            os.makedirs(folder)
        os.makedirs(self.runtime, mode=0o700)

    def write_win_ini(self, player_line=None):
        os.makedirs(self.program_folder, exist_ok=True)
        if player_line is None:
            player_line = "Player=%s %s" % (PLAYER_SCRIPT, self.records)
        with open(os.path.join(self.program_folder, "WIN.INI"), "w") as f:
            f.write("[Telvask]\n%s\n" % player_line)

    def work_file(self, name):
        return os.path.join(self.program_folder, name)

    def player_starts(self):
        """Each start of the player: (working directory, [arguments]) in order."""
        starts = []
        for name in sorted(os.listdir(self.records)):
            if name.endswith(".part"):
                continue
            fields = read(os.path.join(self.records, name)).split(b"\0")[:-1]
            starts.append((fields[0].decode(), [f.decode() for f in fields[1:]]))
        return starts

    def program_env(self, display):
        env = {
            "PATH": os.environ.get("PATH", "/usr/bin:/bin"),
            "HOME": self.home,
            "XDG_DATA_HOME": self.data_home,
            "XDG_CONFIG_HOME": os.path.join(self.home, ".config"),
            "XDG_CACHE_HOME": os.path.join(self.home, ".cache"),
            "XDG_RUNTIME_DIR": self.runtime,
            "DISPLAY": display,
            "LANG": "C.UTF-8",
            "QT_QPA_PLATFORM": "xcb",
            "LSAN_OPTIONS": "suppressions=%s" % LSAN_SUPPRESSIONS,
        }
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS"):
            if name in os.environ:
                env[name] = os.environ[name]
        return env

    def remove(self):
        shutil.rmtree(self.root, ignore_errors=True)


class Tmpfs:
    """A small file system of its own, mounted over a folder (root only)."""

    def __init__(self, folder, size):
        self.folder = folder
        os.makedirs(folder, exist_ok=True)
        result = subprocess.run(["mount", "-t", "tmpfs", "-o", "size=%s" % size, "none", folder],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE)
        self.mounted = result.returncode == 0
        self.error = result.stderr.decode(errors="replace").strip()

    def unmount(self):
        if self.mounted:
            # A file still held open would keep it busy: then it goes when released.
            if subprocess.run(["umount", self.folder], stderr=subprocess.DEVNULL).returncode != 0:
                subprocess.run(["umount", "-l", self.folder], stderr=subprocess.DEVNULL)
            self.mounted = False

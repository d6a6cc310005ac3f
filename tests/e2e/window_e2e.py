#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The window screen on a private Xvfb: start-up size, letterbox, keys,
PrintScreen, and the fatal report when there is no display at all."""

import ctypes
import os
import re
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import PALETTE, check, failures, start_xvfb, until  # noqa: E402


def xdotool(env, *args, timeout=10):
    return subprocess.run(["xdotool", *args], env=env, capture_output=True, text=True,
                          timeout=timeout)


def find_window(env, pid):
    deadline = time.monotonic() + 60
    while time.monotonic() < deadline:
        found = xdotool(env, "search", "--onlyvisible", "--pid", str(pid), "--name", "^zeda")
        ids = found.stdout.split()
        if ids:
            return ids[0]
        time.sleep(0.1)
    print("no window of %d found; xdotool said: %r" % (pid, found.stderr), flush=True)
    return None


def stderr_if_ended(process):
    """What an ended process wrote on its stderr pipe, for a failure's message."""
    return process.stderr.read() if process.poll() is not None else None


def window_size(env, window):
    shown = xdotool(env, "getwindowgeometry", window).stdout
    match = re.search(r"Geometry: (\d+)x(\d+)", shown)
    return (int(match.group(1)), int(match.group(2))) if match else None


def grab(env, window):
    """The window's pixels as rows of 0xRRGGBB, read from xwd's dump ("root": the
    root window's)."""
    target = ["-root"] if window == "root" else ["-id", window]
    data = subprocess.run(["xwd", "-silent", *target], env=env, capture_output=True,
                          timeout=10, check=True).stdout
    fields = struct.unpack(">25I", data[:100])
    header_size, width, height = fields[0], fields[4], fields[5]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    red_mask, green_mask, blue_mask = fields[14], fields[15], fields[16]
    ncolors = fields[19]
    assert bits_per_pixel == 32, bits_per_pixel
    offset = header_size + 12 * ncolors
    order = "<" if byte_order == 0 else ">"

    def channel(value, mask):
        shift = (mask & -mask).bit_length() - 1
        return (value & mask) >> shift

    rows = []
    for y in range(height):
        line = data[offset + y * bytes_per_line: offset + y * bytes_per_line + 4 * width]
        values = struct.unpack(order + "%dI" % width, line)
        rows.append([(channel(v, red_mask) << 16) | (channel(v, green_mask) << 8)
                     | channel(v, blue_mask) for v in values])
    return rows


def wait_until_lit(env, window):
    """Whether the window came to show a lit pixel: the drawing's first pictures are
    black, and a loaded machine comes to the first wave later."""
    return until(lambda: any(c != 0 for row in grab(env, window) for c in row), every=0.2)


def read_png(path):
    """Width, height, palette and the rows of colour indices of a palette PNG."""
    with open(path, "rb") as f:
        data = f.read()
    assert data[:8] == b"\x89PNG\r\n\x1a\n"
    pos, idat, palette = 8, b"", []
    width = height = depth = colour_type = None
    while pos < len(data):
        length, kind = struct.unpack(">I4s", data[pos:pos + 8])
        body = data[pos + 8:pos + 8 + length]
        pos += 12 + length
        if kind == b"IHDR":
            width, height, depth, colour_type = struct.unpack(">IIBB", body[:10])
        elif kind == b"PLTE":
            palette = [(body[i] << 16) | (body[i + 1] << 8) | body[i + 2]
                       for i in range(0, len(body), 3)]
        elif kind == b"IDAT":
            idat += body
    assert colour_type == 3, colour_type
    raw = zlib.decompress(idat)
    stride = (width * depth + 7) // 8
    rows, previous, pos = [], bytearray(stride), 0
    bpp = max(1, depth // 8)
    for _ in range(height):
        kind, line = raw[pos], bytearray(raw[pos + 1:pos + 1 + stride])
        pos += 1 + stride
        for i in range(stride):
            left = line[i - bpp] if i >= bpp else 0
            up = previous[i]
            up_left = previous[i - bpp] if i >= bpp else 0
            if kind == 1:
                line[i] = (line[i] + left) & 255
            elif kind == 2:
                line[i] = (line[i] + up) & 255
            elif kind == 3:
                line[i] = (line[i] + (left + up) // 2) & 255
            elif kind == 4:
                p = left + up - up_left
                pa, pb, pc = abs(p - left), abs(p - up), abs(p - up_left)
                predictor = left if pa <= pb and pa <= pc else (up if pb <= pc else up_left)
                line[i] = (line[i] + predictor) & 255
        previous = line
        per_byte = 8 // depth
        indices = []
        for x in range(width):
            byte = line[x // per_byte]
            shift = 8 - depth * (x % per_byte + 1)
            indices.append((byte >> shift) & ((1 << depth) - 1))
        rows.append(indices)
    return width, height, palette, rows


class Show:
    """zeda on its own Xvfb with a pty as standard input and output: keys come from
    the window only when standard input is a terminal."""

    def __init__(self, zeda, *options, preexec_fn=None):
        self.xvfb, display = start_xvfb()
        self.env = dict(os.environ, DISPLAY=display)
        self.env.pop("WAYLAND_DISPLAY", None)
        self.folder = tempfile.mkdtemp(prefix="zeda-window-")
        self.master, slave = os.openpty()
        self.output = b""
        self.process = subprocess.Popen([zeda, "--scale", "2", *options], stdin=slave,
                                        stdout=slave, stderr=subprocess.PIPE, cwd=self.folder,
                                        env=self.env, start_new_session=True,
                                        preexec_fn=preexec_fn)
        os.close(slave)
        self.err = b""
        threading.Thread(target=self._drain, daemon=True).start()
        self.err_reader = threading.Thread(target=self._drain_err, daemon=True)
        self.err_reader.start()

    def err_complete(self, timeout=60):
        """All of stderr, once the program has ended and the reader has taken the rest."""
        self.err_reader.join(timeout)
        return self.err

    def _drain_err(self):
        for line in self.process.stderr:
            self.err += line

    def _drain(self):
        try:
            while True:
                chunk = os.read(self.master, 4096)
                if not chunk:
                    break
                self.output += chunk
        except OSError:
            pass

    def close(self):
        if self.process.poll() is None:
            self.process.kill()
            self.process.wait()
        os.close(self.master)
        self.xvfb.terminate()
        self.xvfb.wait()
        shutil.rmtree(self.folder, ignore_errors=True)


def escape_until_end(env, show, tries=30, wait=1.0):
    """Presses Esc in the focused window until the show ends; its status, or None.
    Playback looks for Esc just after a picture; one that lands in the short wait
    after it is read as "not Enter" and dropped, as on the PC, so Esc may take
    another try."""
    for _ in range(tries):
        xdotool(env, "key", "Escape")
        try:
            return show.wait(timeout=wait)
        except subprocess.TimeoutExpired:
            pass
    return None


def wait_for_file(path):
    deadline = time.monotonic() + 30
    while not os.path.exists(path) and time.monotonic() < deadline:
        time.sleep(0.1)
    time.sleep(0.3)
    return os.path.exists(path)


def test_window(zeda):
    run = Show(zeda)
    env, show, folder = run.env, run.process, run.folder
    try:
        window = find_window(env, show.pid)
        if not check(window is not None, "no window titled zeda appeared (status %s, %r)" %
                     (show.poll(), run.output), run.err):
            return
        check(window_size(env, window) == (640, 480),
              "--scale 2 window is %s, not 640x480" % (window_size(env, window),))
        xdotool(env, "windowfocus", "--sync", window)

        # Wait for the first wave to come in, then check the picture holds only its colour.
        deadline = time.monotonic() + 60
        lit = []
        while not lit and time.monotonic() < deadline:
            time.sleep(0.25)
            rows = grab(env, window)
            lit = [c for row in rows for c in row if c != 0]
        check(lit, "nothing drawn after 60 s")
        # Linear smoothing only blends light blue with black.
        stray = [c for c in lit if abs((c >> 16) - ((c >> 8) & 255)) > 2 or (c & 255) < (c >> 16)]
        check(not stray, "colours other than light blue on black: %s" %
              sorted({"%06x" % c for c in stray})[:8])

        # PrintScreen saves the picture and does not reach the show.
        xdotool(env, "key", "Print")
        path = os.path.join(folder, "zeda-0001.png")
        if check(wait_for_file(path), "PrintScreen saved no zeda-0001.png"):
            width, height, palette, png_rows = read_png(path)
            check((width, height) == (1600, 1200), "screenshot is %dx%d" % (width, height))
            check(palette[:16] == PALETTE, "screenshot palette differs")
            used = {i for row in png_rows for i in row}
            check(used <= {0, 9} and 9 in used, "screenshot colours %s" % sorted(used))
            blocky = all(png_rows[y] == png_rows[y - y % 6] for y in range(height)) and all(
                row[x] == row[x - x % 5] for row in png_rows[::6] for x in range(width))
            check(blocky, "screenshot pixels are not 5 x 6 blocks")

        # A window the user makes wider shows the picture 4:3 in the middle.
        xdotool(env, "windowsize", window, "800", "480")
        rows = []

        def letterboxed():
            rows[:] = grab(env, window)
            return (len(rows) == 480 and len(rows[0]) == 800
                    and all(c == 0 for row in rows for c in row[:80] + row[720:])
                    and any(c != 0 for row in rows for c in row[80:720]))

        until(letterboxed, timeout=30, every=0.2)
        if check(len(rows) == 480 and len(rows[0]) == 800,
                 "resized window is %dx%d" % (len(rows[0]) if rows else 0, len(rows))):
            bars = [c for row in rows for c in row[:80] + row[720:]]
            check(all(c == 0 for c in bars), "the letterbox is not black")
            check(any(c != 0 for row in rows for c in row[80:720]), "picture area is empty")

        # Enter starts the playback, Esc ends it.
        xdotool(env, "key", "Return")
        time.sleep(0.5)
        status = escape_until_end(env, show)
        if not check(status is not None, "zeda did not end after Enter and Esc", run.err):
            return
        check(status == 0, "exit status %d after Esc" % status, run.err)
        time.sleep(0.2)
        check(run.err == b"", "unexpected stderr: %r" % run.err)
    finally:
        run.close()


def test_fatal_report_in_window(zeda):
    """With two pages only, the program stops with the fatal report and waits for a
    key from the window; PrintScreen is not that key."""
    run = Show(zeda, "--video-memory", "64")
    try:
        window = find_window(run.env, run.process.pid)
        if not check(window is not None, "no window for the fatal report (status %s, %r)" %
                     (run.process.poll(), run.output), run.err):
            return
        xdotool(run.env, "windowfocus", "--sync", window)
        until(lambda: b"Hit any key to return to system" in run.output
              or run.process.poll() is not None)
        check(re.search(rb"Illegal function call in module ZEDA     at address "
                        rb"[0-9A-F]{4}:[0-9A-F]{4}", run.output) is not None,
              "no fatal report on the terminal: %r" % run.output)
        xdotool(run.env, "key", "Print")
        path = os.path.join(run.folder, "zeda-0001.png")
        check(wait_for_file(path), "PrintScreen saved nothing during the report")
        check(run.process.poll() is None, "PrintScreen ended the key wait")
        # Keys typed before the report's wait are dropped, and a loaded machine may
        # come to the wait late: a key until the program ends.
        deadline = time.monotonic() + 30
        while run.process.poll() is None and time.monotonic() < deadline:
            xdotool(run.env, "key", "space")
            until(lambda: run.process.poll() is not None, timeout=0.3)
        try:
            status = run.process.wait(timeout=10)
            check(status == 1, "exit status %d after the report" % status, run.err)
        except subprocess.TimeoutExpired:
            check(False, "a key in the window did not end the report", run.err)
    finally:
        run.close()


def test_no_display(zeda):
    """No display to open the window on: the fatal report, and one line on stderr."""
    base = {k: v for k, v in os.environ.items()
            if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER")}
    dead = next(n for n in range(500, 600) if not os.path.exists("/tmp/.X11-unix/X%d" % n))
    for label, extra in (("no DISPLAY", {}), ("a dead DISPLAY", {"DISPLAY": ":%d" % dead})):
        with open(os.devnull, "rb") as nothing:
            done = subprocess.run([zeda, "--display", "window"], stdin=nothing,
                                  capture_output=True, env=dict(base, **extra), timeout=20)
        check(done.returncode == 1, "exit status %d with %s" % (done.returncode, label),
              done.stderr)
        check(re.fullmatch(rb"1\r\n\r\nIllegal function call in module ZEDA     at address "
                           rb"[0-9A-F]{4}:[0-9A-F]{4}\r\n", done.stdout) is not None,
              "stdout with %s: %r" % (label, done.stdout))
        lines = done.stderr.decode().splitlines()
        check(len(lines) == 1 and lines[0].startswith("zeda: ") and
              "--display terminal" in lines[0], "stderr with %s: %r" % (label, done.stderr))


def window_icons():
    """The window's icons as the source holds them: [(size, [0xRRGGBB, ...]), ...]."""
    header = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "src",
                          "screens", "window", "window_icon.h")
    with open(header) as f:
        text = f.read()
    icons = []
    for match in re.finditer(r"kWindowIcon(\d+)\[\d+ \* \d+\] = \{([^}]*)\}", text):
        icons.append((int(match.group(1)),
                      [int(v, 16) for v in re.findall(r"0x([0-9A-F]{6})\b", match.group(2))]))
    return icons


def check_small_icons(icons):
    """The small icons are the figure drawn for their size: the show's light blue and
    light red on black, pixel for pixel, as symmetric as the figure."""
    for size, pixels in icons:
        if size > 32:
            continue
        rows = [pixels[y * size:(y + 1) * size] for y in range(size)]
        check(set(pixels) <= {0x000000, 0x5555FF, 0xFF5555} and 0x5555FF in pixels and
              0xFF5555 in pixels, "icon %d: only light blue and light red on black" % size)
        check(all(row == row[::-1] for row in rows) and rows == rows[::-1],
              "icon %d: the figure is symmetric" % size)
        if size == 16:
            check(pixels.count(0x5555FF) == 24 and pixels.count(0xFF5555) == 20,
                  "icon 16: 24 light-blue chevron pixels and a ring of 20 light-red ones "
                  "(%d, %d)" % (pixels.count(0x5555FF), pixels.count(0xFF5555)))
            check(rows[7][:4] == [0, 0, 0x5555FF, 0] and rows[0][7:9] == [0x5555FF] * 2,
                  "icon 16: the side chevrons' tips, the upper one's tip on the edge")


def window_title(env, window):
    return xdotool(env, "getwindowname", window).stdout.strip()


def test_window_comforts(zeda):
    """A --scale too large for the desktop, the icon, and Ctrl+F5 with its note in
    the title."""
    run = Show(zeda, "--scale", "16")
    env = run.env
    try:
        window = find_window(env, run.process.pid)
        if not check(window is not None, "no window with --scale 16 (status %s, %r)" %
                     (run.process.poll(), run.output), run.err):
            return
        # 1280 x 1024 holds 4 x 320 by 4 x 240 and no more.
        check(window_size(env, window) == (1280, 960),
              "--scale 16 on 1280x1024: window %s, not 1280x960" % (window_size(env, window),))

        # Every value as a number: by default xprop draws the icon in characters.
        prop = subprocess.run(["xprop", "-id", window, "-f", "_NET_WM_ICON", "32c", " = $0+",
                               "_NET_WM_ICON"], env=env,
                              capture_output=True, text=True, timeout=10).stdout
        values = [int(v) for v in re.findall(r"\d+", prop.split("=", 1)[-1])]
        icons = window_icons()
        check([size for size, _ in icons] == [16, 24, 32, 48, 64],
              "the source holds the window's icons from 16 to 64 pixels")
        offered = []
        for size, pixels in icons:
            offered += [size, size] + [0xFF000000 | p for p in pixels]
        check(values == offered, "the window offers every icon it has, each its own pixels "
              "(%d values, %d expected)" % (len(values), len(offered)))
        large = dict(icons)[64]
        check(any(p & 0xFF > p >> 16 for p in large) and any(p >> 16 > p & 0xFF for p in large),
              "the large icon holds the blue waves and the red ring")
        check_small_icons(icons)

        xdotool(env, "windowfocus", "--sync", window)
        xdotool(env, "key", "ctrl+F5")
        path = os.path.join(run.folder, "zeda-0001.png")
        check(wait_for_file(path), "Ctrl+F5 saved no zeda-0001.png")
        check(window_title(env, window) == "zeda: saved zeda-0001.png",
              "the title says the screenshot was saved: %r" % window_title(env, window))
        deadline = time.monotonic() + 30
        while "saved" in window_title(env, window) and time.monotonic() < deadline:
            time.sleep(0.2)
        check(re.fullmatch(r"zeda: drawing \d+ of 3056", window_title(env, window)),
              "the title tells the drawing again after a moment: %r" % window_title(env, window))
        check(run.process.poll() is None, "Ctrl+F5 did not reach the show")
        run.process.send_signal(signal.SIGTERM)
        status = run.process.wait(timeout=10)
        check(status == -signal.SIGTERM, "SIGTERM ends the window's show by it (%s)" % status,
              run.err)
        time.sleep(0.2)  # the last of stderr on its way to the reader
        lines = run.err.decode().splitlines()
        check(lines == ["zeda: --scale 16 does not fit the 1280 x 1024 desktop; "
                        "using --scale 4"], "one stderr line on the reduced scale: %r" % lines)
    finally:
        run.close()


class XFixesCursorImage(ctypes.Structure):
    _fields_ = [("x", ctypes.c_short), ("y", ctypes.c_short), ("width", ctypes.c_ushort),
                ("height", ctypes.c_ushort), ("xhot", ctypes.c_ushort),
                ("yhot", ctypes.c_ushort), ("cursor_serial", ctypes.c_ulong),
                ("pixels", ctypes.POINTER(ctypes.c_ulong)), ("atom", ctypes.c_ulong),
                ("name", ctypes.c_char_p)]


def pointer_pixels(display):
    """How many pixels of the pointer the X server shows now are not transparent."""
    x11 = ctypes.CDLL("libX11.so.6")
    xfixes = ctypes.CDLL("libXfixes.so.3")
    x11.XOpenDisplay.restype = ctypes.c_void_p
    x11.XOpenDisplay.argtypes = [ctypes.c_char_p]
    x11.XCloseDisplay.argtypes = [ctypes.c_void_p]
    x11.XFree.argtypes = [ctypes.c_void_p]
    xfixes.XFixesGetCursorImage.restype = ctypes.POINTER(XFixesCursorImage)
    xfixes.XFixesGetCursorImage.argtypes = [ctypes.c_void_p]
    connection = x11.XOpenDisplay(display.encode())
    try:
        found = xfixes.XFixesGetCursorImage(connection)
        image = found.contents
        lit = sum(1 for i in range(image.width * image.height) if image.pixels[i] >> 24)
        x11.XFree(found)
        return lit
    finally:
        x11.XCloseDisplay(connection)


def test_pointer_in_full_screen(zeda):
    """The pointer is hidden over the full-screen picture and back in a window."""
    run = Show(zeda, "--fullscreen")
    env = run.env
    try:
        window = find_window(env, run.process.pid)
        if not check(window is not None, "no full-screen window (status %s)" %
                     run.process.poll(), run.err):
            return
        xdotool(env, "windowfocus", "--sync", window)
        xdotool(env, "mousemove", "600", "500")
        check(until(lambda: pointer_pixels(env["DISPLAY"]) == 0, timeout=30),
              "full screen: the pointer is hidden")
        xdotool(env, "key", "alt+Return")
        until(lambda: window_size(env, window) == (640, 480), timeout=30, every=0.2)
        size = window_size(env, window)
        check(size == (640, 480), "Alt+Enter: back to the --scale 2 window (%s)" % (size,))
        xdotool(env, "mousemove", "--window", window, "320", "240")
        check(until(lambda: pointer_pixels(env["DISPLAY"]) > 0, timeout=30),
              "in a window: the pointer is shown")
    finally:
        run.close()


def test_standard_input_shapes(zeda):
    """With no terminal, a character device on standard input makes the window the
    console; an empty file ends at the first poll, a pipe is read byte by byte."""
    xvfb, display = start_xvfb()
    env = {k: v for k, v in os.environ.items() if k != "WAYLAND_DISPLAY"}
    env["DISPLAY"] = display
    folder = tempfile.mkdtemp(prefix="zeda-stdin-")
    try:
        for device in ("/dev/null", "/dev/zero"):
            with open(device, "rb") as stdin:
                show = subprocess.Popen([zeda, "--scale", "1"], stdin=stdin,
                                        stdout=subprocess.DEVNULL, stderr=subprocess.PIPE,
                                        cwd=folder, env=env, start_new_session=True)
            try:
                window = find_window(env, show.pid)
                if not check(window is not None, "stdin %s: a window (status %s)"
                             % (device, show.poll()), stderr_if_ended(show)):
                    continue
                time.sleep(0.5)
                check(show.poll() is None, "stdin %s: the show goes on" % device)
                xdotool(env, "windowfocus", "--sync", window)
                xdotool(env, "key", "Return")
                status = escape_until_end(env, show, tries=60, wait=0.5)
                check(status == 0, "stdin %s: the window's Enter and Esc end it with status 0 "
                      "(%s)" % (device, status))
            finally:
                if show.poll() is None:
                    show.kill()
                    show.wait()

        empty = os.path.join(folder, "empty")
        open(empty, "wb").close()
        with open(empty, "rb") as stdin:
            done = subprocess.run([zeda, "--scale", "1"], stdin=stdin, capture_output=True,
                                  cwd=folder, env=env, timeout=20)
        check(done.returncode == 0 and done.stdout == b"1\r\n",
              "stdin an empty file: the first poll ends the show, status 0 (%d, %r)"
              % (done.returncode, done.stdout))

        # A pipe with no byte yet: the window's keys are not read; its end ends the show.
        show = subprocess.Popen([zeda, "--scale", "1"], stdin=subprocess.PIPE,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, cwd=folder,
                                env=env, start_new_session=True)
        try:
            window = find_window(env, show.pid)
            if check(window is not None, "stdin a pipe: a window (status %s)" % show.poll(),
                     stderr_if_ended(show)):
                xdotool(env, "windowfocus", "--sync", window)
                for _ in range(5):
                    xdotool(env, "key", "Return")
                    xdotool(env, "key", "Escape")
                time.sleep(0.5)
                check(show.poll() is None, "stdin a pipe: the window's keys are not read")
            show.stdin.write(b"\r")
            show.stdin.close()
            check(show.wait(timeout=20) == 0, "stdin a pipe: Enter from it, then its end: "
                  "status 0")
        finally:
            if show.poll() is None:
                show.kill()
                show.wait()
    finally:
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(folder, ignore_errors=True)


def main():
    zeda = os.path.abspath(sys.argv[1])
    test_no_display(zeda)
    test_window(zeda)
    test_fatal_report_in_window(zeda)
    test_window_comforts(zeda)
    test_pointer_in_full_screen(zeda)
    test_standard_input_shapes(zeda)
    if failures:
        return 1
    print("window e2e: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())

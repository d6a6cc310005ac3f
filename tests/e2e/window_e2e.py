#!/usr/bin/env python3
"""The window screen on a private Xvfb: start-up size, letterbox, keys,
PrintScreen, and the fatal report when there is no display at all."""

import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import threading
import time
import zlib

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import PALETTE, check, failures, start_xvfb  # noqa: E402


def xdotool(env, *args, timeout=10):
    return subprocess.run(["xdotool", *args], env=env, capture_output=True, text=True,
                          timeout=timeout)


def find_window(env, pid):
    deadline = time.monotonic() + 15
    while time.monotonic() < deadline:
        found = xdotool(env, "search", "--onlyvisible", "--pid", str(pid), "--name", "^zeda$")
        ids = found.stdout.split()
        if ids:
            return ids[0]
        time.sleep(0.1)
    return None


def window_size(env, window):
    shown = xdotool(env, "getwindowgeometry", window).stdout
    match = re.search(r"Geometry: (\d+)x(\d+)", shown)
    return (int(match.group(1)), int(match.group(2))) if match else None


def grab(env, window):
    """The window's pixels as rows of 0xRRGGBB, read from xwd's dump."""
    data = subprocess.run(["xwd", "-silent", "-id", window], env=env, capture_output=True,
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

    def __init__(self, zeda, *options):
        self.xvfb, display = start_xvfb()
        self.env = dict(os.environ, DISPLAY=display)
        self.env.pop("WAYLAND_DISPLAY", None)
        self.folder = tempfile.mkdtemp(prefix="zeda-window-")
        self.master, slave = os.openpty()
        self.output = b""
        self.process = subprocess.Popen([zeda, "--scale", "2", *options], stdin=slave,
                                        stdout=slave, stderr=subprocess.PIPE, cwd=self.folder,
                                        env=self.env, start_new_session=True)
        os.close(slave)
        self.err = b""
        threading.Thread(target=self._drain, daemon=True).start()
        threading.Thread(target=self._drain_err, daemon=True).start()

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


def wait_for_file(path):
    deadline = time.monotonic() + 5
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
        deadline = time.monotonic() + 15
        lit = []
        while not lit and time.monotonic() < deadline:
            time.sleep(0.25)
            rows = grab(env, window)
            lit = [c for row in rows for c in row if c != 0]
        check(lit, "nothing drawn after 15 s")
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
        time.sleep(0.8)
        rows = grab(env, window)
        if check(len(rows) == 480 and len(rows[0]) == 800,
                 "resized window is %dx%d" % (len(rows[0]) if rows else 0, len(rows))):
            bars = [c for row in rows for c in row[:80] + row[720:]]
            check(all(c == 0 for c in bars), "the letterbox is not black")
            check(any(c != 0 for row in rows for c in row[80:720]), "picture area is empty")

        # Enter starts the playback, Esc ends it. Playback looks for Esc just after a
        # picture; one that lands in the short wait after it is read as "not Enter"
        # and dropped, as on the PC, so Esc may take another try.
        xdotool(env, "key", "Return")
        time.sleep(0.5)
        status = None
        for _ in range(10):
            xdotool(env, "key", "Escape")
            try:
                status = show.wait(timeout=1)
                break
            except subprocess.TimeoutExpired:
                pass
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
        deadline = time.monotonic() + 10
        while b"Hit any key to return to system" not in run.output and \
                time.monotonic() < deadline:
            time.sleep(0.1)
        check(re.search(rb"Illegal function call in module ZEDA     at address "
                        rb"[0-9A-F]{4}:[0-9A-F]{4}", run.output) is not None,
              "no fatal report on the terminal: %r" % run.output)
        xdotool(run.env, "key", "Print")
        path = os.path.join(run.folder, "zeda-0001.png")
        check(wait_for_file(path), "PrintScreen saved nothing during the report")
        check(run.process.poll() is None, "PrintScreen ended the key wait")
        xdotool(run.env, "key", "space")
        try:
            status = run.process.wait(timeout=10)
            check(status == 0, "exit status %d after the report" % status, run.err)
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
        check(done.returncode == 0, "exit status %d with %s" % (done.returncode, label),
              done.stderr)
        check(re.fullmatch(rb"1\r\n\r\nIllegal function call in module ZEDA     at address "
                           rb"[0-9A-F]{4}:[0-9A-F]{4}\r\n", done.stdout) is not None,
              "stdout with %s: %r" % (label, done.stdout))
        lines = done.stderr.decode().splitlines()
        check(len(lines) == 1 and lines[0].startswith("zeda: ") and
              "--display terminal" in lines[0], "stderr with %s: %r" % (label, done.stderr))


def main():
    zeda = os.path.abspath(sys.argv[1])
    test_no_display(zeda)
    test_window(zeda)
    test_fatal_report_in_window(zeda)
    if failures:
        return 1
    print("window e2e: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())

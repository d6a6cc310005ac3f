#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""zeda --display terminal in terminals that show pixels, each on a private Xvfb:
xterm as a VT340 (sixel graphics) and kitty (its graphics protocol, with software
OpenGL). The program records what it shows (--record); the terminal's window is
grabbed again and again while drawing and in playback, however fast the terminal
is, until a grab is one of the recorded pictures (read from the recording as it is
written) at every pixel centre of the 4:3 picture area. Enter and Esc work, and
after the end the terminal is set as before and shows its main screen again."""

import glob
import hashlib
import os
import shutil
import struct
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (PALETTE, check, failures, finish, picture_area, start_xvfb,  # noqa: E402
                     window_titled)

ZEDA = os.path.abspath(sys.argv[1])


def sub_blocks(data, at):
    out = bytearray()
    while data[at]:
        out += data[at + 1:at + 1 + data[at]]
        at += 1 + data[at]
    return bytes(out), at + 1


def lzw_decode(code_size, data, count):
    """The `count` colour indices of a GIF image's LZW data."""
    clear, end = 1 << code_size, (1 << code_size) + 1
    out = bytearray()
    table = [bytes([i]) for i in range(clear)] + [b"", b""]
    width, previous = code_size + 1, None
    bits = value = 0
    for byte in data:
        value |= byte << bits
        bits += 8
        while bits >= width:
            code = value & ((1 << width) - 1)
            value >>= width
            bits -= width
            if code == clear:
                table = table[:clear + 2]
                width, previous = code_size + 1, None
                continue
            if code == end:
                return bytes(out[:count])
            if code < len(table):
                entry = table[code]
                if previous is not None:
                    table.append(previous + entry[:1])
            else:
                entry = previous + previous[:1]
                table.append(entry)
            out += entry
            previous = entry
            if len(table) == 1 << width and width < 12:
                width += 1
    return bytes(out[:count])


class GifFollower:
    """The pictures of a 320 x 200 recording as it is written: each poll reads what
    has come since (a picture cut short waits for the rest). `pages` maps each
    picture's digest to the index of the last frame that showed it."""

    def __init__(self, paths):
        self.paths = paths  # the names the recording may have, in the order tried
        self.at = None
        self.canvas = bytearray(320 * 200)
        self.frames = 0
        self.pages = {}
        self.transparent, self.disposal = None, 0

    def poll(self):
        data = b""
        for path in self.paths():
            try:
                with open(path, "rb") as f:
                    data = f.read()
                break
            except OSError:
                continue
        if len(data) < 13:
            return
        if self.at is None:
            self.at = 13 + (3 << ((data[10] & 7) + 1) if data[10] & 0x80 else 0)
        try:
            while self.at < len(data) and data[self.at] != 0x3B:
                self.at = self._block(data, self.at)
        except (IndexError, struct.error):
            pass  # the rest is still being written

    def _block(self, data, at):
        if data[at] == 0x21:
            label = data[at + 1]
            block, after = sub_blocks(data, at + 2)
            if label == 0xF9 and len(block) == 4:
                self.disposal = (block[0] >> 2) & 7
                self.transparent = block[3] if block[0] & 1 else None
            return after
        left, top, w, h = struct.unpack("<4H", data[at + 1:at + 9])
        flags = data[at + 9]
        at += 10
        if flags & 0x80:
            at += 3 << ((flags & 7) + 1)
        code_size = data[at]
        lzw, after = sub_blocks(data, at + 1)
        pixels = lzw_decode(code_size, lzw, w * h)
        canvas = self.canvas
        before = bytes(canvas)
        for y in range(h):
            row = pixels[y * w:(y + 1) * w]
            start = (top + y) * 320 + left
            if self.transparent is None:
                canvas[start:start + w] = row
            else:
                for x, value in enumerate(row):
                    if value != self.transparent:
                        canvas[start + x] = value
        self.pages[digest(canvas)] = self.frames
        self.frames += 1
        if self.disposal == 2:
            for y in range(h):
                canvas[(top + y) * 320 + left:(top + y) * 320 + left + w] = bytes(w)
        elif self.disposal == 3:
            canvas[:] = before
        self.transparent, self.disposal = None, 0
        return after


def digest(picture):
    return hashlib.blake2b(bytes(picture), digest_size=16).digest()


def grab(env, window):
    """The window's pixels as (width, height, rows of 0xRRGGBB), from xwd's dump."""
    data = subprocess.run(["xwd", "-silent", "-id", window], env=env, capture_output=True,
                          timeout=20, check=True).stdout
    fields = struct.unpack(">25I", data[:100])
    header_size, width, height = fields[0], fields[4], fields[5]
    byte_order, bits_per_pixel, bytes_per_line = fields[7], fields[11], fields[12]
    masks = fields[14:17]
    assert bits_per_pixel == 32, bits_per_pixel
    offset = header_size + 12 * fields[19]
    order = "<" if byte_order == 0 else ">"
    shifts = [(m & -m).bit_length() - 1 for m in masks]
    rows = []
    for y in range(height):
        line = data[offset + y * bytes_per_line: offset + y * bytes_per_line + 4 * width]
        values = struct.unpack(order + "%dI" % width, line)
        rows.append([((v & masks[0]) >> shifts[0]) << 16 | ((v & masks[1]) >> shifts[1]) << 8
                     | ((v & masks[2]) >> shifts[2]) for v in values])
    return width, height, rows


def nearest(colour):
    def distance(c):
        return sum((((colour >> s) & 255) - ((c >> s) & 255)) ** 2 for s in (0, 8, 16))
    return min(range(16), key=lambda i: distance(PALETTE[i]))


NEAREST = {}


# The colour indices of the waves and of the ring of dots.
FIGURE_COLOURS = {9, 12}


def sample(shot, size):
    """The grab read at the 320 x 200 pixel centres of the picture: its colour
    indices, and the worst difference of a channel from its palette colour."""
    width, height, rows = shot
    row_count, columns, x_pixels, y_pixels = size
    cell_w, cell_h = x_pixels // columns, y_pixels // row_count
    # The text area lies in the middle of the window (its border around it).
    ox, oy = (width - x_pixels) // 2, (height - y_pixels) // 2
    px, py, pw, ph = picture_area(columns * cell_w, (row_count - 1) * cell_h)
    out = bytearray(320 * 200)
    worst = 0
    for y in range(200):
        row = rows[oy + py + (2 * y + 1) * ph // 400]
        for x in range(320):
            colour = row[ox + px + (2 * x + 1) * pw // 640]
            index = NEAREST.get(colour)
            if index is None:
                index = NEAREST[colour] = nearest(colour)
            out[y * 320 + x] = index
            p = PALETTE[index]
            worst = max(worst, *(abs(((colour >> s) & 255) - ((p >> s) & 255)) for s in (0, 8, 16)))
    return bytes(out), worst


def wait_for_file(path, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        if os.path.exists(path) and os.path.getsize(path) > 0:
            return True
        time.sleep(0.1)
    return False


WRAPPER = """#!/bin/sh
cd "{work}"
stty -g > modes-before
python3 -c "import fcntl, struct, termios; \
print(*struct.unpack('4H', fcntl.ioctl(0, termios.TIOCGWINSZ, bytes(8))))" > size.tmp
mv size.tmp size
printf 'ready for the show'
while [ ! -e go ]; do sleep 0.05; done
"{zeda}" --display terminal --record "{work}/show.gif" 2> err
status=$?
stty -g > modes-after
echo $status > status
exec sleep 600
"""


def terminal_run(name, command, env, work, keys_to_window):
    """Runs the show in a terminal emulator and checks what it shows."""
    title = "zeda-pixels-" + name
    wrapper = os.path.join(work, "wrapper.sh")
    with open(wrapper, "w") as f:
        f.write(WRAPPER.format(work=work, zeda=ZEDA))
    os.chmod(wrapper, 0o755)
    terminal = subprocess.Popen(command(title, wrapper), env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
    try:
        window = window_titled(env, title)
        if not check(window is not None and wait_for_file(os.path.join(work, "size"), 30),
                     "%s: no terminal window came up" % name):
            return
        with open(os.path.join(work, "size")) as f:
            size = tuple(int(v) for v in f.read().split())
        check(size[2] > 0 and size[3] > 0, "%s: the terminal tells no pixel size" % name)

        def key(name_of_key):
            if keys_to_window:
                subprocess.run(["xdotool", "key", "--window", window, name_of_key], env=env)
            else:
                subprocess.run(["xdotool", "windowfocus", "--sync", window], env=env)
                subprocess.run(["xdotool", "key", name_of_key], env=env)

        time.sleep(1.0)
        recording = GifFollower(lambda: [os.path.join(work, "show.gif")] +
                                glob.glob(os.path.join(work, ".show.gif.*.part")))
        open(os.path.join(work, "go"), "w").close()
        status_path = os.path.join(work, "status")

        last_seen = {}  # the last grab of each phase: its colour indices and error

        def look(shots, bound, since_frame=0):
            """Grabs the window again and again, as long as the show runs (within
            `bound` seconds), until a grab is a picture the show has recorded, shown
            at frame `since_frame` or later: the grabs, as (digest, colour error)."""
            deadline = time.monotonic() + bound
            while time.monotonic() < deadline and not os.path.exists(status_path):
                picture, distance = sample(grab(env, window), size)
                if any(picture):
                    shots.append((digest(picture), distance))
                    last_seen[id(shots)] = (sorted(set(picture)), distance)
                recording.poll()
                if any(recording.pages.get(d, -1) >= since_frame for d, _ in shots):
                    return

        # The drawing's first waves come a few seconds after the start, later on a
        # loaded machine or under an emulator; the terminal's own background may be any
        # colour before: the grabs of the drawing begin with the figures' colours
        # (light blue, light red).
        deadline = time.monotonic() + 60
        while not set(sample(grab(env, window), size)[0]) & FIGURE_COLOURS and \
                time.monotonic() < deadline and not os.path.exists(status_path):
            time.sleep(0.2)
        drawing = []
        look(drawing, 60)
        recording.poll()
        key("Return")
        # The playback's pictures are recorded after every picture recorded so far.
        playback_from = recording.frames
        playback = []
        look(playback, 60, playback_from)
        # Esc ends the playback; a key sent to a busy terminal may be dropped by the
        # X server's queue, so it is sent again until the show ends.
        for _ in range(8):
            key("Escape")
            if wait_for_file(status_path, 2):
                break
            key("Return")
            time.sleep(0.3)
        if not check(wait_for_file(status_path, 20), "%s: Esc did not end the show" % name):
            return
        with open(status_path) as f:
            status = int(f.read())
        with open(os.path.join(work, "err"), "rb") as f:
            err = f.read()
        check(status == 0, "%s: exit status %d" % (name, status), err)
        check(err == b"", "%s: unexpected stderr %r" % (name, err))
        with open(os.path.join(work, "modes-before")) as f, \
                open(os.path.join(work, "modes-after")) as g:
            check(f.read() == g.read(), "%s: the terminal's modes differ after the show" % name)
        time.sleep(1.0)
        # The main screen is back: none of the picture's colours is left on it.
        after = grab(env, window)
        picture_colours = set(PALETTE[1:15]) - {0xAAAAAA, 0x555555}
        left = sum(1 for row in after[2] for c in row if c in picture_colours)
        check(left == 0, "%s: %d pixels of the picture are left after the show" % (name, left))

        recording.poll()
        for phase, shots, since in (("drawing", drawing, 0), ("playback", playback,
                                                              playback_from)):
            matched = [distance for d, distance in shots if recording.pages.get(d, -1) >= since]
            print("%s %s: %d of %d grabs are recorded pictures (%d recorded in all)"
                  % (name, phase, len(matched), len(shots), recording.frames), flush=True)
            # A grab may catch the terminal between two pictures, while it draws: the
            # grabs go on until one is a recorded picture.
            colours, distance = last_seen.get(id(shots), ([], 0))
            check(matched, "%s %s: none of %d grabs shows a recorded picture (the last: "
                  "colours %s, %d off)" % (name, phase, len(shots), colours, distance))
            # Sixel colours are whole percents: within 2 of the palette's.
            worst = max(matched, default=0)
            check(worst <= 2, "%s %s: a colour is %d off" % (name, phase, worst))
    finally:
        terminal.kill()
        terminal.wait()


def xterm_command(title, wrapper):
    return ["xterm", "-ti", "vt340", "-xrm", "XTerm*decTerminalID: vt340",
            "-xrm", "XTerm*numColorRegisters: 256", "-xrm", "XTerm*allowSendEvents: true",
            "-xrm", "XTerm*maxGraphicSize: 1000x1000", "-fa", "DejaVu Sans Mono", "-fs", "12",
            "-b", "0", "+sb", "-geometry", "100x40", "-T", title, "-e", wrapper]


def kitty_command(title, wrapper):
    # kitty opens at the size its last window had unless told not to: at the size
    # asked for, the picture is scaled by whole pixels and its pixel centres exact.
    return ["kitty", "--config", "NONE", "-o", "remember_window_size=no",
            "-o", "font_family=DejaVu Sans Mono", "-o",
            "font_size=12", "-o", "window_padding_width=0", "-o", "cursor_blink_interval=0",
            "-o", "initial_window_width=100c", "-o", "initial_window_height=40c",
            "-T", title, wrapper]


def main():
    for name, command, needed, keys_to_window in (
            ("xterm", xterm_command, "xterm", True),
            ("kitty", kitty_command, "kitty", False)):
        if shutil.which(needed) is None:
            check(False, "%s is not installed (tools/install-deps)" % needed)
            continue
        xvfb, display = start_xvfb()
        work = tempfile.mkdtemp(prefix="zeda-pixels-")
        env = dict(os.environ, DISPLAY=display, LIBGL_ALWAYS_SOFTWARE="1", LANG="C.UTF-8")
        for variable in ("TMUX", "TERM", "COLORTERM", "KITTY_WINDOW_ID"):
            env.pop(variable, None)
        try:
            terminal_run(name, command, env, work, keys_to_window)
        finally:
            xvfb.kill()
            xvfb.wait()
            shutil.rmtree(work, ignore_errors=True)
    finish()


if __name__ == "__main__":
    main()

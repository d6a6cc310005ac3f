#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""zeda --display terminal in terminals that show pixels, each on a private Xvfb:
xterm as a VT340 (sixel graphics) and kitty (its graphics protocol, with software
OpenGL). The program records what it shows (--record); the terminal's window is
grabbed again and again while drawing and in playback, however fast the terminal
is, until a grab is one of the recorded pictures (read from the recording as it is
written) at every pixel centre of the 4:3 picture area. Enter and Esc work, and
after the end the terminal is set as before and shows its main screen again."""

import fcntl
import glob
import hashlib
import os
import pty
import re
import select
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import tty

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import (PALETTE, check, cpu_seconds, failures, finish,  # noqa: E402
                     picture_area, start_xvfb, until, window_titled)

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


def xwd(env, window):
    return subprocess.run(["xwd", "-silent", "-id", window], env=env, capture_output=True,
                          timeout=20, check=True).stdout


def grab(env, window, data=None):
    """The window's pixels as (width, height, rows of 0xRRGGBB), from xwd's dump."""
    data = xwd(env, window) if data is None else data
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


def still_grab(env, window, emulator, timeout=60):
    """The window's pixels once the emulator (process `emulator`) is idle: two grabs
    in a row the same, and the emulator has not run between the first and the
    second. An emulator that answered everything it was given and then has nothing
    left to do has painted it all (within `timeout` seconds, else the last grab)."""
    deadline = time.monotonic() + timeout
    while True:
        before = cpu_seconds(emulator)
        first = xwd(env, window)
        second = xwd(env, window)
        if (first == second and cpu_seconds(emulator) == before) or \
                time.monotonic() > deadline:
            return grab(env, window, second)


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


# The emulator's command: it names its terminal and environment and leaves the
# terminal to the test, which runs the program on a pseudo-terminal of its own
# between the two (the relay below).
WRAPPER = """#!/bin/sh
cd "{work}"
env -0 > environment
tty > terminal.tmp
mv terminal.tmp terminal
exec sleep 600
"""


DEVICE_ATTRIBUTES = b"\x1b[c"
# The terminal's answer to the device attributes: ESC [ ? numbers c.
ANSWER = re.compile(rb"\x1b\[\?[0-9;]*c")
PICTURE_END = b"\x1b[?2026l"


class Relay:
    """The program's own pseudo-terminal, sized as the emulator's, and a thread that
    passes bytes between the two as they come: the program's output to the emulator,
    the emulator's input (keys, answers) to the program. The output is taken from the
    program only as fast as the emulator takes it, so the program meets the same
    terminal it would meet alone. The relay can stop the program's output at the end
    of a picture and ask the emulator its device attributes: the answer comes only
    once the emulator has read everything before it."""

    def __init__(self, outer):
        self.outer = outer  # the emulator's terminal, raw, non-blocking
        self.master, self.slave = pty.openpty()
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, fcntl.ioctl(outer, termios.TIOCGWINSZ,
                                                                bytes(8)))
        os.set_blocking(self.master, False)
        self.changed = threading.Condition()
        self.to_emulator = b""   # read from the program, not yet taken by the emulator
        self.withheld = b""      # read from the program after the picture held at
        self.tail = b""          # the last bytes passed on, for a mark cut in two
        self.hold_wanted = self.held = False
        self.asked = False       # the device attributes asked, not yet answered
        self.typed = b""         # what the emulator sent that was passed to the program
        self.input = b""         # what the emulator sent, not yet passed on
        self.stopped = False
        self.emulator_gone = False  # its terminal closed: nothing more is read from it
        self.thread = threading.Thread(target=self._run, daemon=True)

    def start(self):
        self.thread.start()

    def stop(self):
        with self.changed:
            self.stopped = True
        self.thread.join()
        os.close(self.master)
        os.close(self.slave)

    def _take(self, data):
        """Output of the program, to pass on up to the end of a picture when one is
        to be held."""
        if self.hold_wanted and not self.held:
            joined = self.tail + data
            at = joined.find(PICTURE_END)
            if at >= 0:
                cut = at + len(PICTURE_END) - len(self.tail)
                self.to_emulator += data[:cut]
                self.withheld = data[cut:]
                self.held = True
                self.tail = b""
                return
        self.to_emulator += data
        self.tail = (self.tail + data)[-(len(PICTURE_END) - 1):]

    def _pass_input(self):
        data = self.input
        if self.asked:
            found = ANSWER.search(data)
            if found:
                data = data[:found.start()] + data[found.end():]
                self.asked = False
            else:
                # What may be the beginning of the answer waits for its rest.
                escape = data.rfind(b"\x1b")
                if escape >= 0:
                    self.input = data[escape:]
                    data = data[:escape]
                    self._write_all(self.master, data)
                    self.typed += data
                    return
        self.input = b""
        self._write_all(self.master, data)
        self.typed += data

    @staticmethod
    def _write_all(fd, data):
        view = memoryview(data)
        while view:
            try:
                view = view[os.write(fd, view):]
            except BlockingIOError:
                select.select([], [fd], [], 1)

    def _run(self):
        while True:
            with self.changed:
                if self.stopped:
                    return
                readers = [] if self.emulator_gone else [self.outer]
                if not self.to_emulator and not self.held:
                    readers.append(self.master)
                writers = [self.outer] if self.to_emulator else []
            ready_r, ready_w, _ = select.select(readers, writers, [], 0.05)
            with self.changed:
                if self.outer in ready_w:
                    try:
                        done = os.write(self.outer, self.to_emulator)
                        self.to_emulator = self.to_emulator[done:]
                    except BlockingIOError:
                        pass
                if self.master in ready_r:
                    try:
                        data = os.read(self.master, 1 << 16)
                    except (BlockingIOError, OSError):
                        data = b""
                    if data:
                        self._take(data)
                if self.outer in ready_r:
                    try:
                        data = os.read(self.outer, 4096)
                    except BlockingIOError:
                        data = None
                    except OSError:
                        data = b""
                    if data == b"":
                        self.emulator_gone = True
                    elif data:
                        self.input += data
                        self._pass_input()
                self.changed.notify_all()

    def _wait(self, condition, timeout):
        with self.changed:
            return self.changed.wait_for(condition, timeout)

    def drained(self, timeout, program):
        """Whether the emulator has been given everything the program wrote, once the
        program has ended (`program.poll()` not None) or within `timeout` seconds."""
        def empty():
            if self.to_emulator or self.held:
                return False
            return not select.select([self.master], [], [], 0)[0] and \
                program.poll() is not None
        return self._wait(empty, timeout)

    def hold(self, timeout, program):
        """Stops the program's output after the next picture's end, once the emulator
        has been given the picture: whether it was held within `timeout` seconds (the
        program may end first)."""
        with self.changed:
            self.hold_wanted = True
        return self._wait(lambda: (self.held and not self.to_emulator) or
                          program.poll() is not None, timeout) and self.held

    def release(self):
        with self.changed:
            self.hold_wanted = self.held = False
            self._take(self.withheld)
            self.withheld = b""
            self.changed.notify_all()

    def settled(self, timeout):
        """Asks the emulator its device attributes after all it has been given:
        whether it answered within `timeout` seconds, having read all before."""
        with self.changed:
            self.asked = True
            self.to_emulator += DEVICE_ATTRIBUTES
            self.changed.notify_all()
        return self._wait(lambda: not self.asked, timeout)

    def passed(self, data, since, timeout):
        """Whether `data` was passed to the program, after its first `since` bytes of
        input, within `timeout` seconds."""
        return self._wait(lambda: data in self.typed[since:], timeout)


def terminal_run(name, command, env, work, keys_to_window):
    """Runs the show in a terminal emulator and checks what it shows."""
    title = "zeda-pixels-" + name
    wrapper = os.path.join(work, "wrapper.sh")
    with open(wrapper, "w") as f:
        f.write(WRAPPER.format(work=work))
    os.chmod(wrapper, 0o755)
    terminal = subprocess.Popen(command(title, wrapper), env=env, stdout=subprocess.DEVNULL,
                                stderr=subprocess.DEVNULL)
    outer = relay = program = None
    begun = time.monotonic()

    def note(what):
        # Where the run is and since when, so that a run cut short by the time
        # limit tells where it stood.
        print("%s: %s at %.1f s" % (name, what, time.monotonic() - begun), flush=True)

    try:
        window = window_titled(env, title)
        terminal_path = os.path.join(work, "terminal")
        if not check(window is not None and until(lambda: os.path.exists(terminal_path), 30),
                     "%s: no terminal window came up" % name):
            return
        with open(terminal_path) as f:
            outer = os.open(f.read().strip(), os.O_RDWR | os.O_NOCTTY | os.O_NONBLOCK)
        tty.setraw(outer)
        with open(os.path.join(work, "environment"), "rb") as f:
            program_env = dict(entry.decode().split("=", 1)
                               for entry in f.read().split(b"\0") if b"=" in entry)
        relay = Relay(outer)
        size = struct.unpack("4H", fcntl.ioctl(relay.slave, termios.TIOCGWINSZ, bytes(8)))
        check(size[2] > 0 and size[3] > 0, "%s: the terminal tells no pixel size" % name)
        modes_before = termios.tcgetattr(relay.slave)
        relay.start()
        note("the window is up")
        # The emulator reads its input before the show begins.
        if not check(relay.settled(60), "%s: the terminal does not answer" % name):
            return

        def key(name_of_key, byte):
            """Types a key in the emulator until the program's terminal has it: a key
            sent to a busy emulator may be dropped by the X server's queue."""
            since = len(relay.typed)
            for _ in range(8):
                # A focus that never comes would hold xdotool's --sync for ever;
                # whether the key came is what the relay saw.
                try:
                    if keys_to_window:
                        subprocess.run(["xdotool", "key", "--window", window, name_of_key],
                                       env=env, timeout=20)
                    else:
                        subprocess.run(["xdotool", "windowfocus", "--sync", window], env=env,
                                       timeout=20)
                        subprocess.run(["xdotool", "key", name_of_key], env=env, timeout=20)
                except subprocess.TimeoutExpired:
                    pass
                if relay.passed(byte, since, 5):
                    return True
            return False

        recording = GifFollower(lambda: [os.path.join(work, "show.gif")] +
                                glob.glob(os.path.join(work, ".show.gif.*.part")))
        with open(os.path.join(work, "err"), "wb") as err_file:
            program = subprocess.Popen(
                [ZEDA, "--display", "terminal", "--record", os.path.join(work, "show.gif")],
                stdin=relay.slave, stdout=relay.slave, stderr=err_file, cwd=work,
                env=program_env, start_new_session=True)

        def ended():
            return program.poll() is not None

        last_seen = {}  # the last grab of each phase: its colour indices and error

        def settled_grab():
            """The window once the emulator has read and painted a whole picture: the
            program's output held after a picture, the emulator's answer to a question
            asked after it, and then the emulator idle."""
            try:
                if not relay.hold(60, program):
                    return None
                if not relay.settled(60):
                    return None
                return still_grab(env, window, terminal.pid)
            finally:
                relay.release()

        def look(shots, bound, since_frame=0):
            """Grabs the window, each time a whole picture is on it, as long as the
            show runs (within `bound` seconds), until a grab is a picture the show has
            recorded, shown at frame `since_frame` or later: the grabs, as (digest,
            colour error)."""
            deadline = time.monotonic() + bound
            while time.monotonic() < deadline and not ended():
                shot = settled_grab()
                if shot is None:
                    continue
                picture, distance = sample(shot, size)
                if any(picture):
                    shots.append((digest(picture), distance))
                    last_seen[id(shots)] = (sorted(set(picture)), distance)
                    # The recording may be written a moment after the picture is shown.
                    until(lambda: (recording.poll(), recording.pages.get(shots[-1][0], -1)
                                   >= since_frame)[1], 5, 0.1)
                if any(recording.pages.get(d, -1) >= since_frame for d, _ in shots):
                    return

        # The drawing's first waves come a few seconds after the start, later on a
        # loaded machine or under an emulator; the terminal's own background may be any
        # colour before: the grabs of the drawing begin with the figures' colours
        # (light blue, light red).
        note("the show started")
        until(lambda: ended() or set(sample(grab(env, window), size)[0]) & FIGURE_COLOURS,
              120, 0.2)
        started = time.monotonic()
        drawing = []
        note("the figures are drawn")
        look(drawing, 120)
        note("the drawing is looked at")
        took = {"drawing": time.monotonic() - started}
        recording.poll()
        check(key("Return", b"\r"), "%s: Enter did not reach the program" % name)
        # The playback's pictures are recorded after every picture recorded so far.
        playback_from = recording.frames
        playback = []
        started = time.monotonic()
        look(playback, 120, playback_from)
        note("the playback is looked at")
        took["playback"] = time.monotonic() - started
        # Esc ends the playback, which reads it only between a picture and its wait:
        # it is typed again, as a user would, until the show ends.
        for _ in range(20):
            if not check(key("Escape", b"\x1b"), "%s: Esc did not reach the program" % name):
                return
            if until(ended, 3):
                break
        if not check(ended(), "%s: Esc did not end the show" % name):
            return
        with open(os.path.join(work, "err"), "rb") as f:
            err = f.read()
        check(program.returncode == 0, "%s: exit status %d" % (name, program.returncode), err)
        check(err == b"", "%s: unexpected stderr %r" % (name, err))
        check(termios.tcgetattr(relay.slave) == modes_before,
              "%s: the terminal's modes differ after the show" % name)
        # The main screen is back: none of the picture's colours is left on it.
        check(relay.drained(60, program) and relay.settled(60),
              "%s: the terminal did not take the show's last bytes" % name)
        note("the show ended")
        after = still_grab(env, window, terminal.pid)
        picture_colours = set(PALETTE[1:15]) - {0xAAAAAA, 0x555555}
        left = sum(1 for row in after[2] for c in row if c in picture_colours)
        check(left == 0, "%s: %d pixels of the picture are left after the show" % (name, left))

        recording.poll()
        for phase, shots, since in (("drawing", drawing, 0), ("playback", playback,
                                                              playback_from)):
            matched = [distance for d, distance in shots if recording.pages.get(d, -1) >= since]
            print("%s %s: %d of %d grabs are recorded pictures (%d recorded in all), "
                  "%.1f s" % (name, phase, len(matched), len(shots), recording.frames,
                              took[phase]), flush=True)
            # Each grab is of a whole picture the emulator has painted; one the
            # recording does not hold would be a picture shown wrong.
            colours, distance = last_seen.get(id(shots), ([], 0))
            check(matched, "%s %s: none of %d grabs shows a recorded picture (the last: "
                  "colours %s, %d off)" % (name, phase, len(shots), colours, distance))
            # Sixel colours are whole percents: within 2 of the palette's.
            worst = max(matched, default=0)
            check(worst <= 2, "%s %s: a colour is %d off" % (name, phase, worst))
    finally:
        if program is not None and program.poll() is None:
            program.kill()
            program.wait()
        if relay is not None:
            relay.stop()
        if outer is not None:
            os.close(outer)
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

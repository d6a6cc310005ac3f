#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Time from the start of zeda to its first picture, measured from outside.

  first_picture.py window ZEDA RUNS     (DISPLAY must name a running X server)
  first_picture.py terminal ZEDA RUNS COLUMNS ROWS
  first_picture.py sixel ZEDA RUNS COLUMNS ROWS CELL_WIDTH CELL_HEIGHT

window: zeda is started with standard input a pipe that stays open (its first poll
then waits, the window alive); the picture counts as shown when the X server maps
the window named "zeda" (its MapNotify, as `xev -root` reports it). The screen
draws the first picture as the last step of opening the window, right after the
map, so this is the time to the window on the screen; the draw itself follows.

terminal: zeda runs on a pseudo-terminal of the given size; the picture counts as
shown when the end of its first synchronized update (ESC [ ? 2026 l) is read.

sixel: the same, on a pseudo-terminal that also tells its size in pixels and
answers the program's questions at once as a sixel terminal with 256 colour
registers would; the first picture is then drawn in sixel images.

Prints one line per run and a summary line "median_ms MAX_ms" on stdout.
"""

import fcntl
import os
import pty
import re
import select
import signal
import statistics
import struct
import subprocess
import sys
import termios
import time


MAP_NOTIFY = re.compile(rb"MapNotify event[^\n]*\n\s*event 0x[0-9a-f]+, window (0x[0-9a-f]+)")


def window_once(zeda):
    # The X server reports every top-level window it maps to a client that listens
    # on the root window; xev prints them as they come.
    xev = subprocess.Popen(["xev", "-root", "-event", "substructure"], stdout=subprocess.PIPE,
                           stderr=subprocess.DEVNULL)
    fd = xev.stdout.fileno()
    time.sleep(0.3)  # xev selects its events before the program starts
    maps = []  # (ns since start, window id)
    output = b""
    start = time.monotonic_ns()
    proc = subprocess.Popen([zeda], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    found = None
    try:
        deadline = start + 10_000_000_000
        window = None
        while time.monotonic_ns() < deadline and found is None:
            if select.select([fd], [], [], 0.05)[0]:
                now = time.monotonic_ns() - start
                output += os.read(fd, 1 << 16)
                mapped = MAP_NOTIFY.findall(output)
                maps += [(now, int(wid, 16)) for wid in mapped[len(maps):]]
            if maps and window is None:
                hit = subprocess.run(["xdotool", "search", "--onlyvisible", "--name", "^zeda$"],
                                     stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
                if hit.returncode == 0 and hit.stdout.split():
                    window = int(hit.stdout.split()[0])
            if window is not None:
                found = next((at for at, wid in maps if wid == window), None)
            if proc.poll() is not None:
                break
    finally:
        proc.terminate()
        xev.terminate()
        for p in (proc, xev):
            try:
                p.wait(timeout=5)
            except subprocess.TimeoutExpired:
                p.kill()
                p.wait()
    return found


def terminal_once(zeda, columns, rows, cell=None):
    master, slave = pty.openpty()
    pixels = (columns * cell[0], rows * cell[1]) if cell else (0, 0)
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, *pixels))
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    env.setdefault("TERM", "xterm-256color")
    start = time.monotonic_ns()
    proc = subprocess.Popen([zeda, "--display", "terminal"], stdin=slave, stdout=slave,
                            stderr=subprocess.DEVNULL, env=env, start_new_session=True)
    os.close(slave)
    output = b""
    found = None
    answered = False
    try:
        while time.monotonic_ns() - start < 10_000_000_000:
            ready, _, _ = select.select([master], [], [], 0.05)
            if ready:
                try:
                    chunk = os.read(master, 1 << 16)
                except OSError:
                    break
                if not chunk:
                    break
                output += chunk
                if cell and not answered and b"\x1b[c" in output:
                    answered = True
                    os.write(master, b"\x1b[?1;0;256S\x1b[?2;0;2000;2000S\x1b[?63;1;2;4c")
                if b"\x1b[?2026l" in output:
                    found = time.monotonic_ns() - start
                    break
            elif proc.poll() is not None:
                break
    finally:
        if proc.poll() is None:
            os.killpg(proc.pid, signal.SIGTERM)
        # Keep draining so that the restore sequences written on the way out never
        # block the program on a full terminal.
        while proc.poll() is None:
            ready, _, _ = select.select([master], [], [], 0.05)
            if ready:
                try:
                    os.read(master, 1 << 16)
                except OSError:
                    break
        proc.wait()
        os.close(master)
    return found


def main():
    mode, zeda, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
    times = []
    for run in range(runs):
        if mode == "window":
            found = window_once(zeda)
        elif mode == "sixel":
            found = terminal_once(zeda, int(sys.argv[4]), int(sys.argv[5]),
                                  (int(sys.argv[6]), int(sys.argv[7])))
        else:
            found = terminal_once(zeda, int(sys.argv[4]), int(sys.argv[5]))
        if found is None:
            print("run %d: no picture within 10 s" % (run + 1), file=sys.stderr)
            sys.exit(1)
        times.append(found / 1e6)
        print("run %d: %.1f ms" % (run + 1, found / 1e6), file=sys.stderr)
    print("%.1f %.1f" % (statistics.median(times), max(times)))


if __name__ == "__main__":
    main()

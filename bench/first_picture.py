#!/usr/bin/env python3
"""Time from the start of zeda to its first picture, measured from outside.

  first_picture.py window ZEDA RUNS     (DISPLAY must name a running X server)
  first_picture.py terminal ZEDA RUNS COLUMNS ROWS

window: zeda is started with standard input a pipe that stays open (its first poll
then waits, the window alive); the picture counts as shown when `xdotool search
--onlyvisible` first finds the window "zeda" mapped. The first picture is put on
the window as it opens, so this is the time to the window on the screen; the
polling loop adds its own resolution (printed).

terminal: zeda runs on a pseudo-terminal of the given size; the picture counts as
shown when the end of its first synchronized update (ESC [ ? 2026 l) is read.

Prints one line per run and a summary line "median_ms MAX_ms" on stdout.
"""

import fcntl
import os
import pty
import select
import signal
import statistics
import struct
import subprocess
import sys
import termios
import time


def window_once(zeda):
    probe = ["xdotool", "search", "--onlyvisible", "--name", "^zeda$"]
    start = time.monotonic_ns()
    proc = subprocess.Popen([zeda], stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                            stderr=subprocess.DEVNULL)
    found = None
    polls = 0
    slowest_poll = 0
    try:
        while time.monotonic_ns() - start < 10_000_000_000:
            before = time.monotonic_ns()
            hit = subprocess.run(probe, stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
            after = time.monotonic_ns()
            polls += 1
            slowest_poll = max(slowest_poll, after - before)
            if hit.returncode == 0 and hit.stdout.strip():
                found = after - start
                break
            if proc.poll() is not None:
                break
    finally:
        proc.terminate()
        try:
            proc.wait(timeout=5)
        except subprocess.TimeoutExpired:
            proc.kill()
            proc.wait()
    return found, slowest_poll


def terminal_once(zeda, columns, rows):
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    env.setdefault("TERM", "xterm-256color")
    start = time.monotonic_ns()
    proc = subprocess.Popen([zeda, "--display", "terminal"], stdin=slave, stdout=slave,
                            stderr=subprocess.DEVNULL, env=env, start_new_session=True)
    os.close(slave)
    output = b""
    found = None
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
    return found, 0


def main():
    mode, zeda, runs = sys.argv[1], sys.argv[2], int(sys.argv[3])
    times = []
    resolution = 0
    for run in range(runs):
        if mode == "window":
            found, poll = window_once(zeda)
        else:
            found, poll = terminal_once(zeda, int(sys.argv[4]), int(sys.argv[5]))
        resolution = max(resolution, poll)
        if found is None:
            print("run %d: no picture within 10 s" % (run + 1), file=sys.stderr)
            sys.exit(1)
        times.append(found / 1e6)
        print("run %d: %.1f ms" % (run + 1, found / 1e6), file=sys.stderr)
    if resolution:
        print("(probe resolution: each poll took at most %.1f ms)" % (resolution / 1e6),
              file=sys.stderr)
    print("%.1f %.1f" % (statistics.median(times), max(times)))


if __name__ == "__main__":
    main()

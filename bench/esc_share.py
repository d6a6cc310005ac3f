#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The share of Esc presses that end the show in playback, pressed at random moments,
at the start-up speed and after three left arrows, in the window (on a private
Xvfb, keys by xdotool) and on a terminal (a pseudo-terminal).

    bench/esc_share.py build/zeda [runs per case, default 25] [slow]

Each run draws until the pages hold different pictures (some 6 s), starts the
playback with Enter, and for the slow case presses left arrows one at a time until
the playback shows 35 pictures a second instead of 70: the third left arrow that
counted (one or two leave the cycle within one refresh; the third makes it longer,
however the pictures are paced). Then Esc goes in at random
moments until the show ends; every Esc is a sample. The picture rate is read from
what the program writes: the terminal's pictures, the window's writes to the X
server (/proc/PID/io)."""

import os
import pty
import random
import select
import subprocess
import sys
import threading
import time
from concurrent.futures import ThreadPoolExecutor

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from harness import start_xvfb  # noqa: E402

ZEDA = os.path.abspath(sys.argv[1])
RUNS = int(sys.argv[2]) if len(sys.argv) > 2 else 25
# "slow" measures only after three left arrows.
CASES = ((3, "after three left arrows"),) if sys.argv[3:] == ["slow"] else (
    (0, "start-up speed"), (3, "after three left arrows"))
DRAWING_S = 6.5
SYNC_START = b"\x1b[?2026h"


class TerminalRun:
    def __init__(self):
        self.master, slave = pty.openpty()
        # 330 x 110: half blocks, the whole picture.
        import fcntl
        import termios
        fcntl.ioctl(slave, termios.TIOCSWINSZ, b"\x6e\x00\x4a\x01\x00\x00\x00\x00")
        env = dict(os.environ, TERM="xterm-256color", LC_ALL="C.UTF-8")
        env.pop("DISPLAY", None)
        self.proc = subprocess.Popen([ZEDA, "--display", "terminal"], stdin=slave, stdout=slave,
                                     stderr=subprocess.DEVNULL, env=env, start_new_session=True)
        os.close(slave)
        self.pictures = 0
        self.tail = b""
        threading.Thread(target=self._read, daemon=True).start()

    def _read(self):
        while True:
            try:
                ready, _, _ = select.select([self.master], [], [], 0.2)
                if not ready:
                    if self.proc.poll() is not None:
                        return
                    continue
                chunk = os.read(self.master, 1 << 16)
            except OSError:
                return
            if not chunk:
                return
            data = self.tail + chunk
            self.pictures += data.count(SYNC_START) - self.tail.count(SYNC_START)
            self.tail = data[-len(SYNC_START):]

    def count(self):
        return self.pictures

    def enter(self):
        os.write(self.master, b"\r")

    def left(self):
        os.write(self.master, b"\x1b[D")

    def esc(self):
        os.write(self.master, b"\x1b")

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        os.close(self.master)


class WindowRun:
    def __init__(self):
        self.xvfb, display = start_xvfb()
        self.env = dict(os.environ, DISPLAY=display)
        self.env.pop("WAYLAND_DISPLAY", None)
        self.master, slave = pty.openpty()
        self.proc = subprocess.Popen([ZEDA, "--scale", "2"], stdin=slave, stdout=slave,
                                     stderr=subprocess.DEVNULL, env=self.env,
                                     start_new_session=True)
        os.close(slave)
        threading.Thread(target=self._drain, daemon=True).start()
        self.window = None
        deadline = time.monotonic() + 15
        while self.window is None and time.monotonic() < deadline:
            found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid",
                                    str(self.proc.pid), "--name", "^zeda$"], env=self.env,
                                   capture_output=True, text=True).stdout.split()
            self.window = found[0] if found else None
            time.sleep(0.1)
        subprocess.run(["xdotool", "windowfocus", "--sync", self.window], env=self.env,
                       capture_output=True)

    def _drain(self):
        try:
            while os.read(self.master, 4096):
                pass
        except OSError:
            pass

    def count(self):
        with open("/proc/%d/io" % self.proc.pid) as f:
            for line in f:
                if line.startswith("syscw:"):
                    return int(line.split()[1])
        return 0

    def key(self, name):
        subprocess.run(["xdotool", "key", name], env=self.env, capture_output=True)

    def enter(self):
        self.key("Return")

    def left(self):
        self.key("Left")

    def esc(self):
        self.key("Escape")

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
        self.proc.wait()
        os.close(self.master)
        self.xvfb.kill()
        self.xvfb.wait()


def rate(run, seconds=0.7):
    start = run.count()
    time.sleep(seconds)
    return (run.count() - start) / seconds


def one_run(kind, lefts):
    """Returns (presses, ended, picture rate before the presses)."""
    run = TerminalRun() if kind == "terminal" else WindowRun()
    try:
        time.sleep(DRAWING_S)
        run.enter()
        time.sleep(0.5)
        shown = rate(run)
        if lefts:
            for _ in range(30):
                if shown < 60:
                    break
                run.left()
                time.sleep(0.3)
                shown = rate(run)
            if not 28 < shown < 60:
                return None
        presses = 0
        while presses < 60:
            time.sleep(random.uniform(0.15, 0.35))
            if run.proc.poll() is not None:
                break
            run.esc()
            presses += 1
            try:
                run.proc.wait(timeout=0.25)
                break
            except subprocess.TimeoutExpired:
                pass
        return presses, run.proc.poll() is not None, shown
    finally:
        run.close()


def main():
    for kind in ("terminal", "window"):
        for lefts, label in CASES:
            with ThreadPoolExecutor(max_workers=4) as pool:
                results = list(pool.map(lambda _: one_run(kind, lefts), range(RUNS)))
            done = [r for r in results if r is not None]
            presses = sum(r[0] for r in done)
            ended = sum(1 for r in done if r[1])
            rates = sorted(r[2] for r in done)
            share = ended / presses if presses else 0.0
            print("%-8s %-24s %3d of %3d Esc presses ended the show: %5.1f %%  "
                  "(%d runs, pictures %.0f to %.0f a second)"
                  % (kind, label, ended, presses, 100 * share, len(done),
                     rates[0] if rates else 0, rates[-1] if rates else 0), flush=True)


if __name__ == "__main__":
    main()

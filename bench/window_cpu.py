#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""CPU use of the window screen on a private Xvfb, while the scene is drawn and
during playback: python3 bench/window_cpu.py build/zeda [N] [seconds] [after]
[--record=FILE].

N is the scale (2 by default). With `after` (seconds), the scene is left to draw
itself whole for that long and playback of the finished pages is measured then,
rather than right after Enter.

Prints the share of one core the whole process used (all its threads, the
renderer's included) over each stretch, and its peak resident memory. With --record, the show also records to FILE (a
name in /tmp unless it has a folder), and is ended by SIGTERM so that the file is
completed."""

import os
import subprocess
import sys
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "e2e"))
import window_e2e as harness  # noqa: E402
from harness import start_on_pty  # noqa: E402
from harness import cpu_seconds  # noqa: E402


def main():
    options = [a for a in sys.argv[1:] if a.startswith("--record=")]
    args = [a for a in sys.argv[1:] if a not in options]
    zeda = os.path.abspath(args[0])
    scale = args[1] if len(args) > 1 else "2"
    seconds = float(args[2]) if len(args) > 2 else 4.0
    after = float(args[3]) if len(args) > 3 else 0.0
    xvfb, display = harness.start_xvfb()
    env = dict(os.environ, DISPLAY=display)
    show = start_on_pty([zeda, "--scale", scale] + options, env, "/tmp")
    try:
        window = harness.find_window(env, show.pid)
        if window is None:
            print("no window", file=sys.stderr)
            return 1
        harness.xdotool(env, "windowfocus", "--sync", window)

        def measure(label):
            start, began = cpu_seconds(show.pid), time.monotonic()
            time.sleep(seconds)
            share = (cpu_seconds(show.pid) - start) / (time.monotonic() - began)
            print("%-10s %5.1f %% of one core" % (label, 100 * share))

        time.sleep(1)
        measure("drawing")
        if after > 0:
            # The drawing ends by itself and playback of the whole scene follows.
            time.sleep(max(after - 1 - seconds, 0))
        else:
            harness.xdotool(env, "key", "Return")
            time.sleep(0.5)
        measure("playback")
        status = open("/proc/%d/status" % show.pid).read()
        peak = next(line.split()[1] for line in status.splitlines() if line.startswith("VmHWM:"))
        print("peak RSS   %5.1f MB" % (int(peak) / 1024))
        return 0
    finally:
        if options:
            show.terminate()
            try:
                show.wait(timeout=30)
            except subprocess.TimeoutExpired:
                pass
        show.kill()
        show.wait()
        xvfb.terminate()
        xvfb.wait()


if __name__ == "__main__":
    sys.exit(main())

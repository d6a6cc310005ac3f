#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Playback in xterm with sixel graphics, measured from outside.

  terminal_pixels_cpu.py ZEDA SECONDS

Starts a private Xvfb and in it xterm as a VT340 with 256 colour registers and
images up to 2000 x 2000, 120 x 46 cells of DejaVu Sans Mono 12 (10 x 20 pixels:
1200 x 900 of picture above the bottom row), zeda --display terminal inside. Enter
skips the rest of the drawing once the waves show; after 2 s the program's CPU time (all threads, /proc/PID/stat)
and the bytes it wrote (/proc/PID/io wchar) are read over SECONDS; xterm's CPU is
shown beside. Esc then ends the program (only playback heeds Esc).

Prints "CPU_PERCENT XTERM_PERCENT BYTES_PER_PICTURE" on stdout.
"""

import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from harness import cpu_seconds, start_xvfb  # noqa: E402

WRAPPER = """#!/bin/sh
echo $$ > "{work}/pid"
exec "{zeda}" --display terminal 2> "{work}/err"
"""


def written(pid):
    with open("/proc/%d/io" % pid) as f:
        for line in f:
            if line.startswith("wchar:"):
                return int(line.split()[1])
    return 0


def main():
    zeda, seconds = os.path.abspath(sys.argv[1]), float(sys.argv[2])
    work = tempfile.mkdtemp(prefix="zeda-pixels-bench-")
    wrapper = os.path.join(work, "run.sh")
    with open(wrapper, "w") as f:
        f.write(WRAPPER.format(work=work, zeda=zeda))
    os.chmod(wrapper, 0o755)
    xvfb, display = start_xvfb()
    env = dict(os.environ, DISPLAY=display, LANG="C.UTF-8")
    for variable in ("TMUX", "TERM", "COLORTERM"):
        env.pop(variable, None)
    xterm = subprocess.Popen(
        ["xterm", "-ti", "vt340", "-xrm", "XTerm*decTerminalID: vt340",
         "-xrm", "XTerm*numColorRegisters: 256", "-xrm", "XTerm*maxGraphicSize: 2000x2000",
         "-xrm", "XTerm*allowSendEvents: true", "-fa", "DejaVu Sans Mono", "-fs", "12",
         "-b", "0", "+sb", "-geometry", "120x46", "-T", "zeda-bench", "-e", wrapper], env=env)
    try:
        pid_path = os.path.join(work, "pid")
        deadline = time.monotonic() + 30
        while not os.path.exists(pid_path) and time.monotonic() < deadline:
            time.sleep(0.1)
        # Enter once the drawing shows something (the waves come in after about 4 s).
        time.sleep(5.0)
        with open(pid_path) as f:
            pid = int(f.read())
        window = subprocess.run(["xdotool", "search", "--name", "^zeda-bench$"], env=env,
                                capture_output=True, text=True).stdout.split()[0]
        subprocess.run(["xdotool", "key", "--window", window, "Return"], env=env)
        time.sleep(2.0)
        cpu0, xterm0, bytes0, at0 = cpu_seconds(pid), cpu_seconds(xterm.pid), written(pid), \
            time.monotonic()
        time.sleep(seconds)
        cpu1, xterm1, bytes1, at1 = cpu_seconds(pid), cpu_seconds(xterm.pid), written(pid), \
            time.monotonic()
        elapsed = at1 - at0
        subprocess.run(["xdotool", "key", "--window", window, "Escape"], env=env)
        time.sleep(1.0)
        ended = not os.path.exists("/proc/%d" % pid) or \
            open("/proc/%d/stat" % pid).read().split()[2] == "Z"
        if not ended:
            print("terminal_pixels_cpu: Esc did not end the program: not playback?",
                  file=sys.stderr)
        print("%.1f %.1f %.0f" % (100 * (cpu1 - cpu0) / elapsed, 100 * (xterm1 - xterm0) / elapsed,
                                  (bytes1 - bytes0) / (70 * elapsed)))
    finally:
        xterm.kill()
        xterm.wait()
        xvfb.kill()
        xvfb.wait()


if __name__ == "__main__":
    main()

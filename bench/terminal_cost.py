#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""What a real terminal pays for the show: the bytes zeda sends it, fed as fast as it
takes them, and the terminal's processor time for them.

  terminal_cost.py STREAM_TOOL TERMINAL KIND COLUMNS ROWS PHASE [paced]

STREAM_TOOL is build/bench/zeda_terminal_stream. TERMINAL: xterm (as a VT340, 16
colour registers, 256 for KIND sixel, images up to 1000 x 1000, DejaVu Sans Mono 12: cells of 10 x 20)
or kitty (DejaVu Sans Mono 12, software OpenGL: cells of 10 x 19). KIND and PHASE
as the stream tool takes them (sixel16, sixel, kitty, kitty-whole, text; drawing or
playback). The bytes are written into the terminal by cat on a private Xvfb;
the device attributes asked after them, and answered, mark where the terminal has
taken them all. The terminal's processor time (user and system, /proc/PID/stat) and
the wall time cover those bytes alone (for playback: after the drawing's).
With "paced", the pictures come at the show's own 70 a second instead, as the
program sends them: for a terminal such as kitty, which draws its window at its
own pace whatever comes, and takes a whole stretch of pictures at once when fed
as fast as it takes them.

Prints "PICTURES BYTES_PER_SECOND_OF_SHOW TERMINAL_CPU_PER_SECOND_OF_SHOW
WALL_SECONDS SHOW_SECONDS".
"""

import os
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from harness import cpu_seconds, start_xvfb  # noqa: E402

# Feeds the bytes after the drawing's, each part closed by an answered question.
WRAPPER = """#!/bin/bash
stty raw -echo
stty size > "{work}/size"
wait_for_answer() {{ printf '\\033[c'; IFS= read -r -s -d c -t 120 _; }}
cat "{stream}.before"; wait_for_answer
touch "{work}/before"
{feed} "{stream}"; wait_for_answer
touch "{work}/done"
sleep 600
"""


# Writes a stream's pictures (each a synchronized update) 70 a second.
PACED = """import os, sys, time
data = open(sys.argv[1], "rb").read()
mark = b"\\x1b[?2026h"
pieces = [mark + piece for piece in data.split(mark)[1:]]
start = time.monotonic()
for i, piece in enumerate(pieces):
    delay = start + i / 70.0 - time.monotonic()
    if delay > 0:
        time.sleep(delay)
    os.write(1, piece)
"""


def cell_of(terminal):
    return (10, 20) if terminal == "xterm" else (10, 19)


def command(terminal, kind, columns, rows, wrapper):
    if terminal == "xterm":
        registers = 256 if kind == "sixel" else 16
        return ["xterm", "-ti", "vt340", "-xrm", "XTerm*decTerminalID: vt340",
                "-xrm", "XTerm*numColorRegisters: %d" % registers, "-xrm", "XTerm*maxGraphicSize: 1000x1000",
                "-fa", "DejaVu Sans Mono", "-fs", "12", "-b", "0", "+sb",
                "-geometry", "%dx%d" % (columns, rows), "-e", wrapper]
    width, height = cell_of(terminal)
    return ["kitty", "--config", "NONE", "-o", "font_family=DejaVu Sans Mono", "-o",
            "font_size=12", "-o", "window_padding_width=0", "-o", "remember_window_size=no",
            "-o", "initial_window_width=%d" % (columns * width),
            "-o", "initial_window_height=%d" % (rows * height), wrapper]


def wait_for(path, process, timeout):
    deadline = time.monotonic() + timeout
    while not os.path.exists(path):
        if time.monotonic() > deadline or process.poll() is not None:
            return False
        time.sleep(0.01)
    return True


def main():
    tool, terminal, kind = os.path.abspath(sys.argv[1]), sys.argv[2], sys.argv[3]
    columns, rows, phase = int(sys.argv[4]), int(sys.argv[5]), sys.argv[6]
    paced = sys.argv[7:] == ["paced"]
    work = tempfile.mkdtemp(prefix="zeda-terminal-cost-")
    stream = os.path.join(work, "stream")
    width, height = cell_of(terminal)
    pictures, size, _ = subprocess.run(
        [tool, kind, str(columns), str(rows), str(width), str(height), phase, stream],
        check=True, capture_output=True, text=True).stdout.split()
    wrapper = os.path.join(work, "feed.sh")
    feeder = os.path.join(work, "paced.py")
    with open(feeder, "w") as f:
        f.write(PACED)
    with open(wrapper, "w") as f:
        f.write(WRAPPER.format(stream=stream, work=work,
                               feed=("python3 " + feeder) if paced else "cat"))
    os.chmod(wrapper, 0o755)
    xvfb, display = start_xvfb()
    env = dict(os.environ, DISPLAY=display, LIBGL_ALWAYS_SOFTWARE="1", LANG="C.UTF-8")
    for variable in ("TMUX", "TERM", "COLORTERM", "KITTY_WINDOW_ID"):
        env.pop(variable, None)
    process = subprocess.Popen(command(terminal, kind, columns, rows, wrapper), env=env,
                               stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    try:
        if not wait_for(os.path.join(work, "before"), process, 600):
            sys.exit("terminal_cost: the terminal did not take the bytes before")
        cpu0, at0 = cpu_seconds(process.pid), time.monotonic()
        if not wait_for(os.path.join(work, "done"), process, 1200):
            sys.exit("terminal_cost: the terminal did not take the bytes")
        cpu1, at1 = cpu_seconds(process.pid), time.monotonic()
        with open(os.path.join(work, "size")) as f:
            shown_rows, shown_columns = (int(v) for v in f.read().split())
        if (shown_columns, shown_rows) != (columns, rows):
            print("terminal_cost: the terminal has %d x %d cells, not %d x %d" %
                  (shown_columns, shown_rows, columns, rows), file=sys.stderr)
    finally:
        process.kill()
        process.wait()
        xvfb.kill()
        xvfb.wait()
        for name in os.listdir(work):
            os.remove(os.path.join(work, name))
        os.rmdir(work)
    show = int(pictures) / 70.0
    print("%s %.0f %.3f %.1f %.1f" % (pictures, int(size) / show, (cpu1 - cpu0) / show,
                                      at1 - at0, show))


if __name__ == "__main__":
    main()

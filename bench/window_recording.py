#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""What a recording of the window costs, the whole program measured from outside:
python3 bench/window_recording.py build/zeda build/tests/zeda_video_probe FILE.EXT
[seconds]

The program runs in a window on a private Xvfb at its start-up size, its standard
input a terminal (so that time is real and the pictures never wait for the
encoder), with --record FILE (a name in /tmp unless it has a folder). Two stretches
of `seconds` (15 by default) are measured: the drawing from its frame 1000 on, and
playback of the whole scene at speed 1 (from 2 s after the drawing ended by itself).
For each: the share of one core the whole process took (all its threads), and the
recording's bytes of those frames, in MB (10^6 bytes) a second of show. SIGTERM
then ends the show, which completes the file; the file is read back whole by the
probe (every frame decoded), and the line the recorder writes when it leaves
pictures out is looked for on stderr. Pin it to two cores with taskset to measure
it there."""

import os
import re
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "e2e"))
import window_e2e as harness  # noqa: E402
from harness import start_on_pty  # noqa: E402
from harness import cpu_seconds  # noqa: E402

DRAWING_FROM = 1000
LEFT_OUT = "pictures are left out of the recording"


def probe(probe_path, path, *stretch):
    result = subprocess.run([probe_path, path, *map(str, stretch)], capture_output=True,
                            text=True, timeout=300)
    if result.returncode != 0:
        raise RuntimeError("%s does not read back: %s" % (path, result.stderr.strip()))
    return dict(item.split("=", 1) for item in result.stdout.split())


def main():
    if len(sys.argv) < 4:
        print(__doc__, file=sys.stderr)
        return 2
    zeda, probe_path = os.path.abspath(sys.argv[1]), os.path.abspath(sys.argv[2])
    path = sys.argv[3] if os.sep in sys.argv[3] else os.path.join("/tmp", sys.argv[3])
    seconds = float(sys.argv[4]) if len(sys.argv) > 4 else 15.0
    xvfb, display = harness.start_xvfb()
    env = dict(os.environ, DISPLAY=display)
    errors = tempfile.TemporaryFile()
    show = start_on_pty([zeda, "--record", path], env, "/tmp", stderr=errors)
    try:
        window = harness.find_window(env, show.pid)
        if window is None:
            print("no window", file=sys.stderr)
            return 1

        def drawing_frame():
            found = re.search(r"drawing (\d+) of", harness.window_title(env, window))
            return int(found.group(1)) if found else None

        # The recording's frame 0 is the first picture, at the drawing's start: the
        # frame the title names is the recording's, to within the few of the title's
        # round trip.
        while (drawing_frame() or 0) < DRAWING_FROM:
            time.sleep(0.05)
        began, cpu_before = time.monotonic(), cpu_seconds(show.pid)
        first = drawing_frame()
        time.sleep(seconds)
        drawing_share = (cpu_seconds(show.pid) - cpu_before) / (time.monotonic() - began)
        drawing = (first, first + round(seconds * 70))

        while not harness.window_title(env, window).startswith("zeda: playback"):
            if show.poll() is not None:
                print("the show ended before playback", file=sys.stderr)
                return 1
            time.sleep(0.05)
        time.sleep(2)
        playback_began, cpu_before = time.monotonic(), cpu_seconds(show.pid)
        time.sleep(seconds)
        playback_share = (cpu_seconds(show.pid) - cpu_before) / (time.monotonic() -
                                                                 playback_began)
        start = first + round((playback_began - began) * 70)
        playback = (start, start + round(seconds * 70))

        show.send_signal(signal.SIGTERM)
        show.wait(timeout=60)
        errors.seek(0)
        said = errors.read().decode(errors="replace")
        whole = probe(probe_path, path)
        print("file %s: %d bytes, %s frames, %s of them new pictures" % (
            path, os.path.getsize(path), whole["frames"], whole["changes"]))
        for label, share, (start, end) in (("drawing", drawing_share, drawing),
                                          ("playback", playback_share, playback)):
            part = probe(probe_path, path, start, end)
            print("%-8s frames %d to %d: %.3f MB a second (%s bytes), %.2f of one core" % (
                label, start, end, int(part["bytes"]) / 1e6 / seconds, part["bytes"], share))
        print("pictures left out: %s" % ("yes" if LEFT_OUT in said else "no"))
        if said:
            print("stderr: %s" % said.strip())
        return 0
    finally:
        if show.poll() is None:
            show.kill()
            show.wait()
        xvfb.terminate()
        xvfb.wait()


if __name__ == "__main__":
    sys.exit(main())

#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""How soon the process ends after its window is closed by the window manager:
python3 bench/window_close.py build/zeda [runs] [state...]

On a private Xvfb with openbox as the window manager, zeda is started on a pty and
from a tmux pane, in each state the show can be in (drawing, playback, playback
slowed by ten left arrows, drawing while recording a GIF or an MP4 video), and its
window is closed
with `wmctrl -c`, as a window's close button asks. Prints, for each, the times from
wmctrl's return to the end of the process, in milliseconds ("-" for a run whose
window did not come, that did not end, or whose recording was left unfinished)."""

import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests",
                                "e2e"))
import window_e2e as harness  # noqa: E402
from harness import start_on_pty  # noqa: E402

STATES = {
    "drawing": [],
    "playback": ["Return"],
    "slowed": ["Return"] + ["Left"] * 10,
    "recording": [],
    "video": [],
}
# What each recording state records to.
RECORDS = {"recording": "show.gif", "video": "show.mp4"}


def recording_complete(folder, state):
    """Whether the state's recording, if any, was finished: a GIF ends with its
    trailer, an MP4 holds its index. Takes the file away for the next run."""
    if state not in RECORDS:
        return True
    path = os.path.join(folder, RECORDS[state])
    if not os.path.exists(path):
        return False
    with open(path, "rb") as f:
        data = f.read()
    os.remove(path)
    return data.endswith(b"\x3b") if path.endswith(".gif") else b"moov" in data


def prepare(env, window, keys):
    harness.xdotool(env, "windowactivate", "--sync", window)
    for key in keys:
        harness.xdotool(env, "key", key)
        time.sleep(0.05)
    time.sleep(1.0)


def close_window(env, window):
    subprocess.run(["wmctrl", "-i", "-c", window], env=env, check=True, timeout=10)
    return time.time_ns()


def on_pty(zeda, env, folder, state):
    extra = ["--record", os.path.join(folder, RECORDS[state])] if state in RECORDS else []
    show = start_on_pty([zeda, "--scale", "2", *extra], env, folder)
    try:
        window = harness.find_window(env, show.pid)
        if window is None:
            return None
        prepare(env, window, STATES[state])
        closed = close_window(env, window)
        show.wait(timeout=30)
        ended = (time.time_ns() - closed) / 1e6
        return ended if recording_complete(folder, state) else None
    finally:
        if show.poll() is None:
            show.kill()
            show.wait()


def window_of_show(env):
    """The show's window (the only one titled zeda on this display) and its process."""
    deadline = time.monotonic() + 15
    while time.monotonic() < deadline:
        found = harness.xdotool(env, "search", "--onlyvisible", "--name", "^zeda").stdout.split()
        if found:
            pid = harness.xdotool(env, "getwindowpid", found[0]).stdout.strip()
            if pid:
                return found[0], int(pid)
        time.sleep(0.1)
    return None, None


def in_tmux(zeda, env, folder, state):
    """zeda in the foreground of a tmux pane, as `make run` in a terminal starts it."""
    socket = os.path.join(folder, "tmux-%d" % time.monotonic_ns())
    done = os.path.join(folder, "done")
    extra = " --record " + RECORDS[state] if state in RECORDS else ""
    # The time the program ended, written by the shell that waited for it.
    command = "cd %s && %s --scale 2%s; date +%%s%%N > %s; sleep 60" % (folder, zeda, extra, done)
    tmux = ["tmux", "-S", socket, "-f", "/dev/null"]
    subprocess.run(tmux + ["new-session", "-d", "-x", "100", "-y", "30", command], env=env,
                   check=True, timeout=10)
    try:
        window, _ = window_of_show(env)
        if window is None:
            return None
        prepare(env, window, STATES[state])
        closed = close_window(env, window)
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline:
            if os.path.exists(done):
                with open(done) as f:
                    text = f.read().strip()
                if text:
                    ended = (int(text) - closed) / 1e6
                    return ended if recording_complete(folder, state) else None
            time.sleep(0.01)
        return None
    finally:
        subprocess.run(tmux + ["kill-server"], env=env, timeout=10, capture_output=True)
        if os.path.exists(done):
            os.remove(done)


def main():
    zeda = os.path.abspath(sys.argv[1])
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    xvfb, display = harness.start_xvfb()
    env = {k: v for k, v in os.environ.items() if k not in ("WAYLAND_DISPLAY", "TMUX")}
    env["DISPLAY"] = display
    wm = subprocess.Popen(["openbox"], env=env, stdout=subprocess.DEVNULL,
                          stderr=subprocess.DEVNULL)
    time.sleep(1.0)
    folder = tempfile.mkdtemp(prefix="zeda-close-")
    worst = 0.0
    states = sys.argv[3:] or list(STATES)
    try:
        for launcher, start in (("pty", on_pty), ("tmux", in_tmux)):
            for state in states:
                times = [start(zeda, env, folder, state) for _ in range(runs)]
                shown = " ".join("%.0f" % t if t is not None else "-" for t in times)
                print("%-5s %-10s %s ms" % (launcher, state, shown), flush=True)
                worst = max([worst] + [t if t is not None else 1e9 for t in times])
    finally:
        wm.terminate()
        wm.wait()
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(folder, ignore_errors=True)
    print("worst: %.0f ms" % worst)
    return 0


if __name__ == "__main__":
    sys.exit(main())

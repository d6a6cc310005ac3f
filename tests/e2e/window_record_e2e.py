#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""Ctrl+Shift+F5 in the window on a private Xvfb with the server's usual keymap (and
Ctrl+Alt+F5 once the keymap lets it through): a recording into the next free
zeda-NNNN.mp4 of the current folder, the title saying that it records and then
the file's name; the end of the show completes a recording still being made; a
recording after a pause holds the pictures of its own seconds.

The videos are read back, every frame decoded, by the probe given as the second
argument; without it (a build without the video libraries) the recording is a
GIF, whose trailer shows that it is complete."""

import os
import re
import resource
import signal
import subprocess
import sys
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import check, failures, until  # noqa: E402
from window_e2e import (Show, escape_until_end, find_window, wait_until_lit,  # noqa: E402
                        window_title, xdotool)

LEFT_OUT = "zeda: the video encoder cannot keep up; pictures are left out of the recording"


def let_console_keys_through(env):
    """The X server's keymap takes Ctrl+Alt+F1 to F12 as switches to the consoles,
    which never reach a window; this server's keymap gets them as keys. (xkbcomp
    comes with the X server.)"""
    dumped = subprocess.run(["xkbcomp", "-xkb", env["DISPLAY"], "-"], env=env,
                            capture_output=True, text=True, timeout=20)
    if not check(dumped.returncode == 0, "xkbcomp cannot read the keymap: %s" % dumped.stderr):
        return
    keymap = re.sub(r"SwitchScreen\([^)]*\)", "NoAction()", dumped.stdout)
    loaded = subprocess.run(["xkbcomp", "-w", "0", "-", env["DISPLAY"]], input=keymap, env=env,
                            capture_output=True, text=True, timeout=20)
    check(loaded.returncode == 0, "xkbcomp cannot load the keymap: %s" % loaded.stderr)


def press_record_key(env, window, keys="ctrl+shift+F5"):
    xdotool(env, "key", keys)


def wait_for_title(env, window, wanted, limit=30):
    """The title once `wanted` (a test of it) holds, or the last one seen."""
    deadline = time.monotonic() + limit
    while not wanted(window_title(env, window)) and time.monotonic() < deadline:
        time.sleep(0.1)
    return window_title(env, window)


def records(name):
    """The title tells the show's state and, after it, the recording being made."""
    return lambda title: title.startswith("zeda: ") and title.endswith(", recording " + name)


def saved(name):
    return lambda title: title == "zeda: saved " + name


def the_state_alone(title):
    return title.startswith(("zeda: drawing ", "zeda: playback")) and "record" not in title


def complete(probe, path, what, changes=None):
    """The recording's frames (videos) or bytes (a GIF) once it reads back whole;
    `changes` (a list) gets the count of frames that differ from the one before."""
    if not os.path.exists(path):
        check(False, "%s: no %s" % (what, os.path.basename(path)))
        return 0
    if probe is None:
        with open(path, "rb") as f:
            data = f.read()
        check(data[:6] == b"GIF89a" and data[-1:] == b"\x3b", "%s: not a whole GIF" % what)
        return len(data)
    result = subprocess.run([probe, path], capture_output=True, text=True, timeout=120)
    if not check(result.returncode == 0, "%s: does not read back: %s" % (what, result.stderr)):
        return 0
    info = dict(item.split("=", 1) for item in result.stdout.split())
    check(info["codec"] == "h264" and info["size"] == "1600x1200",
          "%s: %s %s" % (what, info["codec"], info["size"]))
    if changes is not None:
        changes.append(int(info["changes"]))
    return int(info["frames"])


def test_recording_key(zeda, probe):
    run = Show(zeda)
    env, folder = run.env, run.folder
    extension = "mp4" if probe else "gif"
    first = "zeda-0001." + extension
    second = "zeda-0002." + extension
    try:
        window = find_window(env, run.process.pid)
        if not check(window is not None, "no window titled zeda appeared (status %s)"
                     % run.process.poll(), run.err):
            return
        xdotool(env, "windowfocus", "--sync", window)
        # A file of the first name is kept: the next free number is taken.
        with open(os.path.join(folder, first), "wb") as f:
            f.write(b"older")
        first, second = second, "zeda-0003." + extension

        pressed = time.monotonic()
        press_record_key(env, window)
        title = wait_for_title(env, window, records(first))
        check(records(first)(title), "the title says it records: %r" % title)
        time.sleep(2.0)  # how long the recording lasts
        press_record_key(env, window)
        title = wait_for_title(env, window, saved(first))
        # The show's time is real: the recording lasted at most from the first press
        # to the title that names it.
        lasted = time.monotonic() - pressed
        check(saved(first)(title), "the title names the recording: %r" % title)
        count = complete(probe, os.path.join(folder, first), "the recording by key")
        # Two seconds at 70 frames a second, give or take the key's way.
        if probe:
            check(70 < count < 70 * lasted + 35,
                  "the recording by key: %d frames in at most %.2f s" % (count, lasted))
        title = wait_for_title(env, window, the_state_alone)
        check(the_state_alone(title), "the title tells the show's state again after a moment: %r"
              % title)
        with open(os.path.join(folder, "zeda-0001." + extension), "rb") as f:
            check(f.read() == b"older", "the file of the first name was changed")
        check(run.process.poll() is None, "Ctrl+Shift+F5 reached the show")

        # One still being made when the show ends is completed; Ctrl+Alt+F5 records
        # too, where the keymap lets it reach the window.
        let_console_keys_through(env)
        press_record_key(env, window, "ctrl+alt+F5")
        title = wait_for_title(env, window, records(second))
        check(records(second)(title), "the second recording: %r" % title)
        time.sleep(1.0)
        xdotool(env, "key", "Return")
        status = escape_until_end(env, run.process)
        check(status == 0, "Enter then Esc end the show (%s)" % status, run.err)
        count = complete(probe, os.path.join(folder, second), "the recording the end completed")
        check(count > 0, "the recording the end completed is empty")
        names = sorted(name for name in os.listdir(folder) if name.startswith("zeda"))
        check(names == sorted(["zeda-0001." + extension, first, second]),
              "files in the folder: %s" % names)
        lines = [line for line in run.err_complete().decode().splitlines() if line != LEFT_OUT]
        check(lines == [], "stderr: %r" % lines)
    finally:
        if run.process.poll() is None:
            run.process.send_signal(signal.SIGTERM)
        run.close()


def test_recording_after_a_pause(zeda, probe):
    """Paused for three seconds, then two seconds recorded: the recording's pictures
    are of those two seconds, not the still of the moment it started."""
    if probe is None:
        return
    run = Show(zeda)
    env, folder = run.env, run.folder
    try:
        window = find_window(env, run.process.pid)
        if not check(window is not None, "after a pause: no window", run.err):
            return
        xdotool(env, "windowfocus", "--sync", window)
        # The drawing's first pictures are black: the pause comes once one is lit.
        wait_until_lit(env, window)
        xdotool(env, "key", "Pause")
        title = wait_for_title(env, window, lambda title: title.startswith("zeda: paused"))
        check(title.startswith("zeda: paused"), "the show paused: %r" % title)
        time.sleep(3.0)
        xdotool(env, "key", "Pause")
        press_record_key(env, window)
        name = "zeda-0001.mp4"
        title = wait_for_title(env, window, records(name))
        check(records(name)(title), "after a pause, the title says it records: %r" % title)
        time.sleep(2.0)
        press_record_key(env, window)
        title = wait_for_title(env, window, saved(name))
        check(saved(name)(title), "after a pause, the title names the recording: %r" % title)
        changes = []
        frames = complete(probe, os.path.join(folder, name), "the recording after a pause",
                          changes)
        # The drawing changes the picture at every one of its 70 pictures a second; a
        # recording started on another clock than its pictures' holds one still.
        check(frames > 70 and changes and changes[0] > 35,
              "the recording after a pause: %d frames, %s of them new pictures"
              % (frames, changes[0] if changes else None))
    finally:
        if run.process.poll() is None:
            run.process.send_signal(signal.SIGTERM)
        run.close()


def test_recording_stopped_by_the_disk(zeda, probe):
    """A recording by key that a full disk stops (here a file-size limit) says why
    in the title, not only on stderr: a window started from a menu shows no stderr."""
    limit = 300_000

    def limited():
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

    run = Show(zeda, preexec_fn=limited)
    env = run.env
    extension = "mp4" if probe else "gif"
    name = "zeda-0001." + extension
    try:
        window = find_window(env, run.process.pid)
        if not check(window is not None, "a full disk: no window", run.err):
            return
        xdotool(env, "windowfocus", "--sync", window)
        # The drawing's first pictures are black and cost next to nothing.
        wait_until_lit(env, window)
        press_record_key(env, window)
        stopped = "zeda: the recording %s stopped part-way: " % name
        title = wait_for_title(env, window, lambda title: title.startswith(stopped), limit=60)
        check(title.startswith(stopped) and "File too large" in title,
              "a full disk: the title says the recording stopped, and why: %r" % title)
        check(run.process.poll() is None, "a full disk: the show goes on")
        # The line on stderr comes with the title's, the show still running.
        until(lambda: "zeda: " + title[len("zeda: "):] + "\n" in run.err.decode())
        err = run.err.decode()
        check("zeda: recording stopped: " in err and "File too large" in err and
              "zeda: " + title[len("zeda: "):] + "\n" in err,
              "a full disk: stderr says it too: %r" % err)
    finally:
        if run.process.poll() is None:
            run.process.send_signal(signal.SIGTERM)
        run.close()


def test_stopped_server(zeda, probe):
    """An X server that stops answering (SIGSTOP) holds no end: SIGTERM ends the
    show within a bound, by the signal, with its recordings complete: the one of
    --record and the one by key."""
    run = Show(zeda, "--record", "show." + ("mp4" if probe else "gif"))
    env, folder = run.env, run.folder
    extension = "mp4" if probe else "gif"
    try:
        window = find_window(env, run.process.pid)
        if not check(window is not None, "stopped server: no window", run.err):
            return
        xdotool(env, "windowfocus", "--sync", window)
        press_record_key(env, window)
        keyed = "zeda-0001." + extension
        title = wait_for_title(env, window, records(keyed))
        check(records(keyed)(title), "stopped server: the title says it records: %r" % title)
        time.sleep(1.0)
        run.xvfb.send_signal(signal.SIGSTOP)
        time.sleep(0.5)  # the show's next picture waits for the server
        run.process.send_signal(signal.SIGTERM)
        try:
            status = run.process.wait(timeout=20)
        except subprocess.TimeoutExpired:
            status = None
        run.xvfb.send_signal(signal.SIGCONT)
        check(status == -signal.SIGTERM, "a stopped X server: SIGTERM ends the show by it (%s)"
              % status, run.err)
        for name in ("show." + extension, keyed):
            count = complete(probe, os.path.join(folder, name), "stopped server: " + name)
            check(count > 0, "stopped server: %s is complete" % name)
        lines = [line for line in run.err_complete().decode().splitlines() if line != LEFT_OUT]
        check(lines == ["zeda: the X server does not answer; the show ends without it, its "
                        "recordings complete"], "stopped server: stderr %r" % lines)
    finally:
        run.xvfb.send_signal(signal.SIGCONT)
        if run.process.poll() is None:
            run.process.kill()
        run.close()


def main():
    zeda = os.path.abspath(sys.argv[1])
    probe = os.path.abspath(sys.argv[2]) if len(sys.argv) > 2 else None
    test_recording_key(zeda, probe)
    test_recording_after_a_pause(zeda, probe)
    test_recording_stopped_by_the_disk(zeda, probe)
    test_stopped_server(zeda, probe)
    if failures:
        return 1
    print("window recording e2e: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())

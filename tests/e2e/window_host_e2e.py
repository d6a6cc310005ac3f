#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The window's own keys and what it tells, on a private Xvfb: Pause freezes the
show, F1's help is over the picture only, the title tells the show's state, the
terminal that started the window keeps its text, and the default display is the
best there is."""

import os
import pty
import re
import select
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import check, failures, start_xvfb, until  # noqa: E402
from window_e2e import (Show, escape_until_end, find_window, grab, read_png,  # noqa: E402
                        wait_for_file, wait_until_lit, window_title, xdotool)

DRAWING = re.compile(r"zeda: drawing (\d+) of 3056")
HEADING = 0xFFFF55  # the help's heading; the show has no yellow


def wait_for_title(env, window, pattern, timeout=30):
    """The window's title once it matches `pattern`, or the last one seen."""
    deadline = time.monotonic() + timeout
    title = window_title(env, window)
    while not re.fullmatch(pattern, title) and time.monotonic() < deadline:
        time.sleep(0.05)
        title = window_title(env, window)
    return title


def drawn(env, window):
    match = DRAWING.fullmatch(window_title(env, window))
    return int(match.group(1)) if match else None


def test_pause(zeda):
    """Paused, the picture and the show's clock stand still for two seconds; a key
    goes on from where it stopped, and is taken by the pause."""
    run = Show(zeda)
    env = run.env
    try:
        window = find_window(env, run.process.pid)
        if not check(window is not None, "pause: no window", run.err):
            return
        xdotool(env, "windowfocus", "--sync", window)
        wait_until_lit(env, window)
        before = drawn(env, window)
        counted = time.monotonic()
        xdotool(env, "key", "Pause")
        title = wait_for_title(env, window, r"zeda: paused, drawing \d+ of 3056")
        paused = time.monotonic()
        check(re.fullmatch(r"zeda: paused, drawing \d+ of 3056", title),
              "Pause: the title says paused, and where the drawing stands (%r)" % title)
        time.sleep(0.2)
        first = grab(env, window)
        time.sleep(2.0)
        second = grab(env, window)
        check(any(c != 0 for row in first for c in row), "paused: the picture is there")
        check(first == second, "paused: the picture stands still for two seconds")
        # The window differs from the screenshot by the pause mark alone: 30 x 30 at
        # (598, 12) in the 640 x 480 window, two white bars of 6 x 18 on the picture
        # darkened.
        xdotool(env, "key", "ctrl+F5")
        path = os.path.join(run.folder, "zeda-0001.png")
        if check(wait_for_file(path), "Ctrl+F5 while paused saved nothing"):
            _, _, palette, png_rows = read_png(path)
            # The picture's pixel under each window pixel (320 x 200 on 640 x 480);
            # where it and its neighbours are of one colour, the smoothing leaves the
            # window pixel that colour.
            picture = [[palette[png_rows[py * 6][px * 5]] for px in range(320)]
                       for py in range(200)]
            differ = []
            for y in range(480):
                for x in range(640):
                    if 598 <= x < 628 and 12 <= y < 42:
                        continue
                    px, py = x // 2, y * 200 // 480
                    around = {picture[b][a] for b in range(max(py - 1, 0), min(py + 2, 200))
                              for a in range(max(px - 1, 0), min(px + 2, 320))}
                    if len(around) == 1 and second[y][x] != picture[py][px]:
                        differ.append((x, y))
            check(not differ, "paused: the window differs from the screenshot outside the "
                  "mark: %s" % differ[:5])
            bars = sum(1 for y in range(12, 42) for x in range(598, 628)
                       if second[y][x] == 0xFFFFFF)
            check(bars == 2 * 6 * 18, "paused: the mark's two white bars (%d pixels)" % bars)
            used = {palette[i] for row in png_rows for i in row}
            check(0xFFFFFF not in used, "the screenshot holds no white: the mark is not in it")
        check(run.process.poll() is None, "paused: the show goes on running")
        # Any key of the PC's ends the pause; Enter would otherwise end the drawing.
        resumed = time.monotonic()
        xdotool(env, "key", "Return")
        title = wait_for_title(env, window, DRAWING.pattern)
        after = drawn(env, window)
        # The show's clock is real time outside the pause: at most the frames of the
        # time seen unpaused (70 a second) and half a second more, where the two
        # seconds paused would have added 140.
        unpaused = (paused - counted) + (time.monotonic() - resumed)
        check(before is not None and after is not None and
              0 <= after - before < 70 * unpaused + 35,
              "the drawing goes on where it stopped: %s frames before the pause, %s after "
              "two seconds of it and %.2f s unpaused" % (before, after, unpaused))
        time.sleep(0.5)
        check(DRAWING.fullmatch(window_title(env, window)),
              "the key that ended the pause did not reach the show (%r)"
              % window_title(env, window))
        check(until(lambda: grab(env, window) != second, timeout=30, every=0.2),
              "resumed: the picture moves again")

        # In playback the pause holds the page on screen, and Pause again goes on.
        xdotool(env, "key", "Return")
        title = wait_for_title(env, window, r"zeda: playback, speed 1")
        check(title == "zeda: playback, speed 1", "Enter: playback at speed 1 (%r)" % title)
        xdotool(env, "key", "Pause")
        check(wait_for_title(env, window, "zeda: paused, playback, speed 1") ==
              "zeda: paused, playback, speed 1", "Pause in playback: paused")
        time.sleep(0.2)
        held = grab(env, window)
        time.sleep(2.0)
        check(grab(env, window) == held, "paused playback: the page stands still")
        xdotool(env, "key", "Pause")
        check(wait_for_title(env, window, r"zeda: playback, .*").startswith("zeda: playback"),
              "Pause again: playback goes on")
        status = escape_until_end(env, run.process)
        check(status == 0, "Esc ends the show after the pauses (%s)" % status, run.err)
    finally:
        run.close()


def test_help_and_title(zeda):
    """F1 shows the keys over the picture and never in a screenshot; the title follows
    the speed; the terminal that started the window is never written to but for "1"."""
    run = Show(zeda)
    env = run.env
    try:
        window = find_window(env, run.process.pid)
        if not check(window is not None, "help: no window", run.err):
            return
        xdotool(env, "windowfocus", "--sync", window)
        title = wait_for_title(env, window, DRAWING.pattern)
        check(DRAWING.fullmatch(title), "drawing: the title counts the frames (%r)" % title)
        time.sleep(1.0)
        xdotool(env, "key", "F1")

        def help_shown():
            return any(HEADING in row for row in grab(env, window))

        check(until(help_shown, every=0.2), "F1: the help is over the picture")
        xdotool(env, "key", "ctrl+F5")
        path = os.path.join(run.folder, "zeda-0001.png")
        if check(wait_for_file(path), "Ctrl+F5 with the help shown saved nothing"):
            _, _, _, png_rows = read_png(path)
            used = {i for row in png_rows for i in row}
            check(used <= {0, 9, 12}, "the screenshot holds the show's colours only: %s"
                  % sorted(used))
        xdotool(env, "key", "F1")
        check(until(lambda: not help_shown(), every=0.2), "F1 again: the help is gone")
        title = wait_for_title(env, window, DRAWING.pattern)  # after the screenshot's note
        check(DRAWING.fullmatch(title), "F1 did not reach the show (%r)" % title)

        xdotool(env, "key", "Return")
        speeds = [wait_for_title(env, window, r"zeda: playback, speed 1")]
        # Each left arrow read by playback halves the speed; one read by the poll
        # after the wait is dropped, as on the PC, so a press may take another.
        for _ in range(20):
            if speeds[-1] == "zeda: playback, speed 1/8":
                break
            xdotool(env, "key", "Left")
            time.sleep(0.3)
            title = window_title(env, window)
            if title != speeds[-1]:
                speeds.append(title)
        check(speeds == ["zeda: playback, speed %s" % s for s in ("1", "1/2", "1/4", "1/8")],
              "the title follows the left arrows: %r" % speeds)
        status = escape_until_end(env, run.process)
        check(status == 0, "Esc ends the show (%s)" % status, run.err)
        until(lambda: run.output == b"1\r\n", timeout=5)  # the last bytes on their way
        check(run.output == b"1\r\n", "the terminal that started the window gets \"1\" and "
              "nothing else, no clearing: %r" % run.output[:200])
    finally:
        run.close()


def test_report_stays_on_the_terminal(zeda):
    """The fatal report in the window stays on the terminal that started it."""
    run = Show(zeda, "--video-memory", "64")
    try:
        window = find_window(run.env, run.process.pid)
        if not check(window is not None, "report: no window", run.err):
            return
        xdotool(run.env, "windowfocus", "--sync", window)
        until(lambda: b"Hit any key" in run.output or run.process.poll() is not None)
        # Keys typed before the report's wait are dropped, and a loaded machine may
        # come to the wait late: a key until the program ends.
        deadline = time.monotonic() + 30
        while run.process.poll() is None and time.monotonic() < deadline:
            xdotool(run.env, "key", "space")
            until(lambda: run.process.poll() is not None, timeout=0.3)
        status = run.process.wait(timeout=10)
        until(lambda: run.output.endswith(b"system\r\n"), timeout=5)  # on its way
        check(status == 1, "report: status 1 (%s)" % status)
        # The terminal writes each line feed as CR LF.
        check(re.fullmatch(rb"1\r\n\r+\nIllegal function call in module ZEDA     at address "
                           rb"[0-9A-F]{4}:[0-9A-F]{4}\r+\n\r+\nHit any key to return to "
                           rb"system\r+\n", run.output) is not None,
              "report: the terminal keeps it, nothing cleared: %r" % run.output)
    finally:
        run.close()


def on_terminal(zeda, args, env, ready):
    """Runs zeda on a pty with no display but what `env` names; once `ready` is on
    the terminal (the keys are read raw from then on), Enter, then Esc until it
    ends. Returns (status, what the terminal got)."""
    full_env = {k: v for k, v in os.environ.items()
                if k not in ("DISPLAY", "WAYLAND_DISPLAY", "SDL_VIDEODRIVER")}
    full_env.setdefault("TERM", "xterm-256color")
    full_env.update(env)
    master, slave = pty.openpty()
    show = subprocess.Popen([zeda, *args], stdin=slave, stdout=slave,
                            stderr=subprocess.DEVNULL, env=full_env, start_new_session=True)
    os.close(slave)
    out = b""
    sent = 0.0
    enter_sent = False
    deadline = time.monotonic() + 30
    try:
        while show.poll() is None and time.monotonic() < deadline:
            ready_now, _, _ = select.select([master], [], [], 0.05)
            if ready_now:
                try:
                    out += os.read(master, 65536)
                except OSError:
                    break
            if ready in out and time.monotonic() - sent > 0.3:
                time.sleep(0.3)
                os.write(master, b"\x1b" if enter_sent else b"\r")
                enter_sent = True
                sent = time.monotonic()
        status = show.wait(timeout=5)
    finally:
        if show.poll() is None:
            show.kill()
            show.wait()
            status = None
        os.close(master)
    return status, out


def test_default_display(zeda):
    """No --display: the window where a display answers, the terminal on a terminal
    otherwise, and the window's report when there is neither."""
    dead = next(n for n in range(500, 600) if not os.path.exists("/tmp/.X11-unix/X%d" % n))
    for label, env in (("no DISPLAY", {}), ("a dead DISPLAY", {"DISPLAY": ":%d" % dead})):
        status, out = on_terminal(zeda, [], env, b"\x1b[?1049h")
        check(status == 0 and b"\x1b[?1049h" in out and b"\x1b[?1049l" in out and
              b"Illegal function call" not in out,
              "%s on a terminal: the show in the terminal, status 0 (%s, %r)"
              % (label, status, out[:80]))
    status, out = on_terminal(zeda, ["--display", "window"], {}, b"Hit any key")
    check(status == 1 and b"Illegal function call" in out and b"\x1b[?1049h" not in out,
          "--display window insists on the window: the report (%s, %r)" % (status, out[:120]))

    xvfb, display = start_xvfb()
    folder = tempfile.mkdtemp(prefix="zeda-default-")
    try:
        env = {k: v for k, v in os.environ.items() if k != "WAYLAND_DISPLAY"}
        env["DISPLAY"] = display
        master, slave = os.openpty()
        show = subprocess.Popen([zeda, "--scale", "1"], stdin=slave, stdout=slave,
                                stderr=subprocess.DEVNULL, env=env, cwd=folder,
                                start_new_session=True)
        os.close(slave)
        try:
            window = find_window(env, show.pid)
            check(window is not None, "a display answers: the window, on a terminal too "
                  "(status %s)" % show.poll())
        finally:
            show.kill()
            show.wait()
            os.close(master)
    finally:
        xvfb.terminate()
        xvfb.wait()
        shutil.rmtree(folder, ignore_errors=True)


def main():
    zeda = os.path.abspath(sys.argv[1])
    test_default_display(zeda)
    test_pause(zeda)
    test_help_and_title(zeda)
    test_report_stays_on_the_terminal(zeda)
    if failures:
        return 1
    print("window host e2e: all checks passed")
    return 0


if __name__ == "__main__":
    sys.exit(main())

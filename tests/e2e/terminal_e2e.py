#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""zeda --display terminal in tmux panes of several sizes: the picture appears in
the finest encoding that fits, Enter and Esc work, the fatal report is readable and
waits for a key, a stop and continue give the terminal back and take it again,
and after every end (Esc, the report, SIGTERM) the terminal's modes are exactly
those found at start and the user's earlier text is still on screen (the show's
text screen is the alternate screen), the fatal report below it. Also: no terminal
on standard output is a fatal report."""

import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

ZEDA = os.path.abspath(sys.argv[1])
WORK = tempfile.mkdtemp(prefix="zeda-terminal-")
SOCKET = os.path.join(WORK, "tmux.sock")
ENV = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8")
ENV.pop("TMUX", None)
HALF_BLOCK = "\u2580"
EARLIER = "the user's earlier text"

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import check, failures  # noqa: E402


def tmux(*args):
    return subprocess.run(["tmux", "-S", SOCKET, "-f", "/dev/null", *args], env=ENV,
                          capture_output=True, text=True, timeout=20)


def wait_for(predicate, timeout):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        value = predicate()
        if value:
            return value
        time.sleep(0.1)
    return predicate()


class Pane:
    """One run of zeda in its own tmux session, through a wrapper that records the
    terminal's modes before and after, zeda's process id and its exit status."""

    def __init__(self, name, columns, rows, args, env=""):
        self.name = name
        self.dir = os.path.join(WORK, name)
        os.mkdir(self.dir)
        wrapper = os.path.join(self.dir, "run.sh")
        with open(wrapper, "w") as f:
            f.write("#!/bin/sh\n"
                    f"cd '{self.dir}'\n"
                    f"echo \"{EARLIER}\"\n"
                    "stty -g > before\n"
                    f"{env} sh -c 'echo $$ > pid; exec \"$0\" \"$@\"' '{ZEDA}' {args}\n"
                    # The modes after, then the status the test waits for, so
                    # that the modes are there once the status is.
                    "echo $? > status.tmp; stty -g > after; mv status.tmp status\n"
                    "sleep 120\n")
        os.chmod(wrapper, 0o755)
        result = tmux("new-session", "-d", "-s", name, "-x", str(columns), "-y", str(rows),
                      wrapper)
        if result.returncode != 0:
            raise RuntimeError("tmux: " + result.stderr)

    def file(self, name):
        try:
            with open(os.path.join(self.dir, name)) as f:
                return f.read().strip()
        except FileNotFoundError:
            return None

    def pid(self):
        text = wait_for(lambda: self.file("pid"), 10)
        return int(text)

    def screen(self):
        return tmux("capture-pane", "-p", "-t", self.name).stdout

    def keys(self, *keys):
        tmux("send-keys", "-t", self.name, *keys)

    def tty_modes(self):
        tty = tmux("display-message", "-p", "-t", self.name, "#{pane_tty}").stdout.strip()
        return subprocess.run(["stty", "-g", "-F", tty], capture_output=True, text=True).stdout.strip()

    def press_until_end(self, key):
        """Playback reads Esc only between a picture and its wait, as the program
        always has: a key that lands in the wait is taken and ignored. So press
        again, as a user would, until the program ends (a busy machine makes more
        presses land in the wait)."""
        for _ in range(20):
            self.keys(key)
            if wait_for(lambda: self.file("status"), 1.0):
                return

    def wait_end(self, timeout=10):
        return wait_for(lambda: self.file("status"), timeout)

    def check_ended_cleanly(self, how, wanted="0"):
        status = self.wait_end()
        check(status == wanted, f"{self.name}: exit status after {how} is {status!r}, "
              f"not {wanted!r}")
        before, after = self.file("before"), self.file("after")
        check(before and before == after,
              f"{self.name}: stty -g after {how} differs: {before!r} vs {after!r}")
        text = self.screen()
        check(HALF_BLOCK not in text and not any(0x2800 <= ord(c) <= 0x28FF for c in text),
              f"{self.name}: the picture is still on screen after {how}")
        check(EARLIER in text, f"{self.name}: the earlier text is gone after {how}")
        return text


def braille_cells(text):
    return sum(1 for c in text if 0x2800 <= ord(c) <= 0x28FF)


def picture_box(text, is_picture):
    rows = [r for r, line in enumerate(text.split("\n")) if any(is_picture(c) for c in line)]
    columns = [c for line in text.split("\n") for c, ch in enumerate(line) if is_picture(ch)]
    return rows, columns


def half_blocks_then_enter_and_esc():
    pane = Pane("half", 330, 110, "--display terminal")
    shown = wait_for(lambda: pane.screen().count(HALF_BLOCK) > 100, 25)
    if not check(shown, "half: no half-block picture appeared"):
        return
    rows, columns = picture_box(pane.screen(), lambda c: c == HALF_BLOCK)
    # 110 rows: the 200 pixel rows spread over 220 half rows, towards 4:3.
    check(max(rows) < 110 and min(columns) >= 5 and max(columns) < 325,
          f"half: picture outside its centred 320 x 110 cells: rows {min(rows)}-{max(rows)}, "
          f"columns {min(columns)}-{max(columns)}")
    pane.keys("Enter")  # playback starts
    time.sleep(1.0)
    check(pane.file("status") is None, "half: Enter during drawing ended the program")
    pane.press_until_end("Escape")
    pane.check_ended_cleanly("Esc")


def braille_stop_continue_and_sigterm():
    pane = Pane("braille", 170, 55, "--display terminal")
    shown = wait_for(lambda: braille_cells(pane.screen()) > 50, 25)
    if not check(shown, "braille: no braille picture appeared"):
        return
    check(HALF_BLOCK not in pane.screen(), "braille: half blocks on a 170 x 55 terminal")
    modes_in_show = pane.tty_modes()
    check(modes_in_show != pane.file("before"), "braille: the terminal is not in raw mode")
    pid = pane.pid()
    os.kill(pid, signal.SIGTSTP)
    stopped = wait_for(lambda: pane.tty_modes() == pane.file("before"), 5)
    check(stopped, "braille: SIGTSTP did not give the terminal's modes back")
    check(wait_for(lambda: braille_cells(pane.screen()) == 0, 5),
          "braille: SIGTSTP left the picture on screen")
    os.kill(pid, signal.SIGCONT)
    check(wait_for(lambda: braille_cells(pane.screen()) > 50, 5),
          "braille: no picture after SIGCONT")
    check(wait_for(lambda: pane.tty_modes() == modes_in_show, 5),
          "braille: raw mode not taken again after SIGCONT")
    os.kill(pid, signal.SIGTERM)
    pane.check_ended_cleanly("SIGTERM", wanted="143")


def scaled_braille_and_resize():
    pane = Pane("small", 80, 24, "--display terminal")
    shown = wait_for(lambda: braille_cells(pane.screen()) > 20, 25)
    if not check(shown, "small: no scaled braille picture appeared"):
        return
    tmux("resize-window", "-t", "small", "-x", "330", "-y", "110")
    check(wait_for(lambda: pane.screen().count(HALF_BLOCK) > 100, 5),
          "small: no half-block redraw after the terminal grew")
    os.kill(pane.pid(), signal.SIGQUIT)
    pane.check_ended_cleanly("SIGQUIT", wanted=str(128 + signal.SIGQUIT))


def fatal_report_waits_for_a_key():
    pane = Pane("report", 330, 110, "--display terminal --video-memory 64")
    text = wait_for(lambda: (lambda s: s if "Hit any key to return to system" in s else None)(
        pane.screen()), 25)
    if not check(text, "report: no readable 'Hit any key' on the terminal"):
        return
    check("Illegal function call in module ZEDA     at address" in text,
          "report: the report line is not readable on the terminal")
    time.sleep(0.5)
    check(pane.file("status") is None, "report: ended without waiting for a key")
    # Keys typed before the report's wait are discarded, and a loaded machine may
    # come to it late: press until it ends.
    pane.press_until_end("x")
    after = pane.check_ended_cleanly("the fatal report", wanted="1")
    check(after.find(EARLIER) < after.find("Illegal function call in module ZEDA     at address"),
          f"report: the report line is not kept below the earlier text:\n{after}")


def dumb_terminal_is_a_report():
    pane = Pane("dumb", 100, 30, "--display terminal", env="TERM=dumb")
    text = wait_for(lambda: (lambda s: s if "Hit any key" in s else None)(pane.screen()), 10)
    if check(text, "dumb: no fatal report with TERM=dumb"):
        check("Illegal function call" in text and "TERM" in text,
              "dumb: report or its reason missing")
        # Keys typed before the wait are discarded: press until it ends.
        pane.press_until_end("Enter")
        status = pane.wait_end()
        check(status == "1", f"dumb: status {status!r} after the report")
        check(pane.file("before") == pane.file("after"), "dumb: stty changed")


def none_reads_terminal_keys():
    pane = Pane("none", 80, 24, "--display none")
    raw = wait_for(lambda: (lambda before, now: before and now and now != before)(
        pane.file("before"), pane.tty_modes()), 10)
    if not check(raw, "none: the terminal is not in raw mode"):
        return
    pane.keys("C-c")  # the key of code 3, which nothing acts on
    time.sleep(0.5)
    check(pane.file("status") is None, "none: Ctrl+C ended the program")
    pane.keys("Enter")
    time.sleep(0.5)
    pane.press_until_end("Escape")
    pane.check_ended_cleanly("Esc with --display none")


def batch_run_keeps_the_earlier_text():
    """A batch run on the terminal: its text screen comes and goes, and the user's
    screen still has their text and the "1"."""
    pane = Pane("batch", 80, 24, "--display none < /dev/null")
    after = pane.check_ended_cleanly("a batch run")
    check(f"{EARLIER}\n1\n" in after, f"batch: the earlier text and the '1' are not kept:\n{after}")


def not_a_terminal_is_a_report():
    run = subprocess.run([ZEDA, "--display", "terminal"], stdin=subprocess.DEVNULL,
                         capture_output=True, timeout=20)
    check(run.returncode == 1, f"pipe: exit status {run.returncode} after the report")
    check(b"Illegal function call in module ZEDA     at address" in run.stdout,
          f"pipe: no report on standard output: {run.stdout!r}")
    check(b"\x1b" not in run.stdout, "pipe: control sequences in redirected output")
    check(b"not a terminal" in run.stderr, f"pipe: no reason on stderr: {run.stderr!r}")


def main():
    if shutil.which("tmux") is None:
        print("tmux is not installed")
        return 1
    try:
        not_a_terminal_is_a_report()
        half_blocks_then_enter_and_esc()
        braille_stop_continue_and_sigterm()
        scaled_braille_and_resize()
        fatal_report_waits_for_a_key()
        dumb_terminal_is_a_report()
        none_reads_terminal_keys()
        batch_run_keeps_the_earlier_text()
    finally:
        tmux("kill-server")
        shutil.rmtree(WORK, ignore_errors=True)
    if failures:
        print(f"{len(failures)} failure(s)")
        return 1
    print("ok")
    return 0


if __name__ == "__main__":
    sys.exit(main())

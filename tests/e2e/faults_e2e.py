# SPDX-License-Identifier: MIT
"""Faults from outside the program: signals whose default would kill it, a file-size
limit, readers that stop reading, a terminal left non-blocking, the background of a
terminal, a small stack, control bytes in a path, terminals without braille or
UTF-8, the terminal's quit key, and the X connection lost or refused. In each the
show ends in order (or goes on, where the fault is only a file that cannot grow):
the recording is a readable GIF, the terminal gets its modes back, one clear line
on stderr, and no hang."""

import array
import ctypes
import fcntl
import json
import os
import pty
import re
import resource
import select
import signal
import subprocess
import sys
import tempfile
import termios
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import ZEDA, Scenarios, check, fifo_full, start_xvfb, until  # noqa: E402
from hostile_e2e import (ended, environment, no_report, recording_whole,  # noqa: E402
                         unread_bytes, wait_until_read, writer)
from hostile_terminal_e2e import LEAVE_SCREEN, SHOW_CURSOR, Terminal  # noqa: E402

BATCH_KEYS = b"x" * 3456
SCENARIOS = Scenarios()
ESC, LEFT = b"\x1b", b"\x1b[D"


def ended_by_signal_or_in_order(status, number):
    """The show ended in order after signal `number`: status 0, or the signal itself
    reported as the exit (128 + n, or raised again at the end)."""
    return status in (0, 128 + number, -number)


def limits(**kinds):
    """A preexec function that sets resource limits (bytes) in the child."""
    def apply():
        for kind, value in kinds.items():
            resource.setrlimit(getattr(resource, kind), (value, value))
    return apply


def one_line(err, *parts):
    lines = err.decode(errors="replace").splitlines()
    return len(lines) == 1 and all(part in lines[0] for part in parts)


# --- signals ---------------------------------------------------------------------

KILLING = [signal.SIGQUIT, signal.SIGUSR1, signal.SIGUSR2, signal.SIGALRM, signal.SIGXCPU,
           signal.SIGVTALRM, signal.SIGPROF, signal.SIGPWR, signal.SIGRTMIN + 2, signal.SIGRTMAX]


def killing_signals_on_a_terminal(work):
    for number in KILLING:
        name = signal.Signals(number).name if number in signal.Signals._value2member_map_ \
            else "SIG%d" % number
        what = "%s in playback on a terminal" % name
        path = os.path.join(work, "signal-%d.gif" % number)
        term = Terminal(["--display", "terminal", "--record", path])
        if not term.wait_for_picture(what):
            term.proc.kill()
            continue
        term.type(b"\r")
        # The frame step takes Enter off the terminal and starts playback there.
        check(until(lambda: unread_bytes(term.slave) == 0), "%s: Enter was taken" % what)
        os.kill(term.proc.pid, number)
        status, _, err, seconds = ended(term.proc, what)
        term.reader.join(timeout=5)
        modes = termios.tcgetattr(term.slave)
        os.close(term.slave)
        os.close(term.master)
        check(ended_by_signal_or_in_order(status, number),
              "%s: ended in order (status %s, %.2f s)" % (what, status, seconds), err)
        check(modes == term.modes_before, "%s: the terminal's modes restored" % what, err)
        end = term.tail(200)
        check(LEAVE_SCREEN in end and SHOW_CURSOR in end,
              "%s: main screen back and cursor shown\n%r" % (what, end[-80:]), err)
        no_report(err, what)
        recording_whole(path, what)


def quit_signal_headless(work):
    """SIGQUIT in a headless batch run (keys from a pipe): no core, a whole recording."""
    what = "SIGQUIT in a headless run"
    path = os.path.join(work, "quit-headless.gif")
    proc = subprocess.Popen([ZEDA, "--display", "none", "--record", path], cwd=work,
                            stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, env=environment())
    writer(proc.stdin, b"x" * 400)
    # The signal once every key is taken: the recording is under way.
    wait_until_read(proc, what)
    proc.send_signal(signal.SIGQUIT)
    status, _, err, _ = ended(proc, what)
    check(ended_by_signal_or_in_order(status, signal.SIGQUIT),
          "%s: ended in order (status %s)" % (what, status), err)
    check(not [name for name in os.listdir(work) if name.startswith("core")],
          "%s: no core left: %s" % (what, os.listdir(work)))
    recording_whole(path, what)


# --- a file-size limit -------------------------------------------------------------

def file_size_limit(work):
    """`ulimit -f`: the recording stops at the limit, cut back to its last whole
    frame and ended there; the show goes on to its end."""
    limit = 200_000
    what = "a file-size limit in a batch run"
    path = os.path.join(work, "limited.gif")
    done = subprocess.run([ZEDA, "--display", "none", "--record", path], input=BATCH_KEYS,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=environment(),
                          preexec_fn=limits(RLIMIT_FSIZE=limit), timeout=60)
    check(done.returncode in (0, 1), "%s: the show ran to its end (status %s)"
          % (what, done.returncode), done.stderr)
    check(one_line(done.stderr, "recording stopped", "File too large", "last whole frame"),
          "%s: one line on stderr: %r" % (what, done.stderr))
    check(os.path.getsize(path) <= limit, "%s: within the limit" % what)
    recording_whole(path, what, frames_at_least=2)

    # stderr on the terminal too, as it is when typed: the line written over the
    # picture vanishes with the alternate screen and is written again after it.
    what = "a file-size limit on a terminal"
    path = os.path.join(work, "limited-terminal.gif")
    master, slave = pty.openpty()
    before = termios.tcgetattr(slave)
    proc = subprocess.Popen([ZEDA, "--display", "terminal", "--record", path], stdin=slave,
                            stdout=slave, stderr=slave, start_new_session=True,
                            env=dict(environment(), TERM="xterm-256color", LANG="C.UTF-8"),
                            preexec_fn=limits(RLIMIT_FSIZE=1_000))
    output = drain(master)
    # The first wave comes in after some 4 s of the show, more than the limit: the
    # line is written over the picture.
    check(until(lambda: b"recording stopped" in output.all()),
          "%s: the limit was reached" % what, output.tail())
    os.write(master, b"\r")
    check(until(lambda: unread_bytes(slave) == 0), "%s: Enter was taken" % what)
    proc.send_signal(signal.SIGTERM)
    status, _, err, _ = ended(proc, what)
    # The last bytes on their way through the pty: the line again after the main
    # screen is back.
    until(lambda: b"recording stopped: File too large" in
          output.all()[output.all().rfind(LEAVE_SCREEN):], timeout=10)
    modes = termios.tcgetattr(slave)
    os.close(slave)
    check(ended_by_signal_or_in_order(status, signal.SIGTERM) or status == 1,
          "%s: ended in order (status %s)" % (what, status), err)
    check(modes == before, "%s: the terminal's modes restored" % what, err)
    shown = output.all()
    check(LEAVE_SCREEN in shown[-300:] and SHOW_CURSOR in shown[-300:],
          "%s: main screen back and cursor shown" % what, shown[-300:])
    after = shown[shown.rfind(LEAVE_SCREEN):]
    check(b"recording stopped: File too large" in after,
          "%s: the recording's line again after the main screen is back" % what, after)
    recording_whole(path, what)
    output.stop()
    os.close(master)


class drain:
    """Reads everything written to pty `master` in a thread, until stop(): call it
    before closing `master`, whose number the next pty may get."""

    def __init__(self, master, pause=0.0):
        self.data = bytearray()
        self.lock = threading.Lock()
        self.pause = pause
        self.stopped = False
        self.thread = threading.Thread(target=self._read, args=(master,), daemon=True)
        self.thread.start()

    def stop(self):
        self.stopped = True
        self.thread.join(timeout=5)

    def _read(self, master):
        while not self.stopped:
            try:
                ready, _, _ = select.select([master], [], [], 0.2)
                if not ready:
                    continue
                chunk = os.read(master, 4096)
            except OSError:
                return
            if not chunk:
                return
            with self.lock:
                self.data += chunk
            if self.pause:
                time.sleep(self.pause)

    def tail(self, size=300):
        with self.lock:
            return bytes(self.data[-size:])

    def all(self):
        with self.lock:
            return bytes(self.data)


# --- readers that stop reading -------------------------------------------------------

def stalled_fifo(work):
    """A FIFO as the recording whose reader stops reading: the end signals still end
    the show, after giving the reader a moment."""
    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        name = signal.Signals(number).name
        what = "%s with a FIFO recording nobody reads" % name
        path = os.path.join(work, "stalled-%s-fifo" % name)  # no extension: a GIF
        os.mkfifo(path)
        held = []
        opener = threading.Thread(target=lambda: held.append(os.open(path, os.O_RDONLY)),
                                  daemon=True)
        opener.start()
        proc = subprocess.Popen([ZEDA, "--display", "none", "--record", path],
                                stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                stderr=subprocess.PIPE, env=environment())
        writer(proc.stdin, BATCH_KEYS)
        opener.join(timeout=5)
        if held:
            os.read(held[0], 1000)  # a few bytes, then nothing more
            check(until(lambda: fifo_full(path) or proc.poll() is not None),
                  "%s: the FIFO was filled" % what)
        check(proc.poll() is None, "%s: the show waits for the reader" % what)
        proc.send_signal(number)
        # The show gives the reader a grace and then gives up on it, in those words;
        # the grace's length is the unit tests', on the virtual clock.
        status, _, err, seconds = ended(proc, what, timeout=60)
        check(ended_by_signal_or_in_order(status, number) or status == 1,
              "%s: ended (status %s) in %.1f s" % (what, status, seconds), err)
        check(one_line(err, "recording stopped", "reader took nothing"),
              "%s: one line on stderr: %r" % (what, err))
        for fd in held:
            os.close(fd)


def unread_terminal(work):
    """A terminal whose output nobody reads from the start: the show goes on without
    it, SIGTERM ends it, and the terminal gets its modes back."""
    what = "SIGTERM with a terminal nobody reads"
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, b"\x6e\x00\x4a\x01\x00\x00\x00\x00")  # 330 x 110
    before = termios.tcgetattr(slave)
    proc = subprocess.Popen([ZEDA, "--display", "terminal"], stdin=slave, stdout=slave,
                            stderr=subprocess.PIPE, start_new_session=True,
                            env=dict(environment(), TERM="xterm-256color", LANG="C.UTF-8"))
    # Blocked once the first wave has filled the terminal's buffer of 4 KiB.
    check(until(lambda: unread_bytes(master) >= 4095 or proc.poll() is not None),
          "%s: the terminal was filled" % what)
    check(proc.poll() is None, "%s: still running" % what)
    proc.send_signal(signal.SIGTERM)
    status, _, err, seconds = ended(proc, what, timeout=60)
    check(ended_by_signal_or_in_order(status, signal.SIGTERM),
          "%s: ended (status %s) in %.1f s" % (what, status, seconds), err)
    check(termios.tcgetattr(slave) == before, "%s: the terminal's modes restored" % what, err)
    os.close(slave)
    os.close(master)


def unread_bytes(fd):
    count = array.array("i", [0])
    fcntl.ioctl(fd, termios.FIONREAD, count)
    return count[0]


def terminal_stops_reading(work):
    """A terminal that stops reading what the show writes (a hung emulator, a stalled
    link): the keys still act at once (Enter, Esc, the quit key), SIGTERM ends the
    show promptly, and the terminal gets its modes back."""
    # The end gives the picture on its way and the closing sequences one second.
    bound = 3.0
    cases = (("Enter, then Esc", [b"\r", ESC], None), ("Ctrl+\\", [b"\x1c"], None),
             ("SIGTERM", [], signal.SIGTERM))
    # The three shows at once: each fills its terminal while the others do.
    shows = []
    for name, keys, number in cases:
        master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, b"\x6e\x00\x4a\x01\x00\x00\x00\x00")  # 330 x 110
        before = termios.tcgetattr(slave)
        proc = subprocess.Popen([ZEDA, "--display", "terminal"], stdin=slave, stdout=slave,
                                stderr=subprocess.PIPE, start_new_session=True,
                                env=dict(environment(), TERM="xterm-256color", LANG="C.UTF-8"))
        shows.append((name, keys, number, master, slave, before, proc))
    for name, keys, number, master, slave, before, proc in shows:
        what = "%s with a terminal that stopped reading" % name
        # Nothing is read: the show fills the terminal, which then holds what it has.
        deadline = time.monotonic() + 30
        held, steady_since = -1, time.monotonic()
        while proc.poll() is None and time.monotonic() < deadline:
            now_held = unread_bytes(master)
            if now_held != held:
                held, steady_since = now_held, time.monotonic()
            elif held >= 2048 and time.monotonic() - steady_since > 1.0:
                break
            time.sleep(0.05)
        check(proc.poll() is None and held >= 2048,
              "%s: the show runs on a full terminal (%d bytes held)" % (what, held))
        started = time.monotonic()
        if number is not None:
            proc.send_signal(number)
        for key in keys[:-1]:
            os.write(master, key)
            time.sleep(0.3)
        # Playback reads Esc between a picture and its wait: pressed again, as a user
        # would, until the show ends.
        while keys and proc.poll() is None and time.monotonic() - started < 15:
            os.write(master, keys[-1])
            time.sleep(0.05)
        status, _, err, _ = ended(proc, what, timeout=15)
        seconds = time.monotonic() - started
        if number is None:
            check(status == 0, "%s: status 0 (%s)" % (what, status), err)
        else:
            check(ended_by_signal_or_in_order(status, number),
                  "%s: ended in order (status %s)" % (what, status), err)
        print("%s: %d bytes held, ended in %.2f s" % (what, held, seconds), flush=True)
        check(seconds < bound, "%s: ended in %.2f s, within %.0f s" % (what, seconds, bound), err)
        no_report(err, what)
        check(b"timed out" not in err, "%s: no time-out reported: %r" % (what, err))
        check(termios.tcgetattr(slave) == before, "%s: the terminal's modes restored" % what, err)
        os.close(slave)
        os.close(master)


def nonblocking_terminal(work):
    """A terminal left with O_NONBLOCK (shared by every process on it) and a slow
    reader: every picture arrives whole, and the closing sequences too."""
    what = "a non-blocking terminal"
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, b"\x6e\x00\x4a\x01\x00\x00\x00\x00")
    flags = fcntl.fcntl(slave, fcntl.F_GETFL)
    fcntl.fcntl(slave, fcntl.F_SETFL, flags | os.O_NONBLOCK)
    before = termios.tcgetattr(slave)
    proc = subprocess.Popen([ZEDA, "--display", "terminal"], stdin=slave, stdout=slave,
                            stderr=subprocess.PIPE, start_new_session=True,
                            env=dict(environment(), TERM="xterm-256color", LANG="C.UTF-8"))
    output = drain(master, pause=0.5)
    # Once the first wave is in (the show's opening is 141 bytes, its pictures come
    # after some 4 s), the playback rewrites most of the picture 70 times a second,
    # far more than this reader takes.
    check(until(lambda: len(output.all()) > 1000 or proc.poll() is not None),
          "%s: the first wave was drawn" % what)
    os.write(master, b"\r")
    check(until(lambda: unread_bytes(slave) == 0), "%s: Enter was taken" % what)
    time.sleep(2.0)  # how long playback writes to the slow reader
    proc.send_signal(signal.SIGTERM)
    status, _, err, _ = ended(proc, what)
    output.pause = 0.0
    # The rest on its way through the pty, up to the closing sequences.
    until(lambda: SHOW_CURSOR in output.tail(100), timeout=10)
    check(ended_by_signal_or_in_order(status, signal.SIGTERM),
          "%s: ended in order (status %s)" % (what, status), err)
    check(termios.tcgetattr(slave) == before, "%s: the terminal's modes restored" % what, err)
    data = output.all()
    try:
        data.decode("utf-8")
        whole = True
    except UnicodeDecodeError as error:
        whole = False
        print("%s: %s" % (what, error))
    # Each picture is one synchronized update, begun and ended; the closing sequences
    # end one more. The picture being written when SIGTERM came may stop short (the
    # end is not held up for it), closed by that last end.
    marks = re.findall(rb"\x1b\[\?2026([hl])", data)
    pictures = marks[:-1]
    in_order = (marks[-1:] == [b"l"] and
                all(mark == (b"h" if i % 2 == 0 else b"l") for i, mark in enumerate(pictures)))
    check(whole and in_order,
          "%s: every picture whole (%d bytes, %d pictures begun, %d ended with the closing one)"
          % (what, len(data), marks.count(b"h"), marks.count(b"l")), err)
    check(LEAVE_SCREEN in data[-100:] and SHOW_CURSOR in data[-100:],
          "%s: main screen back and cursor shown\n%r" % (what, data[-80:]), err)
    os.close(slave)
    output.stop()
    os.close(master)


# --- the terminal ------------------------------------------------------------------

def with_controlling_terminal():
    os.setsid()
    fcntl.ioctl(0, termios.TIOCSCTTY, 0)


def report_key_wait(work):
    """The fatal report's key wait on a text terminal (no display, TERM=dumb): Ctrl+Z,
    Ctrl+\\ and Ctrl+C are keys like any other there."""
    for key, name in ((b"\x1a", "Ctrl+Z"), (b"\x1c", "Ctrl+\\"), (b"\x03", "Ctrl+C")):
        what = "%s at the fatal report's key wait" % name
        master, slave = pty.openpty()
        before = termios.tcgetattr(slave)
        proc = subprocess.Popen([ZEDA, "--display", "window"], stdin=slave, stdout=slave,
                                stderr=subprocess.PIPE, preexec_fn=with_controlling_terminal,
                                env=dict(environment(), TERM="dumb"))
        output = drain(master)
        check(until(lambda: b"Hit any key" in output.all() or proc.poll() is not None),
              "%s: the report was shown" % what)
        # Keys typed before the report's wait are thrown away, and a loaded machine
        # may come to it late: the key again, until the program ends; each once the
        # keys are read raw, where the key is no signal.
        until(lambda: termios.tcgetattr(slave) != before or proc.poll() is not None)
        deadline = time.monotonic() + 30
        while proc.poll() is None and time.monotonic() < deadline:
            os.write(master, key)
            until(lambda: proc.poll() is not None, timeout=0.3)
        status, _, err, seconds = ended(proc, what)
        check(status in (0, 1), "%s: the wait ends (status %s, %.2f s)" % (what, status, seconds),
              err)
        check(termios.tcgetattr(slave) == before, "%s: the terminal's modes restored" % what, err)
        os.close(slave)
        output.stop()
        os.close(master)


BACKGROUND_JOB = r"""
import fcntl, json, os, signal, sys, termios, time
slave, zeda, path, err = int(sys.argv[1]), sys.argv[2], sys.argv[3], sys.argv[4]
os.setsid()
fcntl.ioctl(slave, termios.TIOCSCTTY, 0)
signal.signal(signal.SIGTTOU, signal.SIG_IGN)
child = os.fork()
if child == 0:
    os.setpgid(0, 0)
    for fd in (0, 1):
        os.dup2(slave, fd)
    os.dup2(os.open(err, os.O_WRONLY | os.O_CREAT), 2)
    signal.signal(signal.SIGTTOU, signal.SIG_DFL)
    os.execv(zeda, [zeda, "--display", "none", "--record", path])
# As a shell does, both sides put the job in its group; a child that has already
# done so and gone on to its exec refuses the second (EACCES).
try:
    os.setpgid(child, child)
except PermissionError:
    pass
# Once the job has come to a stop (a background job that takes the terminal's modes
# is stopped) or is writing its recording beside its name (".NAME.PID.part").
part = os.path.join(os.path.dirname(path), ".%s.%d.part" % (os.path.basename(path), child))
deadline = time.monotonic() + 60
while time.monotonic() < deadline and os.waitpid(child, os.WNOHANG | os.WUNTRACED)[0] == 0:
    if os.path.exists(part) and os.path.getsize(part) > 0:
        break
    time.sleep(0.05)
# Only told, not checked: a process in the middle of its exec refuses to be looked at
# for a moment, so a few looks.
state = None
for _ in range(20):
    try:
        with open("/proc/%d/stat" % child) as f:
            state = f.read().rsplit(")", 1)[1].split()[0]
        break
    except OSError:
        time.sleep(0.1)
# What the shell's kill %1 does to a stopped job.
os.killpg(child, signal.SIGTERM)
os.killpg(child, signal.SIGCONT)
started = time.monotonic()
status = None
while time.monotonic() - started < 10:
    done, code = os.waitpid(child, os.WNOHANG)
    if done:
        status = os.waitstatus_to_exitcode(code)
        break
    time.sleep(0.05)
if status is None:
    os.kill(child, signal.SIGKILL)
    os.waitpid(child, 0)
print(json.dumps({"state": state, "status": status, "seconds": time.monotonic() - started}))
"""


def background_job(work):
    """`zeda --display none &` on a terminal, then `kill %1`: it ends, in order. The
    video encoders' threads take none of the signals, which would leave the job
    stopped on its way out (x264 starts its threads on the thread that shows): MP4
    is tried a few times, as that went wrong in most tries."""
    for name in ("background.gif", "background.mp4", "background-2.mp4", "background-3.mp4",
                 "background.webm"):
        what = "kill %%1 of a background job recording %s" % name
        master, slave = pty.openpty()
        before = termios.tcgetattr(slave)
        path = os.path.join(work, name)
        err_path = os.path.join(work, name + ".err")
        output = drain(master)
        done = subprocess.run([sys.executable, "-c", BACKGROUND_JOB, str(slave), ZEDA, path,
                               err_path], pass_fds=[slave], capture_output=True, timeout=60,
                              env=environment())
        result = json.loads(done.stdout or b"{}")
        with open(err_path, "rb") as f:
            err = f.read()
        if b"without video recording" in err:
            print("%s: this build records no video" % what)
            os.close(slave)
            output.stop()
            os.close(master)
            continue
        print("%s: the job was in state %s before the kill" % (what, result.get("state")))
        check(result.get("status") is not None and
              ended_by_signal_or_in_order(result["status"], signal.SIGTERM),
              "%s: ended (%r)" % (what, result), err + done.stderr)
        check(termios.tcgetattr(slave) == before, "%s: the terminal's modes as before" % what,
              err)
        if name.endswith(".gif"):
            recording_whole(path, what, frames_at_least=0)
        else:
            check(os.path.exists(path) and os.path.getsize(path) > 0,
                  "%s: the video was made" % what, err)
        os.close(slave)
        output.stop()
        os.close(master)


def terminal_quit_key(work):
    """Left arrows until the playback's wait is far beyond a second, then the
    terminal's quit key (Ctrl+\\): the show ends in order at once."""
    what = "Ctrl+\\ after many left arrows"
    path = os.path.join(work, "quit-key.gif")
    term = Terminal(["--display", "terminal", "--record", path])
    if not term.wait_for_picture(what):
        term.proc.kill()
        return
    term.type(b"\r")
    check(until(lambda: unread_bytes(term.slave) == 0), "%s: Enter was taken" % what)
    for _ in range(40):
        term.type(LEFT)
        time.sleep(0.02)
    check(until(lambda: unread_bytes(term.slave) == 0), "%s: the arrows were taken" % what)
    check(term.proc.poll() is None, "%s: still running before the quit key" % what)
    term.type(b"\x1c")
    status, err = term.ended_cleanly(what)
    recording_whole(path, what)


def glyphs(work):
    """The Linux console has half blocks but no braille; a locale that is not UTF-8
    gets plain ASCII. At 80 x 24 either is scaled down."""
    keys = os.path.join(work, "drawing-then-esc")
    with open(keys, "wb") as f:
        f.write(b"x" * 420 + b"\r\x1b")  # the first wave drawn, then Enter and Esc
    for label, extra, braille, blocks, ascii_only in (
            ("TERM=linux", {"TERM": "linux", "LANG": "C.UTF-8", "LC_ALL": "C.UTF-8"},
             False, True, False),
            ("the C locale", {"TERM": "xterm-256color", "LC_ALL": "C"}, False, False, True),
            ("UTF-8 and xterm", {"TERM": "xterm-256color", "LC_ALL": "C.UTF-8"},
             True, False, False)):
        master, slave = pty.openpty()
        fcntl.ioctl(slave, termios.TIOCSWINSZ, b"\x18\x00\x50\x00\x00\x00\x00\x00")  # 80 x 24
        with open(keys, "rb") as stdin:
            proc = subprocess.Popen([ZEDA, "--display", "terminal"], stdin=stdin, stdout=slave,
                                    stderr=subprocess.PIPE, start_new_session=True,
                                    env=dict(environment(), **extra))
        os.close(slave)
        output = drain(master)
        status, _, err, _ = ended(proc, label)
        output.thread.join(timeout=5)
        data = output.all()
        what = "the picture with %s" % label
        check(status == 0, "%s: status %s" % (what, status), err)
        has_braille = any(b"\xe2" + bytes([c]) in data for c in (0xa0, 0xa1, 0xa2, 0xa3))
        has_blocks = any(b"\xe2\x96" + bytes([c]) in data for c in (0x80, 0x84, 0x88))
        check(has_braille == braille, "%s: braille %s" % (what, "shown" if braille else "absent"))
        check(has_blocks == blocks, "%s: half blocks %s" % (what, "shown" if blocks else "absent"))
        if ascii_only:
            check(all(b < 0x80 for b in data) and (b'"' in data or b"," in data or b"#" in data),
                  "%s: plain ASCII, picture drawn" % what)
        output.stop()
        os.close(master)


# --- stack and paths ---------------------------------------------------------------------

def small_stack(work):
    what = "ulimit -s 512"
    path = os.path.join(work, "small-stack.gif")
    done = subprocess.run([ZEDA, "--display", "none", "--record", path], input=BATCH_KEYS,
                          stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=environment(),
                          preexec_fn=limits(RLIMIT_STACK=512 * 1024), timeout=60)
    check(done.returncode == 0, "%s: status %s" % (what, done.returncode), done.stderr)
    recording_whole(path, what, frames_at_least=100)


def control_bytes_in_paths(work):
    """A path with control bytes is shown escaped in the one error line; readable
    UTF-8 stays as it is."""
    path = b"/nonexistent-folder/\x9b2J\x1b]0;x\x07caf\xc3\xa9\xff.gif"
    done = subprocess.run([os.fsencode(ZEDA), b"--display", b"none", b"--record", path],
                          stdin=subprocess.DEVNULL, capture_output=True, env=environment(),
                          timeout=20)
    check(done.stderr == b"zeda: cannot record to /nonexistent-folder/\\x9B2J\\x1B]0;x\\x07caf"
          b"\xc3\xa9\\xFF.gif: No such file or directory\n",
          "cannot record to a path with control bytes: %r" % done.stderr)


# --- the window ----------------------------------------------------------------------------

class X11:
    """A client of our own on the test's X server, through libX11 itself."""

    class ClientMessage(ctypes.Structure):
        _fields_ = [("type", ctypes.c_int), ("serial", ctypes.c_ulong),
                    ("send_event", ctypes.c_int), ("display", ctypes.c_void_p),
                    ("window", ctypes.c_ulong), ("message_type", ctypes.c_ulong),
                    ("format", ctypes.c_int), ("data", ctypes.c_long * 5),
                    ("pad", ctypes.c_long * 24)]

    def __init__(self, display):
        self.lib = ctypes.CDLL("libX11.so.6")
        self.lib.XOpenDisplay.restype = ctypes.c_void_p
        self.lib.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.lib.XInternAtom.restype = ctypes.c_ulong
        self.lib.XInternAtom.argtypes = [ctypes.c_void_p, ctypes.c_char_p, ctypes.c_int]
        self.lib.XDestroyWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.lib.XSendEvent.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_int,
                                        ctypes.c_long, ctypes.c_void_p]
        self.lib.XFlush.argtypes = [ctypes.c_void_p]
        self.lib.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.display = self.lib.XOpenDisplay(display.encode())

    def destroy(self, window):
        self.lib.XDestroyWindow(self.display, window)
        self.lib.XFlush(self.display)

    def close_button(self, window):
        """What a window manager sends when the close button is pressed."""
        event = self.ClientMessage()
        event.type = 33  # ClientMessage
        event.window = window
        event.message_type = self.lib.XInternAtom(self.display, b"WM_PROTOCOLS", 0)
        event.format = 32
        event.data[0] = self.lib.XInternAtom(self.display, b"WM_DELETE_WINDOW", 0)
        self.lib.XSendEvent(self.display, window, 0, 0, ctypes.byref(event))
        self.lib.XFlush(self.display)

    def close(self):
        self.lib.XCloseDisplay(self.display)


def find_window(env, pid):
    deadline = time.monotonic() + 15
    while time.monotonic() < deadline:
        found = subprocess.run(["xdotool", "search", "--onlyvisible", "--pid", str(pid),
                                "--name", "^zeda$"], env=env, capture_output=True, text=True)
        if found.stdout.split():
            return int(found.stdout.split()[0])
        time.sleep(0.1)
    print("no window of %d found; xdotool said: %r" % (pid, found.stderr), flush=True)
    return None


class WindowShow:
    """zeda in a window on its own Xvfb, standard input and output on a pty."""

    def __init__(self, work, args, preexec_fn=None):
        self.xvfb, self.display = start_xvfb()
        self.env = dict(environment(), DISPLAY=self.display)
        self.master, slave = pty.openpty()
        self.modes_before = termios.tcgetattr(slave)
        self.slave = slave
        self.proc = subprocess.Popen([ZEDA, "--scale", "1", *args], stdin=slave, stdout=slave,
                                     stderr=subprocess.PIPE, cwd=work, env=self.env,
                                     start_new_session=True, preexec_fn=preexec_fn)
        self.output = drain(self.master)
        self.window = find_window(self.env, self.proc.pid)

    def stderr_if_ended(self):
        """What the program wrote on stderr, once it has ended: why a window failed."""
        return self.proc.stderr.read() if self.proc.poll() is not None else None

    def drawing(self):
        """Whether the window's title counts a frame drawn, or the show has ended."""
        title = subprocess.run(["xdotool", "getwindowname", str(self.window)], env=self.env,
                               capture_output=True, timeout=10).stdout
        return re.match(rb"zeda: drawing [1-9]", title) is not None or self.proc.poll() is not None

    def key(self, name):
        subprocess.run(["xdotool", "key", "--window", str(self.window), name], env=self.env,
                       capture_output=True, timeout=10)

    def close(self):
        if self.proc.poll() is None:
            self.proc.kill()
            self.proc.wait()
        self.output.stop()
        for fd in (self.slave, self.master):
            try:
                os.close(fd)
            except OSError:
                pass
        if self.xvfb.poll() is None:
            self.xvfb.kill()
        self.xvfb.wait()


def x_connection_lost(work):
    for how in ("the X server killed", "the client killed by another (xdotool windowkill)",
                "the X server killed at the fatal report's key wait"):
        what = "%s while recording" % how
        path = os.path.join(work, "x-lost-%d.gif" % len(how))
        args = ["--record", path] + (["--video-memory", "64"] if "report" in how else [])
        show = WindowShow(work, args)
        try:
            if not check(show.window is not None, "%s: a window" % what, show.stderr_if_ended()):
                continue
            if "report" in how:
                check(until(lambda: b"Hit any key" in show.output.all()
                            or show.proc.poll() is not None),
                      "%s: the report waits" % what)
            else:
                # The fault once the show has pictures to record.
                check(until(show.drawing, every=0.2), "%s: the drawing began" % what)
            if "windowkill" in how:
                subprocess.run(["xdotool", "windowkill", str(show.window)], env=show.env,
                               capture_output=True, timeout=10)
            else:
                show.xvfb.kill()
            status, _, err, seconds = ended(show.proc, what)
            check(status == 1, "%s: status 1 (%s) in %.2f s" % (what, status, seconds), err)
            check(one_line(err, "connection to the X server was lost"),
                  "%s: one line on stderr: %r" % (what, err))
            check(termios.tcgetattr(show.slave) == show.modes_before,
                  "%s: the terminal's modes as before" % what, err)
            no_report(err, what)
            recording_whole(path, what)
        finally:
            show.close()


def window_destroyed(work):
    what = "the window destroyed by another client"
    path = os.path.join(work, "destroyed.gif")
    show = WindowShow(work, ["--record", path])
    try:
        if not check(show.window is not None, "%s: a window" % what, show.stderr_if_ended()):
            return
        check(until(show.drawing, every=0.2), "%s: the drawing began" % what)
        other = X11(show.display)
        other.destroy(show.window)
        status, _, err, seconds = ended(show.proc, what)
        other.close()
        # Not an end by its keys: the status of a lost connection, and the words.
        check(status == 1, "%s: ended in order with status 1 (%s, %.2f s)"
              % (what, status, seconds), err)
        check(err == b"zeda: the window was destroyed by another program; the show ends\n",
              "%s: one line on stderr in words: %r" % (what, err))
        no_report(err, what)
        recording_whole(path, what)
    finally:
        show.close()


def close_button_with_stalled_fifo(work):
    what = "the close button with a FIFO recording nobody reads"
    path = os.path.join(work, "window-fifo")  # no extension: a GIF
    os.mkfifo(path)
    held = []
    opener = threading.Thread(target=lambda: held.append(os.open(path, os.O_RDONLY)), daemon=True)
    opener.start()
    show = WindowShow(work, ["--record", path])
    try:
        opener.join(timeout=5)
        if not check(show.window is not None and held, "%s: a window" % what):
            return
        # The recording writes 64 KiB at a time, the first after some 6 s of drawing:
        # with the FIFO's buffer made small, that write blocks.
        fcntl.fcntl(held[0], 1031, 4096)  # F_SETPIPE_SZ
        check(until(lambda: fifo_full(path) or show.proc.poll() is not None),
              "%s: the FIFO was filled" % what)
        check(show.proc.poll() is None, "%s: still running" % what)
        other = X11(show.display)
        other.close_button(show.window)
        # The reader's grace, then the end in those words; the grace's length is the
        # unit tests', on the virtual clock.
        status, _, err, seconds = ended(show.proc, what, timeout=60)
        other.close()
        check(status in (0, 1), "%s: ended (status %s) in %.1f s" % (what, status, seconds), err)
        check(one_line(err, "recording stopped", "reader took nothing"),
              "%s: one line on stderr: %r" % (what, err))
    finally:
        for fd in held:
            os.close(fd)
        show.close()


def screenshot_at_file_size_limit(work):
    what = "PrintScreen under a file-size limit"
    folder = os.path.join(work, "shots")
    os.mkdir(folder)
    show = WindowShow(folder, [], preexec_fn=limits(RLIMIT_FSIZE=100))
    try:
        if not check(show.window is not None, "%s: a window" % what, show.stderr_if_ended()):
            return
        check(until(show.drawing, every=0.2), "%s: the drawing began" % what)
        show.key("Print")
        title = [b""]

        def told():
            title[0] = subprocess.run(["xdotool", "getwindowname", str(show.window)],
                                      env=show.env, capture_output=True, timeout=10).stdout
            return b"File too large" in title[0] or show.proc.poll() is not None

        until(told, every=0.2)
        title = title[0]
        check(show.proc.poll() is None, "%s: the show goes on" % what)
        check(os.listdir(folder) == [], "%s: no partial file left: %s" % (what, os.listdir(folder)))
        show.proc.send_signal(signal.SIGTERM)
        status, _, err, _ = ended(show.proc, what)
        check(ended_by_signal_or_in_order(status, signal.SIGTERM),
              "%s: ended in order (status %s)" % (what, status), err)
        check(one_line(err, "zeda-0001.png", "File too large"),
              "%s: one line on stderr: %r" % (what, err))
        # The window may be all the user sees: its title said so too.
        check(b"File too large" in title, "%s: the title says so: %r" % (what, title))
    finally:
        show.close()


def own_descriptors_as_target(work):
    """A recording named by one of the program's own descriptors (/dev/stderr, a log
    handed over as descriptor 3) would replace the file behind it: refused in one
    line, status 2, and the log keeps its lines."""
    log = os.path.join(work, "err.log")
    os.symlink("arch.log", os.path.join(work, "show.gif"))
    for what, target, shell in (
            ("--record /dev/stderr 2>>err.log", "/dev/stderr", 'exec "$0" "$@" 2>>err.log'),
            ("--record /dev/fd/3 3>>arch.log", "/dev/fd/3", 'exec "$0" "$@" 3>>arch.log 2>>err.log'),
            # Any name of the same file: a link to it.
            ("--record show.gif 3>>arch.log", "show.gif",
             'exec "$0" "$@" 3>>arch.log 2>>err.log')):
        for name in ("err.log", "arch.log"):
            with open(os.path.join(work, name), "wb") as f:
                f.write(b"an earlier line\n")
        r = subprocess.run(["sh", "-c", shell, ZEDA, "--display", "none", "--record", target],
                           input=BATCH_KEYS, capture_output=True, timeout=60, cwd=work,
                           env=environment())
        with open(log, "rb") as f:
            err = f.read()
        with open(os.path.join(work, "arch.log"), "rb") as f:
            arch = f.read()
        lines = err.splitlines()
        check(r.returncode == 2 and r.stdout == b"" and len(lines) == 2
              and lines[0] == b"an earlier line" and lines[1].startswith(b"zeda: ")
              and (b"standard error" in lines[1] or b"descriptor 3" in lines[1]),
              "%s: status 2 (%d), one line after the log's own" % (what, r.returncode), err)
        check(arch == b"an earlier line\n", "%s: arch.log as it was: %r" % (what, arch[:80]))
        check(sorted(os.listdir(work)) == ["arch.log", "err.log", "show.gif"]
              and os.path.islink(os.path.join(work, "show.gif")),
              "%s: no other file: %s" % (what, os.listdir(work)))


def eight_bit_display(work):
    """The window, and the root window, on a display of 8 bits a pixel: one line each,
    the program named once; the terminal is offered only where it could take over."""
    xvfb, display = start_xvfb(depth=8)
    try:
        for what, args, line in (
                ("a window", [], b"zeda: the window needs a true-colour display (15 or more "
                                 b"bits a pixel), and this one is not; try --display terminal"),
                ("--root", ["--root"], b"zeda: the root window needs a true-colour display (15 "
                                       b"or more bits a pixel), and this one is not")):
            what = "%s on a display of 8 bits a pixel" % what
            r = subprocess.run([ZEDA] + args, stdin=subprocess.DEVNULL, capture_output=True,
                               timeout=60, env=dict(environment(), DISPLAY=display))
            check(r.returncode == 1, "%s: status 1 (%s)" % (what, r.returncode), r.stderr)
            ours = [l for l in r.stderr.splitlines() if l.startswith(b"zeda: ")]
            check(ours == [line], "%s: one line saying a true-colour display is needed: %r"
                  % (what, r.stderr))
    finally:
        xvfb.kill()
        xvfb.wait()


# In the order a run of the whole script takes them.
for scenario in (control_bytes_in_paths, small_stack, file_size_limit, quit_signal_headless,
                 killing_signals_on_a_terminal, stalled_fifo, unread_terminal,
                 terminal_stops_reading, nonblocking_terminal, report_key_wait, background_job,
                 terminal_quit_key, glyphs, own_descriptors_as_target):
    SCENARIOS.add()(scenario)
# These start an X server of their own.
for scenario in (x_connection_lost, window_destroyed, close_button_with_stalled_fifo,
                 screenshot_at_file_size_limit, eight_bit_display):
    SCENARIOS.add("x11")(scenario)


if __name__ == "__main__":
    SCENARIOS.main()

# SPDX-License-Identifier: MIT
"""Hostile surroundings on a terminal (a pseudo-terminal of the test's own): the end
signals in playback, hundreds of resizes during playback (absurd sizes included), a
flood of keys far beyond the 15-key buffer. Each case ends with status 0, nothing
from a sanitizer, the terminal's modes exactly as they were, the main screen back
with the cursor shown, and a whole recording."""

import fcntl
import os
import pty
import select
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import ZEDA, check, finish, until  # noqa: E402
from hostile_e2e import ended, environment, no_report, recording_whole  # noqa: E402

ENTER_SCREEN = b"\x1b[?1049h"
LEAVE_SCREEN = b"\x1b[?1049l"
SHOW_CURSOR = b"\x1b[?25h"
# Each picture ends its synchronized update.
PICTURE_END = b"\x1b[?2026l"

class Terminal:
    """zeda with standard input and output on a pseudo-terminal of `columns` x
    `rows`; a thread keeps reading what it writes, as a terminal would."""

    def __init__(self, args, columns=330, rows=110):
        self.master, self.slave = pty.openpty()
        self.resize(columns, rows)
        self.modes_before = termios.tcgetattr(self.slave)
        env = environment()
        env.update(TERM="xterm-256color", LANG="C.UTF-8")
        self.proc = subprocess.Popen([ZEDA] + args, stdin=self.slave, stdout=self.slave,
                                     stderr=subprocess.PIPE, env=env, start_new_session=True)
        self.output = bytearray()
        self.lock = threading.Lock()
        self.reader = threading.Thread(target=self._read, daemon=True)
        self.reader.start()

    def _read(self):
        while True:
            try:
                ready, _, _ = select.select([self.master], [], [], 0.1)
                if ready:
                    chunk = os.read(self.master, 1 << 16)
                    if not chunk:
                        return
                    with self.lock:
                        self.output += chunk
                elif self.proc.poll() is not None:
                    return
            except OSError:
                return

    def written(self):
        with self.lock:
            return len(self.output)

    def tail(self, size=64):
        with self.lock:
            return bytes(self.output[-size:])

    def resize(self, columns, rows):
        fcntl.ioctl(self.slave, termios.TIOCSWINSZ, struct.pack("HHHH", rows, columns, 0, 0))

    def type(self, keys):
        os.write(self.master, keys)

    def bytes_read(self):
        """How many bytes the program has read so far: during the show only its
        keys."""
        try:
            with open("/proc/%d/io" % self.proc.pid) as f:
                for line in f:
                    if line.startswith("rchar:"):
                        return int(line.split()[1])
        except OSError:
            pass
        return None

    def input_waiting(self):
        """The bytes typed that the program has not read yet."""
        return struct.unpack("i", fcntl.ioctl(self.slave, termios.FIONREAD, bytes(4)))[0]

    def until_read(self, count, since, timeout=60.0):
        """Whether the program has read `count` more bytes than the `since` it had
        read (bytes_read) and none typed waits, within `timeout` seconds, or ended."""
        def taken():
            now = self.bytes_read()
            return now is None or self.proc.poll() is not None or \
                (now >= since + count and self.input_waiting() == 0)
        return until(taken, timeout)

    def type_and_wait(self, keys, timeout=60.0):
        """Types `keys` and waits until the program has read them: it acts on a key
        at the poll that reads it, after the signals that came before it."""
        since = self.bytes_read() or 0
        self.type(keys)
        return self.until_read(len(keys), since, timeout)

    def wait_for_picture(self, what, timeout=60.0):
        """Waits until the terminal shows the show's screen and its first picture."""
        def first_picture():
            with self.lock:
                at = self.output.find(ENTER_SCREEN)
                return self.proc.poll() is not None or \
                    (at >= 0 and self.output.find(PICTURE_END, at) >= 0)
        until(first_picture, timeout)
        shown = first_picture() and self.proc.poll() is None
        check(shown, "%s: the show's screen is shown (%d bytes)" % (what, self.written()))
        return shown

    def press_until_end(self, key, timeout=15.0):
        """Playback reads Esc only between a picture and its wait: press again, as a
        user would, until the program ends."""
        deadline = time.monotonic() + timeout
        while self.proc.poll() is None and time.monotonic() < deadline:
            try:
                self.type(key)
            except OSError:
                break
            time.sleep(0.05)

    def ended_cleanly(self, what, wanted=0):
        status, _, err, seconds = ended(self.proc, what)
        self.reader.join(timeout=5)
        modes_after = termios.tcgetattr(self.slave)
        os.close(self.slave)
        os.close(self.master)
        check(status == wanted, "%s: status %s (%s) in %.2f s\n%r"
              % (what, wanted, status, seconds, err[-500:]))
        no_report(err, what)
        check(modes_after == self.modes_before, "%s: the terminal's modes restored" % what)
        end = self.tail(200)
        check(LEAVE_SCREEN in end and SHOW_CURSOR in end,
              "%s: main screen back and cursor shown at the end\n%r" % (what, end[-80:]))
        return status, err

def playing(path, what):
    """A terminal show recording to `path`, past its first picture and into playback
    (Enter read); None (the process killed) when no picture came."""
    term = Terminal(["--display", "terminal", "--record", path])
    if not term.wait_for_picture(what):
        term.proc.kill()
        return None
    term.type_and_wait(b"\r")  # Enter: playback
    return term


def terminal_resizes(work):
    what = "terminal resized 300 times in playback"
    path = os.path.join(work, "resized.gif")
    term = playing(path, what)
    if term is None:
        return
    # Every size a window manager or a user might give, the absurd ones included.
    sizes = [(80, 24), (330, 110), (170, 55), (1, 1), (0, 0), (1000, 400), (20, 200),
             (331, 101), (160, 50), (2, 3)]
    for i in range(300):
        columns, rows = sizes[i % len(sizes)]
        term.resize(columns, rows)
        try:
            os.kill(term.proc.pid, signal.SIGWINCH)
        except ProcessLookupError:
            break
        time.sleep(0.005)
    check(term.proc.poll() is None, "%s: still running after the resizes" % what)
    # The program is past the storm: a key typed after it is read (a right arrow:
    # the playback's delay is at its floor already), and the poll that reads it has
    # taken every resize signalled before.
    check(term.type_and_wait(b"\x1b[C"), "%s: a key after the resizes is read" % what)
    shown = term.written()
    term.resize(330, 110)
    os.kill(term.proc.pid, signal.SIGWINCH)
    check(until(lambda: term.written() > shown), "%s: the last size is drawn anew" % what)
    term.press_until_end(b"\x1b")
    term.ended_cleanly(what)
    recording_whole(path, what)

def terminal_key_flood(work):
    what = "terminal key flood"
    path = os.path.join(work, "terminal-flood.gif")
    term = playing(path, what)
    if term is None:
        return
    # Right arrows (the delay stays at its floor), letters, unknown and unfinished
    # sequences, stray UTF-8: no Enter and no lone Esc, so nothing in it ends the show.
    pattern = (b"\x1b[C" * 20 + b"xyz" + b"\x1b[99~\x1b[1;9Z\x1bO" + b"\xc3\xa9\xff\xfe" +
               b"\x1b[" + b"9" * 40 + b"~" + b"\x1b[1;5C")
    flood = pattern * (1 + 10 * 1024 * 1024 // len(pattern))
    os.set_blocking(term.master, False)
    since = term.bytes_read() or 0
    sent = 0
    deadline = time.monotonic() + 4.0
    while sent < len(flood) and time.monotonic() < deadline and term.proc.poll() is None:
        try:
            sent += os.write(term.master, flood[sent:sent + 4096])
        except BlockingIOError:
            time.sleep(0.001)
        except OSError:
            break
    os.set_blocking(term.master, True)
    print("%s: %d bytes of keys taken in 4 s" % (what, sent))
    check(sent > 15 * 8, "%s: the program kept reading keys (%d bytes)" % (what, sent))
    check(term.proc.poll() is None, "%s: still running after the flood" % what)
    # The whole flood read before the Esc, so that the Esc is not read inside it.
    check(term.until_read(sent, since), "%s: the program read the whole flood" % what)
    term.press_until_end(b"\x1b")
    term.ended_cleanly(what)
    recording_whole(path, what)

def terminal_signals(work):
    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        name = signal.Signals(number).name
        what = "%s in playback on a terminal" % name
        path = os.path.join(work, "terminal-%s.gif" % name)
        term = playing(path, what)
        if term is None:
            continue
        check(term.proc.poll() is None, "%s: still running before the signal" % what)
        os.kill(term.proc.pid, number)
        term.ended_cleanly(what, wanted=-number)
        recording_whole(path, what)


def terminal_goes_away(work):
    """The terminal closes under the program (its window was closed): reads and
    writes fail from then on. The show ends in order, the recording whole."""
    for display in ("terminal", "none"):
        for phase in ("drawing", "playback"):
            what = "the terminal closed during %s with --display %s" % (phase, display)
            path = os.path.join(work, "gone-%s-%s.gif" % (display, phase))
            term = Terminal(["--display", display, "--record", path])
            # The show has begun: its screen on the terminal, or with no screen the
            # terminal's modes taken for the keys.
            if display == "terminal":
                begun = until(lambda: ENTER_SCREEN in term.tail(1 << 20))
            else:
                begun = until(lambda: termios.tcgetattr(term.slave) != term.modes_before)
            check(begun, "%s: the show did not begin" % what)
            if phase == "playback":
                term.type_and_wait(b"\r")
            check(term.proc.poll() is None, "%s: still running before" % what)
            os.close(term.slave)
            os.close(term.master)
            status, _, err, seconds = ended(term.proc, what)
            term.reader.join(timeout=5)
            check(status == 0, "%s: status 0 (%s) in %.2f s\n%r" % (what, status, seconds, err))
            no_report(err, what)
            recording_whole(path, what)


def main():
    with tempfile.TemporaryDirectory() as work:
        terminal_signals(work)
        terminal_resizes(work)
        terminal_key_flood(work)
        terminal_goes_away(work)
    finish()


if __name__ == "__main__":
    main()

# SPDX-License-Identifier: MIT
"""Hostile surroundings: signals at any moment, floods of keys, standard streams and
recordings that cannot be written. Every case ends in order with its status (0, 1
after the fatal report or a stopped recording, the signal's own after a signal),
nothing from a sanitizer on stderr, and a whole recording (ending in the GIF trailer) where one was
asked for. Runs against the plain build and the sanitizer build alike."""

import array
import fcntl
import os
import re
import signal
import subprocess
import sys
import tempfile
import termios
import threading
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import REPORT, ZEDA, check, finish  # noqa: E402
from record_e2e import read_gif  # noqa: E402

SANITIZER = re.compile(rb"Sanitizer|runtime error:|==\d+==ERROR")
# Far longer than any case needs, even built with the sanitizers.
PROMPTLY = 10.0

def environment():
    env = dict(os.environ)
    env.pop("DISPLAY", None)
    env.pop("WAYLAND_DISPLAY", None)
    return env

def start(args, **kw):
    kw.setdefault("stdin", subprocess.PIPE)
    kw.setdefault("stdout", subprocess.PIPE)
    kw.setdefault("stderr", subprocess.PIPE)
    return subprocess.Popen([ZEDA] + args, env=environment(), **kw)

def ended(proc, what, timeout=PROMPTLY):
    """Waits for the end; returns (status, stdout, stderr, seconds), killing the
    process (and failing) when it does not end within `timeout`."""
    started = time.monotonic()
    try:
        out, err = proc.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        proc.kill()
        out, err = proc.communicate()
        check(False, "%s: did not end within %.0f s" % (what, timeout))
    return proc.returncode, out or b"", err or b"", time.monotonic() - started

def unread_bytes(fd):
    count = array.array("i", [0])
    fcntl.ioctl(fd, termios.FIONREAD, count)
    return count[0]

def wait_until_read(proc, what, timeout=30.0, unread=0):
    """Waits until at most `unread` of the bytes written to the program's standard
    input are left: with none, it has taken every key and now waits for the next."""
    deadline = time.monotonic() + timeout
    while unread_bytes(proc.stdin.fileno()) > unread and proc.poll() is None:
        if time.monotonic() > deadline:
            check(False, "%s: keys still unread after %.0f s" % (what, timeout))
            return
        time.sleep(0.02)
    time.sleep(0.1)

def no_report(err, what):
    check(SANITIZER.search(err) is None, "%s: no sanitizer report\n%s" % (what, err[-2000:]))

def recording_whole(path, what, frames_at_least=1):
    try:
        with open(path, "rb") as f:
            data = f.read()
    except OSError as error:
        check(False, "%s: recording: %s" % (what, error))
        return
    try:
        frames, _ = read_gif(data)
    except (ValueError, IndexError) as error:
        check(False, "%s: recording broken: %s (%d bytes)" % (what, error, len(data)))
        return
    check(data.endswith(b"\x3b") and len(frames) >= frames_at_least,
          "%s: recording whole, %d frames, %d bytes" % (what, len(frames), len(data)))

def writer(stream, data):
    """Writes `data` in a thread; a reader that went away ends the writing."""
    def write():
        try:
            for at in range(0, len(data), 65536):
                stream.write(data[at:at + 65536])
                stream.flush()
        except (BrokenPipeError, ValueError, OSError):
            pass
    thread = threading.Thread(target=write, daemon=True)
    thread.start()
    return thread

def resident_kib(pid):
    with open("/proc/%d/status" % pid) as f:
        for line in f:
            if line.startswith("VmRSS:"):
                return int(line.split()[1])
    return 0

def sanitized(pid):
    with open("/proc/%d/maps" % pid) as f:
        return "asan" in f.read()

def without_end_keys(data):
    """`data` with Enter and Esc replaced, so that it never ends the show."""
    return data.replace(b"\r", b"y").replace(b"\x1b", b"z")


def batch_keys(work):
    """A file of the 3456 keys of a whole batch run."""
    path = os.path.join(work, "keys")
    with open(path, "wb") as f:
        f.write(b"x" * 3456)
    return path


# Signals: while drawing waits for a key, while it is busy drawing, and in playback.
DRAWING = b"x" * 400
PLAYBACK = b"x" * 400 + b"\r" + b"x" * 21


def signals(work):
    for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
        name = signal.Signals(number).name
        for phase, keys, settle in (("waiting in drawing", DRAWING, True),
                                    ("busy drawing", b"x" * 3000, False),
                                    ("in playback", PLAYBACK, True)):
            what = "%s %s" % (name, phase)
            path = os.path.join(work, "%s-%s.gif" % (name, phase.replace(" ", "-")))
            proc = start(["--display", "none", "--record", path])
            proc.stdin.write(keys)
            proc.stdin.flush()
            # Settled: every key taken, the program waits. Busy: its first key taken,
            # so it is past its start (longer under an emulator), with keys to read.
            wait_until_read(proc, what, unread=0 if settle else len(keys) - 1)
            check(proc.poll() is None, "%s: still running before the signal" % what)
            proc.send_signal(number)
            status, out, err, seconds = ended(proc, what)
            check(status == -number and out == b"1\r\n" and err == b"",
                  "%s: ended by the signal (%s) in %.2f s, '1' only\n%r %r"
                  % (what, status, seconds, out, err))
            no_report(err, what)
            recording_whole(path, what)


# A storm of all three signals at once, in playback.
def signal_storm(work):
    path = os.path.join(work, "storm.gif")
    proc = start(["--display", "none", "--record", path])
    proc.stdin.write(PLAYBACK)
    proc.stdin.flush()
    wait_until_read(proc, "signal storm")
    for _ in range(100):
        for number in (signal.SIGTERM, signal.SIGINT, signal.SIGHUP):
            try:
                proc.send_signal(number)
            except ProcessLookupError:
                break
    status, out, err, seconds = ended(proc, "signal storm")
    check(status in (-signal.SIGTERM, -signal.SIGINT, -signal.SIGHUP) and err == b"",
          "300 signals in playback: ended by one of them (%s) in %.2f s\n%r"
          % (status, seconds, err))
    no_report(err, "signal storm")
    recording_whole(path, "signal storm")


# A flood of keys that never ends the show: 10 MB offered as fast as the pipe
# takes them; memory stays flat while it is read, and a signal ends it in order.
def endless_flood(work):
    path = os.path.join(work, "flood.gif")
    proc = start(["--display", "none", "--record", path])
    flood = writer(proc.stdin, without_end_keys(os.urandom(10 * 1024 * 1024)))
    # Measured from a second after the recording began: a loaded machine may take a
    # while to start the program.
    part = ".flood.gif.%d.part" % proc.pid
    deadline = time.monotonic() + 60
    while part not in os.listdir(work) and proc.poll() is None and time.monotonic() < deadline:
        time.sleep(0.05)
    time.sleep(1.0)
    first = resident_kib(proc.pid)
    first_unread = unread_bytes(proc.stdin.fileno())
    time.sleep(2.0)
    later = resident_kib(proc.pid)
    under_asan = sanitized(proc.pid)
    check(proc.poll() is None, "key flood: still running after 3 s")
    proc.send_signal(signal.SIGTERM)
    status, out, err, seconds = ended(proc, "key flood")
    flood.join(timeout=5)
    check(status == -signal.SIGTERM and out == b"1\r\n" and err == b"",
          "key flood: ended by SIGTERM (%s) in %.2f s\n%r" % (status, seconds, err))
    no_report(err, "key flood")
    recording_whole(path, "key flood")
    print("key flood: resident %d KiB after 1 s, %d KiB after 3 s%s; pipe held %d bytes"
          % (first, later, " (sanitizer build)" if under_asan else "", first_unread))
    if not under_asan:  # the sanitizer's quarantine holds freed memory for a while
        check(later - first < 4096, "key flood: memory flat (%d -> %d KiB)" % (first, later))


# Random bytes, 10 MB of them: the first Enter starts playback, the next Enter or
# Esc ends the show; the rest is never read.
def random_flood(work):
    path = os.path.join(work, "random.gif")
    proc = start(["--display", "none", "--record", path])
    flood = writer(proc.stdin, os.urandom(10 * 1024 * 1024))
    status, out, err, seconds = ended(proc, "random flood")
    flood.join(timeout=5)
    check(status == 0 and out == b"1\r\n" and err == b"",
          "10 MB of random bytes: status 0 in %.2f s\n%r" % (seconds, err))
    no_report(err, "random flood")
    recording_whole(path, "random flood", frames_at_least=0)


# Standard streams that are closed, full, a directory or a pipe without a reader,
# with a recording: the recording is whole and nothing else lands in it.
def standard_streams(work):
    keys_path = batch_keys(work)
    # A full standard output is said once and fails the run; a reader that went away
    # asked for no more.
    lost = b"zeda: cannot write to standard output: No space left on device\n"
    shell_cases = [
        ("stdout closed", '"$0" --display none --record "$1" < "$2" >&-', 1, 0, b""),
        ("stdin and stdout closed", '"$0" --display none --record "$1" <&- >&-', 0, 0, b""),
        ("stdout /dev/full", '"$0" --display none --record "$1" < "$2" > /dev/full', 1, 1, lost),
        ("stdin a directory", '"$0" --display none --record "$1" < /', 0, 0, b""),
        ("stdout a pipe closed by its reader",
         '"$0" --display none --record "$1" < "$2" | (exec 0<&-); exit "${PIPESTATUS[0]}"', 1, 0,
         b""),
        ("stderr closed too", '"$0" --display none --record "$1" < "$2" >&- 2>&-', 1, 0, b""),
    ]
    for what, script, frames, status, said in shell_cases:
        path = os.path.join(work, re.sub(r"[^a-z]+", "-", what) + ".gif")
        r = subprocess.run(["bash", "-c", script, ZEDA, path, keys_path], capture_output=True,
                           timeout=60, env=environment())
        check(r.returncode == status, "%s: status %d (%d)\n%r"
              % (what, status, r.returncode, r.stderr))
        check(r.stderr == said, "%s: stderr %r\n%r" % (what, said, r.stderr))
        no_report(r.stderr, what)
        recording_whole(path, what, frames_at_least=frames)
        with open(path, "rb") as f:
            check(f.read(6) == b"GIF89a", "%s: the recording starts with the GIF header" % what)


# A recording that cannot be written: one line on stderr, the show goes on.
def unwritable_recording(work):
    with open(batch_keys(work), "rb") as keys:
        r = subprocess.run([ZEDA, "--display", "none", "--record", "/dev/full"], stdin=keys,
                           capture_output=True, timeout=60, env=environment())
    check(r.returncode == 1 and r.stdout == b"1\r\n", "--record /dev/full: status 1, '1'")
    check(r.stderr.count(b"\n") == 1 and b"recording stopped" in r.stderr,
          "--record /dev/full: one line on stderr\n%r" % r.stderr)
    no_report(r.stderr, "--record /dev/full")


# No graphical display to be had, in each way it can be missing: the fatal report,
# status 1, one line suggesting the terminal, and no recording (nothing was shown;
# an older file of the name would stay as it was).
def no_graphical_display(work):
    dead = next(n for n in range(150, 200) if not os.path.exists("/tmp/.X11-unix/X%d" % n))
    cases = [("DISPLAY unset", {}), ("a dead DISPLAY", {"DISPLAY": ":%d" % dead}),
             ("a DISPLAY that names nothing", {"DISPLAY": "no such display"}),
             ("a dead Wayland display", {"WAYLAND_DISPLAY": "wayland-%d" % dead,
                                         "XDG_RUNTIME_DIR": work})]
    for what, extra in cases:
        path = os.path.join(work, re.sub(r"[^a-z]+", "-", what) + ".gif")
        env = environment()
        env.update(extra)
        r = subprocess.run([ZEDA, "--record", path], stdin=subprocess.DEVNULL,
                           capture_output=True, timeout=60, env=env)
        check(r.returncode == 1 and re.fullmatch(b"1\r\n" + REPORT, r.stdout) is not None,
              "%s: the report and status 1\n%r" % (what, r.stdout))
        ours = [line for line in r.stderr.splitlines() if line.startswith(b"zeda: ")]
        check(len(ours) == 1 and b"--display terminal" in ours[0],
              "%s: one line suggesting --display terminal\n%r" % (what, r.stderr))
        no_report(r.stderr, what)
        check(os.listdir(work).count(os.path.basename(path)) == 0
              and not any(name.endswith(".part") for name in os.listdir(work)),
              "%s: no recording made: %s" % (what, os.listdir(work)))


def main():
    with tempfile.TemporaryDirectory() as work:
        signals(work)
        signal_storm(work)
        endless_flood(work)
        random_flood(work)
        standard_streams(work)
        unwritable_recording(work)
        no_graphical_display(work)
    finish()


if __name__ == "__main__":
    main()

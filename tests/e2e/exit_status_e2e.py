# SPDX-License-Identifier: MIT
"""Exit statuses a caller can trust: 0 for a show ended by its keys or its input,
1 after the fatal report or a recording that stopped part-way, 2 for usage errors,
and 128 + n after signal n ended the show in order."""

import os
import re
import select
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import REPORT, ZEDA, check, finish, run  # noqa: E402
from hostile_e2e import ended, recording_whole, start, wait_until_read  # noqa: E402

# Enough keys for the whole drawing and the first page of playback, then Esc.
ESC_IN_PLAYBACK = b"x" * 3200 + b"\x1b"


def show_endings(work):
    empty = os.path.join(work, "empty")
    open(empty, "wb").close()
    cases = [
        ("stdin /dev/null, no screen", ["--display", "none"], None, 0),
        ("an empty file on stdin", ["--display", "none"], b"", 0),
        ("Esc in playback", ["--display", "none"], ESC_IN_PLAYBACK, 0),
        ("Enter in drawing, then Enter", ["--display", "none"], b"x\r\r", 0),
        ("the end of the keys", ["--display", "none"], b"x" * 3456, 0),
        ("an adapter with two pages", ["--display", "none", "--video-memory", "64"], b"x" * 9,
         1),
        ("an adapter with four pages", ["--display", "none", "--video-memory", "128"], b"x" * 9,
         1),
        ("no graphical display", [], None, 1),
    ]
    for what, args, keys, wanted in cases:
        r = run(args, input=keys, stdin=None) if keys is not None else run(args)
        check(r.returncode == wanted, "%s: status %d (%d)\n%r" % (what, wanted, r.returncode,
                                                                  r.stderr))
        if wanted == 1:
            check(re.fullmatch(b"1\r\n" + REPORT, r.stdout) is not None,
                  "%s: the report, exactly\n%r" % (what, r.stdout))


def input_left_for_the_next_reader(work):
    """What the show does not take stays for whoever reads the input next: the
    rest of a file from the first byte not taken, the rest of a pipe."""
    keys = os.path.join(work, "keys")
    with open(keys, "wb") as f:
        f.write(ESC_IN_PLAYBACK + b"the rest")
    script = '"$0" --display none; cat'
    for what, command in (("a file", [script]), ("a pipe", ['cat "$1" | { %s; }' % script])):
        with open(keys, "rb") as stdin:
            r = subprocess.run(["sh", "-c", command[0], ZEDA, keys], stdin=stdin,
                               capture_output=True, timeout=60)
        check(r.returncode == 0 and r.stdout == b"1\r\nthe rest",
              "%s: the show takes its keys up to Esc, cat gets the rest (%d)\n%r"
              % (what, r.returncode, r.stdout[-40:]))


def usage_errors(work):
    unwritable = os.path.join(work, "no-such-folder", "show.gif")
    cases = [
        (["--bogus"], "unknown option"),
        (["--scale", "17"], "--scale"),
        (["--record", "-"], "standard output"),
        (["--display", "none", "--record", unwritable], "cannot record"),
    ]
    for args, words in cases:
        r = run(args, cwd=work)
        check(r.returncode == 2 and r.stdout == b"" and r.stderr.count(b"\n") == 1
              and words.encode() in r.stderr,
              "%s: status 2 (%d), one line naming %r, nothing on stdout\n%r"
              % (args, r.returncode, words, r.stderr))
    check(not os.path.exists(os.path.join(work, "-")), "--record -: no file named '-' was made")


def recording_stopped(work):
    r = run(["--display", "none", "--record", "/dev/full"], input=b"x" * 3456, stdin=None)
    check(r.returncode == 1 and r.stdout == b"1\r\n",
          "a recording that stopped part-way: status 1 (%d), the show ran on" % r.returncode)
    lines = r.stderr.decode().splitlines()
    check(len(lines) == 1 and lines[0].startswith("zeda: recording stopped"),
          "a recording that stopped part-way: one line on stderr\n%r" % r.stderr)


def signal_statuses(work):
    for number in (signal.SIGINT, signal.SIGTERM, signal.SIGHUP):
        name = signal.Signals(number).name
        path = os.path.join(work, name + ".gif")
        proc = start(["--display", "none", "--record", path])
        proc.stdin.write(b"x" * 3200)
        proc.stdin.flush()
        wait_until_read(proc, name)
        proc.send_signal(number)
        status, out, err, _ = ended(proc, name)
        check(status == -number and out == b"1\r\n" and err == b"",
              "%s in playback: ended by that signal (%s), after an orderly end\n%r"
              % (name, status, err))
        recording_whole(path, name)
    # What a shell sees: 128 + n, with the shell's own handling of SIGINT in place.
    script = '"$0" --display none < /dev/zero & pid=$!; sleep 0.5; kill -%s $pid; wait $pid; ' \
             'echo $?'
    for number in (signal.SIGTERM, signal.SIGHUP):
        name = signal.Signals(number).name[3:]
        r = subprocess.run(["sh", "-c", script % name, ZEDA], capture_output=True, timeout=30)
        check(r.stdout.splitlines()[-1:] == [str(128 + number).encode()],
              "sh sees status %d after SIG%s (%r)" % (128 + number, name, r.stdout))


def fatal_report_on_terminal():
    """Both ends a terminal: the report waits for a key, then ends with status 1."""
    master, slave = os.openpty()
    env = dict(os.environ, TERM="xterm-256color")
    env.pop("DISPLAY", None)
    proc = subprocess.Popen([ZEDA, "--display", "none", "--video-memory", "64"], stdin=slave,
                            stdout=slave, stderr=subprocess.PIPE, env=env,
                            start_new_session=True)
    os.close(slave)
    output = b""
    deadline = time.monotonic() + 20
    while b"Hit any key" not in output and time.monotonic() < deadline:
        ready, _, _ = select.select([master], [], [], 0.1)
        if ready:
            output += os.read(master, 65536)
    # The report pauses before it empties the keyboard and waits, and a loaded
    # machine may come to the wait late: a key a third of a second, until it ends.
    deadline = time.monotonic() + 20
    while proc.poll() is None and time.monotonic() < deadline:
        os.write(master, b" ")
        try:
            proc.wait(timeout=0.3)
        except subprocess.TimeoutExpired:
            pass
    status, _, err, _ = ended(proc, "fatal report on a terminal")
    os.close(master)
    check(b"Hit any key" in output and status == 1,
          "fatal report on a terminal: a key ends it with status 1 (%s)\n%r" % (status, err))


def main():
    with tempfile.TemporaryDirectory() as work:
        show_endings(work)
        input_left_for_the_next_reader(work)
        usage_errors(work)
        recording_stopped(work)
        signal_statuses(work)
        fatal_report_on_terminal()
    finish()


if __name__ == "__main__":
    main()

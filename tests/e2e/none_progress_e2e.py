# SPDX-License-Identifier: MIT
"""--display none with keys typed on a terminal: its progress on standard error when
that is a terminal too, and nothing there when it is not. A batch recording's
progress the same way."""

import os
import re
import select
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import ZEDA, check, finish  # noqa: E402

DRAWING = re.compile(rb"\rzeda: drawing frame (\d+); Enter skips to playback\x1b\[K")
PLAYBACK = b"\rzeda: playback; Esc or Enter ends it, the arrows change its speed\x1b[K"


def read_until(master, proc, wanted, timeout):
    output = b""
    deadline = time.monotonic() + timeout
    while not wanted(output) and time.monotonic() < deadline and proc.poll() is None:
        ready, _, _ = select.select([master], [], [], 0.1)
        if ready:
            try:
                output += os.read(master, 65536)
            except OSError:
                break
    return output


def rest(master):
    """What the terminal still holds once the program has ended."""
    output = b""
    while select.select([master], [], [], 0.2)[0]:
        try:
            chunk = os.read(master, 65536)
        except OSError:
            break
        if not chunk:
            break
        output += chunk
    return output


def start(stderr_on_terminal):
    master, slave = os.openpty()
    env = dict(os.environ, TERM="xterm-256color")
    env.pop("DISPLAY", None)
    proc = subprocess.Popen([ZEDA, "--display", "none"], stdin=slave, stdout=slave,
                            stderr=slave if stderr_on_terminal else subprocess.PIPE, env=env,
                            start_new_session=True)
    os.close(slave)
    return master, proc


def stop(master, proc):
    if proc.poll() is None:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()
    os.close(master)


def progress_on_a_terminal():
    master, proc = start(stderr_on_terminal=True)
    try:
        out = read_until(master, proc, lambda o: len(DRAWING.findall(o)) >= 3, 15)
        frames = [int(n) for n in DRAWING.findall(out)]
        check(frames[:3] == [1, 10, 20], "the frames being drawn: 1, 10, 20, ... (%s)" % frames)
        os.write(master, b"\r")
        out = read_until(master, proc, lambda o: PLAYBACK in o, 10)
        check(PLAYBACK in out, "Enter: the line says playback runs\n%r" % out[-200:])
        status = None
        for _ in range(20):
            os.write(master, b"\x1b")
            out += read_until(master, proc, lambda o: False, 0.3)
            try:
                status = proc.wait(timeout=0.5)
                out += rest(master)
                break
            except subprocess.TimeoutExpired:
                pass
        check(status == 0, "Esc ends it with status 0 (%s)" % status)
        check(out.endswith(b"\r\x1b[K"), "the line is erased at the end: %r" % out[-40:])
    finally:
        stop(master, proc)


def no_progress_elsewhere():
    master, proc = start(stderr_on_terminal=False)
    try:
        read_until(master, proc, lambda o: False, 1.5)
        os.write(master, b"\r")
        read_until(master, proc, lambda o: False, 0.5)
        for _ in range(20):
            os.write(master, b"\x1b")
            read_until(master, proc, lambda o: False, 0.3)
            try:
                proc.wait(timeout=0.5)
                break
            except subprocess.TimeoutExpired:
                pass
        _, err = proc.communicate(timeout=10)
        check(proc.returncode == 0 and err == b"",
              "stderr not a terminal: nothing on it (%s, %r)" % (proc.returncode, err[:200]))
    finally:
        stop(master, proc)


def batch_recording_progress():
    """Keys from a file, the recording's progress on the terminal, erased at the end;
    nothing when stderr is not a terminal."""
    folder = tempfile.mkdtemp(prefix="zeda-progress-")
    probe = subprocess.run([ZEDA, "--display", "none", "--record", os.path.join(folder, "p.gif")],
                           stdin=subprocess.DEVNULL, capture_output=True, timeout=30)
    if b"built without recording" in probe.stderr:
        print("this build records nothing: no batch recording to follow")
        shutil.rmtree(folder, ignore_errors=True)
        return
    for on_terminal in (True, False):
        master, slave = os.openpty()
        with tempfile.TemporaryFile() as keys:
            keys.write(b"x" * 300)
            keys.seek(0)
            proc = subprocess.Popen([ZEDA, "--display", "none", "--record",
                                     os.path.join(folder, "show.gif")], stdin=keys, stdout=slave,
                                    stderr=slave if on_terminal else subprocess.PIPE,
                                    env=dict(os.environ, TERM="xterm-256color"))
            os.close(slave)
            out = read_until(master, proc, lambda o: False, 60)
            _, err = proc.communicate(timeout=30)
            out += rest(master)
            os.close(master)
        if on_terminal:
            check(proc.returncode == 0, "batch recording: status 0 (%s)" % proc.returncode)
            check(b"\rzeda: recording " + folder.encode() + b"/show.gif: frame 1 of 3056, 0%\x1b[K"
                  in out and b"completing the file\x1b[K" in out and out.endswith(b"\r\x1b[K"),
                  "batch recording: its progress, then erased\n%r" % out[-300:])
        else:
            check(b"zeda: recording" not in err, "stderr not a terminal: no progress (%r)" % err)
    shutil.rmtree(folder, ignore_errors=True)


progress_on_a_terminal()
no_progress_elsewhere()
batch_recording_progress()
finish()

# SPDX-License-Identifier: MIT
"""The desktop entry, run as a desktop runs it: zeda installed into a temporary
prefix, the entry's Exec command started with no terminal and standard input on
/dev/null, on a private Xvfb. The window shows the waves and takes its keys: Enter
starts playback and Esc ends the show with status 0.

Usage: desktop_entry_test.py BUILD_DIR SOURCE_DIR
"""

import os
import shlex
import subprocess
import sys
import tempfile
import time

BUILD, SOURCE = sys.argv[1], sys.argv[2]
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))
from harness import check, finish  # noqa: E402
from window_e2e import escape_until_end, find_window, grab, start_xvfb, xdotool  # noqa: E402

LIGHT_BLUE = 0x5555FF


def desktop_command(path):
    """The Exec line of the entry's [Desktop Entry] group, split as a desktop does."""
    group = None
    with open(path) as f:
        for line in f:
            line = line.strip()
            if line.startswith("["):
                group = line
            elif group == "[Desktop Entry]" and line.startswith("Exec="):
                return shlex.split(line[len("Exec="):])
    return None


def main():
    with tempfile.TemporaryDirectory() as prefix, tempfile.TemporaryDirectory() as home:
        r = subprocess.run(["cmake", "--install", BUILD, "--prefix", prefix],
                           capture_output=True, text=True, timeout=120)
        if not check(r.returncode == 0, "installed into a temporary prefix\n" + r.stderr):
            return
        command = desktop_command(os.path.join(prefix, "share/applications/zeda.desktop"))
        if not check(command == ["zeda"], "the entry runs zeda with no arguments: %s" % command):
            return
        xvfb, display = start_xvfb()
        env = {"PATH": os.path.join(prefix, "bin") + ":/usr/bin:/bin", "HOME": home,
               "DISPLAY": display}
        for name in ("ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"):
            if name in os.environ:
                env[name] = os.environ[name]
        try:
            with open(os.devnull, "rb") as nothing:
                show = subprocess.Popen(command, stdin=nothing, stdout=subprocess.DEVNULL,
                                        stderr=subprocess.PIPE, cwd=home, env=env,
                                        start_new_session=True)
            try:
                run_show(show, env)
            finally:
                if show.poll() is None:
                    show.kill()
                    show.wait()
        finally:
            xvfb.terminate()
            xvfb.wait()


def run_show(show, env):
    window = find_window(env, show.pid)
    if not check(window is not None, "a window titled zeda opened (status %s, stderr %r)"
                 % (show.poll(), show.stderr.read() if show.poll() is not None else b"")):
        return
    deadline = time.monotonic() + 20
    blue = 0
    while blue < 20 and time.monotonic() < deadline and show.poll() is None:
        time.sleep(0.25)
        blue = sum(row.count(LIGHT_BLUE) for row in grab(env, window))
    check(blue >= 20, "the window shows the light-blue waves (%d pixels)" % blue)
    check(show.poll() is None, "the show is still running while it draws")
    xdotool(env, "windowfocus", "--sync", window)
    xdotool(env, "key", "Return")
    time.sleep(0.5)
    check(show.poll() is None, "Enter in drawing starts playback, not the end")
    status = escape_until_end(env, show, tries=20)
    check(status == 0, "Esc in playback ends the show with status 0 (status %s)" % status)
    err = show.stderr.read()
    check(err == b"", "nothing on stderr: %r" % err)


if __name__ == "__main__":
    main()
    finish()

#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The screensaver on a private Xvfb: zeda draws into a window that another client
made (named by --window-id, or by XSCREENSAVER_WINDOW with --root), or into the root
window; it follows the window's size, plays back for its time and draws again from
empty pages, ends in order on SIGTERM and quietly when the window is destroyed, and
writes nothing to standard output.

Usage: screensaver_e2e.py ZEDA SCENE_PAGES (the build's tests/web/scene_pages)
"""

import ctypes
import os
import shutil
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import PALETTE, check, finish, picture_area, start_xvfb  # noqa: E402
from window_e2e import grab  # noqa: E402

PLAYBACK_SECONDS = 3


class Owner:
    """The client that owns the window zeda draws into, as a screensaver does."""

    def __init__(self, display, width, height):
        self.x = ctypes.CDLL("libX11.so.6")
        self.x.XOpenDisplay.restype = ctypes.c_void_p
        self.x.XOpenDisplay.argtypes = [ctypes.c_char_p]
        self.x.XDefaultRootWindow.restype = ctypes.c_ulong
        self.x.XDefaultRootWindow.argtypes = [ctypes.c_void_p]
        self.x.XCreateSimpleWindow.restype = ctypes.c_ulong
        self.x.XCreateSimpleWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong] + \
            [ctypes.c_int] * 2 + [ctypes.c_uint] * 3 + [ctypes.c_ulong] * 2
        for name in ("XMapWindow", "XDestroyWindow"):
            getattr(self.x, name).argtypes = [ctypes.c_void_p, ctypes.c_ulong]
        self.x.XResizeWindow.argtypes = [ctypes.c_void_p, ctypes.c_ulong, ctypes.c_uint,
                                         ctypes.c_uint]
        self.x.XSync.argtypes = [ctypes.c_void_p, ctypes.c_int]
        self.x.XCloseDisplay.argtypes = [ctypes.c_void_p]
        self.display = self.x.XOpenDisplay(display.encode())
        assert self.display, "cannot open " + display
        root = self.x.XDefaultRootWindow(self.display)
        # A grey background, so that zeda's black letterbox is its own.
        self.window = self.x.XCreateSimpleWindow(self.display, root, 0, 0, width, height, 0,
                                                 0, 0x808080)
        self.x.XMapWindow(self.display, self.window)
        self.x.XSync(self.display, 0)

    def resize(self, width, height):
        self.x.XResizeWindow(self.display, self.window, width, height)
        self.x.XSync(self.display, 0)

    def destroy(self):
        self.x.XDestroyWindow(self.display, self.window)
        self.x.XSync(self.display, 0)

    def close(self):
        self.x.XCloseDisplay(self.display)


def playback_pages(scene_pages):
    """The six pages that playback shows, as rows of 0xRRGGBB, from scene_pages."""
    raw = subprocess.run([scene_pages, "--raw"], capture_output=True, check=True,
                         timeout=60).stdout
    size = 320 * 200
    return [[[PALETTE[raw[p * size + y * 320 + x]] for x in range(320)] for y in range(200)]
            for p in range(len(raw) // size)]


def at_centres(shot):
    """The screenshot's colour at each of the 320 x 200 pixel centres of its picture
    area, and whether everything outside the area is black."""
    height, width = len(shot), len(shot[0])
    ax, ay, aw, ah = picture_area(width, height)
    rows = [[shot[ay + (2 * y + 1) * ah // 400][ax + (2 * x + 1) * aw // 640]
             for x in range(320)] for y in range(200)]
    outside = [shot[y][x] for y in (0, height - 1) for x in range(0, width, 7)
               if not (ax <= x < ax + aw and ay <= y < ay + ah)]
    outside += [shot[y][x] for y in range(0, height, 7) for x in (0, width - 1)
                if not (ax <= x < ax + aw and ay <= y < ay + ah)]
    return rows, all(v == 0 for v in outside)


def lit(rows):
    return sum(v != 0 for row in rows for v in row)


def wait_for(predicate, timeout, step=0.25):
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        result = predicate()
        if result:
            return result
        time.sleep(step)
    return None


def start(zeda, env, *options):
    return subprocess.Popen([zeda, *options], stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, env=env)


def test_given_window(zeda, display, env, pages):
    owner = Owner(display, 800, 600)
    window = "0x%x" % owner.window
    show = start(zeda, env, "--window-id", window, "--playback-seconds", str(PLAYBACK_SECONDS))
    # The waves come in from beyond the edges: lit pixels after a few seconds.
    check(wait_for(lambda: lit(at_centres(grab(env, window))[0]) > 0, 60) is not None,
          "the drawing appears in the given window")
    # A wider window: the picture follows, 4:3 and centred on black.
    owner.resize(1000, 500)
    check(wait_for(lambda: len(grab(env, window)[0]) == 1000 and at_centres(grab(env, window))[1],
                   30) is not None, "after the resize the picture is centred on black")

    def a_playback_page():
        shot = grab(env, window)
        if len(shot[0]) != 1000:
            return None
        rows, black_outside = at_centres(shot)
        return black_outside and rows in pages

    check(wait_for(a_playback_page, 120) is not None,
          "in playback the window shows one of the show's pages at every pixel centre")
    finished = max(lit(page) for page in pages)
    check(wait_for(lambda: lit(at_centres(grab(env, window))[0]) < finished // 4,
                   PLAYBACK_SECONDS + 30) is not None,
          "after its playback the show starts again from empty pages")
    # ... and draws: the waves come in again.
    check(wait_for(lambda: lit(at_centres(grab(env, window))[0]) > finished // 4, 60) is not None,
          "the drawing goes on again after the playback")
    check(show.poll() is None, "the screensaver goes on")
    sent = time.monotonic()
    show.send_signal(signal.SIGTERM)
    try:
        show.wait(timeout=30)
    except subprocess.TimeoutExpired:
        show.kill()
        show.wait()
    print("SIGTERM to exit: %.0f ms" % ((time.monotonic() - sent) * 1000))
    out, err = show.stdout.read(), show.stderr.read()
    check(show.returncode == -signal.SIGTERM, "SIGTERM ends it with its status (%s)"
          % show.returncode, err)
    check(out == b"", "nothing on standard output: %r" % out[:80])
    owner.close()


def test_screensavers_window(zeda, display, env):
    owner = Owner(display, 640, 480)
    window = "0x%x" % owner.window
    show = start(zeda, dict(env, XSCREENSAVER_WINDOW=window), "--root")
    check(wait_for(lambda: lit(at_centres(grab(env, window))[0]) > 0, 60) is not None,
          "with --root it draws into XSCREENSAVER_WINDOW's window")
    owner.destroy()
    try:
        show.wait(timeout=10)
    except subprocess.TimeoutExpired:
        show.kill()
        show.wait()
    out, err = show.stdout.read(), show.stderr.read()
    check(show.returncode == 0 and err == b"" and out == b"",
          "the window destroyed by its owner ends it quietly (status %s, stderr %r)"
          % (show.returncode, err[:200]))
    owner.close()


def test_root_window(zeda, env):
    show = start(zeda, env, "--root")
    check(wait_for(lambda: lit(at_centres(grab(env, "root"))[0]) > 0, 60) is not None,
          "without XSCREENSAVER_WINDOW, --root draws into the root window")
    show.send_signal(signal.SIGTERM)
    show.wait(timeout=10)
    check(show.returncode == -signal.SIGTERM, "SIGTERM ends the root window's show")


def test_bad_window(zeda, env):
    r = subprocess.run([zeda, "--window-id", "0x1fffff0"], stdin=subprocess.DEVNULL,
                       capture_output=True, env=env, timeout=30)
    check(r.returncode == 1 and r.stdout == b""
          and b"zeda: cannot draw into the X window 0x1fffff0: there is no such window" in r.stderr
          and b"X Error" not in r.stderr,
          "a window that does not exist: status 1 and the program's line naming it (%s, %r)"
          % (r.returncode, r.stderr))


XSCREENSAVER_SETTINGS = """mode:\t\tone
selected:\t0
timeout:\t0:30:00
lock:\t\tFalse
splash:\t\tFalse
fade:\t\tFalse
unfade:\t\tFalse
programs:\tzeda --root \\n
"""


def test_under_xscreensaver(zeda, env):
    """xscreensaver with zeda as its one screensaver, activated and deactivated. It
    starts no screensaver as root, so as root it runs as nobody."""
    if shutil.which("xscreensaver") is None:
        print("xscreensaver is not installed: its check is left out")
        return
    as_user = []
    if os.geteuid() == 0:
        as_user = ["setpriv", "--reuid=nobody", "--regid=nogroup", "--clear-groups"]
    folder = tempfile.mkdtemp(prefix="zeda-xscreensaver-")
    os.chmod(folder, 0o755)
    home = os.path.join(folder, "home")
    programs = os.path.join(folder, "bin")
    os.makedirs(home)
    os.makedirs(programs)
    os.symlink(zeda, os.path.join(programs, "zeda"))
    with open(os.path.join(home, ".xscreensaver"), "w") as f:
        f.write(XSCREENSAVER_SETTINGS)
    for path in (home, os.path.join(home, ".xscreensaver")):
        os.chmod(path, 0o777 if path == home else 0o666)
    user_env = dict(env, HOME=home, PATH=programs + os.pathsep + env.get("PATH", "/usr/bin"))
    log = open(os.path.join(folder, "log"), "w+")
    daemon = subprocess.Popen(as_user + ["xscreensaver", "-no-splash", "-verbose"],
                              stdin=subprocess.DEVNULL, stdout=log, stderr=log, env=user_env)

    def command(word):
        return subprocess.run(as_user + ["xscreensaver-command", word], env=user_env,
                              capture_output=True, timeout=10).returncode == 0

    def zeda_running():
        r = subprocess.run(["pgrep", "-f", "-x", "zeda --root"], capture_output=True)
        return r.returncode == 0

    try:
        check(wait_for(lambda: command("-activate"), 60, step=0.5) is not None,
              "xscreensaver answers -activate")
        drawn = wait_for(lambda: lit(at_centres(grab(env, "root"))[0]) > 0, 60)
        log.seek(0)
        check(drawn is not None and zeda_running(),
              "xscreensaver starts zeda --root, which draws into its window", log.read())
        command("-deactivate")
        check(wait_for(lambda: not zeda_running(), 30, step=0.1) is not None,
              "deactivated, xscreensaver ends zeda")
    finally:
        daemon.terminate()
        daemon.wait(timeout=10)
        log.close()
        shutil.rmtree(folder, ignore_errors=True)


def main():
    zeda = os.path.abspath(sys.argv[1])
    pages = playback_pages(os.path.abspath(sys.argv[2]))
    check(len(pages) == 6, "scene_pages gives the six pages (%d)" % len(pages))
    xvfb, display = start_xvfb()
    env = dict(os.environ, DISPLAY=display)
    env.pop("WAYLAND_DISPLAY", None)
    env.pop("XSCREENSAVER_WINDOW", None)
    try:
        test_bad_window(zeda, env)
        test_screensavers_window(zeda, display, env)
        test_root_window(zeda, env)
        test_given_window(zeda, display, env, pages)
        test_under_xscreensaver(zeda, env)
    finally:
        xvfb.terminate()
        xvfb.wait()
    finish()


if __name__ == "__main__":
    main()

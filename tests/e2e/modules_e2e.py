#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The window and the video are modules that a run loads only when it uses them.
The program needs no SDL2 and no FFmpeg library; a headless and a terminal run map
none of them, nor X11, Wayland, PulseAudio or ALSA, while the window and a video map
their own. In a copy of the build tree without a module, or with one from another
build, a run that asks for it says so in one line and ends with status 2, leaving no
file; the terminal and the GIF still work there.

Usage: modules_e2e.py ZEDA FIXTURE_MODULES [EMULATOR...]
(ZEDA the program itself, FIXTURE_MODULES the stand-in modules' folder, EMULATOR the
command a cross build's programs run under)."""

import fcntl
import os
import pty
import re
import select
import shutil
import signal
import struct
import subprocess
import sys
import tempfile
import termios
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import check, finish, start_xvfb  # noqa: E402
from window_e2e import Show, escape_until_end, find_window, xdotool  # noqa: E402
from window_record_e2e import let_console_keys_through  # noqa: E402

ZEDA = os.path.abspath(sys.argv[1])
FIXTURES = os.path.abspath(sys.argv[2])
EMULATOR = sys.argv[3:]
MODULES = os.path.join(os.path.dirname(ZEDA), "modules")
HAS_VIDEO = os.path.exists(os.path.join(MODULES, "video.so"))
# The copies of the tree made here are this user's alone to write, whatever the
# umask the test was started with (the program loads no module others may change).
os.umask(0o022)
WORK = tempfile.mkdtemp(prefix="zeda-modules-")

# What a run that shows nothing needs none of.
UNUSED = re.compile(r"/(libSDL2|libav(codec|format|util)|libsw(scale|resample)|libx264|libvpx"
                    r"|libX11|libxcb|libwayland|libpulse|libasound|window\.so|video\.so)[^/]*$")
ENV = dict(os.environ, LANG="C.UTF-8", LC_ALL="C.UTF-8", TERM="xterm-256color")
# A picture in half blocks or braille.
PICTURE = re.compile("[\u2580\u2800-\u28ff]")
for name in ("DISPLAY", "WAYLAND_DISPLAY"):
    ENV.pop(name, None)


def command(program, args):
    return EMULATOR + [program] + args


def mapped_files(pid):
    """The files mapped into process `pid`."""
    with open("/proc/%d/maps" % pid) as maps:
        return sorted({line.split(None, 5)[5].strip() for line in maps
                       if len(line.split(None, 5)) == 6 and "/" in line})


def settled_maps(proc, wait_for=None, timeout=60):
    """The files a running process maps once it waits (for keys, or `wait_for` is
    among them), read while it runs."""
    deadline = time.monotonic() + timeout
    quiet = 0
    files = []
    while time.monotonic() < deadline and proc.poll() is None:
        files = mapped_files(proc.pid)
        with open("/proc/%d/stat" % proc.pid) as stat:
            state = stat.read().rsplit(")", 1)[1].split()[0]
        if wait_for is not None:
            if any(wait_for.search(f) for f in files):
                return files
        elif state == "S":
            quiet += 1
            if quiet >= 5:  # half a second asleep: it waits for a key
                return files
        else:
            quiet = 0
        time.sleep(0.1)
    return files


def end(proc):
    if proc.poll() is None:
        proc.send_signal(signal.SIGTERM)
    try:
        proc.wait(timeout=60)
    except subprocess.TimeoutExpired:
        proc.kill()
        proc.wait()


def headless_maps(program, args, wait_for=None):
    """What `program --display none ARGS` maps while it waits for its first key (or
    once `wait_for` is among its files)."""
    proc = subprocess.Popen(command(program, ["--display", "none"] + args), stdin=subprocess.PIPE,
                            stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=ENV, cwd=WORK)
    files = settled_maps(proc, wait_for)
    alive = proc.poll() is None
    proc.stdin.close()
    end(proc)
    return alive, files


def terminal_run(program, timeout=60):
    """Runs `program --display terminal` on a 100 x 40 pseudo-terminal until its first
    picture. Returns (files mapped then, how SIGTERM ended it, stderr)."""
    master, slave = pty.openpty()
    fcntl.ioctl(slave, termios.TIOCSWINSZ, struct.pack("HHHH", 40, 100, 0, 0))
    proc = subprocess.Popen(command(program, ["--display", "terminal"]), stdin=slave,
                            stdout=slave, stderr=subprocess.PIPE, env=ENV, cwd=WORK,
                            start_new_session=True)
    os.close(slave)
    output = b""
    deadline = time.monotonic() + timeout
    files = []
    while time.monotonic() < deadline and proc.poll() is None:
        ready, _, _ = select.select([master], [], [], 0.1)
        if ready:
            try:
                output += os.read(master, 65536)
            except OSError:
                break
        if PICTURE.search(output.decode(errors="ignore")):
            files = mapped_files(proc.pid)
            break
    end(proc)
    os.close(master)
    return files, proc.returncode, proc.stderr.read().decode(errors="replace")


def run(program, args, stdin=b"", env=None):
    return subprocess.run(command(program, args), input=stdin, capture_output=True, timeout=300,
                          env=env or ENV, cwd=WORK)


def one_line(stderr):
    text = stderr.decode(errors="replace")
    return text.count("\n") == 1 and text.endswith("\n"), text


# The program itself needs none of the modules' libraries.
readelf = subprocess.run(["readelf", "--dynamic", "--wide", ZEDA], capture_output=True,
                         text=True, check=True).stdout
needed = re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", readelf)
check(needed and not [n for n in needed if UNUSED.search("/" + n)],
      "the program needs no library of the window or the video: %s" % needed)
check(os.path.exists(os.path.join(MODULES, "window.so")), "the window module is built beside it")

# A headless run, a GIF recording and a terminal run map none of them.
alive, files = headless_maps(ZEDA, [])
check(alive and files, "a headless run waits for its first key")
check(not [f for f in files if UNUSED.search(f)],
      "a headless run maps no library of the window or the video: %s"
      % [f for f in files if UNUSED.search(f)])
alive, files = headless_maps(ZEDA, ["--record", os.path.join(WORK, "show.gif")])
check(any("libgif" in f for f in files), "a GIF recording maps libgif (the maps are the program's)")
check(not [f for f in files if UNUSED.search(f)],
      "a GIF recording maps no library of the window or the video: %s"
      % [f for f in files if UNUSED.search(f)])
files, status, stderr = terminal_run(ZEDA)
check(files, "a terminal run shows its picture\n" + stderr)
check(not [f for f in files if UNUSED.search(f)],
      "a terminal run maps no library of the window or the video: %s"
      % [f for f in files if UNUSED.search(f)])

# The window and a video do load theirs.
xvfb, display = start_xvfb()
try:
    proc = subprocess.Popen(command(ZEDA, []), stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                            stderr=subprocess.PIPE, env=dict(ENV, DISPLAY=display), cwd=WORK)
    files = settled_maps(proc, wait_for=re.compile(r"/libX11[^/]*$"))
    proc.stdin.close()
    end(proc)
    check(os.path.join(MODULES, "window.so") in files and any("libSDL2" in f for f in files),
          "the window maps its module and SDL2: %s" % [f for f in files if UNUSED.search(f)])
finally:
    xvfb.kill()
    xvfb.wait()
if HAS_VIDEO:
    # Once FFmpeg's codecs are mapped, not after a guess at how long the module takes.
    alive, files = headless_maps(ZEDA, ["--record", os.path.join(WORK, "show.mp4")],
                                 re.compile(r"/libavcodec[^/]*$"))
    check(os.path.join(MODULES, "video.so") in files and any("libavcodec" in f for f in files),
          "a video maps its module and FFmpeg's libraries")

# A copy of the build tree without the modules, then with one of another build.
tree = os.path.join(WORK, "tree")
os.makedirs(os.path.join(tree, "modules"))
program = os.path.join(tree, "zeda")
shutil.copy2(ZEDA, program)
other_build = os.path.join(FIXTURES, "other-build", "window.so")
for window_module, why in (
        (None, ", which is not installed: install the package zeda\n"),
        (other_build, "is from another build (0.9.0 build 0123456789abcdef): "
                      "reinstall the package zeda\n")):
    if window_module:
        shutil.copy2(window_module, os.path.join(tree, "modules", "window.so"))
    r = run(program, [], env=dict(ENV, DISPLAY=":1"))
    alone, text = one_line(r.stderr)
    check(r.returncode == 2 and alone and text.startswith("zeda: the window needs ")
          and text.endswith(why),
          "the window's module missing or from another build: one line, status 2\n%d %r"
          % (r.returncode, text))
    r = run(program, ["--record", "kept.gif"], env=dict(ENV, DISPLAY=":1"))
    check(r.returncode == 2 and not [f for f in os.listdir(WORK) if "kept.gif" in f],
          "a window that cannot load leaves no recording behind: %s" % os.listdir(WORK))

if HAS_VIDEO:
    video = os.path.join(WORK, "clip.mp4")
    r = run(program, ["--display", "none", "--record", video], stdin=b"x" * 50)
    alone, text = one_line(r.stderr)
    check(r.returncode == 2 and alone and "cannot record to " in text
          and "install the package zeda-video" in text,
          "a video without its module: one line naming zeda-video, status 2\n%d %r"
          % (r.returncode, text))
    check(not [f for f in os.listdir(WORK) if "clip" in f], "and no file of the video is left")


def refused(program, args, what, *parts, env=None):
    """A run of `program` that refuses its module: one line with `parts`, status 2."""
    r = run(program, args, stdin=b"x" * 50, env=env or dict(ENV, DISPLAY=":1"))
    alone, text = one_line(r.stderr)
    check(r.returncode == 2 and alone and all(part in text for part in parts),
          "%s: one line saying %s, status 2\n%d %r" % (what, parts, r.returncode, text))


# Only a module that root or this user alone could have put there is loaded. A copy
# of zeda in a world-writable folder, where another user made modules/ with a
# window.so of theirs: as root, the folder is root's and sticky, as /tmp is, and
# the module and its folder are another user's; otherwise the folder is this
# user's and anyone's to write.
shared = os.path.join(WORK, "shared")
os.mkdir(shared)
os.chmod(shared, 0o1777)
planted = os.path.join(shared, "modules", "window.so")
os.mkdir(os.path.dirname(planted))
shutil.copy2(ZEDA, os.path.join(shared, "zeda"))
shutil.copy2(os.path.join(MODULES, "window.so"), planted)
if os.geteuid() == 0:
    for name in (os.path.dirname(planted), planted):
        os.chown(name, 65534, 65534)
    problem = "%s belongs to user 65534" % planted
else:
    problem = "its folder %s is a shared folder" % shared
refused(os.path.join(shared, "zeda"), [], "another user's module in a world-writable folder",
        "zeda: the window will not load %s (" % planted, problem, "reinstall the package zeda")
if os.geteuid() == 0:
    # The module root's, its folder still the other user's.
    os.chown(planted, 0, 0)
    refused(os.path.join(shared, "zeda"), [], "a module of root's in another user's folder",
            "its folder %s belongs to user 65534" % os.path.dirname(planted))
# A module its group may write, and a folder of modules its group may write (a
# checkout under umask 002): each named, with what to do.
tree_window = os.path.join(tree, "modules", "window.so")
shutil.copy2(os.path.join(MODULES, "window.so"), tree_window)
for name, mode in ((tree_window, 0o664), (os.path.dirname(tree_window), 0o775)):
    before = os.stat(name).st_mode & 0o7777
    os.chmod(name, mode)
    refused(program, [], "%s of mode %o" % (name, mode),
            "will not load %s (" % tree_window, "%s can be written by its group" % name,
            "chmod go-w %s" % name)
    os.chmod(name, before)

# A module cut short is one line naming it and its package, never a fatal signal.
whole = os.path.join(MODULES, "window.so")
for size in (4096, 40000, 100000):
    shutil.copy2(whole, tree_window)
    os.truncate(tree_window, size)
    refused(program, [], "window.so cut to %d bytes" % size,
            "zeda: the window cannot load %s (it is cut short or damaged: its %d bytes" %
            (tree_window, size), "reinstall the package zeda")
os.remove(tree_window)
if HAS_VIDEO:
    tree_video = os.path.join(tree, "modules", "video.so")
    shutil.copy2(os.path.join(MODULES, "video.so"), tree_video)
    os.truncate(tree_video, 40000)
    refused(program, ["--display", "none", "--record", os.path.join(WORK, "cut.mp4")],
            "video.so cut to 40000 bytes", "cannot load %s (it is cut short" % tree_video,
            "reinstall the package zeda-video")
    check(not [f for f in os.listdir(WORK) if "cut" in f], "and no file of the video is left")
    # The window's recording key loads it while the show runs: no fatal signal, the
    # show goes on (and records what it can).
    shutil.copy2(whole, tree_window)
    show = Show(program)
    try:
        window = find_window(show.env, show.process.pid)
        if check(window is not None, "the copy's window appears", show.err):
            xdotool(show.env, "windowfocus", "--sync", window)
            let_console_keys_through(show.env)
            xdotool(show.env, "key", "ctrl+alt+F5")
            deadline = time.monotonic() + 30
            while (not [f for f in os.listdir(show.folder) if "zeda-0001" in f]
                   and show.process.poll() is None and time.monotonic() < deadline):
                time.sleep(0.1)
            check(show.process.poll() is None and os.listdir(show.folder),
                  "the recording key with video.so cut short: the show goes on (%s), %s"
                  % (show.process.poll(), os.listdir(show.folder)), show.err)
            xdotool(show.env, "key", "Return")
            status = escape_until_end(show.env, show.process)
            check(status == 0, "then Esc ends it in order (%s)" % status, show.err)
    finally:
        show.close()
    os.remove(tree_window)
    os.remove(tree_video)

# With the window's own module and a video's of another build, the recording key
# makes a GIF, and says why in the title and on stderr.
if HAS_VIDEO:
    from window_e2e import find_window, window_title, xdotool  # noqa: E402
    shutil.copy2(os.path.join(MODULES, "window.so"), os.path.join(tree, "modules", "window.so"))
    shutil.copy2(os.path.join(FIXTURES, "other-build", "video.so"),
                 os.path.join(tree, "modules", "video.so"))
    folder = os.path.join(WORK, "keyed")
    os.makedirs(folder)
    xvfb, display = start_xvfb()
    env = dict(ENV, DISPLAY=display)
    try:
        with open(os.devnull, "rb") as nothing:
            proc = subprocess.Popen(command(program, ["--scale", "1"]), stdin=nothing,
                                    stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env,
                                    cwd=folder)
        window = find_window(env, proc.pid)
        title = ""
        if check(window is not None, "a window with a video module of another build"):
            xdotool(env, "windowfocus", "--sync", window)
            xdotool(env, "key", "ctrl+shift+F5")
            deadline = time.monotonic() + 10
            while "GIF" not in title and time.monotonic() < deadline:
                time.sleep(0.1)
                title = window_title(env, window)
        proc.send_signal(signal.SIGTERM)
        _, err = proc.communicate(timeout=30)
        why = ("a video needs %s of this zeda" % os.path.join(tree, "modules", "video.so"))
        check(title.startswith("zeda: " + why) and "from another build" in title and
              title.endswith("; recording a GIF instead"),
              "the title says why the recording key makes a GIF: %r" % title)
        check(err.decode().startswith("zeda: " + why) and
              "; recording a GIF instead\n" in err.decode(),
              "and so does stderr: %r" % err)
        check(os.listdir(folder) == ["zeda-0001.gif"], "the GIF is made: %s" % os.listdir(folder))
    finally:
        xvfb.kill()
        xvfb.wait()
    os.remove(os.path.join(tree, "modules", "video.so"))
    os.remove(os.path.join(tree, "modules", "window.so"))

# Without the modules, the terminal and the GIF work as ever.
files, status, stderr = terminal_run(program)
# It ends in order, by the signal itself (128 + 15 in a shell).
check(files and status == -signal.SIGTERM,
      "the terminal shows the picture without the modules (status %s)\n%s" % (status, stderr))
gif = os.path.join(WORK, "copy.gif")
r = run(program, ["--display", "none", "--record", gif], stdin=b"x" * 3456)
with open(gif, "rb") as f:
    head = f.read(6)
check(r.returncode == 0 and head == b"GIF89a" and os.path.getsize(gif) > 100000,
      "the GIF records without the modules\n%r" % r.stderr)

shutil.rmtree(WORK, ignore_errors=True)
finish()

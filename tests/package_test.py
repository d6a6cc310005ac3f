#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The Debian packages that `make deb` built: zeda alone, unpacked into a scratch
root, needs no FFmpeg library (neither its package's dependencies, followed all the
way down, nor its files) and runs there, saying that a video needs zeda-video; with
zeda-video unpacked beside it, the same program records the video.

Usage: package_test.py DEB_BUILD_DIR"""

import glob
import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "e2e"))
from harness import check, finish  # noqa: E402

FFMPEG = re.compile(r"^(libav(codec|format|util|device|filter)|libsw(scale|resample)|libpostproc"
                    r"|libx26[45]|libvpx|libdav1d|libaom)")
DEB_BUILD = sys.argv[1]


def deb(package):
    found = [f for f in glob.glob(os.path.join(DEB_BUILD, package + "_*.deb"))]
    check(len(found) == 1, "one %s package in %s: %s" % (package, DEB_BUILD, found))
    return found[0]


def field(path, name):
    return subprocess.run(["dpkg-deb", "--field", path, name], capture_output=True, text=True,
                          check=True).stdout.strip()


def names(relation):
    """The package names of a Depends field ("a (>= 1), b | c")."""
    return [alternative.split()[0].split(":")[0]
            for part in relation.split(",") if part.strip()
            for alternative in part.split("|")]


def needed(path):
    out = subprocess.run(["readelf", "--dynamic", "--wide", path], capture_output=True,
                         text=True).stdout
    return re.findall(r"\(NEEDED\)\s+Shared library: \[([^\]]+)\]", out)


zeda, video = deb("zeda"), deb("zeda-video")

# What installing zeda alone pulls in: its Depends, and theirs, all the way down.
depends = names(field(zeda, "Depends"))
check(depends and not [d for d in depends if FFMPEG.match(d)],
      "zeda depends on no FFmpeg library: %s" % depends)
check("zeda-video" in names(field(zeda, "Recommends")), "zeda recommends zeda-video")
closure = subprocess.run(["apt-cache", "depends", "--recurse", "--no-recommends", "--no-suggests",
                          "--no-conflicts", "--no-breaks", "--no-replaces", "--no-enhances",
                          *depends], capture_output=True, text=True)
pulled = sorted({line.strip().split(":")[-1].strip().strip("<>") for line in
                 closure.stdout.splitlines()})
check(closure.returncode == 0 and len(pulled) > len(depends),
      "apt knows what zeda's dependencies pull in\n" + closure.stderr)
video_libraries = [p for p in pulled if FFMPEG.match(p)]
check(not video_libraries, "installing zeda alone pulls in no FFmpeg library: %s" % video_libraries)
video_depends = names(field(video, "Depends"))
check("zeda" in video_depends and any(d.startswith("libavcodec") for d in video_depends),
      "zeda-video depends on zeda and FFmpeg's libraries: %s" % video_depends)

with tempfile.TemporaryDirectory() as root:
    subprocess.run(["dpkg-deb", "-x", zeda, root], check=True)
    program = os.path.join(root, "usr/games/zeda")
    files = [os.path.join(folder, f) for folder, _, fs in os.walk(root) for f in fs]
    libraries = [(f, n) for f in files if f.endswith(".so") or f == program for n in needed(f)]
    check(any(f == program for f, _ in libraries), "zeda's program is in /usr/games")
    check(not [(f, n) for f, n in libraries if FFMPEG.match(n)],
          "no file of zeda needs an FFmpeg library: %s" % [n for f, n in libraries])
    check(glob.glob(os.path.join(root, "usr/lib/*/zeda/window.so")),
          "zeda brings the window's module")

    keys = b"x" * 300
    r = subprocess.run([program, "--display", "none", "--record", "clip.mp4"], input=keys,
                       capture_output=True, cwd=root, timeout=120)
    text = r.stderr.decode(errors="replace")
    check(r.returncode == 2 and text.count("\n") == 1 and "install the package zeda-video" in text
          and "/usr/lib/" in text, "zeda alone: a video needs zeda-video\n%d %r"
          % (r.returncode, text))
    r = subprocess.run([program, "--display", "none", "--record", "show.gif"], input=keys,
                       capture_output=True, cwd=root, timeout=120)
    check(r.returncode == 0 and os.path.getsize(os.path.join(root, "show.gif")) > 0,
          "zeda alone records a GIF\n%r" % r.stderr)

    subprocess.run(["dpkg-deb", "-x", video, root], check=True)
    r = subprocess.run([program, "--display", "none", "--record", "clip.mp4"], input=keys,
                       capture_output=True, cwd=root, timeout=300)
    path = os.path.join(root, "clip.mp4")
    with open(path, "rb") if os.path.exists(path) else open(os.devnull, "rb") as f:
        head = f.read(12)
    check(r.returncode == 0 and head[4:8] == b"ftyp",
          "with zeda-video the installed program records the video\n%r" % r.stderr)

finish()

# SPDX-License-Identifier: MIT
"""The installed tree: `cmake --install` into a temporary DESTDIR and prefix, then the
validators a distribution runs on each installed file, man(1), the shell completion,
and the icons against the show's own picture.

Usage: install_test.py BUILD_DIR SOURCE_DIR MODULE_DIR MODULE...
(MODULE_DIR the modules' folder under the prefix, MODULE the modules built)
"""

import os
import struct
import subprocess
import sys
import tempfile

BUILD, SOURCE, MODULE_DIR, MODULES = sys.argv[1], sys.argv[2], sys.argv[3], sys.argv[4:]
sys.path.insert(0, os.path.join(SOURCE, "tests", "e2e"))
from harness import check, finish  # noqa: E402

PREFIX = "/opt/zeda-test"
ICON_SIZES = (16, 22, 24, 32, 48, 64, 128, 256)


def run(command, **kw):
    return subprocess.run(command, capture_output=True, text=True, timeout=120, **kw)


def png_size(path):
    with open(path, "rb") as f:
        head = f.read(24)
    if head[:8] != b"\x89PNG\r\n\x1a\n" or head[12:16] != b"IHDR":
        return None
    return struct.unpack(">II", head[16:24])


def complete(root, line):
    """What bash completion offers for `line` (the cursor at its end)."""
    script = r'''
source /usr/share/bash-completion/bash_completion
source "$1"
read -ra COMP_WORDS <<<"$2"
[[ $2 == *" " ]] && COMP_WORDS+=("")
COMP_CWORD=$((${#COMP_WORDS[@]} - 1))
COMP_LINE=$2
COMP_POINT=${#COMP_LINE}
_zeda zeda "${COMP_WORDS[COMP_CWORD]}" "${COMP_WORDS[COMP_CWORD - 1]}"
printf '%s\n' "${COMPREPLY[@]}"
'''
    completion = os.path.join(root, "share/bash-completion/completions/zeda")
    r = run(["bash", "-c", script, "complete", completion, line], cwd=tempfile.gettempdir())
    return r.stdout.split()


with tempfile.TemporaryDirectory() as destdir:
    r = run(["cmake", "--install", BUILD, "--prefix", PREFIX],
            env=dict(os.environ, DESTDIR=destdir))
    check(r.returncode == 0, "cmake --install into DESTDIR\n" + r.stdout + r.stderr)
    root = destdir + PREFIX

    expected = ["bin/zeda", "share/man/man6/zeda.6", "share/applications/zeda.desktop",
                "share/metainfo/org.zeda.zeda.metainfo.xml",
                "share/icons/hicolor/scalable/apps/zeda.svg",
                "share/bash-completion/completions/zeda",
                "libexec/xscreensaver/zeda", "share/xscreensaver/config/zeda.xml"]
    expected += ["share/icons/hicolor/%dx%d/apps/zeda.png" % (n, n) for n in ICON_SIZES]
    expected += [os.path.join(MODULE_DIR, module) for module in MODULES]
    installed = sorted(os.path.relpath(os.path.join(d, f), root)
                       for d, _, files in os.walk(destdir) for f in files)
    check(installed == sorted(expected),
          "exactly the expected files, all under DESTDIR and the prefix\n%s" % installed)
    check(os.access(os.path.join(root, "bin/zeda"), os.X_OK), "bin/zeda is executable")

    for n in ICON_SIZES:
        path = os.path.join(root, "share/icons/hicolor/%dx%d/apps/zeda.png" % (n, n))
        check(png_size(path) == (n, n), "icon %dx%d is a PNG of that size" % (n, n))
    r = run([os.path.join(SOURCE, "tools/make-icons"), "--check", os.path.join(root, "bin/zeda"),
             os.path.join(root, "share/icons")])
    check(r.returncode == 0, "the icons are the show's own finished picture\n" + r.stderr)
    r = run([os.path.join(SOURCE, "tools/make-screenshots"), "--check",
             os.path.join(root, "bin/zeda"), os.path.join(SOURCE, "data/screenshots")])
    check(r.returncode == 0, "the metadata's screenshots are the show's own pictures\n"
          + r.stderr)

    # The installed program finds its modules under the prefix, wherever that is.
    if "video.so" in MODULES:
        clip = os.path.join(destdir, "clip.mp4")
        r = subprocess.run([os.path.join(root, "bin/zeda"), "--display", "none", "--record", clip],
                           input=b"x" * 300, capture_output=True, timeout=120)
        with open(clip, "rb") if os.path.exists(clip) else open(os.devnull, "rb") as f:
            head = f.read(12)
        check(r.returncode == 0 and head[4:8] == b"ftyp",
              "the installed program records a video with its installed module\n%r" % r.stderr)
        if os.path.exists(clip):
            os.remove(clip)

    desktop = os.path.join(root, "share/applications/zeda.desktop")
    r = run(["desktop-file-validate", desktop])
    check(r.returncode == 0 and r.stdout + r.stderr == "",
          "desktop-file-validate: clean\n" + r.stdout + r.stderr)
    with open(desktop) as f:
        entry = f.read().splitlines()
    check("Exec=zeda" in entry and "Terminal=false" in entry and "Icon=zeda" in entry,
          "the desktop entry starts zeda without a terminal, with its icon")

    # The screensaver's launcher starts the installed program; its settings entry is
    # well-formed and names the options the program takes.
    launcher = os.path.join(root, "libexec/xscreensaver/zeda")
    check(os.access(launcher, os.X_OK), "the screensaver's launcher is executable")
    import xml.etree.ElementTree as ElementTree
    entry = ElementTree.parse(os.path.join(root, "share/xscreensaver/config/zeda.xml")).getroot()
    check(entry.tag == "screensaver" and entry.get("name") == "zeda",
          "the screensaver entry is zeda's")
    arguments = [e.get("arg") for e in entry.iter() if e.get("arg")]
    check(arguments == ["--root", "--playback-seconds %"],
          "the screensaver entry runs --root with --playback-seconds: %s" % arguments)
    r = run([launcher, "--version"])
    check(r.returncode == 0 and r.stdout.startswith("zeda "),
          "the launcher starts the installed zeda\n" + r.stdout + r.stderr)
    r = run([launcher, "--root", "--playback-seconds", "0"])
    check(r.returncode == 2 and "--playback-seconds" in r.stderr,
          "the launcher passes its options on to zeda\n" + r.stderr)

    r = run(["appstreamcli", "validate", "--no-net", "--pedantic",
             os.path.join(root, "share/metainfo/org.zeda.zeda.metainfo.xml")])
    check(r.returncode == 0 and "Validation was successful." in r.stdout
          and "\nW:" not in "\n" + r.stdout and "\nE:" not in "\n" + r.stdout,
          "appstreamcli validate --no-net --pedantic: clean\n" + r.stdout + r.stderr)
    r = run(["appstreamcli", "validate-tree", "--no-net", root])
    check(r.returncode == 0, "appstreamcli validate-tree: the metadata, its desktop entry "
          "and its icon agree\n" + r.stdout + r.stderr)

    man = os.path.join(root, "share/man/man6/zeda.6")
    r = run(["man", "--warnings", "-l", man], env=dict(os.environ, MANWIDTH="80"))
    check(r.returncode == 0 and r.stderr == "", "man --warnings: no warning\n" + r.stderr)
    page = r.stdout
    for heading in ("NAME", "SYNOPSIS", "DESCRIPTION", "OPTIONS", "KEYS", "FILES",
                    "ENVIRONMENT", "EXIT STATUS", "EXAMPLES"):
        check("\n" + heading + "\n" in page, "man page has its %s section" % heading)
    r = run([os.path.join(root, "bin/zeda"), "--version"])
    # "zeda VERSION (native x87 extended arithmetic)": the name and the version.
    name_and_version = " ".join(r.stdout.split()[:2])
    check(name_and_version in page, "man page carries the program's version (%s)"
          % name_and_version)
    # Every long option of --help is in the man page and in the completion.
    r = run([os.path.join(root, "bin/zeda"), "--help"])
    # An optional value, as in --record-loop[=SECONDS], is not part of the name.
    options = sorted({word.rstrip(",").split("[")[0] for word in r.stdout.split()
                      if word.startswith("--") and len(word) > 2})
    check(len(options) >= 7, "--help lists the long options %s" % options)
    offered = complete(root, "zeda -")
    for option in options:
        check(option in page, "man page describes %s" % option)
        check(option in offered, "completion offers %s" % option)

    for line, wanted in (("zeda --vid", ["--video-memory"]),
                         ("zeda --display t", ["terminal"]),
                         ("zeda --display=n", ["none"]),
                         ("zeda --video-memory ", ["128", "256", "64"]),
                         ("zeda --scale 1", ["1", "10", "11", "12", "13", "14", "15", "16"]),
                         ("zeda --version ", [])):
        got = sorted(complete(root, line))
        check(got == wanted, "completion of %r: %s (got %s)" % (line, wanted, got))

finish()

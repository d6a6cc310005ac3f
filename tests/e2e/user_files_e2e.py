# SPDX-License-Identifier: MIT
"""Nothing the user had is destroyed by a recording: links are written through,
standard output is never a target, an older file stays unless the new recording is
complete and keeps its mode, a file with other names is refused, a folder that takes no file is named, the new files of
killed runs are cleared away, signals ignored at start stay ignored, and a limit on
threads is one line with a documented status."""

import os
import resource
import signal
import stat
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import ZEDA, check, finish  # noqa: E402
from hostile_e2e import (ended, environment, no_report, recording_whole, start,  # noqa: E402
                         wait_until_read)

# A short batch run: part of the drawing, then the end of the input ends the show.
KEYS = b"x" * 200
NOBODY = 65534


def batch(args, keys=KEYS, env=None, **kw):
    return subprocess.run([ZEDA, "--display", "none"] + args, input=keys, capture_output=True,
                          timeout=120, env=env or environment(), **kw)


def names(folder):
    return sorted(os.listdir(folder))


def symlinks(work):
    folder = os.path.join(work, "links")
    real = os.path.join(folder, "real")
    os.makedirs(real)
    with open(os.path.join(real, "show.gif"), "wb") as f:
        f.write(b"older")
    link = os.path.join(folder, "link.gif")
    os.symlink("real/show.gif", link)
    r = batch(["--record", link])
    check(r.returncode == 0 and r.stderr == b"", "a link: status 0 (%d)" % r.returncode, r.stderr)
    check(os.path.islink(link), "a link: still a link")
    recording_whole(os.path.join(real, "show.gif"), "a link: the file it names")
    check(names(folder) == ["link.gif", "real"] and names(real) == ["show.gif"],
          "a link: nothing else left: %s %s" % (names(folder), names(real)))


def standard_output_as_target(work):
    """/dev/stdout is a link to the descriptor: recording there would replace the
    system's link with a file (as root), or mix the picture into the program's text."""
    out = os.path.join(work, "out.gif")
    cases = [("a pipe", subprocess.PIPE), ("a file", "file")]
    for what, where in cases:
        what = "--record /dev/stdout with standard output on %s" % what
        if where == "file":
            with open(out, "wb") as f:
                f.write(b"older")
            with open(out, "ab") as target:
                r = subprocess.run([ZEDA, "--display", "none", "--record", "/dev/stdout"],
                                   input=KEYS, stdout=target, stderr=subprocess.PIPE,
                                   timeout=60, env=environment())
            with open(out, "rb") as f:
                stdout = f.read()[len(b"older"):]
        else:
            r = batch(["--record", "/dev/stdout"])
            stdout = r.stdout
        check(r.returncode == 2 and stdout == b"" and r.stderr.count(b"\n") == 1
              and b"standard output" in r.stderr,
              "%s: status 2 (%d), one line, nothing written" % (what, r.returncode), r.stderr)
        check(os.path.islink("/dev/stdout"), "%s: /dev/stdout is still a link" % what)
    with open(out, "rb") as f:
        check(f.read() == b"older", "--record /dev/stdout: the file on standard output as it was")


def stopped_part_way(work):
    """A file-size limit stops the GIF: the older file stays, and what was recorded
    is kept beside it under the name the line gives."""
    folder = os.path.join(work, "limited")
    os.mkdir(folder)
    path = os.path.join(folder, "show.gif")
    with open(path, "wb") as f:
        f.write(b"older")
    limit = 100_000

    def limited():
        resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))

    r = batch(["--record", path], keys=b"x" * 3456, preexec_fn=limited)
    kept = os.path.join(folder, "show-incomplete.gif")
    check(r.returncode == 1, "a file-size limit: status 1 (%d)" % r.returncode, r.stderr)
    check(r.stderr == b"zeda: recording stopped: File too large; it ends with its last whole "
                      b"frame, kept as " + kept.encode() + b"\n",
          "a file-size limit: one line naming the kept file: %r" % r.stderr)
    with open(path, "rb") as f:
        check(f.read() == b"older", "a file-size limit: the older file as it was")
    recording_whole(kept, "a file-size limit: the kept recording", frames_at_least=2)
    check(names(folder) == ["show-incomplete.gif", "show.gif"],
          "a file-size limit: nothing else left: %s" % names(folder))


def mode_kept(work):
    path = os.path.join(work, "private.gif")
    with open(path, "wb") as f:
        f.write(b"older")
    os.chmod(path, 0o600)
    r = batch(["--record", path])
    check(r.returncode == 0, "a 0600 file: status 0 (%d)" % r.returncode, r.stderr)
    mode = stat.S_IMODE(os.stat(path).st_mode)
    check(mode == 0o600, "a 0600 file: still 0600 (%o)" % mode)
    recording_whole(path, "a 0600 file")


def write_only_video(work):
    """A file its owner may write but not read: the MP4's index is moved to the front
    by reading the new file back, which its writer may, and the older mode returns
    with the name."""
    folder = os.path.join(work, "write-only")
    os.mkdir(folder)
    os.chmod(folder, 0o777)
    os.chmod(work, 0o755)
    path = os.path.join(folder, "show.mp4")
    with open(path, "wb") as f:
        f.write(b"older")
    if os.geteuid() == 0:
        os.chown(path, NOBODY, NOBODY)
    os.chmod(path, 0o220)
    r = batch(["--record", path], preexec_fn=as_nobody)
    if b"without video" in r.stderr:
        return
    check(r.returncode == 0, "a 0220 video: status 0 (%d)" % r.returncode, r.stderr)
    mode = stat.S_IMODE(os.stat(path).st_mode)
    check(mode == 0o220, "a 0220 video: still 0220 (%o)" % mode)
    os.chmod(path, 0o600)
    with open(path, "rb") as f:
        data = f.read()
    # Moved to the front: the index (moov) before the pictures (mdat).
    check(data[4:8] == b"ftyp" and 0 < data.find(b"moov") < data.find(b"mdat"),
          "a 0220 video: an MP4 with its index in front (%d bytes)" % len(data))
    check(names(folder) == ["show.mp4"], "a 0220 video: no other file (%s)" % names(folder))


def hard_links(work):
    """A file with another name: replacing this one would leave the other with the
    older data, so it is refused, as any target that cannot be recorded to."""
    folder = os.path.join(work, "hard-links")
    os.mkdir(folder)
    path = os.path.join(folder, "show.gif")
    with open(path, "wb") as f:
        f.write(b"older")
    os.link(path, os.path.join(folder, "other.gif"))
    r = batch(["--record", path])
    check(r.returncode == 2, "a file with other names: status 2 (%d)" % r.returncode, r.stderr)
    check(r.stderr == b"zeda: cannot record to " + path.encode()
          + b": it has other names (hard links); record to another name\n",
          "a file with other names: one line naming it and why", r.stderr)
    for name in ("show.gif", "other.gif"):
        with open(os.path.join(folder, name), "rb") as f:
            check(f.read() == b"older", "a file with other names: %s as it was" % name)
    check(names(folder) == ["other.gif", "show.gif"],
          "a file with other names: no other file (%s)" % names(folder))


def as_nobody():
    """In the child, before the program starts: the user nobody, when run as root
    (which may write everything and start any number of threads)."""
    if os.geteuid() == 0:
        os.setgroups([])
        os.setgid(NOBODY)
        os.setuid(NOBODY)


def read_only_folder(work):
    folder = os.path.join(work, "read-only")
    os.mkdir(folder)
    path = os.path.join(folder, "show.gif")
    with open(path, "wb") as f:
        f.write(b"older")
    os.chmod(path, 0o666)
    os.chmod(folder, 0o555)
    os.chmod(work, 0o755)
    try:
        r = batch(["--record", path], preexec_fn=as_nobody)
    finally:
        os.chmod(folder, 0o755)
    check(r.returncode == 2 and r.stderr.count(b"\n") == 1
          and b"its folder " + folder.encode() + b" takes no new file" in r.stderr,
          "a writable file in a read-only folder: status 2 (%d), the folder named"
          % r.returncode, r.stderr)
    with open(path, "rb") as f:
        check(f.read() == b"older", "a read-only folder: the file as it was")


def stale_parts(work):
    """SIGKILL leaves the new file behind; the next recording of the name clears it."""
    folder = os.path.join(work, "killed")
    os.mkdir(folder)
    path = os.path.join(folder, "show.gif")
    proc = start(["--display", "none", "--record", path])
    proc.stdin.write(b"x" * 100)
    proc.stdin.flush()
    deadline = time.monotonic() + 10
    while not any(n.endswith(".part") for n in names(folder)) and time.monotonic() < deadline:
        time.sleep(0.02)
    proc.kill()
    proc.communicate()
    left = names(folder)
    check(len(left) == 1 and left[0] == ".show.gif.%d.part" % proc.pid,
          "SIGKILL: the new file left behind: %s" % left)
    r = batch(["--record", path])
    check(r.returncode == 0, "the next recording: status 0 (%d)" % r.returncode, r.stderr)
    check(names(folder) == ["show.gif"], "the next recording: the stale file gone: %s"
          % names(folder))
    recording_whole(path, "the next recording")


def ignored_at_start(work):
    """nohup: SIGHUP ignored when the program starts stays ignored; the run goes on
    and completes its recording."""
    path = os.path.join(work, "nohup.gif")
    with open(path, "wb") as f:
        f.write(b"older")

    def nohup():
        signal.signal(signal.SIGHUP, signal.SIG_IGN)

    proc = start(["--display", "none", "--record", path], preexec_fn=nohup)
    proc.stdin.write(KEYS)
    proc.stdin.flush()
    # The signal comes once the program has taken every key and waits for the next.
    wait_until_read(proc, "nohup")
    proc.send_signal(signal.SIGHUP)
    time.sleep(0.5)
    check(proc.poll() is None, "nohup: SIGHUP did not end it (status %s)" % proc.poll())
    proc.stdin.write(KEYS)
    proc.stdin.flush()
    status, _, err, _ = ended(proc, "nohup")
    check(status == 0 and err == b"", "nohup: status 0 at the end of its keys (%s)" % status, err)
    recording_whole(path, "nohup")


def thread_limit(work):
    """ulimit -u: the encoders' threads cannot start. One line in the program's words
    and status 2, as for any recording that cannot start; a GIF needs no thread."""
    if os.path.basename(ZEDA) == "zeda-emulated":
        # The emulator starts threads of its own, which the limit refuses it.
        print("under an emulator: the thread limit's check is left out")
        return

    def limited():
        as_nobody()
        resource.setrlimit(resource.RLIMIT_NPROC, (1, 1))

    # A sanitizer's leak check needs a thread of its own at the end, which the limit
    # refuses; every other check stays on.
    no_leak_checks = environment()
    options = [o for o in no_leak_checks.get("ASAN_OPTIONS", "").split(":") if o]
    no_leak_checks["ASAN_OPTIONS"] = ":".join(options + ["detect_leaks=0"])
    os.chmod(work, 0o755)
    for name, wanted in (("show.mp4", 2), ("show.webm", 2), ("show.gif", 0)):
        what = "ulimit -u 1 recording %s" % name
        path = os.path.join(work, "threads", name)
        os.makedirs(os.path.dirname(path), exist_ok=True)
        os.chmod(os.path.dirname(path), 0o777)
        r = batch(["--record", path], preexec_fn=limited, env=no_leak_checks)
        if b"without video" in r.stderr:
            continue
        check(r.returncode == wanted, "%s: status %d (%d)" % (what, wanted, r.returncode),
              r.stderr)
        if wanted:
            check(r.stderr.count(b"\n") == 1 and r.stderr.startswith(b"zeda: cannot record to ")
                  and b"no thread (Resource temporarily unavailable)" in r.stderr,
                  "%s: one line in words: %r" % (what, r.stderr))
        no_report(r.stderr, what)


def main():
    with tempfile.TemporaryDirectory() as work:
        symlinks(work)
        standard_output_as_target(work)
        stopped_part_way(work)
        mode_kept(work)
        write_only_video(work)
        hard_links(work)
        read_only_folder(work)
        stale_parts(work)
        ignored_at_start(work)
        thread_limit(work)
    finish()


if __name__ == "__main__":
    main()

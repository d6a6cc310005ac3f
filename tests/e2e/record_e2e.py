#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""--record with the real binary: the batch run, an end by SIGTERM, an unwritable path,
for the GIF and the videos; an older file kept when the start fails or the program
is killed.

The GIF container is read here block by block (header, palette, loop block, the
graphics control of every frame, the trailer); the pixels are checked by the unit
tests, which decode and composite the frames. The videos are read back, every frame
decoded, by the probe given as the second argument (video checks are skipped
without it: a build without the video libraries).

The whole batch run is encoded once per video format (video_batch_encodes) and
read by every check of it here and by the video's unit tests, which compare its every
frame with the show's pictures.
"""

import json

import os
import signal
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import PALETTE, ZEDA, Scenarios, check, cpu_seconds, shared  # noqa: E402

PROBE = sys.argv[2] if len(sys.argv) > 2 else None
SCENARIOS = Scenarios()


def video_runs():
    """Whether the videos can be checked: only with the probe, which a build without
    the video libraries has not (the build then leaves these scenarios out)."""
    if not PROBE:
        print("no video probe given: the video checks are left out")
    return bool(PROBE)


def sub_blocks(data, at):
    """Skips a chain of data sub-blocks; returns their bytes and the offset after it."""
    out = bytearray()
    while True:
        size = data[at]
        at += 1
        if size == 0:
            return bytes(out), at
        out += data[at:at + size]
        at += size


def read_gif(data):
    """The frames' (delay, disposal, transparent) and whether the loop block came
    first; raises ValueError when the container is malformed."""
    if data[:6] != b"GIF89a":
        raise ValueError("header is %r, not GIF89a" % data[:6])
    width = data[6] | data[7] << 8
    height = data[8] | data[9] << 8
    flags = data[10]
    if (width, height) != (320, 200):
        raise ValueError("screen is %dx%d" % (width, height))
    if not flags & 0x80 or (flags & 7) != 3:
        raise ValueError("no global map of 16 colours (flags 0x%02x)" % flags)
    table = data[13:13 + 48]
    colours = [table[i] << 16 | table[i + 1] << 8 | table[i + 2] for i in range(0, 48, 3)]
    if colours != PALETTE:
        raise ValueError("global map differs: %s" % [hex(c) for c in colours])
    at = 13 + 48
    frames = []
    loop_first = None
    control = None
    while True:
        if at >= len(data):
            raise ValueError("no trailer")
        introducer = data[at]
        if introducer == 0x3B:
            if at + 1 != len(data):
                raise ValueError("%d bytes after the trailer" % (len(data) - at - 1))
            return frames, loop_first
        if introducer == 0x21:
            label = data[at + 1]
            at += 2
            if label == 0xF9:
                block, at = sub_blocks(data, at)
                if len(block) != 4:
                    raise ValueError("graphics control of %d bytes" % len(block))
                control = ((block[1] | block[2] << 8), (block[0] >> 2) & 7,
                           block[3] if block[0] & 1 else None)
            elif label == 0xFF:
                block, at = sub_blocks(data, at)
                if loop_first is None:
                    loop_first = (not frames and block == b"NETSCAPE2.0\x01\x00\x00")
            else:
                _, at = sub_blocks(data, at)
        elif introducer == 0x2C:
            left, top, w, h = (data[at + 1 + 2 * i] | data[at + 2 + 2 * i] << 8 for i in range(4))
            if left + w > 320 or top + h > 200 or w == 0 or h == 0:
                raise ValueError("frame %d out of the screen" % len(frames))
            if data[at + 9] & 0x80:
                raise ValueError("frame %d has a local colour map" % len(frames))
            if not frames and (left, top, w, h) != (0, 0, 320, 200):
                raise ValueError("first frame is not whole")
            at += 10 + 1  # descriptor, LZW minimum code size
            _, at = sub_blocks(data, at)
            if control is None:
                raise ValueError("frame %d has no graphics control" % len(frames))
            frames.append(control)
            control = None
        else:
            raise ValueError("unknown block 0x%02x at %d" % (introducer, at))


def check_recording(path, what):
    with open(path, "rb") as f:
        data = f.read()
    try:
        frames, loop_first = read_gif(data)
    except (ValueError, IndexError) as error:
        check(False, "%s: %s" % (what, error))
        return None
    check(loop_first, "%s: no NETSCAPE2.0 loop-forever block before the frames" % what)
    check(len(frames) > 0, "%s: no frames" % what)
    check(all(delay >= 2 for delay, _, _ in frames), "%s: a delay under 2 cs" % what)
    check(all(disposal == 1 for _, disposal, _ in frames), "%s: a disposal other than 1" % what)
    return sum(delay for delay, _, _ in frames), len(frames), len(data)


@SCENARIOS.add()
def batch_run(workdir):
    zeda = ZEDA
    keys = b"x" * 3456
    outputs = []
    for run in range(2):
        path = os.path.join(workdir, "show%d.gif" % run)
        started = time.monotonic()
        result = subprocess.run([zeda, "--display", "none", "--record", path], input=keys,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=60)
        elapsed = time.monotonic() - started
        check(result.returncode == 0, "batch: status %d" % result.returncode)
        check(result.stdout == b"1\r\n", "batch: stdout %r" % result.stdout)
        check(result.stderr == b"", "batch: stderr %r" % result.stderr)
        summary = check_recording(path, "batch")
        with open(path, "rb") as f:
            outputs.append(f.read())
        if summary:
            total_cs, count, size = summary
            print("batch run %d: %.2f s, %d frames, %.1f s shown, %d bytes"
                  % (run, elapsed, count, total_cs / 100, size))
            # The drawing takes about 45 s, then about three seconds of playback.
            check(40 * 100 < total_cs < 55 * 100, "batch: %d cs recorded" % total_cs)
    check(outputs[0] == outputs[1], "batch: two runs wrote different files")


@SCENARIOS.add()
def sigterm_during_playback(workdir):
    zeda = ZEDA
    # Enough keys for the whole drawing and a little playback; then the pipe stays
    # open with no key, so the program waits in playback until the signal.
    path = os.path.join(workdir, "term.gif")
    process = subprocess.Popen([zeda, "--display", "none", "--record", path],
                               stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                               stderr=subprocess.PIPE)
    process.stdin.write(b"x" * 3200)
    process.stdin.flush()
    # The virtual clock runs the drawing in well under a second, however long the
    # machine takes for it: the signal comes once playback waits for the next key.
    check(wait_until_idle(process), "sigterm: the program did not come to the key wait")
    check(process.poll() is None, "sigterm: the program ended before the signal")
    process.send_signal(signal.SIGTERM)
    try:
        out, err = process.communicate(timeout=20)
    except subprocess.TimeoutExpired:
        process.kill()
        process.communicate()
        check(False, "sigterm: the program did not end")
        return
    check(process.returncode == -signal.SIGTERM, "sigterm: status %d" % process.returncode)
    check(out == b"1\r\n", "sigterm: stdout %r" % out)
    check(err == b"", "sigterm: stderr %r" % err)
    with open(path, "rb") as f:
        check(f.read()[-1:] == b"\x3b", "sigterm: the file does not end with the trailer")
    summary = check_recording(path, "sigterm")
    if summary:
        print("sigterm: %d frames, %.2f s shown" % (summary[1], summary[0] / 100))


def record_on_terminal(zeda, path, what, timeout):
    """Records with a terminal on standard input, so that time is real, and ends the
    show with SIGTERM 5.5 s after the recording began (the picture first changes after
    about four, when the first waves come in from beyond the edges): a loaded machine
    may take a while to start the program. Returns stderr and the seconds the run
    took."""
    import pty
    master, slave = pty.openpty()
    started = time.monotonic()
    process = subprocess.Popen([zeda, "--display", "none", "--record", path], stdin=slave,
                               stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    os.close(slave)
    folder, name = os.path.split(path)
    part = ".%s.%d.part" % (name, process.pid)
    check(wait_for(lambda: part in os.listdir(folder) or process.poll() is not None),
          "%s: the recording did not begin" % what)
    # The show's own time, which is real here.
    time.sleep(5.5)
    process.send_signal(signal.SIGTERM)
    try:
        _, err = process.communicate(timeout=timeout)
    except subprocess.TimeoutExpired:
        process.kill()
        _, err = process.communicate()
        check(False, "%s: the program did not end" % what)
    elapsed = time.monotonic() - started
    os.close(master)
    check(process.returncode == -signal.SIGTERM, "%s: status %d" % (what, process.returncode))
    return err, elapsed


@SCENARIOS.add()
def real_time(workdir):
    zeda = ZEDA
    # A terminal on standard input: time is real, and the recording keeps it.
    path = os.path.join(workdir, "real.gif")
    _, elapsed = record_on_terminal(zeda, path, "real time", 20)
    summary = check_recording(path, "real time")
    if summary:
        total_cs, count, _ = summary
        print("real time: %d frames, %.2f s recorded in %.2f s" % (count, total_cs / 100, elapsed))
        # Everything after the start-up, at 50 frames a second at most.
        check(4.8 * 100 < total_cs <= elapsed * 100 + 2, "real time: %d cs recorded" % total_cs)
        check(10 < count <= total_cs / 2 + 1, "real time: %d frames in %d cs" % (count, total_cs))


LEFT_OUT = b"zeda: the video encoder cannot keep up; pictures are left out of the recording\n"
VIDEO_CODECS = {"mp4": "h264", "webm": "vp9"}


def probe_video(probe, path, what):
    """The probe's key=value line for the video at `path`, or None (a failed check)."""
    result = subprocess.run([probe, path], stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            timeout=300)
    if not check(result.returncode == 0,
                 "%s: the video does not read back: %s" % (what, result.stderr.decode())):
        return None
    info = dict(item.split("=", 1) for item in result.stdout.decode().split())
    extension = path.rsplit(".", 1)[1]
    check(info["codec"] == VIDEO_CODECS[extension], "%s: codec %s" % (what, info["codec"]))
    check(info["size"] == "1600x1200", "%s: size %s" % (what, info["size"]))
    check(info["rate"] == "70/1", "%s: frame rate %s" % (what, info["rate"]))
    frames = int(info["frames"])
    duration_us = int(info["duration_us"])
    check(abs(duration_us - frames * 1e6 / 70) <= 1000,
          "%s: %d frames last %d us" % (what, frames, duration_us))
    return info


# How long a wait for a whole show's encode may take: the time it takes depends on the
# machine and on what else runs there (on two loaded cores a WebM takes four minutes
# and more), so the limit is about the test's own (ctest's TIMEOUT of 900 s): a
# program that does not end is then ctest's to stop.
ENCODE_LIMIT = 840


def wait_for(condition, limit=60):
    """Whether `condition()` came true within `limit` seconds, asked every tenth."""
    deadline = time.monotonic() + limit
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(0.1)
    return True


def wait_until_idle(process, limit=ENCODE_LIMIT):
    """Waits until the process has used no processor time for a second: with keys
    from a pipe that stays open, it then waits for the next key."""
    deadline = time.monotonic() + limit
    last = -1.0
    while time.monotonic() < deadline and process.poll() is None:
        now = cpu_seconds(process.pid)
        if now - last < 0.01:
            return True
        last = now
        time.sleep(1.0)
    return False


VIDEO_EXTENSIONS = ("mp4", "webm")


@SCENARIOS.add("video", "slow", makes="video_batch")
def video_batch_encodes(workdir):
    """The batch run recorded once in each video format, side by side; what each run
    wrote on its streams and beside its file kept for the checks."""
    if not video_runs():
        return
    folder = shared("video_batch")
    keys = b"x" * 3456
    for name in os.listdir(folder):
        os.remove(os.path.join(folder, name))
    runs = {}
    for extension in VIDEO_EXTENSIONS:
        beside = os.path.join(workdir, extension)
        os.mkdir(beside)
        path = os.path.join(beside, "show." + extension)
        # All the keys in the pipe at once (it holds them), then its end, so that both
        # runs go on together.
        read_end, write_end = os.pipe()
        os.write(write_end, keys)
        os.close(write_end)
        process = subprocess.Popen([ZEDA, "--display", "none", "--record", path],
                                   stdin=read_end, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        os.close(read_end)
        runs[extension] = (process, path, beside, time.monotonic())
    results = {}
    for extension, (process, path, beside, started) in runs.items():
        try:
            out, err = process.communicate(timeout=ENCODE_LIMIT)
        except subprocess.TimeoutExpired:
            process.kill()
            out, err = process.communicate()
            check(False, "video batch %s: the program did not end" % extension)
        results[extension] = {"status": process.returncode, "stdout": out.decode("latin-1"),
                              "stderr": err.decode("latin-1"),
                              "seconds": time.monotonic() - started,
                              "beside": sorted(os.listdir(beside))}
        if os.path.exists(path):
            os.replace(path, os.path.join(folder, "show." + extension))
    with open(os.path.join(folder, "runs.json"), "w") as f:
        json.dump(results, f)
    check(all(os.path.exists(os.path.join(folder, "show." + extension))
              for extension in VIDEO_EXTENSIONS),
          "video batch: a recording is missing: %s" % os.listdir(folder))


@SCENARIOS.add("video", needs=["video_batch"])
def video_batch_run(workdir):
    """The batch runs' checks, on the recordings made once by video_batch_encodes."""
    if not video_runs():
        return
    folder = shared("video_batch")
    try:
        with open(os.path.join(folder, "runs.json")) as f:
            results = json.load(f)
    except (OSError, ValueError) as error:
        check(False, "video batch: no batch runs to check (%s)" % error)
        return
    for extension in VIDEO_EXTENSIONS:
        what = "video batch %s" % extension
        result = results[extension]
        path = os.path.join(folder, "show." + extension)
        check(result["status"] == 0, "%s: status %d" % (what, result["status"]))
        check(result["stdout"] == "1\r\n", "%s: stdout %r" % (what, result["stdout"]))
        check(result["stderr"] == "", "%s: stderr %r" % (what, result["stderr"]))
        info = probe_video(PROBE, path, what)
        if info:
            frames = int(info["frames"])
            print("video batch run: %s, %.2f s, %d frames, %.2f s shown, %d bytes"
                  % (extension, result["seconds"], frames, frames / 70, os.path.getsize(path)))
            # The drawing takes about 45 s, then about three seconds of playback.
            check(40 * 70 < frames < 55 * 70, "%s: %d frames" % (what, frames))
            check(int(info["colours"]) >= 3, "%s: %s colours" % (what, info["colours"]))
        check(result["beside"] == ["show." + extension],
              "%s: files left beside: %s" % (what, result["beside"]))
        check_shareable(extension, os.path.getsize(path))


# What chat services and most sites take: the batch run's video fits.
SHAREABLE_BYTES = {"mp4": 5 * 1000 * 1000, "webm": 10 * 1000 * 1000}


def check_shareable(extension, size):
    check(size <= SHAREABLE_BYTES[extension], "video batch %s: %d bytes, more than %d"
          % (extension, size, SHAREABLE_BYTES[extension]))


@SCENARIOS.add("video")
def video_spans(workdir):
    """--skip-dark-start begins at the first lit picture; --record-loop=2 holds whole
    loops of the six pages, the last leading into the first."""
    if not video_runs():
        return
    # 600 keys: the dark start and a little of the drawing.
    for options, lit in (([], False), (["--skip-dark-start"], True)):
        what = "video %s" % (" ".join(options) or "from the start")
        path = os.path.join(workdir, "span.mp4")
        result = subprocess.run([ZEDA, "--display", "none", "--record", path, *options],
                                input=b"x" * 600, stdout=subprocess.PIPE,
                                stderr=subprocess.PIPE, timeout=120)
        check(result.returncode == 0, "%s: status %d" % (what, result.returncode))
        check(result.stderr == b"", "%s: stderr %r" % (what, result.stderr))
        info = probe_video(PROBE, path, what)
        if info:
            first_lit = int(info["first_lit"])
            check((first_lit > 0) == lit, "%s: %d lit pixels in the first frame"
                  % (what, first_lit))
            # The dark start lasts about four seconds of the drawing's 600 frames.
            frames = int(info["frames"])
            check((frames < 500) == lit, "%s: %d frames" % (what, frames))
        os.remove(path)
    what = "video --record-loop=2"
    path = os.path.join(workdir, "loop.mp4")
    result = subprocess.run([ZEDA, "--display", "none", "--record", path, "--record-loop=2"],
                            input=b"x" * 3456, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            timeout=120)
    check(result.returncode == 0, "%s: status %d" % (what, result.returncode))
    check(result.stderr == b"", "%s: stderr %r" % (what, result.stderr))
    info = probe_video(PROBE, path, what)
    if info:
        # Two seconds at 70 pages a second: 24 loops of six frames.
        check(int(info["frames"]) == 24 * 6, "%s: %s frames" % (what, info["frames"]))
        check(int(info["first_lit"]) > 0, "%s: the loop's first frame is dark" % what)
    os.remove(path)
    # The show ends before its playback: nothing is recorded, and status 1 says so.
    result = subprocess.run([ZEDA, "--display", "none", "--record", path, "--record-loop"],
                            input=b"x" * 300, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                            timeout=60)
    check(result.returncode == 1, "loop before playback: status %d" % result.returncode)
    check(result.stderr == b"zeda: nothing was recorded: the show ended before one loop of "
          b"its playback\n", "loop before playback: stderr %r" % result.stderr)
    check(not os.path.exists(path), "loop before playback: a file was left")


# Keys of the drawing before Enter skips to playback: the first lines are drawn by
# then, so the pictures are not all black.
SIGTERM_DRAWING_KEYS = 400


@SCENARIOS.add("video")
def video_sigterm_in_playback(workdir):
    """SIGTERM while playback waits for a key completes the video: a short drawing,
    then Enter, so that the encodes at the batch run's settings take seconds (the
    whole show's encodes are video_batch_encodes')."""
    if not video_runs():
        return
    zeda, probe = ZEDA, PROBE
    runs = {}
    for extension in ("mp4", "webm"):
        path = os.path.join(workdir, "term." + extension)
        process = subprocess.Popen([zeda, "--display", "none", "--record", path],
                                   stdin=subprocess.PIPE, stdout=subprocess.PIPE,
                                   stderr=subprocess.PIPE)
        process.stdin.write(b"x" * SIGTERM_DRAWING_KEYS + b"\r")
        process.stdin.flush()
        runs[extension] = (process, path)
    for extension, (process, path) in runs.items():
        what = "video sigterm %s" % extension
        # The show waits for the encoder: once everything is encoded, playback waits
        # for the next key.
        check(wait_until_idle(process), "%s: the program did not come to the key wait" % what)
        process.send_signal(signal.SIGTERM)
        try:
            out, err = process.communicate(timeout=60)
        except subprocess.TimeoutExpired:
            process.kill()
            process.communicate()
            check(False, "%s: the program did not end" % what)
            continue
        check(process.returncode == -signal.SIGTERM, "%s: status %d" % (what, process.returncode))
        check(out == b"1\r\n", "%s: stdout %r" % (what, out))
        check(err == b"", "%s: stderr %r" % (what, err))
        info = probe_video(probe, path, what)
        if info:
            print("%s: %s frames" % (what, info["frames"]))
            # A picture for each key of the drawing, one for Enter's, and playback's
            # first, which stays until the signal.
            check(int(info["frames"]) == SIGTERM_DRAWING_KEYS + 2,
                  "%s: %s frames" % (what, info["frames"]))
            check(int(info["colours"]) >= 2, "%s: %s colours" % (what, info["colours"]))
    # Each recording took its file's place; nothing is left beside.
    check(sorted(os.listdir(workdir)) == ["term.mp4", "term.webm"],
          "video sigterm: files %s" % sorted(os.listdir(workdir)))


@SCENARIOS.add("video")
def video_real_time(workdir):
    if not video_runs():
        return
    zeda, probe = ZEDA, PROBE
    # A terminal on standard input: time is real, and the pictures never wait for
    # the encoder.
    path = os.path.join(workdir, "real.mp4")
    err, elapsed = record_on_terminal(zeda, path, "video real time", 60)
    # A machine too slow for the encoder says so, once.
    check(err in (b"", LEFT_OUT), "video real time: stderr %r" % err)
    info = probe_video(probe, path, "video real time")
    if info:
        frames = int(info["frames"])
        print("video real time: %d frames, %.2f s recorded in %.2f s" % (frames, frames / 70,
                                                                       elapsed))
        check(4.5 * 70 < frames <= elapsed * 70 + 1, "video real time: %d frames" % frames)
    os.remove(path)


@SCENARIOS.add()
def older_file_kept(workdir):
    """A start that fails, or a program killed part-way, leaves an older file as it was."""
    zeda, extensions = ZEDA, ["gif"] + (["mp4", "webm"] if PROBE else [])
    for extension in extensions:
        folder = os.path.join(workdir, "older-" + extension)
        os.mkdir(folder)
        path = os.path.join(folder, "show." + extension)
        with open(path, "wb") as f:
            f.write(b"older")
        # The terminal display needs a terminal on standard output.
        result = subprocess.run([zeda, "--display", "terminal", "--record", path],
                                input=b"x" * 10, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                timeout=20)
        with open(path, "rb") as f:
            check(f.read() == b"older", "failed start, %s: the older file changed" % extension)
        check(os.listdir(folder) == ["show." + extension],
              "failed start, %s: files beside: %s" % (extension, os.listdir(folder)))
        # Killed while recording, with nothing to finish the file.
        process = subprocess.Popen([zeda, "--display", "none", "--record", path],
                                   stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                   stderr=subprocess.DEVNULL)
        process.stdin.write(b"x" * 3456)
        process.stdin.flush()
        # Killed once the recording is being written beside the file.
        part = ".show.%s.%d.part" % (extension, process.pid)
        check(wait_for(lambda: part in os.listdir(folder) or process.poll() is not None),
              "killed, %s: no recording was begun: %s" % (extension, os.listdir(folder)))
        process.kill()
        process.wait()
        process.stdin.close()
        with open(path, "rb") as f:
            check(f.read() == b"older", "killed, %s: the older file changed" % extension)
        for name in os.listdir(folder):
            os.remove(os.path.join(folder, name))
        os.rmdir(folder)


@SCENARIOS.add()
def usage_errors(workdir):
    zeda, video_built = ZEDA, PROBE is not None
    cases = [("show.avi", "--record needs a name ending in .gif, .mp4 or .webm, not 'show.avi'")]
    if not video_built:
        cases.append(("show.mp4", "built without video recording"))
    for name, text in cases:
        result = subprocess.run([zeda, "--display", "none", "--record", name], input=b"",
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=20)
        lines = result.stderr.decode(errors="replace").splitlines()
        check(result.returncode == 2, "usage %s: status %d" % (name, result.returncode))
        check(len(lines) == 1 and text in lines[0], "usage %s: stderr %r" % (name, result.stderr))
        check(not os.path.exists(name), "usage %s: a file was made" % name)


@SCENARIOS.add()
def unwritable_path(workdir):
    zeda = ZEDA
    for path in ("/nonexistent-zeda-dir/show.gif", workdir):
        result = subprocess.run([zeda, "--display", "none", "--record", path], input=b"x" * 10,
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, timeout=20)
        check(result.returncode == 2, "unwritable %s: status %d" % (path, result.returncode))
        check(result.stdout == b"", "unwritable %s: stdout %r" % (path, result.stdout))
        lines = result.stderr.decode(errors="replace").splitlines()
        check(len(lines) == 1 and lines[0].startswith("zeda: cannot record to " + path + ": "),
              "unwritable %s: stderr %r" % (path, result.stderr))


if __name__ == "__main__":
    SCENARIOS.main()

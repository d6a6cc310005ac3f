#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The show in real terminals, in real time: how long the drawing lasts on the
terminal's screen, what the terminal pays for it, and how many of its pictures
reach it.

  terminal_realtime.py ZEDA [RUNS] [PLAYBACK_SECONDS] [REGISTERS]
  terminal_realtime.py ZEDA kitty|sink [PLAYBACK_SECONDS]

On a private Xvfb, two xterms as a VT340 (REGISTERS colour registers, 16
unless given; images up to 1000 x 1000; 200 x 70 cells of DejaVu Sans Mono 8:
1400 x 980 pixels) start side by side, each running `zeda --display terminal`
through a relay (this script with "relay"): one with --terminal-graphics sixel,
one with text. The relay runs
zeda on a pseudo-terminal of its own with the window's size in cells and pixels,
copies zeda's output to the xterm as fast as the xterm takes it (so that a
lagging xterm makes zeda's pseudo-terminal full, as it would be in the xterm
itself), copies the xterm's answers and keys back to zeda, and notes, for each
stretch of bytes, when it was read from zeda, when the xterm took it, and the
processor time (utime + stime, /proc/PID/stat) of the xterm and of zeda then.
Each picture is one synchronized update (ESC [ ? 2026 h ... ESC [ ? 2026 l);
an unchanged picture is not written at all.

The show keeps its own 70 Hz time whatever the terminal does: its first picture
is picture 0, and the drawing's 3,056 pictures end 3,056 / 70 s (43.66 s) after it.
A picture read from zeda before that time is the drawing's. The drawing's time
on the terminal's screen runs from the first picture read to the moment the
xterm took the last byte of the drawing's last picture. The xterm's processor
time over that span, per second of it, is the share of a core it spends on the
drawing. After PLAYBACK_SECONDS (default 10) of playback, Esc (xdotool, to the
window) ends both shows.

With "sink": one xterm whose relay drops zeda's output, a terminal that takes
everything at once (and answers nothing): what the program sends when nothing
holds it back. With "kitty": one kitty (kitty graphics, software OpenGL, DejaVu
Sans Mono 12 in a window of 1200 x 900 pixels) instead, the bytes a second in the
drawing and in playback.

Prints one line a terminal and run and, for the xterms, the targets: the sixel
drawing at most 10 % longer than the text one, xterm at most half a core on it,
and at least 9 in 10 of the drawing's 2,765 changed pictures written to it.
"""

import fcntl
import os
import pty
import shutil
import struct
import subprocess
import sys
import tempfile
import termios
import threading
import time
import tty

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from harness import start_xvfb, window_titled  # noqa: E402

DRAWING_PICTURES = 3056
CHANGED_PICTURES = 2765
RATE = 70.0
START = b"\x1b[?2026h"
END = b"\x1b[?2026l"


def ticks(pid):
    """utime + stime of a process, in seconds (all its threads)."""
    try:
        with open("/proc/%d/stat" % pid) as f:
            fields = f.read().rsplit(")", 1)[1].split()
    except OSError:
        return -1.0
    return (int(fields[11]) + int(fields[12])) / os.sysconf("SC_CLK_TCK")


def relay(log_path, err_path, command, sink=False):
    """Runs `command` on a pseudo-terminal of its own, sized as this one, between
    it and this terminal; writes its notes to `log_path` when the command ends.
    With `sink`, the command's output is read and dropped instead: a terminal that
    takes everything at once."""
    tty.setraw(0)
    size = fcntl.ioctl(0, termios.TIOCGWINSZ, bytes(8))
    terminal = os.getppid()
    pid, master = pty.fork()
    if pid == 0:
        fcntl.ioctl(0, termios.TIOCSWINSZ, size)
        err = os.open(err_path, os.O_WRONLY | os.O_CREAT | os.O_TRUNC, 0o644)
        os.dup2(err, 2)
        os.close(err)
        os.execv(command[0], command)

    def answers():
        while True:
            try:
                data = os.read(0, 4096)
            except OSError:
                return
            if not data:
                return
            try:
                os.write(master, data)
            except OSError:
                return

    threading.Thread(target=answers, daemon=True).start()
    notes = []  # (read at, taken at, bytes, terminal cpu, zeda cpu)
    marks = []  # (offset, 1 for a start, 0 for an end)
    offset = 0
    tail = b""
    while True:
        try:
            data = os.read(master, 1 << 16)
        except OSError:
            break
        if not data:
            break
        read_at = time.monotonic()
        # The marks, also those cut between two reads.
        joined = tail + data
        base = offset - len(tail)
        for mark, kind in ((START, 1), (END, 0)):
            at = joined.find(mark)
            while at >= 0:
                marks.append((base + at, kind))  # a whole mark never fits in the tail
                at = joined.find(mark, at + 1)
        tail = joined[-(len(START) - 1):]
        view = memoryview(b"" if sink else data)
        while view:
            done = os.write(1, view)
            view = view[done:]
        offset += len(data)
        notes.append((read_at, time.monotonic(), len(data), ticks(terminal), ticks(pid)))
    _, status = os.waitpid(pid, 0)
    with open(log_path + ".tmp", "w") as f:
        f.write("status %d\n" % os.waitstatus_to_exitcode(status))
        f.write("size %d %d %d %d\n" % struct.unpack("4H", size))
        f.write("relay %.2f\n" % (os.times().user + os.times().system))
        for note in notes:
            f.write("n %.6f %.6f %d %.2f %.2f\n" % note)
        for at, kind in sorted(marks):
            f.write("m %d %d\n" % (at, kind))
    os.rename(log_path + ".tmp", log_path)


def read_log(path):
    notes, marks, status, size, relay_cpu = [], [], None, None, 0.0
    with open(path) as f:
        for line in f:
            fields = line.split()
            if fields[0] == "status":
                status = int(fields[1])
            elif fields[0] == "relay":
                relay_cpu = float(fields[1])
            elif fields[0] == "size":
                size = tuple(int(v) for v in fields[1:])
            elif fields[0] == "n":
                notes.append((float(fields[1]), float(fields[2]), int(fields[3]),
                              float(fields[4]), float(fields[5])))
            else:
                marks.append((int(fields[1]), int(fields[2])))
    return status, size, relay_cpu, notes, marks


def figures(path):
    """The drawing's and the playback's figures from a relay's notes."""
    status, size, relay_cpu, notes, marks = read_log(path)
    # Where each stretch of bytes begins in the stream.
    starts, at = [], 0
    for note in notes:
        starts.append(at)
        at += note[2]
    total = at

    def note_of(offset):
        lo, hi = 0, len(starts) - 1
        while lo < hi:
            mid = (lo + hi + 1) // 2
            if starts[mid] <= offset:
                lo = mid
            else:
                hi = mid - 1
        return notes[lo]

    pictures = []  # (start offset, end offset, read at, taken at)
    begun = None
    for offset, kind in marks:
        if kind == 1:
            begun = offset
        elif begun is not None:
            end = offset + len(END)
            pictures.append((begun, end, note_of(begun)[0], note_of(end - 1)[1]))
            begun = None
    first = pictures[0][2]
    boundary = first + DRAWING_PICTURES / RATE
    drawing = [p for p in pictures if p[2] < boundary]
    playback = [p for p in pictures if p[2] >= boundary]
    last = drawing[-1]
    end_note = note_of(last[1] - 1)
    first_note = note_of(pictures[0][0])
    drawing_seconds = last[3] - first
    drawing_bytes = last[1] - pictures[0][0]
    lags = sorted(p[3] - p[2] for p in drawing)
    out = {
        "status": status,
        "relay_cpu": relay_cpu,
        "size": "%d x %d cells, %d x %d pixels" % (size[1], size[0], size[2], size[3]),
        "pictures": len(drawing),
        "seconds": drawing_seconds,
        "bytes": drawing_bytes,
        "terminal_cpu": end_note[3] - first_note[3],
        "zeda_cpu": end_note[4] - first_note[4],
        "lag_median": lags[len(lags) // 2],
        "lag_max": lags[-1],
        "playback_pictures": 0,
        "playback_rate": 0.0,
        "playback_bytes_rate": 0.0,
        "playback_terminal_cpu": 0.0,
    }
    # Playback: from its first picture to the last one's end, less a second at the
    # end where Esc may have come.
    playback = [p for p in playback if p[2] < pictures[-1][2] - 1.0]
    if len(playback) > 1:
        span = playback[-1][2] - playback[0][2]
        a, b = note_of(playback[0][0]), note_of(playback[-1][0])
        out["playback_pictures"] = len(playback)
        out["playback_rate"] = (len(playback) - 1) / span
        out["playback_bytes_rate"] = (playback[-1][0] - playback[0][0]) / span
        out["playback_terminal_cpu"] = (b[3] - a[3]) / span
    out["total_bytes"] = total
    return out


# The xterms' colour registers: 16, as a VT340 has (xterm's own choice for
# -ti vt340 when no resource says otherwise), unless given.
REGISTERS = [16]


def xterm_command(title, relay_args):
    return ["xterm", "-ti", "vt340", "-xrm", "XTerm*decTerminalID: vt340",
            "-xrm", "XTerm*numColorRegisters: %d" % REGISTERS[0],
            "-xrm", "XTerm*maxGraphicSize: 1000x1000",
            "-xrm", "XTerm*allowSendEvents: true", "-fa", "DejaVu Sans Mono", "-fs", "8",
            "-b", "0", "+sb", "-geometry", "200x70", "-T", title, "-e"] + relay_args


def kitty_command(title, relay_args):
    return ["kitty", "--config", "NONE", "-o", "remember_window_size=no",
            "-o", "font_family=DejaVu Sans Mono", "-o", "font_size=12",
            "-o", "window_padding_width=0", "-o", "cursor_blink_interval=0",
            "-o", "initial_window_width=1200", "-o", "initial_window_height=900",
            "-T", title] + relay_args


def run_once(zeda, cases, playback_seconds):
    """Runs the cases ((name, terminal command, graphics)) side by side; returns
    each one's figures (None where it failed)."""
    work = tempfile.mkdtemp(prefix="zeda-realtime-")
    xvfb, display = start_xvfb()
    env = dict(os.environ, DISPLAY=display, LIBGL_ALWAYS_SOFTWARE="1", LANG="C.UTF-8")
    for variable in ("TMUX", "TERM", "COLORTERM", "KITTY_WINDOW_ID"):
        env.pop(variable, None)
    me = os.path.abspath(__file__)
    processes, logs = [], []
    try:
        for name, command, graphics in cases:
            log = os.path.join(work, name + ".log")
            err = os.path.join(work, name + ".err")
            logs.append((name, log, err))
            mode = "sink" if name == "sink" else "relay"
            relay_args = [sys.executable, me, mode, log, err, zeda, "--display", "terminal",
                          "--terminal-graphics", graphics]
            processes.append(subprocess.Popen(command("zeda-realtime-" + name, relay_args),
                                              env=env, stdout=subprocess.DEVNULL,
                                              stderr=subprocess.DEVNULL))
        xvfb_cpu0 = ticks(xvfb.pid)
        windows = [window_titled(env, "zeda-realtime-" + name) for name, _, _ in cases]
        # The drawing (43.7 s) and the playback asked for, with room for a slow start.
        time.sleep(DRAWING_PICTURES / RATE + 3.0 + playback_seconds)
        xvfb_cpu = ticks(xvfb.pid) - xvfb_cpu0
        pending = list(range(len(cases)))
        deadline = time.monotonic() + 60
        while pending and time.monotonic() < deadline:
            for i in list(pending):
                name, window, log = cases[i][0], windows[i], logs[i][1]
                if os.path.exists(log):
                    pending.remove(i)
                elif window is not None:
                    # A key sent to a busy terminal may be lost: again until the end.
                    # kitty takes no sent events: it gets the key with the focus.
                    if name == "kitty":
                        subprocess.run(["xdotool", "windowfocus", "--sync", window], env=env)
                        subprocess.run(["xdotool", "key", "Escape"], env=env)
                    else:
                        subprocess.run(["xdotool", "key", "--window", window, "Escape"],
                                       env=env)
            time.sleep(1.0)
        results = []
        for name, log, err in logs:
            if not os.path.exists(log):
                print("terminal_realtime: %s did not end after Esc" % name, file=sys.stderr)
                results.append(None)
                continue
            with open(err, "rb") as f:
                text = f.read()
            if text:
                print("terminal_realtime: %s: %r" % (name, text[:300]), file=sys.stderr)
            results.append(figures(log))
        return results, xvfb_cpu
    finally:
        for process in processes:
            process.kill()
            process.wait()
        xvfb.kill()
        xvfb.wait()
        shutil.rmtree(work, ignore_errors=True)


def line(name, f):
    return ("%-6s drawing %.2f s, %d pictures (%.1f %% of %d changed), %.2f MB (%.0f kB/s), "
            "terminal %.2f s cpu (%.3f core), zeda %.2f s, lag median %.0f ms max %.0f ms; "
            "playback %.1f pictures/s, %.1f kB/s, terminal %.3f core; relay %.1f s in all; "
            "exit %s; %s" %
            (name, f["seconds"], f["pictures"], 100.0 * f["pictures"] / CHANGED_PICTURES,
             CHANGED_PICTURES, f["bytes"] / 1e6, f["bytes"] / 1e3 / f["seconds"],
             f["terminal_cpu"], f["terminal_cpu"] / f["seconds"], f["zeda_cpu"],
             1e3 * f["lag_median"], 1e3 * f["lag_max"], f["playback_rate"],
             f["playback_bytes_rate"] / 1e3, f["playback_terminal_cpu"], f["relay_cpu"],
             f["status"], f["size"]))


def main():
    if sys.argv[1] in ("relay", "sink"):
        relay(sys.argv[2], sys.argv[3], sys.argv[4:], sys.argv[1] == "sink")
        return
    zeda = os.path.abspath(sys.argv[1])
    if sys.argv[2:3] in (["kitty"], ["sink"]):
        kind = sys.argv[2]
        playback = float(sys.argv[3]) if len(sys.argv) > 3 else 10.0
        case = ("kitty", kitty_command, "kitty") if kind == "kitty" else \
            ("sink", xterm_command, "sixel")
        (f,), _ = run_once(zeda, [case], playback)
        if f is not None:
            print(line(kind, f), flush=True)
        return
    runs = int(sys.argv[2]) if len(sys.argv) > 2 else 3
    playback = float(sys.argv[3]) if len(sys.argv) > 3 else 10.0
    if len(sys.argv) > 4:
        REGISTERS[0] = int(sys.argv[4])
    verdicts = []
    for run in range(runs):
        (sixel, text), xvfb_cpu = run_once(
            zeda, [("sixel", xterm_command, "sixel"), ("text", xterm_command, "text")], playback)
        if sixel is None or text is None:
            verdicts.append(False)
            continue
        print("run %d" % (run + 1), flush=True)
        print("  " + line("sixel", sixel), flush=True)
        print("  " + line("text", text), flush=True)
        longer = sixel["seconds"] / text["seconds"] - 1.0
        share = sixel["terminal_cpu"] / sixel["seconds"]
        written = sixel["pictures"] / CHANGED_PICTURES
        met = longer <= 0.10 and share <= 0.5 and written >= 0.9
        verdicts.append(met)
        print("  sixel drawing %+.1f %% against text (target <= +10 %%), xterm %.3f core "
              "(<= 0.5), %.1f %% of the changed pictures (>= 90 %%); X server %.1f s in all: %s"
              % (100 * longer, share, 100 * written, xvfb_cpu, "met" if met else "NOT met"),
              flush=True)
    print("targets met in %d of %d runs" % (sum(verdicts), len(verdicts)))


if __name__ == "__main__":
    main()

# SPDX-License-Identifier: MIT
"""Small helpers for the end-to-end tests: run the real binary and check what it did."""

import json
import os
import pty
import select
import signal
import subprocess
import sys
import tempfile
import threading
import time


def _take_option(name):
    """Removes `--name=VALUE` (or a bare `--name`, VALUE "") from the command line and
    returns VALUE, or None; the scripts read their own arguments after it."""
    for i, arg in enumerate(sys.argv[1:], 1):
        if arg == "--" + name or arg.startswith("--%s=" % name):
            del sys.argv[i]
            return arg.partition("=")[2]
    return None


# A script made of scenarios runs them all, or only the one named by --scenario=NAME;
# --list-scenarios prints them (the build makes a test of each, so that they run side
# by side).
_ONLY_SCENARIO = _take_option("scenario")
_LIST_SCENARIOS = _take_option("list-scenarios") is not None
ZEDA = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else "zeda"
REPORT = (rb"\r+\nIllegal function call in module ZEDA     at address "
          rb"[0-9A-F]{4}:[0-9A-F]{4}\r+\n")

# The 16 RGBI colours as 0xRRGGBB, in colour-index order.
PALETTE = [
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
]

failures = []
passed = [0]


def window_titled(env, title, timeout=30):
    """The X window whose title is `title`, once it is there (None after `timeout`
    seconds): xdotool's search by name."""
    deadline = time.monotonic() + timeout
    while time.monotonic() < deadline:
        found = subprocess.run(["xdotool", "search", "--name", "^%s$" % title], env=env,
                               capture_output=True, text=True).stdout.split()
        if found:
            return found[0]
        time.sleep(0.2)
    return None


def until(condition, timeout=60.0, every=0.05):
    """Whether `condition()` came true within `timeout` seconds, asked every `every`:
    the tests wait for what they check, never a fixed time, and a loaded machine
    only makes the wait longer."""
    deadline = time.monotonic() + timeout
    while not condition():
        if time.monotonic() > deadline:
            return False
        time.sleep(every)
    return True


def fifo_full(path):
    """Whether FIFO `path` (which has a reader) has no room left for a writer: the
    program writing to it waits for its reader from then on."""
    probe = os.open(path, os.O_WRONLY | os.O_NONBLOCK)
    try:
        return not select.select([], [probe], [], 0)[1]
    finally:
        os.close(probe)


def picture_area(width, height):
    """The 4:3 part of a width x height area that the picture fills, centred, as the
    window and the terminal's pixels place it: (left, top, width, height)."""
    w, h = width, height
    if width * 3 > height * 4:
        w = (height * 4 + 1) // 3
    else:
        h = (width * 3 + 2) // 4
    w, h = min(w, width), min(h, height)
    return (width - w) // 2, (height - h) // 2, w, h


def check(condition, what, err=None):
    """Records a failed expectation (the script fails at the end if any did) and
    returns the condition. A failure prints `what` whole and the program's stderr
    `err` when given; a pass is only counted, so that what passes prints nothing
    that reads like a failure."""
    if not condition:
        failures.append(what)
        print("FAIL:", what, flush=True)
        if err:
            text = err.decode(errors="replace") if isinstance(err, bytes) else err
            print("  the program's stderr:\n  " + "\n  ".join(text[-3000:].splitlines()),
                  flush=True)
    else:
        passed[0] += 1
    return condition


def _display_answers(number):
    """Whether an X client can open display `number` now."""
    try:
        import ctypes
        xlib = ctypes.CDLL("libX11.so.6")
    except OSError:
        return os.path.exists("/tmp/.X11-unix/X%d" % number)
    xlib.XOpenDisplay.restype = ctypes.c_void_p
    xlib.XOpenDisplay.argtypes = [ctypes.c_char_p]
    xlib.XCloseDisplay.argtypes = [ctypes.c_void_p]
    display = xlib.XOpenDisplay((":%d" % number).encode())
    if not display:
        return False
    xlib.XCloseDisplay(display)
    return True


def start_xvfb(timeout=30, tries=3, depth=24):
    """Starts a private Xvfb on a free display that it picks itself (-displayfd) and
    waits until it answers a client; another try when it dies on the way (a display
    number taken by another server at the same moment). Returns (process, ":N")."""
    for _ in range(tries - 1):
        try:
            return _start_xvfb(timeout, depth)
        except RuntimeError as error:
            print("Xvfb: %s; again" % error, flush=True)
    return _start_xvfb(timeout, depth)


def _start_xvfb(timeout, depth=24):
    read_end, write_end = os.pipe()
    # -noreset: by default an X server starts over (a new server generation) each
    # time its last client leaves, and a client that connects while it does so is
    # hung up on at once ("x11 not available"). Every test comes and goes as a
    # client before the program connects (the readiness check below, xdotool,
    # one run after another), and a busy machine stretches the restart enough for
    # the next client to land in it.
    xvfb = subprocess.Popen(
        ["Xvfb", "-displayfd", str(write_end), "-screen", "0", "1280x1024x%d" % depth,
         "-nolisten", "tcp", "-noreset"],
        pass_fds=[write_end], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    os.close(write_end)
    number = b""
    deadline = time.monotonic() + timeout
    while not number.endswith(b"\n") and time.monotonic() < deadline:
        ready, _, _ = select.select([read_end], [], [], 0.5)
        if not ready:
            if xvfb.poll() is not None:
                break
            continue
        chunk = os.read(read_end, 16)
        if not chunk:
            break
        number += chunk
    os.close(read_end)
    if number.strip():
        while time.monotonic() < deadline and xvfb.poll() is None:
            if _display_answers(int(number)):
                return xvfb, ":" + number.decode().strip()
            time.sleep(0.05)
    xvfb.kill()
    xvfb.wait()
    raise RuntimeError("Xvfb did not start (display %r, status %s)" % (number, xvfb.returncode))


def run(args, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, timeout=60, env=None, **kw):
    """Runs zeda with `args`; returns the CompletedProcess."""
    full_env = dict(os.environ)
    full_env.pop("DISPLAY", None)
    full_env.pop("WAYLAND_DISPLAY", None)
    if env:
        full_env.update(env)
    return subprocess.run([ZEDA] + args, stdin=stdin, stdout=stdout, stderr=subprocess.PIPE,
                          timeout=timeout, env=full_env, **kw)


def run_on_pty(args, stdin_is_pty=True, keys=b"", timeout=30, env=None, stdin=None):
    """Runs zeda with standard output (and standard input, unless told otherwise) on a
    pseudo-terminal. Returns (status, everything written to the terminal)."""
    master, slave = pty.openpty()
    full_env = dict(os.environ)
    full_env.pop("DISPLAY", None)
    full_env.setdefault("TERM", "xterm-256color")
    if env:
        full_env.update(env)
    proc = subprocess.Popen([ZEDA] + args, stdin=slave if stdin_is_pty else (stdin or subprocess.DEVNULL),
                            stdout=slave, stderr=subprocess.PIPE, env=full_env,
                            start_new_session=True)
    os.close(slave)
    output = b""
    if keys:
        os.write(master, keys)
    deadline = time.time() + timeout
    while time.time() < deadline:
        ready, _, _ = select.select([master], [], [], 0.1)
        if ready:
            try:
                chunk = os.read(master, 65536)
            except OSError:
                break
            if not chunk:
                break
            output += chunk
        elif proc.poll() is not None:
            break
    # The terminal closes a moment before the process is seen to exit.
    try:
        proc.wait(timeout=max(0.1, deadline - time.time()))
    except subprocess.TimeoutExpired:
        os.killpg(proc.pid, signal.SIGKILL)
        proc.wait()
        failures.append("timed out: %s" % args)
        print("FAIL: timed out:", args, flush=True)
    os.close(master)
    return proc.returncode, output, proc.stderr.read()


def start_on_pty(args, env, cwd, stderr=subprocess.DEVNULL):
    """Starts `args` in a session of its own with a pseudo-terminal for its standard
    input and output, and reads away all it writes there, so that it never waits for
    room; gives the process."""
    master, slave = os.openpty()
    process = subprocess.Popen(args, stdin=slave, stdout=slave, stderr=stderr, env=env,
                               cwd=cwd, start_new_session=True)
    os.close(slave)

    def drain():
        try:
            while os.read(master, 4096):
                pass
        except OSError:
            pass
        finally:
            os.close(master)
    threading.Thread(target=drain, daemon=True).start()
    return process


def finish():
    if failures:
        print("%d failed, %d passed" % (len(failures), passed[0]))
        sys.exit(1)
    print("all %d checks passed" % passed[0])


def cpu_seconds(pid):
    """The run time of all of a process's threads so far, to the nanosecond (clock
    ticks are too coarse to tell a few tenths of a percent apart)."""
    total = 0
    for task in os.listdir("/proc/%d/task" % pid):
        try:
            total += int(open("/proc/%d/task/%s/schedstat" % (pid, task)).read().split()[0])
        except OSError:
            pass
    return total / 1e9


class Scenarios:
    """The scenarios of one script, in the order they run when all run together.

        SCENARIOS = Scenarios()

        @SCENARIOS.add("x11")           # labels beside "e2e"; none for most
        def window_lost(work): ...      # `work`: a fresh temporary folder

        if __name__ == "__main__":
            SCENARIOS.main()

    The build makes one test of each scenario (`e2e.SCRIPT.NAME`), labelled "e2e"
    and the labels given. A scenario that makes a heavy product for others names it
    with `makes=`; those that read it name it with `needs=`: the build runs the
    maker once, before them, and they find the product in `shared(NAME)`."""

    def __init__(self):
        self.scenarios = []

    def add(self, *labels, makes=None, needs=()):
        def register(function):
            self.scenarios.append({"name": function.__name__, "function": function,
                                   "labels": list(labels), "makes": makes,
                                   "needs": list(needs)})
            return function
        return register

    def main(self):
        if _LIST_SCENARIOS:
            print(json.dumps([{key: value for key, value in entry.items() if key != "function"}
                              for entry in self.scenarios]))
            return
        chosen = [entry for entry in self.scenarios
                  if _ONLY_SCENARIO is None or entry["name"] == _ONLY_SCENARIO]
        if not chosen:
            print("no scenario %r; there are %s" % (_ONLY_SCENARIO,
                  ", ".join(entry["name"] for entry in self.scenarios)))
            sys.exit(2)
        with tempfile.TemporaryDirectory() as products:
            if "ZEDA_E2E_PRODUCTS" not in os.environ:
                # All together, by hand: the products live as long as this run.
                os.environ["ZEDA_E2E_PRODUCTS"] = products
            for entry in chosen:
                with tempfile.TemporaryDirectory() as work:
                    entry["function"](work)
        finish()


def shared(name):
    """The folder of the heavy product `name`, made by the scenario that makes it and
    read by those that need it: under ZEDA_E2E_PRODUCTS, which the build sets to a
    folder of its own and a run of a whole script to a temporary one."""
    path = os.path.join(os.environ["ZEDA_E2E_PRODUCTS"], name)
    os.makedirs(path, exist_ok=True)
    return path

"""Small helpers for the end-to-end tests: run the real binary and check what it did."""

import os
import pty
import select
import signal
import subprocess
import sys
import time

ZEDA = os.path.abspath(sys.argv[1]) if len(sys.argv) > 1 else "zeda"
REPORT = (rb"\r+\nIllegal function call in module ZEDA     at address "
          rb"[0-9A-F]{4}:[0-9A-F]{4}\r+\n")

# The 16 RGBI colours as 0xRRGGBB, in colour-index order.
PALETTE = [
    0x000000, 0x0000AA, 0x00AA00, 0x00AAAA, 0xAA0000, 0xAA00AA, 0xAA5500, 0xAAAAAA,
    0x555555, 0x5555FF, 0x55FF55, 0x55FFFF, 0xFF5555, 0xFF55FF, 0xFFFF55, 0xFFFFFF,
]

failures = []


def check(condition, what):
    """Records a failed expectation (the script fails at the end if any did) and
    returns the condition."""
    if not condition:
        failures.append(what)
        print("FAIL:", what, flush=True)
    else:
        print("ok:", what.split("\n")[0], flush=True)
    return condition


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


def finish():
    if failures:
        print("%d failed" % len(failures))
        sys.exit(1)
    print("all passed")

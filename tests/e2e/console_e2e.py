# SPDX-License-Identifier: MIT
"""Standard input and output in every shape: files, pipes, devices, terminals."""

import os
import re
import subprocess
import sys
import tempfile

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))
from harness import REPORT, check, finish, run, run_on_pty  # noqa: E402

# Redirected input: each poll takes a byte, the end of the input ends in order.
r = run(["--display", "none"])
check(r.returncode == 0 and r.stdout == b"1\r\n", "stdin /dev/null: '1' CR LF and status 0")
check(r.stderr == b"", "stdin /dev/null: nothing on stderr")

r = subprocess.run(["sh", "-c", 'exec "$0" --display none < /tmp', sys.argv[1]],
                   capture_output=True, timeout=30)
check(r.returncode == 0 and r.stdout == b"1\r\n", "stdin a directory: ends in order")

r = run(["--display", "none"], input=os.urandom(200000), stdin=None)
check(r.returncode == 0 and r.stdout.startswith(b"1\r\n"), "random bytes on stdin: status 0")

keys = b"x" * 3456
r = run(["--display", "none"], input=keys, stdin=None)
check(r.returncode == 0 and r.stdout == b"1\r\n", "a batch run of 3456 keys ends with status 0")

# Output that cannot be written: closed, full, or a pipe whose reader went away.
r = subprocess.run(["sh", "-c", 'exec "$0" --display none < /dev/null >&-', sys.argv[1]],
                   capture_output=True, timeout=30)
check(r.returncode == 0, "stdout closed: status 0")
with open("/dev/full", "wb") as full:
    r = run(["--display", "none"], stdout=full)
# The program's text is lost: said once, and the run fails.
check(r.returncode == 1 and r.stderr == b"zeda: cannot write to standard output: No space left "
      b"on device\n", "stdout /dev/full: status 1 and one line (%d, %r)" % (r.returncode, r.stderr))
r2 = subprocess.run(["bash", "-c", '"$0" --display none < /dev/null | (exec 0<&-); '
                     'echo "${PIPESTATUS[0]}"', sys.argv[1]], capture_output=True, timeout=30)
check(r2.stdout.strip() == b"0", "stdout a pipe closed by its reader: status 0, no SIGPIPE death")

# Options.
r = run(["--bogus"])
check(r.returncode == 2 and r.stdout == b"" and r.stderr.count(b"\n") == 1,
      "bad option: one stderr line, status 2, nothing on stdout")
for bad in (["--display", "tv"], ["--scale", "0"], ["--video-memory", "100"], ["extra"],
            ["--scale"]):
    r = run(bad)
    check(r.returncode == 2 and r.stdout == b"" and r.stderr.count(b"\n") == 1,
          "bad option %s: status 2" % bad)
r = run(["--help"])
check(r.returncode == 0 and b"--display" in r.stdout, "--help")
r = run(["--version"])
check(r.returncode == 0 and
      re.fullmatch(rb"zeda \S+ \((native x87|software) extended arithmetic\)\n", r.stdout) is not None,
      "--version names the extended arithmetic\n%r" % r.stdout)

# The fatal report, redirected: an adapter with pages 0 to 3 fails at the fifth frame.
r = run(["--display", "none", "--video-memory", "128"], input=b"x" * 10, stdin=None)
check(r.returncode == 1, "missing page: status 1 after the report")
check(re.fullmatch(b"1\r\n" + REPORT, r.stdout) is not None,
      "missing page: the report exactly, redirected\n%r" % r.stdout)

# No graphical display: the report, status 1, and a hint on stderr.
r = run([], input=b"", stdin=None)
check(r.returncode == 1 and re.fullmatch(b"1\r\n" + REPORT, r.stdout) is not None,
      "no display: the report and status 1\n%r" % r.stdout)
check(r.stderr.count(b"\n") == 1 and b"--display terminal" in r.stderr,
      "no display: one stderr line suggesting --display terminal\n%r" % r.stderr)

# On a terminal: "1" on the user's screen, then the text screen, the alternate
# screen, entered and cleared; the end leaves it, and the user's screen is never
# cleared. The fatal report is written again there, where it stays.
ENTER, CLEAR, LEAVE = rb"\x1b\[\?1049h", rb"\x1b\[H\x1b\[2J", rb"\x1b\[\?1049l"
with tempfile.TemporaryFile() as empty:
    status, out, err = run_on_pty(["--display", "none"], stdin_is_pty=False, stdin=empty)
check(status == 0 and re.fullmatch(b"1\r\n" + ENTER + CLEAR + LEAVE, out) is not None,
      "pty stdout: '1', then the text screen entered, cleared and left\n%r" % out[:80])
with tempfile.TemporaryFile() as keys_file:
    keys_file.write(b"x" * 10)
    keys_file.seek(0)
    status, out, err = run_on_pty(["--display", "none", "--video-memory", "128"],
                                  stdin_is_pty=False, stdin=keys_file)
check(status == 1 and b"Hit any key" not in out and
      re.fullmatch(b"1\r\n" + ENTER + CLEAR + REPORT + LEAVE + REPORT, out) is not None,
      "pty stdout, redirected stdin: the report without a key wait, kept after the text "
      "screen\n%r" % out[-160:])

finish()

#!/usr/bin/env python3
# SPDX-License-Identifier: MIT
"""The test tools: tools/run-stages, which runs every stage of `make test` and says
how each went, tools/check-floors on a small tree of sources, and tools/install-deps, with stand-ins for apt-get, dpkg-query and
sudo on PATH, so that nothing is installed and no lock of the machine's is touched.

    python3 tools_test.py SOURCE_DIR"""

import os
import stat
import subprocess
import sys
import tempfile
import textwrap
import time
import unittest

SOURCE = os.path.abspath(sys.argv.pop(1) if len(sys.argv) > 1 else
                         os.path.join(os.path.dirname(__file__), ".."))
RUN_STAGES = os.path.join(SOURCE, "tools", "run-stages")
INSTALL_DEPS = os.path.join(SOURCE, "tools", "install-deps")
CHECK_FLOORS = os.path.join(SOURCE, "tools", "check-floors")


def junit(*cases):
    """ctest's JUnit file of `cases`: (name, "pass" | "fail" | "skip" | "notrun")."""
    body = {"pass": "", "fail": '<failure message="Failed"/>',
            "skip": '<skipped message="SKIP_REGULAR_EXPRESSION_MATCHED"/>',
            "notrun": '<skipped message="Disabled"/>'}
    status = {"pass": "run", "fail": "fail", "skip": "run", "notrun": "notrun"}
    rows = "".join('<testcase name="%s" status="%s">%s</testcase>' % (name, status[kind],
                                                                       body[kind])
                   for name, kind in cases)
    return '<?xml version="1.0"?><testsuite tests="%d">%s</testsuite>' % (len(cases), rows)


def write(path, text, mode=0o644):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "w") as f:
        f.write(text)
    os.chmod(path, mode)


class RunStages(unittest.TestCase):
    def setUp(self):
        self.work = tempfile.TemporaryDirectory()
        self.dir = self.work.name
        write(os.path.join(self.dir, "pass.xml"),
              junit(("unit.a", "pass"), ("unit.b", "pass"), ("unit.c", "skip")))
        write(os.path.join(self.dir, "fail.xml"),
              junit(("e2e.good", "pass"), ("e2e.bad", "fail"), ("e2e.after", "notrun")))
        # Each stage a target; the results where the builds write theirs.
        write(os.path.join(self.dir, "Makefile"), textwrap.dedent("""\
            passes:
            \t@mkdir -p build-a/test-results && cp pass.xml build-a/test-results/unit.xml
            \t@echo the passing stage
            tests-fail:
            \t@mkdir -p build-b/test-results && cp fail.xml build-b/test-results/e2e.xml
            \t@exit 8
            build-fails:
            \t@echo "compile error in x.cpp"; exit 2
            package:
            \t@mkdir -p build-deb/zeda/obj-x/test-results
            \t@cp pass.xml build-deb/zeda/obj-x/test-results/package.xml
            no-tests:
            \t@echo nothing to count
            """))
        # Results of an earlier run, which no stage of this one wrote.
        write(os.path.join(self.dir, "build-old", "test-results", "old.xml"),
              junit(("old.fail", "fail")))
        past = time.time() - 3600
        os.utime(os.path.join(self.dir, "build-old", "test-results", "old.xml"), (past, past))

    def tearDown(self):
        self.work.cleanup()

    def run_stages(self, *stages):
        # As from a shell: under `make test` the make that runs this test would make
        # the stages' makes sub-makes, which name themselves "make[2]".
        env = {k: v for k, v in os.environ.items()
               if k not in ("MAKELEVEL", "MAKEFLAGS", "MFLAGS", "MAKEOVERRIDES")}
        result = subprocess.run([RUN_STAGES, "--logs", "logs", *stages], cwd=self.dir, env=env,
                                stdout=subprocess.PIPE, stderr=subprocess.STDOUT, timeout=120)
        return result.returncode, result.stdout.decode()

    def rows(self, out):
        """The table's rows by stage: the cells after the stage's name, but the time."""
        table = out[out.index("\nstage "):].strip().split("\n\n")[0].splitlines()
        self.assertEqual(table[0].split(), ["stage", "result", "passed", "failed", "skipped",
                                            "time"])
        return {line.split()[0]: line.split()[1:5] for line in table[1:]}

    def test_every_stage_runs_and_the_table_says_how_each_went(self):
        status, out = self.run_stages("passes", "tests-fail", "build-fails", "package",
                                      "no-tests")
        self.assertEqual(status, 1, out)
        self.assertEqual(self.rows(out), {
            "passes": ["ok", "2", "0", "1"],
            "tests-fail": ["FAILED", "1", "2", "0"],
            "build-fails": ["FAILED", "-", "-", "-"],
            "package": ["ok", "2", "0", "1"],
            "no-tests": ["ok", "-", "-", "-"],
            "all": ["FAILED", "5", "2", "2"],
        })
        notes = out.split("\n\n")[-1].strip().splitlines()
        log = os.path.join("build-b", "Testing", "Temporary", "LastTest.log")
        self.assertEqual(notes, [
            "tests-fail: test e2e.bad failed; its output: %s" % log,
            "tests-fail: test e2e.after failed; its output: %s" % log,
            "build-fails: make build-fails failed (status 2); its output: logs/build-fails.log",
        ])
        # Each stage's output, shown and kept.
        self.assertIn("compile error in x.cpp", out)
        with open(os.path.join(self.dir, "logs", "build-fails.log")) as f:
            self.assertTrue(f.read().startswith("compile error in x.cpp\nmake: ***"))
        with open(os.path.join(self.dir, "logs", "passes.log")) as f:
            self.assertEqual(f.read(), "the passing stage\n")

    def test_a_run_without_failures_passes(self):
        status, out = self.run_stages("passes", "no-tests")
        self.assertEqual(status, 0, out)
        self.assertEqual(self.rows(out)["all"], ["ok", "2", "0", "1"])
        # The table's last row ends the output: no notes of failures.
        self.assertEqual(out.rstrip().splitlines()[-1].split()[:2], ["all", "ok"], out)

    def test_a_stage_make_cannot_find_fails(self):
        status, out = self.run_stages("no-such-stage", "passes")
        self.assertEqual(status, 1, out)
        rows = self.rows(out)
        self.assertEqual(rows["no-such-stage"], ["FAILED", "-", "-", "-"])
        self.assertEqual(rows["passes"], ["ok", "2", "0", "1"])


# Stand-ins: every package is missing; apt-get notes each call and its arguments,
# writes what apt writes, and fails as the test asks (FAKE_APT): "ok", "fail", or
# "busy N": the first N calls find the package manager's lock held.
FAKE_DPKG_QUERY = """#!/bin/sh
exit 1
"""
FAKE_SUDO = """#!/bin/sh
exec "$@"
"""
FAKE_APT_GET = """#!/bin/sh
echo "$*" >> "$FAKE_CALLS"
calls=$(wc -l < "$FAKE_CALLS")
case "$FAKE_APT" in
  busy*)
    if [ "$calls" -le "${FAKE_APT#busy }" ]; then
      echo "E: Could not get lock /var/lib/dpkg/lock-frontend. It is held by process 4242 (apt-get)" >&2
      echo "E: Unable to acquire the dpkg frontend lock (/var/lib/dpkg/lock-frontend), is another process using it?" >&2
      exit 100
    fi ;;
  fail)
    echo "Reading package lists..."
    echo "E: Unable to locate package libsdl2-dev" >&2
    exit 100 ;;
esac
for n in 1 2 3; do echo "Unpacking fake-$n (1.0) ..."; echo "Setting up fake-$n (1.0) ..."; done
"""


class InstallDeps(unittest.TestCase):
    def install(self, apt, lock_wait="900", *args):
        with tempfile.TemporaryDirectory() as work:
            bin_dir = os.path.join(work, "bin")
            for name, text in (("dpkg-query", FAKE_DPKG_QUERY), ("sudo", FAKE_SUDO),
                               ("apt-get", FAKE_APT_GET)):
                write(os.path.join(bin_dir, name), text, stat.S_IRWXU)
            calls = os.path.join(work, "calls")
            write(calls, "")
            env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ["PATH"],
                       FAKE_APT=apt, FAKE_CALLS=calls, ZEDA_LOCK_WAIT=lock_wait)
            result = subprocess.run([INSTALL_DEPS, "--run", *args], cwd=work, env=env,
                                    stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                                    timeout=120)
            with open(calls) as f:
                made = f.read().splitlines()
            log_path = os.path.join(work, "build-logs", "install-deps.log")
            log = None
            if os.path.exists(log_path):
                with open(log_path) as f:
                    log = f.read()
        return result.returncode, result.stdout.decode(), result.stderr.decode(), made, log

    PACKAGES = ("build-essential cmake pkg-config g++ libsdl2-dev libgif-dev libpng-dev "
                "libavformat-dev libavcodec-dev libswscale-dev libavutil-dev")

    def test_quiet_when_it_goes_well(self):
        status, out, err, calls, log = self.install("ok")
        self.assertEqual(status, 0, err)
        lines = out.splitlines()
        self.assertEqual(len(lines), 2, out)
        self.assertEqual(lines[0], "Installing 11 packages: %s (apt's output: "
                         "build-logs/install-deps.log)" % self.PACKAGES)
        self.assertRegex(lines[1], r"^Installed 11 packages in \d+ s$")
        self.assertEqual(err, "")
        self.assertEqual(calls, [
            "-o DPkg::Lock::Timeout=0 update -q",
            "-o DPkg::Lock::Timeout=0 install -y -q --no-install-recommends " + self.PACKAGES,
        ])
        self.assertEqual(log.count("Setting up fake-3 (1.0) ..."), 2)

    def test_a_busy_package_manager_is_waited_for(self):
        # The lock is held for the first two calls: apt's update is tried again, with
        # apt's own wait, and the line that says so comes once.
        status, out, err, calls, log = self.install("busy 2")
        self.assertEqual(status, 0, err)
        lines = out.splitlines()
        self.assertEqual(lines[1], "The package manager is busy (another install, or the daily "
                         "upgrades): waiting up to 900 s for its lock")
        self.assertEqual(len(lines), 3, out)
        self.assertRegex(lines[2], r"^Installed 11 packages in \d+ s$")
        self.assertEqual([call.split()[1] for call in calls],
                         ["DPkg::Lock::Timeout=0", "DPkg::Lock::Timeout=30",
                          "DPkg::Lock::Timeout=30", "DPkg::Lock::Timeout=0"])
        self.assertEqual([call.split()[2] for call in calls],
                         ["update", "update", "update", "install"])
        self.assertEqual(err, "")

    def test_failures_show_apt_and_fail(self):
        # Table: what apt does, the wait allowed, the line of apt's that must be shown.
        for apt, lock_wait, shown in (
                ("fail", "900", "E: Unable to locate package libsdl2-dev"),
                ("busy 99", "0", "E: Could not get lock /var/lib/dpkg/lock-frontend")):
            with self.subTest(apt=apt):
                status, out, err, calls, log = self.install(apt, lock_wait)
                self.assertEqual(status, 100)
                self.assertIn(shown, err)
                self.assertIn("install-deps: 'apt-get update -q' failed with status 100", err)
                self.assertIn("build-logs/install-deps.log", err)
                self.assertNotIn("Installed", out)
                self.assertEqual(len(calls), 1, calls)

    def test_nothing_missing_installs_nothing(self):
        with tempfile.TemporaryDirectory() as work:
            bin_dir = os.path.join(work, "bin")
            write(os.path.join(bin_dir, "dpkg-query"),
                  "#!/bin/sh\nprintf 'install ok installed'\n", stat.S_IRWXU)
            write(os.path.join(bin_dir, "apt-get"), "#!/bin/sh\nexit 1\n", stat.S_IRWXU)
            env = dict(os.environ, PATH=bin_dir + os.pathsep + os.environ["PATH"])
            result = subprocess.run([INSTALL_DEPS, "--run"], cwd=work, env=env,
                                    capture_output=True, timeout=60)
            self.assertEqual((result.returncode, result.stdout, result.stderr), (0, b"", b""))
            self.assertFalse(os.path.exists(os.path.join(work, "build-logs")))


class CheckFloors(unittest.TestCase):
    # Each source alone in a tree: what check-floors says of it ("" nothing).
    CASES = [
        ("media/a.cpp", '#include "picture/page.h"\n', ""),
        ("pc/a.cpp", '#include "media/a.h"\n', 'pc/a.cpp: includes "media/a.h" (media is not below pc)'),
        ("ports/a.h", '#include "pc/screen.h"\n', 'ports/a.h: includes "pc/screen.h" (pc is not below ports)'),
        ("modules/a.cpp", '#include "text/printable.h"\n#include "host/host.h"\n', ""),
        ("pc/a.cpp", "#include <dlfcn.h>\n",
         "pc/a.cpp: includes <dlfcn.h>: the system is reached through Host"),
        ("media/a.cpp", "#include <sys/mman.h>\n#include <png.h>\n#include <cstdio>\n",
         "media/a.cpp: includes <sys/mman.h>: the system is reached through Host"),
        ("app/main.cpp", "  #  include <unistd.h>\n#include <getopt.h>\n",
         "app/main.cpp: includes <unistd.h>: the system is reached through Host"),
        ("media/b.cpp", 'auto* f = std::fopen("x", "wb");\nstd::snprintf(b, 4, "%d", 1);\n',
         "media/b.cpp: calls fopen(): files are reached through Host"),
        ("host/posix/p.cpp", "#include <termios.h>\n#include <pty.h>\n", ""),
        ("host/clock.cpp", "#include <time.h>\n#include <signal.h>\n",
         "host/clock.cpp: includes <signal.h>: the system is reached through Host"),
        ("screens/window/x11_connection.cpp", "#include <dlfcn.h>\n", ""),
        ("screens/window/sdl_screen.cpp", "#include <dlfcn.h>\n",
         "screens/window/sdl_screen.cpp: includes <dlfcn.h>: the system is reached through Host"),
        ("screens/terminal/t_test.cpp", "#include <pty.h>\n#include <unistd.h>\n", ""),
        ("testing/fake.cpp", "#include <fcntl.h>\nFILE* f = fdopen(3, \"r\");\n", ""),
    ]

    def test_each_source_is_held_to_the_floors_and_the_seam_to_the_system(self):
        for relative, text, said in self.CASES:
            with self.subTest(relative=relative, text=text), \
                    tempfile.TemporaryDirectory() as work:
                write(os.path.join(work, relative), text)
                run = subprocess.run([sys.executable, CHECK_FLOORS, work],
                                     capture_output=True, text=True)
                self.assertEqual(run.stdout.strip(), said)
                self.assertEqual(run.returncode, 1 if said else 0)


if __name__ == "__main__":
    unittest.main(verbosity=2)

"""meter-export.exe under Wine, held to the Linux build: the same logs give
the same line protocol, Prometheus text and state file, through a night
the clocks go back, one they go forward and a damaged line. Run as part
of tests/windows/test_under_wine.py, in the Wine prefix that
scripts/test-windows.sh makes.
"""

import os
import shutil
import subprocess
import tempfile
import time
import unittest

import logs

HERE = os.path.dirname(os.path.abspath(__file__))
LINUX = os.path.join(os.environ.get("METER_BUILD_DIR", os.path.join(HERE, "../../build")),
                     "meter-export")
WINDOWS = os.path.join(os.environ.get("METER_WINDOWS_DIR",
                                      os.path.join(HERE, "../../build-windows")),
                       "meter-export.exe")
WINE_ENV = {k: os.environ[k] for k in ("WINEPREFIX", "WINEDEBUG", "WINEDLLOVERRIDES", "HOME")
            if k in os.environ}
# The same rules in the form each C library reads.
LINUX_ZONE = "America/New_York"
WINDOWS_ZONE = "EST5EDT"


class MeterExportUnderWine(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="meter-export-wine-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def run_windows(self, args):
        env = dict(WINE_ENV, PATH="/usr/bin:/bin", TZ=WINDOWS_ZONE)
        return subprocess.run(["wine", WINDOWS] + args, env=env, capture_output=True,
                              timeout=120, cwd=self.dir)

    def run_both(self, args):
        """Runs both builds; returns (linux, windows) CompletedProcess."""
        linux = subprocess.run([LINUX] + args, env={"PATH": "/usr/bin:/bin", "TZ": LINUX_ZONE},
                               capture_output=True, timeout=60, cwd=self.dir)
        env = dict(WINE_ENV, PATH="/usr/bin:/bin", TZ=WINDOWS_ZONE)
        windows = subprocess.run(["wine", WINDOWS] + args, env=env, capture_output=True,
                                 timeout=120, cwd=self.dir)
        return linux, windows

    def test_same_output_as_the_linux_build(self):
        meters = [(17, "GAL", 1000.0), (-5, "LITERS", 2.5)]
        rows = (logs.cycles(LINUX_ZONE, 1772946000, 1772960400, meters) +  # spring night
                logs.cycles(LINUX_ZONE, 1793505600, 1793523600, meters, period=3600))
        gap = logs.Row(None, 17, 1.0, "GAL", 0.0, local=(2026, 3, 8, 2, 30))
        logs.write_log(os.path.join(self.dir, "meter.csv.1"), rows[:20] + [gap],
                       extra=b"2026/03/08 , 04:1\r\r\n")
        logs.write_log(os.path.join(self.dir, "meter.csv"), rows[20:])
        log_args = ["meter.csv.1", "meter.csv"]

        linux, windows = self.run_both(["--influx"] + log_args)
        self.assertEqual(linux.returncode, 0, linux.stderr)
        self.assertEqual(windows.returncode, 0, windows.stderr)
        self.assertEqual(windows.stdout, linux.stdout)
        self.assertEqual(windows.stdout.count(b"\n"), len(rows))
        self.assertIn(b"2026/03/08 02:30", windows.stderr)
        self.assertIn(b"meter.csv.1:23: ", windows.stderr)  # the damaged line

        for name in ("linux", "windows"):
            with open(os.path.join(self.dir, name + ".prom"), "w") as f:
                f.write("old\n")  # replaced whole
        linux = subprocess.run([LINUX, "--prom", "linux.prom"] + log_args,
                               env={"PATH": "/usr/bin:/bin", "TZ": LINUX_ZONE},
                               capture_output=True, timeout=60, cwd=self.dir)
        env = dict(WINE_ENV, PATH="/usr/bin:/bin", TZ=WINDOWS_ZONE)
        windows = subprocess.run(["wine", WINDOWS, "--prom", "windows.prom"] + log_args, env=env,
                                 capture_output=True, timeout=120, cwd=self.dir)
        self.assertEqual((linux.returncode, windows.returncode), (0, 0), windows.stderr)
        with open(os.path.join(self.dir, "linux.prom"), "rb") as f:
            linux_text = f.read()
        with open(os.path.join(self.dir, "windows.prom"), "rb") as f:
            self.assertEqual(f.read(), linux_text)
        self.assertEqual([n for n in os.listdir(self.dir) if n.endswith(".tmp")], [])

        # A batch, its commit with the batch's token, and nothing after it
        # (the Windows build alone: a commit is made once).
        windows = self.run_windows(["--influx", "--state", "push.state", "--max-rows", "5",
                                    "--token-file", "token"] + log_args)
        self.assertEqual(windows.stdout.count(b"\n"), 5)
        with open(os.path.join(self.dir, "token")) as f:
            token = f.read().strip()
        windows = self.run_windows(["--commit", "--state", "push.state", "--token", "0bad"])
        self.assertEqual(windows.returncode, 1)  # another batch's token: nothing moves
        windows = self.run_windows(["--commit", "--state", "push.state", "--token", token])
        self.assertEqual(windows.returncode, 0, windows.stderr)
        windows = self.run_windows(["--influx", "--state", "push.state", "--token-file",
                                    "token"] + log_args)
        self.assertEqual(windows.stdout.count(b"\n"), len(rows) - 5)
        with open(os.path.join(self.dir, "token")) as f:
            token = f.read().strip()
        windows = self.run_windows(["--commit", "--state", "push.state", "--token", token])
        self.assertEqual(windows.returncode, 0, windows.stderr)
        linux, windows = self.run_both(["--influx", "--state", "push.state"] + log_args)
        self.assertEqual((linux.stdout, windows.stdout), (b"", b""))
        # An output that is a log, by another spelling.
        windows = self.run_windows(["--prom", ".\\meter.csv", "meter.csv"])
        self.assertEqual(windows.returncode, 2, windows.stderr)
        self.assertEqual([n for n in os.listdir(self.dir) if n.endswith(".tmp")], [])

    def test_push_script_one_at_a_time(self):
        """meter-export-push.cmd holds STATE.lock across its loop: a second
        push finds it held and does nothing, with status 75; the runs of
        meter-export inside the first lock the same file themselves."""
        for name in (WINDOWS, os.path.join(HERE, "../../packaging/windows/meter-export-push.cmd")):
            shutil.copy(name, self.dir)
        os.mkdir(os.path.join(self.dir, "site"))
        rows = logs.cycles(LINUX_ZONE, 1772946000, 1772949600, [(17, "GAL", 1.0)])
        logs.write_log(os.path.join(self.dir, "site", "meter.csv"), rows)
        with open(os.path.join(self.dir, "push.state"), "w") as f:
            f.write("meter-export state 1\nsent %d 1\n" % rows[-1].utc)  # nothing new
        env = dict(WINE_ENV, PATH="/usr/bin:/bin", TZ=WINDOWS_ZONE,
                   METER_EXPORT_URL="http://127.0.0.1:9/write")
        push = ["wine", "cmd", "/c", "meter-export-push.cmd", "site", "push.state", "north"]
        # Another push, as far as the lock goes: the file held open for
        # writing the way the script holds it, and a sign once it is.
        with open(os.path.join(self.dir, "holder.cmd"), "w") as f:
            f.write("@echo off\r\ncall :hold 9>>push.state.lock\r\nexit /b\r\n:hold\r\n"
                    "echo held>held.txt\r\nset /p LINE=\r\n")  # until a line comes
        holder = subprocess.Popen(["wine", "cmd", "/c", "holder.cmd"], env=env, cwd=self.dir,
                                  stdin=subprocess.PIPE, stdout=subprocess.DEVNULL,
                                  stderr=subprocess.DEVNULL)
        try:
            deadline = time.monotonic() + 60
            while not os.path.exists(os.path.join(self.dir, "held.txt")):
                self.assertLess(time.monotonic(), deadline, "the holder never held the lock")
                time.sleep(0.1)
            busy = subprocess.run(push, env=env, capture_output=True, timeout=120, cwd=self.dir)
        finally:
            holder.communicate(b"\r\n", timeout=60)
        self.assertEqual(busy.returncode, 75, busy.stderr)
        self.assertIn(b"in use by another push", busy.stderr)
        alone = subprocess.run(push, env=env, capture_output=True, timeout=120, cwd=self.dir)
        self.assertEqual(alone.returncode, 0, alone.stderr)

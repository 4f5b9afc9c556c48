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
        self.assertFalse(os.path.exists(os.path.join(self.dir, "windows.prom.tmp")))

        # A batch, its commit, and nothing after it.
        _, windows = self.run_both(["--influx", "--state", "push.state", "--max-rows", "5"] +
                                   log_args)
        self.assertEqual(windows.stdout.count(b"\n"), 5)
        _, windows = self.run_both(["--commit", "--state", "push.state"])
        self.assertEqual(windows.returncode, 0, windows.stderr)
        _, windows = self.run_both(["--influx", "--state", "push.state"] + log_args)
        self.assertEqual(windows.stdout.count(b"\n"), len(rows) - 5)
        self.run_both(["--commit", "--state", "push.state"])
        linux, windows = self.run_both(["--influx", "--state", "push.state"] + log_args)
        self.assertEqual((linux.stdout, windows.stdout), (b"", b""))

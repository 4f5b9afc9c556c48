"""meter-export against a long log: a year of 15-minute windows for 50
devices with both channels (about 3.5 million rows), in a zone with
daylight saving, exported both ways. The peak memory of a run over a tenth
of the log and over all of it shows whether memory grows with the log.
"""

import datetime
import os
import shutil
import subprocess
import sys
import tempfile
import time
from zoneinfo import ZoneInfo

ZONE = "America/New_York"
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "tests", "e2e"))
from log_text import HEADER  # noqa: E402
UNITS = ("GAL", "LITERS", "CUBIC_FEET", "CUBIC_METERS", "LBS", "KILOGRAMS", "ACRE_FEET", "UNITS")


def write_log(path, days, channels, period=900):
    """The service's rows for days of cycles; returns the number of rows."""
    zone = ZoneInfo(ZONE)
    start = int(datetime.datetime(2026, 1, 1, tzinfo=zone).timestamp())
    tails = [" , %04d , 0 , 0 , " % (17 + i) for i in range(channels)]
    units = [" , %s , " % UNITS[i % len(UNITS)] for i in range(channels)]
    rows = 0
    with open(path, "wb") as f:
        f.write(HEADER)
        for n in range(days * 86400 // period):
            t = datetime.datetime.fromtimestamp(start + n * period, zone)
            stamp = t.strftime("%Y/%m/%d , %H:%M")
            lines = [stamp + tails[i] + "%15.3f" % (1000.0 * i + 0.125 * n) + units[i] +
                     "%12.3f\r\r\n" % (0.5 * (n % 13)) for i in range(channels)]
            f.write("".join(lines).encode())
            rows += channels
    return rows


def run_measured(cmd):
    """Wall seconds and peak resident KiB of one run, its output dropped."""
    env = {"PATH": "/usr/bin:/bin", "TZ": ZONE}
    start = time.monotonic()
    proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.PIPE, env=env)
    _, status, usage = os.wait4(proc.pid, 0)
    wall = time.monotonic() - start
    proc.returncode = os.waitstatus_to_exitcode(status)
    err = proc.stderr.read()
    proc.stderr.close()
    if proc.returncode != 0:
        raise RuntimeError("%s failed (%d): %s" % (cmd[0], proc.returncode, err.decode()[-500:]))
    return wall, usage.ru_maxrss


def measure(table, build, smoke):
    exporter = os.path.join(build, "meter-export")
    days = 3 if smoke else 365
    channels = 100  # 50 devices, channels A and B
    folder = tempfile.mkdtemp(prefix="meter-export-bench-")
    try:
        small = os.path.join(folder, "tenth.csv")
        full = os.path.join(folder, "meter.csv")
        small_rows = write_log(small, max(1, days // 10), channels)
        rows = write_log(full, days, channels)
        size_mb = os.path.getsize(full) / 1e6
        runs = 1 if smoke else 3
        for mode, args in (("--influx", ["--influx"]),
                           ("--prom", ["--prom", os.path.join(folder, "out.prom")])):
            walls, peaks = [], []
            for _ in range(runs):
                wall, peak = run_measured([exporter] + args + [full])
                walls.append(wall)
                peaks.append(peak)
            _, small_peak = run_measured([exporter] + args + [small])
            table.add("meter-export %s, %d rows" % (mode, rows), walls, "s", None,
                      10.0 if not smoke else None,
                      "%d days of 15-minute windows, %d channels, %.0f MB of log, "
                      "in %s: %.1f million rows/s" % (days, channels, size_mb, ZONE,
                                                      rows / min(walls) / 1e6))
            table.add("  peak resident memory of %s" % mode, peaks, "KiB", None,
                      small_peak + 1024 if not smoke else None,
                      "%d KiB over a tenth of the log (%d rows): memory does not grow "
                      "with the log" % (small_peak, small_rows))
    finally:
        shutil.rmtree(folder, ignore_errors=True)

"""Every row's moment, as both companions find it, against the fake clock
the service ran on: logs written by the real service through the nights the
clocks go forward and back in several zones, at periods of 60, 600 and 3600
seconds, with the clock set back a few seconds just after a window before
the night. meter-export --influx and meter-report --list-moments must give
every row the same moment, one of its own per identifier and cycle, and that
moment must be when the cycle started (within the two seconds a window stays
open). The service runs only around the windows that matter: its clock is
set just before each one, and all cases run side by side."""

import concurrent.futures
import datetime
import os
import shutil
import subprocess
import tempfile
import unittest
from zoneinfo import ZoneInfo

from harness import BUILD_DIR, Simulator, log_lines
from log_text import HEADER
from test_host_faults import LEAD, FileClockService

EXPORT = os.path.join(BUILD_DIR, "meter-export")
REPORT = os.path.join(BUILD_DIR, "meter-report")
ZONES = ("Europe/Berlin", "America/New_York", "America/Havana", "Australia/Lord_Howe",
         "Australia/Sydney")
PERIODS = (60, 600, 3600)
SET_BACK = 6  # seconds, right after a window's row: the window runs again
IDS = (17, 18)


def offset(zone, t):
    return datetime.datetime.fromtimestamp(t, zone).utcoffset().total_seconds()


def changes_2026(zone):
    """(UTC second of the change, whether the clocks went forward)."""
    t = int(datetime.datetime(2026, 1, 1, tzinfo=datetime.timezone.utc).timestamp())
    end = t + 366 * 86400
    found = []
    while t < end:
        if offset(zone, t) != offset(zone, t + 3600):
            lo, hi = t, t + 3600  # lo before the change, hi after it
            while hi - lo > 1:
                mid = (lo + hi) // 2
                if offset(zone, mid) == offset(zone, lo):
                    lo = mid
                else:
                    hi = mid
            found.append((hi, offset(zone, hi) > offset(zone, lo)))
        t += 3600
    return found


def is_window(zone, t, period):
    local = datetime.datetime.fromtimestamp(t, zone)
    return (local.hour * 3600 + local.minute * 60 + local.second) % period == 0


def windows_near(zone, change, period):
    """The windows (UTC) the service is run at around a change."""
    before = [t for t in range(change - 3 * period, change, 60) if is_window(zone, t, period)]
    after = [t for t in range(change, change + 3 * period, 60) if is_window(zone, t, period)]
    return before[-3:], after[:2]


def cases():
    out = []
    for name in ZONES:
        zone = ZoneInfo(name)
        for change, forward in changes_2026(zone):
            for period in PERIODS:
                before, after = windows_near(zone, change, period)
                # (UTC of the window, set the clock back after it)
                plan = ([(before[0], False), (before[1], not forward), (before[2], False)] +
                        [(t, False) for t in after])
                out.append(("%s %s %d s" % (name, "forward" if forward else "back", period),
                            name, period, plan))
    return out


def run_service(port, zone, period, plan):
    """Runs the service through the plan; returns its log and, per row, the
    UTC moment its cycle's window opened."""
    s = FileClockService("%d\n%d %d 127.0.0.1 %d U\n" % (period, IDS[0], IDS[1], port), zone)
    try:
        starts = []
        for window, set_back in plan:
            s.set_clock(window - LEAD)
            if s.proc is None:
                s.start(terminal=False)
            for run in range(2 if set_back else 1):
                starts += [window] * len(IDS)
                s.wait_for_file("meter.csv", lambda d, n=len(starts): log_lines(d) >= 1 + n,
                                timeout=LEAD + 15)
                if set_back and run == 0:
                    s.set_offset(s.offset - SET_BACK)
        s.finish()
        return s.read("meter.csv"), starts
    finally:
        s.kill()


def export_moments(log, zone):
    done = subprocess.run([EXPORT, "--influx", log], env=dict(os.environ, TZ=zone),
                          capture_output=True, timeout=60, check=True)
    return [(line.split(b",")[1].decode(), int(line.split()[-1]) // 10**9)
            for line in done.stdout.splitlines()], done.stderr.decode()


def report_moments(log, zone, folder):
    # The zone by option, the reader's own TZ another one.
    done = subprocess.run([REPORT, "--zone", zone, "--list-moments", "-o",
                           os.path.join(folder, "page.html"), log],
                          env=dict(os.environ, TZ="UTC0"), capture_output=True, text=True,
                          timeout=60, check=True)
    moments = []
    for line in done.stdout.splitlines():
        if not line.startswith("meter-report:"):
            _, meter_id, seconds = line.split()
            moments.append(("meter_id=" + meter_id, int(seconds)))
    return moments, done.stderr


class RowMoments(unittest.TestCase):
    def test_every_row_has_the_moment_its_cycle_started(self):
        sim = Simulator("udp:0,total-a=7,total-b=9")
        self.addCleanup(sim.stop)
        plans = cases()
        with concurrent.futures.ThreadPoolExecutor(len(plans)) as pool:
            runs = [pool.submit(run_service, sim.ports[0], zone, period, plan)
                    for _, zone, period, plan in plans]
            for (name, zone, period, plan), run in zip(plans, runs):
                with self.subTest(name):
                    data, starts = run.result()
                    log = os.path.join(self.tmp, name.replace(" ", "_").replace("/", "-") +
                                       ".csv")
                    with open(log, "wb") as f:
                        f.write(data)
                    exported, export_err = export_moments(log, zone)
                    listed, report_err = report_moments(log, zone, self.tmp)
                    self.assertIn("zone " + zone, export_err)
                    self.assertIn("zone " + zone, report_err)
                    self.assertEqual(len(starts), len(exported), export_err)
                    self.assertEqual(exported, listed)
                    ids = ["meter_id=%04d" % i for i in IDS] * (len(starts) // len(IDS))
                    self.assertEqual(ids, [meter_id for meter_id, _ in exported])
                    for (meter_id, moment), start in zip(exported, starts):
                        self.assertIn(moment - start, (0, 1, 2), (meter_id, moment, start))
                    for meter_id in set(ids):
                        mine = [m for i, m in exported if i == meter_id]
                        self.assertEqual(len(mine), len(set(mine)), mine)

    def setUp(self):
        self.tmp = tempfile.mkdtemp(prefix="meter-moments-")
        self.addCleanup(shutil.rmtree, self.tmp, True)


if __name__ == "__main__":
    unittest.main()


def row(minute, meter_id="0017"):
    return ("2026/12/11 , 08:%02d , %s , 0 , 0 ,           1.000 , GAL ,        0.000\r\r\n" %
            (minute, meter_id)).encode()


class DamagedLogs(unittest.TestCase):
    """What both companions read from a damaged log, and what they name on
    which line: Ctrl-Z and NUL are damage inside a line, never the end."""

    CASES = [
        # name, bytes after the header, (line, identifier) of the rows read,
        # (line, text) of what is named
        ("Ctrl-Z", row(0) + b"\x1a\r\r\n" + row(1), [(2, "0017"), (4, "0017")],
         [(3, "1 Ctrl-Z byte (damage); line skipped")]),
        ("NUL in a row", row(0) + row(1)[:20] + b"\0" + row(1)[21:] + row(2),
         [(2, "0017"), (4, "0017")], [(3, "1 NUL byte (damage); line skipped")]),
        ("4 KiB of NULs, then a row", row(0) + b"\0" * 4096 + row(1) + row(2),
         [(2, "0017"), (3, "0017"), (4, "0017")],
         [(3, "4096 NUL bytes (damage) skipped; the row after them is read")]),
        ("cut last line", row(0) + row(1)[:30], [(2, "0017")],
         [(3, "line cut short: no line end; line skipped")]),
        ("one meter however written", row(0, "17") + row(1, "00017") + row(2, "0017"),
         [(2, "0017"), (3, "0017"), (4, "0017")], []),
    ]

    def test_cases(self):
        folder = tempfile.mkdtemp(prefix="meter-damaged-")
        self.addCleanup(shutil.rmtree, folder, True)
        for name, body, rows, named in self.CASES:
            with self.subTest(name):
                log = os.path.join(folder, "meter.csv")
                with open(log, "wb") as f:
                    f.write(HEADER + body)
                exported, export_err = export_moments(log, "UTC0")
                listed, report_err = report_moments(log, "UTC0", folder)
                self.assertEqual([("meter_id=" + i, None) for _, i in rows],
                                 [(i, None) for i, _ in exported])
                self.assertEqual(exported, listed)
                lines = [int(line.split()[0].rsplit(":", 1)[1]) for line in
                         subprocess.run([REPORT, "--list-moments", "-o",
                                         os.path.join(folder, "page.html"), log],
                                        capture_output=True, text=True, check=True,
                                        timeout=60).stdout.splitlines()
                         if not line.startswith("meter-report:")]
                self.assertEqual([n for n, _ in rows], lines)
                for program, err in (("meter-export", export_err), ("meter-report", report_err)):
                    damage = [line for line in err.splitlines() if "meter.csv:" in line]
                    self.assertEqual(["%s: %s:%d: %s" % (program, log, n, text)
                                      for n, text in named], damage)

"""meter-export against a long log: a year of 15-minute windows for 50
devices with both channels (about 3.5 million rows), in a zone with
daylight saving, exported both ways. The peak memory of a run over a tenth
of the log and over all of it shows whether memory grows with the log.
And the push script over five years of monthly logs: a push with nothing
new, and one with a single new cycle, each within 0.1 s.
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
    measure_push(table, build, smoke)


class _Sink:
    """A store on 127.0.0.1 that takes every POST and answers 204."""

    def __init__(self):
        import http.server
        import threading

        class Handler(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"  # answers curl's "Expect: 100-continue"

            def do_POST(self):  # noqa: N802 (the name http.server calls)
                self.rfile.read(int(self.headers.get("Content-Length", 0)))
                self.send_response(204)
                self.send_header("Content-Length", "0")
                self.end_headers()

            def log_message(self, *args):
                pass

        self.server = http.server.ThreadingHTTPServer(("127.0.0.1", 0), Handler)
        self.url = "http://127.0.0.1:%d/write" % self.server.server_address[1]
        threading.Thread(target=self.server.serve_forever, daemon=True).start()

    def close(self):
        self.server.shutdown()
        self.server.server_close()


def _write_month(path, zone, start, end, channels, month_index, period=900):
    """The service's rows of the cycles from start to end (UTC seconds)."""
    tails = [(" , %04d , 0 , 0 , %15.3f , %s , %12.3f\r\r\n" % (
        17 + i, 1000.0 * i + month_index, UNITS[i % len(UNITS)], 0.5 * (i % 13))).encode()
        for i in range(channels)]
    with open(path, "wb") as f:
        f.write(HEADER)
        for utc in range(start, end, period):
            stamp = datetime.datetime.fromtimestamp(utc, zone).strftime(
                "%Y/%m/%d , %H:%M").encode()
            f.write(b"".join([stamp + t for t in tails]))


def measure_push(table, build, smoke):
    """meter-export-push over five years of monthly logs of 1024 channels
    (as the package's rotation leaves them) and half a month in meter.csv:
    a push with nothing new, and a push of one new cycle."""
    zone = ZoneInfo(ZONE)
    months = 3 if smoke else 60
    channels = 16 if smoke else 1024
    live_days = 1 if smoke else 15
    period = 900
    script = os.path.join(os.path.dirname(os.path.abspath(__file__)),
                          "../packaging/linux/meter-export-push")
    folder = tempfile.mkdtemp(prefix="meter-export-push-bench-")
    sink = _Sink()
    try:
        site = os.path.join(folder, "site")
        os.mkdir(site)
        size = 0
        for m in range(months + 1):
            year, month = 2021 + m // 12, 1 + m % 12
            start = int(datetime.datetime(year, month, 1, tzinfo=zone).timestamp())
            if m == months:  # the live log: the month so far
                end = start + live_days * 86400
                path = os.path.join(site, "meter.csv")
            else:
                end = int(datetime.datetime(year + month // 12, month % 12 + 1, 1,
                                            tzinfo=zone).timestamp())
                path = os.path.join(site, "meter-%04d-%02d.csv" % (year, month))
            _write_month(path, zone, start, end, channels, m, period)
            os.utime(path, (start + 40 * 86400, start + 40 * 86400))
            size += os.path.getsize(path)
        # Everything so far is in the store, as the last push left it.
        state = os.path.join(folder, "push.state")
        with open(state, "w") as f:
            f.write("meter-export state 1\nsent %d %d\n" % (end - period, channels))
        env = {"PATH": build + ":/usr/bin:/bin", "TZ": ZONE, "METER_EXPORT_URL": sink.url}
        runs = 3 if smoke else 9

        cpu = []

        def push():
            before = os.times()
            start = time.monotonic()
            done = subprocess.run(["/bin/sh", script, site, state], env=env,
                                  capture_output=True, timeout=600)
            wall = time.monotonic() - start
            after = os.times()
            cpu.append(after.children_user + after.children_system -
                       before.children_user - before.children_system)
            if done.returncode != 0:
                raise RuntimeError("push failed (%d): %s" % (done.returncode,
                                                             done.stderr.decode()[-500:]))
            return wall

        push()  # the files' last pages in the page cache, as a minute after the last push
        del cpu[:]
        idle = [push() for _ in range(runs)]
        idle_cpu = sorted(cpu)[len(cpu) // 2]
        del cpu[:]
        history = "%d monthly logs of %d channels (%.1f GB) and %d days in meter.csv" % (
            months, channels, size / 1e9, live_days)
        table.add("meter-export-push, nothing new", idle, "s", None,
                  0.1 if not smoke else None,
                  history + ", the whole script; CPU time %.0f ms" % (idle_cpu * 1e3))
        one_cycle = []
        for _ in range(runs):
            with open(os.path.join(site, "meter.csv"), "ab") as f:
                stamp = datetime.datetime.fromtimestamp(end, zone).strftime(
                    "%Y/%m/%d , %H:%M").encode()
                f.write(b"".join([stamp + (" , %04d , 0 , 0 , %15.3f , GAL , %12.3f\r\r\n" % (
                    17 + i, 1.0 * i, 0.0)).encode() for i in range(channels)]))
            end += period
            one_cycle.append(push())
        with open(state) as f:
            if "sent %d %d\n" % (end - period, channels) not in f.read():
                raise RuntimeError("the pushes did not commit every new cycle")
        table.add("meter-export-push, one new cycle", one_cycle, "s", None,
                  0.1 if not smoke else None,
                  "%d rows posted to a store on 127.0.0.1 and committed, over the same "
                  "history; CPU time %.0f ms (the script, meter-export, curl)"
                  % (channels, sorted(cpu)[len(cpu) // 2] * 1e3))
    finally:
        sink.close()
        shutil.rmtree(folder, ignore_errors=True)

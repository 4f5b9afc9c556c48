"""meter-export end to end: its text read by a real node exporter and
Prometheus, its line protocol pushed into a real VictoriaMetrics by the
push script, and bad input.
"""

import math
import os
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

sys.path.insert(0, os.path.dirname(__file__))
import engines  # noqa: E402
import logs  # noqa: E402
from logs import Row  # noqa: E402


def run_export(args, env=None, cwd=None, timeout=60):
    full_env = {"PATH": "/usr/bin:/bin", "TZ": "UTC"}
    full_env.update(env or {})
    return subprocess.run([engines.EXPORTER] + args, env=full_env, cwd=cwd,
                          capture_output=True, timeout=timeout)


class Folder(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="meter-export-test-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def server(self, server):
        self.addCleanup(server.remove)
        server.start()
        return server


def utc_of(stamp):
    import calendar
    return calendar.timegm(time.strptime(stamp, "%Y-%m-%d %H:%M"))


class PrometheusTextfile(Folder):
    """--prom into a node exporter's textfile folder, scraped by Prometheus."""

    ZONE = "Europe/Berlin"
    METERS = [(17, "GAL", 1000.0), (-5, "CUBIC_METERS", 20.5), (12345, "LITERS", 7.25)]

    def wait_for(self, prometheus, query, check, timeout=30.0):
        deadline = time.monotonic() + timeout
        result = None
        while time.monotonic() < deadline:
            result = prometheus.query(query)
            if check(result):
                return result
            time.sleep(0.2)
        self.fail("Prometheus never gave what was expected for %s; last: %s" % (query, result))

    def test_latest_readings_reach_prometheus(self):
        textfiles = self.path("textfile")
        os.mkdir(textfiles)
        log = self.path("meter.csv")
        # The night the clocks go back (at 01:00 UTC): the last cycle is in
        # the second pass of 02:00.
        rows = logs.cycles(self.ZONE, utc_of("2026-10-25 00:00"), utc_of("2026-10-25 01:15"),
                           self.METERS)
        # Meter 12345 was replaced: its total went backwards; its rate
        # could not be read.
        last = rows[-1]
        replaced = Row(last.utc, 12345, 3.0, "KILOGRAMS", 0.0, network_fault=1, fault=1,
                       local=last.local)
        rows[-1] = replaced
        logs.write_log(log, rows, extra=b"2026/10/25 , 02:1")  # a partial last line
        out = self.path("textfile/meter-north.prom")
        done = run_export(["--prom", out, "--site", "north", log], env={"TZ": self.ZONE})
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertFalse(os.path.exists(out + ".tmp"))
        text = open(out).read()
        self.assertNotIn("counter", text)
        check = subprocess.run(["/usr/bin/promtool", "check", "metrics"], input=text.encode(),
                               capture_output=True, timeout=30)
        self.assertEqual((check.returncode, check.stdout + check.stderr), (0, b""))

        exporter = self.server(engines.NodeExporter(textfiles))
        prometheus = self.server(engines.Prometheus(exporter.port))
        result = self.wait_for(prometheus, 'meter_reading{site="north"}',
                               lambda r: len(r) == 3)
        got = {(s["metric"]["meter_id"], s["metric"]["unit"]): float(s["value"][1])
               for s in result}
        latest = {r.meter_id: r for r in rows[-3:]}
        self.assertEqual(got, {("0017", "GAL"): latest[17].reading,
                               ("-005", "CUBIC_METERS"): latest[-5].reading,
                               ("12345", "KILOGRAMS"): 3.0})
        stamps = prometheus.query('meter_reading_timestamp_seconds{site="north"}')
        self.assertEqual({float(s["value"][1]) for s in stamps}, {last.utc})
        self.assertEqual(last.local, (2026, 10, 25, 2, 0))
        self.assertEqual(last.utc, utc_of("2026-10-25 01:00"))  # 02:00 CET, not CEST
        faults = prometheus.query('meter_fault == 1 and meter_network_fault == 1')
        self.assertEqual([s["metric"]["meter_id"] for s in faults], ["12345"])
        errors = prometheus.query("node_textfile_scrape_error")
        self.assertEqual([s["value"][1] for s in errors], ["0"])

        # The next cycles: the file is replaced whole and the new values
        # are scraped; the repeated hour's second pass gets its own time.
        more = logs.cycles(self.ZONE, utc_of("2026-10-25 01:15"),
                           utc_of("2026-10-25 01:45"), self.METERS)
        logs.write_log(log, rows + more)
        done = run_export(["--prom", out, "--site", "north", log], env={"TZ": self.ZONE})
        self.assertEqual(done.returncode, 0, done.stderr)
        newest = more[-1].utc
        self.assertEqual(newest, utc_of("2026-10-25 01:30"))  # 02:30 CET
        self.wait_for(prometheus, 'meter_reading_timestamp_seconds{meter_id="0017"}',
                      lambda r: len(r) == 1 and float(r[0]["value"][1]) == newest)
        metadata = engines.http_get("http://127.0.0.1:%d/api/v1/metadata?metric=meter_reading"
                                    % prometheus.port)
        self.assertIn(b'"type":"gauge"', metadata)


class VictoriaMetricsPush(Folder):
    """The push script and --influx --state into VictoriaMetrics, through
    rotations, both nights of daylight saving, and a store that is down."""

    ZONE = "America/New_York"
    METERS = [(17, "GAL", 1000.0), (-5, "CUBIC_METERS", 20.5), (12345, "LITERS", 7.25)]

    def push(self, vm_url, expect_ok=True):
        env = {"PATH": engines.BUILD_DIR + ":/usr/bin:/bin", "TZ": self.ZONE,
               "METER_EXPORT_URL": vm_url, "METER_EXPORT_BATCH_ROWS": "50"}
        done = subprocess.run(["/bin/sh", engines.PUSH_SCRIPT, self.site_dir,
                               self.path("push.state"), "north"],
                              env=env, capture_output=True, timeout=60)
        if expect_ok:
            self.assertEqual(done.returncode, 0, done.stderr)
        else:
            self.assertNotEqual(done.returncode, 0)
        return done.stderr.decode()

    def test_every_row_once_with_its_utc_time(self):
        self.site_dir = self.path("site")
        os.mkdir(self.site_dir)
        log = os.path.join(self.site_dir, "meter.csv")
        vm = self.server(engines.VictoriaMetrics())

        # The spring night: 02:00 to 02:59 does not exist. Two rows stamped
        # inside it (as a host with a wrong zone would write) are reported
        # and skipped.
        spring = logs.cycles(self.ZONE, utc_of("2026-03-08 05:00"), utc_of("2026-03-08 09:00"),
                             self.METERS)
        gap = [Row(None, 17, 1.0, "GAL", 0.0, local=(2026, 3, 8, 2, 15)),
               Row(None, -5, 1.0, "GAL", 0.0, local=(2026, 3, 8, 2, 30))]
        spring = spring[:24] + gap + spring[24:]  # after 01:45 EST
        # An infinite total and a rate that is not a number keep the row's
        # flags and the rest.
        odd = spring[3]
        odd_text = logs.row_text(*odd.local, odd.meter_id, 0, 0, 0.0, odd.unit, 0.0)
        odd_text = odd_text.replace(b"          0.000 ", b"            inf ", 1)
        odd_text = odd_text.replace(b"       0.000\r", b"        -nan\r", 1)
        odd.reading, odd.rate, odd.text = math.inf, math.nan, lambda: odd_text
        logs.write_log(log, spring, mtime=1000)
        stderr = self.push(vm.write_url())
        self.assertIn("2026/03/08 02:15", stderr)
        self.assertIn("2026/03/08 02:30", stderr)

        # The autumn night: 01:00 to 01:59 comes twice; the log is rotated
        # in the middle of the second pass.
        autumn = logs.cycles(self.ZONE, utc_of("2026-11-01 03:00"), utc_of("2026-11-01 10:00"),
                             self.METERS)
        first_pass_end = next(i for i, r in enumerate(autumn)
                              if r.utc == utc_of("2026-11-01 05:45"))
        second_pass_mid = next(i for i, r in enumerate(autumn)
                               if r.utc == utc_of("2026-11-01 06:30"))
        logs.append_log(log, autumn[:first_pass_end])
        self.push(vm.write_url())
        # Rotated as the package's rotation names a month's log.
        os.utime(log, (2000, 2000))
        os.rename(log, os.path.join(self.site_dir, "meter-2026-10.csv"))
        damaged = b"2026/11/01 , 01:1\r\r\n"
        logs.write_log(log, autumn[first_pass_end:second_pass_mid], extra=damaged)
        stderr = self.push(vm.write_url())
        self.assertIn("meter.csv:", stderr)

        # The store is down for one push: nothing is committed.
        later = next(i for i, r in enumerate(autumn) if r.utc == utc_of("2026-11-01 08:00"))
        logs.append_log(log, autumn[second_pass_mid:later])
        vm.stop()
        self.push(vm.write_url(), expect_ok=False)
        vm.start(keep_port=True)
        os.utime(log, (3000, 3000))
        os.rename(log, os.path.join(self.site_dir, "meter-2026-11.csv"))
        logs.write_log(log, autumn[later:])
        self.push(vm.write_url())
        self.push(vm.write_url())  # nothing new: nothing sent

        sent = [r for r in spring + autumn if r.utc is not None]
        series = vm.export('{__name__=~"meter_.+"}')
        expected = {}
        for r in sent:
            def add(name, value, with_unit=True):
                labels = {"__name__": name, "meter_id": r.id_text(), "site": "north"}
                if with_unit:
                    labels["unit"] = r.unit
                expected.setdefault(tuple(sorted(labels.items())), []).append(
                    (r.utc * 1000, value))
            if math.isfinite(r.reading):
                add("meter_reading", r.reading)
            if math.isfinite(r.rate):
                add("meter_flow_rate", r.rate)
            add("meter_network_fault", r.network_fault)
            add("meter_fault", r.fault)
        self.assertEqual(sorted(series), sorted(expected))
        for labels, samples in expected.items():
            self.assertEqual(sorted(series[labels]), sorted(samples), labels)
        # Both passes of the repeated hour kept their own points.
        times = {t for t, _ in expected[tuple(sorted({
            "__name__": "meter_fault", "meter_id": "0017", "site": "north",
            "unit": "GAL"}.items()))]}
        self.assertIn(utc_of("2026-11-01 05:30") * 1000, times)  # 01:30 EDT
        self.assertIn(utc_of("2026-11-01 06:30") * 1000, times)  # 01:30 EST

        # The state holds the end: nothing is written again.
        rotated = [os.path.join(self.site_dir, "meter-2026-%d.csv" % m) for m in (10, 11)]
        again = run_export(["--influx", "--state", self.path("push.state")] + rotated + [log],
                           env={"TZ": self.ZONE})
        self.assertEqual((again.returncode, again.stdout), (0, b""), again.stderr)


class BadInput(Folder):
    """Clear messages and a status, never a crash."""

    def test_cases(self):
        garbage = self.path("garbage.csv")
        with open(garbage, "wb") as f:
            f.write(logs.HEADER + bytes(range(32, 256)) * 40 + b"\r\r\n" + b"9" * 100000 +
                    b"\n" + logs.row_text(2026, 1, 1, 0, 0, 17, 0, 0, 1.0, "GAL", 0.0))
        empty = self.path("empty.csv")
        open(empty, "wb").close()
        bad_state = self.path("bad.state")
        with open(bad_state, "w") as f:
            f.write("sent 1 2\n")
        out = self.path("out.prom")
        cases = [
            # args, status, text in the message
            (["--prom", out, self.path("missing.csv")], 1, "missing.csv"),
            (["--prom", self.path("no/such/folder/out.prom"), empty], 1, "cannot write"),
            (["--influx", "--state", bad_state, empty], 1, "not a meter-export state file"),
            (["--commit", "--state", bad_state], 1, "not a meter-export state file"),
            (["--commit"], 2, "--commit needs --state"),
            (["--prom"], 2, "--prom needs a value"),
            (["--bogus"], 2, "unknown option --bogus"),
            (["--influx", "--zone", "Nowhere/Atlantis", empty], 2, "unknown time zone"),
            (["--commit", "--zone", "UTC0", "--state", bad_state], 2, "--zone goes with"),
            (["--influx", "--prom", out], 2, "give one of"),
            (["--influx", "--site", "a b", empty], 2, "site name"),
            (["--influx", "--max-rows", "0", empty], 2, "--max-rows"),
            (["--influx", empty, "--site", "x"], 2, "options go before the logs"),
            (["--influx", garbage], 0, "garbage.csv:2: "),
            (["--influx", garbage], 0, "garbage.csv:3: "),
            (["--prom", out, empty], 0, ""),
        ]
        for args, status, message in cases:
            with self.subTest(args=args):
                done = run_export(args, cwd=self.dir)
                self.assertEqual(done.returncode, status, done.stderr)
                self.assertIn(message, done.stderr.decode())
                if args[-1] == garbage:  # the row after the damage is kept
                    self.assertEqual(done.stdout.count(b"\n"), 1)
        # The empty log gives families without samples, which promtool takes.
        check = subprocess.run(["/usr/bin/promtool", "check", "metrics"],
                               input=open(out, "rb").read(), capture_output=True, timeout=30)
        self.assertEqual((check.returncode, check.stdout + check.stderr), (0, b""))


class ZoneOfTheService(Folder):
    """An empty TZ means the system's zone, as for the service. The system's
    zone is changed inside a mount namespace of the test's own."""

    def test_empty_tz_is_the_system_zone(self):
        if os.geteuid() != 0:
            self.skipTest("needs root for a mount namespace")
        log = self.path("meter.csv")
        logs.write_log(log, logs.cycles("America/New_York", utc_of("2026-11-01 05:00"),
                                        utc_of("2026-11-01 07:00"), [(17, "GAL", 1.0)]))
        zone_file = "/usr/share/zoneinfo/America/New_York"
        outputs = {}
        for name, tz in (("unset", None), ("empty", ""), ("named", "America/New_York"),
                         ("utc", "UTC0")):
            env = "env -u TZ" if tz is None else "env TZ='%s'" % tz
            script = ("mount --bind %s /etc/localtime && exec %s %s --influx %s"
                      % (zone_file, env, engines.EXPORTER, log))
            done = subprocess.run(["unshare", "--mount", "--propagation", "private",
                                   "/bin/sh", "-c", script], capture_output=True, timeout=30)
            if done.returncode != 0 and b"mount" in done.stderr:
                self.skipTest("no mount namespace here: %s" % done.stderr.decode())
            self.assertEqual(done.returncode, 0, done.stderr)
            outputs[name] = done.stdout
        self.assertEqual(outputs["unset"], outputs["named"])
        self.assertEqual(outputs["empty"], outputs["named"])
        self.assertNotEqual(outputs["utc"], outputs["named"])


if __name__ == "__main__":
    unittest.main()

"""meter-export end to end: its text read by a real node exporter and
Prometheus, its line protocol pushed into a real VictoriaMetrics by the
push script, and bad input.
"""

import math
import os
import re
import resource
import shutil
import subprocess
import sys
import tempfile
import time
import unittest

import yaml

sys.path.insert(0, os.path.dirname(__file__))
import engines  # noqa: E402
import harness  # noqa: E402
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
        self.assertEqual(os.listdir(textfiles), ["meter-north.prom"])  # no temporary left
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


FAULT_SAMPLE = re.compile(r'meter_network_fault\{meter_id="(\d+)",site="north"\} (\d)')


class SilentMeterAlert(Folder):
    """The shipped rules in a real Prometheus: the service polls two
    simulated devices, one of which stops answering; its gauges reach
    Prometheus through the node exporter, and the silent-meter alert fires
    for that meter alone."""

    PERIOD = 10  # seconds; a cycle with a silent device takes 5 s of it
    SILENT_PERIODS = 1  # the alert's number of periods, set as an operator would

    def rules(self):
        with open(engines.RULES) as f:
            rules = yaml.safe_load(f)
        silent = [rule for group in rules["groups"] for rule in group["rules"]
                  if rule.get("alert") == "MeterSilent"]
        self.assertEqual(len(silent), 1)
        silent[0]["for"] = "%ds" % (self.SILENT_PERIODS * self.PERIOD)
        return yaml.safe_dump(rules)

    def test_silent_meter_fires(self):
        sim = harness.Simulator("udp:0,total-a=1000,unit-a=0,mode=silent,after=1",
                                "tcp:0,total-a=2000,grow-a=5,unit-a=1")
        self.addCleanup(sim.stop)
        service = harness.Service("%d\n31 0 127.0.0.1 %d U\n32 0 127.0.0.1 %d T\n"
                                  % ((self.PERIOD,) + tuple(sim.ports)))
        self.addCleanup(service.kill)
        textfiles = self.path("textfile")
        os.mkdir(textfiles)
        out = os.path.join(textfiles, "meter-north.prom")
        exporter = self.server(engines.NodeExporter(textfiles))
        prometheus = self.server(engines.Prometheus(exporter.port, rules=self.rules()))
        groups = prometheus.api("rules")["groups"]
        self.assertEqual(sorted(g["name"] for g in groups), ["meter-service", "meter-service-use"])
        self.assertTrue(all(r["health"] != "err" for g in groups for r in g["rules"]))

        # The export runs after every cycle, as the path unit runs it.
        service.start()
        exported = None
        faults = []
        firing = alerts = []
        deadline = time.monotonic() + 4 * self.PERIOD + 60
        while time.monotonic() < deadline and not firing:
            service.read_terminal(0.2)
            try:
                log = service.read("meter.csv")
            except FileNotFoundError:
                continue
            if log != exported:
                done = run_export(["--prom", out, "--site", "north", service.path("meter.csv")])
                self.assertEqual(done.returncode, 0, done.stderr)
                exported = log
                with open(out) as f:
                    faults.append(FAULT_SAMPLE.findall(f.read()))
            alerts = prometheus.api("alerts")["alerts"]
            firing = [a for a in alerts
                      if a["labels"]["alertname"] == "MeterSilent" and a["state"] == "firing"]
        self.assertTrue(firing, "no MeterSilent alert; faults exported: %s" % faults)
        # No other rule takes the healthy parts for a fault.
        self.assertEqual(alerts, firing)
        # The device answered before it fell silent, and the other one always did.
        self.assertIn([("0031", "0"), ("0032", "0")], faults)
        self.assertEqual([a["labels"]["meter_id"] for a in firing], ["0031"])
        alert = firing[0]
        self.assertEqual(alert["labels"]["site"], "north")
        self.assertIn("Meter 0031 of site north", alert["annotations"]["summary"])
        self.assertIn("meter-check /var/lib/meter-service/north",
                      alert["annotations"]["description"])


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
            (["--commit", "--state", bad_state, "--token", "12ab"], 1,
             "not a meter-export state file"),
            (["--commit"], 2, "--commit needs --state"),
            (["--commit", "--state", bad_state], 2, "--commit needs --token"),
            (["--commit", "--state", bad_state, "--token", "x"], 2, "--token needs"),
            (["--reset-to", "2026-11-01 05:30", "--state", bad_state], 2, "--reset-to needs"),
            (["--prom"], 2, "--prom needs a value"),
            (["--bogus"], 2, "unknown option --bogus"),
            (["--influx", "--zone", "Nowhere/Atlantis", empty], 2, "unknown time zone"),
            # A file that is no zone file would be read as UTC without a word.
            (["--influx", "--zone", ":/etc/passwd", empty], 2, "unknown time zone"),
            (["--commit", "--token", "0", "--zone", "UTC0", "--state", bad_state], 2,
             "--zone goes with"),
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


class HostileRuns(Folder):
    """What an operator, a timer and a second run can do to the files:
    nothing meter-export writes replaces a log, and the state moves only
    with the batch its run wrote."""

    def setUp(self):
        super().setUp()
        self.log = self.path("meter.csv")
        self.rows = logs.cycles("UTC", utc_of("2026-05-01 00:00"), utc_of("2026-05-01 01:00"),
                                [(17, "GAL", 1.0), (18, "LITERS", 2.0)])
        logs.write_log(self.log, self.rows)
        self.state = self.path("push.state")

    def state_text(self):
        with open(self.state) as f:
            return f.read()

    def test_output_that_is_a_log_is_refused(self):
        os.symlink("meter.csv", self.path("link.prom"))
        os.link(self.log, self.path("hard.prom"))
        shutil.copy(self.log, self.path("copy.prom"))
        with open(self.log, "rb") as f:
            before = f.read()
        cases = [  # arguments, what the message says
            (["--prom", "meter.csv", "meter.csv"], "same file as the input 'meter.csv'"),
            (["--prom", "./meter.csv", "meter.csv"], "same file"),
            (["--prom", self.log], "same file"),  # the default log, by its full name
            (["--prom", "link.prom", "meter.csv"], "same file"),
            (["--prom", "hard.prom", "meter.csv"], "same file"),
            (["--prom", "copy.prom", "meter.csv"], "holds a meter log"),
            (["--influx", "--state", "s", "--token-file", "hard.prom", "meter.csv"],
             "same file"),
            (["--reset-to", "2026-05-01T00:00Z", "--state", "copy.prom"], "holds a meter log"),
        ]
        for args, message in cases:
            with self.subTest(args=args):
                done = run_export(args, cwd=self.dir)
                self.assertEqual(done.returncode, 2, done.stderr)
                self.assertIn(message, done.stderr.decode())
                with open(self.log, "rb") as f:
                    self.assertEqual(f.read(), before)
        self.assertTrue(os.path.islink(self.path("link.prom")))
        self.assertEqual(sorted(os.listdir(self.dir)),
                         ["copy.prom", "hard.prom", "link.prom", "meter.csv"])

    def test_a_file_size_limit_fails_the_prom_text_and_leaves_no_file(self):
        def tiny_files():
            resource.setrlimit(resource.RLIMIT_FSIZE, (512, 512))
        done = subprocess.run([engines.EXPORTER, "--prom", "out.prom", "meter.csv"], cwd=self.dir,
                              env={"PATH": "/usr/bin:/bin", "TZ": "UTC"}, capture_output=True,
                              timeout=60, preexec_fn=tiny_files, check=False)
        self.assertEqual(1, done.returncode, done.stderr)
        self.assertIn(b"cannot write out.prom", done.stderr)
        self.assertEqual(sorted(os.listdir(self.dir)), ["meter.csv"])

    def test_state_ahead_of_the_log_is_loud_and_reset_recovers(self):
        with open(self.state, "w") as f:
            f.write("meter-export state 1\nsent 1811808000 1\n")  # 2027
        done = run_export(["--influx", "--state", self.state, self.log])
        self.assertEqual((done.returncode, done.stdout), (1, b""))
        self.assertIn("ahead of the logs", done.stderr.decode())
        self.assertIn("2027-06-01T00:00Z", done.stderr.decode())
        self.assertIn("--reset-to", done.stderr.decode())
        done = run_export(["--reset-to", "2026-05-01T00:30Z", "--state", self.state])
        self.assertEqual(done.returncode, 0, done.stderr)
        done = run_export(["--influx", "--state", self.state, self.log])
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(done.stdout.count(b"\n"), 4)  # the cycles at 00:30 and 00:45

    def test_commit_of_a_stale_token_moves_nothing(self):
        tokens = []
        for name in ("a", "b"):  # two runs, the second's batch after the first's
            if name == "b":
                logs.append_log(self.log, logs.cycles(
                    "UTC", utc_of("2026-05-01 01:00"), utc_of("2026-05-01 01:15"),
                    [(17, "GAL", 9.0)]))
            done = run_export(["--influx", "--state", self.state, "--token-file",
                               self.path(name), self.log])
            self.assertEqual(done.returncode, 0, done.stderr)
            with open(self.path(name)) as f:
                tokens.append(f.read().strip())
        self.assertNotEqual(tokens[0], tokens[1])
        before = self.state_text()
        done = run_export(["--commit", "--state", self.state, "--token", tokens[0]])
        self.assertEqual(done.returncode, 1)
        self.assertIn("nothing committed", done.stderr.decode())
        self.assertEqual(self.state_text(), before)
        done = run_export(["--commit", "--state", self.state, "--token", tokens[1]])
        self.assertEqual(done.returncode, 0, done.stderr)
        self.assertEqual(self.state_text(), "meter-export state 1\nsent %d 1\n"
                         % utc_of("2026-05-01 01:00"))
        self.assertEqual([n for n in os.listdir(self.dir) if n.endswith(".tmp")], [])

    def test_a_batch_refused_for_good_is_loud(self):
        import http.server
        import threading

        class Refusing(http.server.BaseHTTPRequestHandler):
            protocol_version = "HTTP/1.1"

            def do_POST(self):  # noqa: N802 (the name http.server calls)
                self.rfile.read(int(self.headers.get("Content-Length", 0)))
                body = b"points beyond retention policy dropped=8"
                self.send_response(422)
                self.send_header("Content-Length", str(len(body)))
                self.end_headers()
                self.wfile.write(body)

            def log_message(self, *args):
                pass

        store = http.server.HTTPServer(("127.0.0.1", 0), Refusing)
        threading.Thread(target=store.serve_forever, daemon=True).start()
        self.addCleanup(store.server_close)
        self.addCleanup(store.shutdown)
        env = {"PATH": engines.BUILD_DIR + ":/usr/bin:/bin", "TZ": "UTC",
               "METER_EXPORT_URL": "http://127.0.0.1:%d/write" % store.server_address[1]}
        for _ in range(2):  # sent again, refused again, said again
            done = subprocess.run(["/bin/sh", engines.PUSH_SCRIPT, self.dir, self.state],
                                  env=env, capture_output=True, timeout=60)
            self.assertEqual(done.returncode, 1, done.stderr)
            self.assertIn("refused the batch for good (HTTP 422): points beyond retention",
                          done.stderr.decode())
            self.assertIn("--reset-to", done.stderr.decode())
        self.assertIn("sent -9223372036854775808 0\npending", self.state_text())

    def test_a_second_run_waits_for_none_and_says_so(self):
        import fcntl
        with open(self.state + ".lock", "w") as held:
            fcntl.flock(held, fcntl.LOCK_EX)
            for args in (["--influx", "--state", self.state, self.log],
                         ["--commit", "--state", self.state, "--token", "12ab"],
                         ["--reset-to", "2026-05-01T00:00Z", "--state", self.state]):
                done = run_export(args)
                self.assertEqual((done.returncode, done.stdout), (75, b""), args)
                self.assertIn("in use by another run", done.stderr.decode())
            self.assertFalse(os.path.exists(self.state))
            # The holder hands its lock to the runs it starts.
            done = subprocess.run([engines.EXPORTER, "--influx", "--state", self.state, self.log],
                                  env={"TZ": "UTC", "METER_EXPORT_LOCK_FD": str(held.fileno())},
                                  pass_fds=(held.fileno(),), capture_output=True, timeout=60)
            self.assertEqual(done.returncode, 0, done.stderr)
            self.assertEqual(done.stdout.count(b"\n"), len(self.rows))


class LongHistory(Folder):
    """A push from a saved position reads neither the rotated logs before
    it nor the live log's rows long before it, and still sends what a whole
    read sends: across the night the clocks go back, and with damage named
    by its true line."""

    ZONE = "America/New_York"

    def test_from_a_position_as_from_the_start(self):
        meters = [(m, "GAL", float(m)) for m in range(1, 41)]
        rotated = self.path("meter-2026-09.csv")
        logs.write_log(rotated, logs.cycles(self.ZONE, utc_of("2026-09-01 04:00"),
                                            utc_of("2026-09-02 04:00"), meters, period=300))
        # The live log: about 6 MB, the repeated hour near its end.
        rows = logs.cycles(self.ZONE, utc_of("2026-10-20 04:00"), utc_of("2026-11-01 09:00"),
                           meters, period=300)
        log = self.path("meter.csv")
        damaged = len(rows) - 40 * 12 * 2  # two hours before the end
        with open(log, "wb") as f:
            f.write(logs.HEADER)
            f.write(b"".join(r.text() for r in rows[:damaged]))
            f.write(b"2026/11/01 , 07:0\r\r\n")
            f.write(b"".join(r.text() for r in rows[damaged:]))
        damaged_line = damaged + 2
        whole = run_export(["--influx", rotated, log], env={"TZ": self.ZONE})
        self.assertEqual(whole.returncode, 0, whole.stderr)
        lines = whole.stdout.splitlines(keepends=True)
        first = len(lines) - len(rows)
        for at in (utc_of("2026-11-01 05:30"),   # 01:30 the first time
                   utc_of("2026-11-01 06:15"),   # 01:15 the second time
                   utc_of("2026-11-01 08:55")):  # the last cycle: nothing new
            index = first + next(i for i, r in enumerate(rows) if r.utc == at) + 17
            with self.subTest(at=at):
                with open(self.path("push.state"), "w") as f:
                    f.write("meter-export state 1\nsent %d 17\n" % at)
                done = run_export(["--influx", "--state", self.path("push.state"), rotated, log],
                                  env={"TZ": self.ZONE})
                self.assertEqual(done.returncode, 0, done.stderr)
                self.assertEqual(done.stdout, b"".join(lines[index:]))
                named = "meter.csv:%d: " % damaged_line
                self.assertEqual(named in done.stderr.decode(), at < utc_of("2026-11-01 07:00"),
                                 done.stderr)


class PushesAtOnce(Folder):
    """Pushes that meet: two started together again and again, with the
    store down now and then, and a log rotated while a push is under way.
    The store keeps every copy it is sent (no deduplication), so each row
    must reach it exactly once."""

    METERS = [(17, "GAL", 1.0), (18, "LITERS", 5.0)]

    def setUp(self):
        super().setUp()
        self.site_dir = self.path("site")
        os.mkdir(self.site_dir)
        self.log = os.path.join(self.site_dir, "meter.csv")
        self.vm = self.server(engines.VictoriaMetrics())
        self.env = {"PATH": engines.BUILD_DIR + ":/usr/bin:/bin", "TZ": "UTC",
                    "METER_EXPORT_URL": self.vm.write_url(), "METER_EXPORT_BATCH_ROWS": "2"}

    def start_push(self, env=None):
        return subprocess.Popen(["/bin/sh", engines.PUSH_SCRIPT, self.site_dir,
                                 self.path("push.state")], env=env or self.env,
                                stdout=subprocess.DEVNULL, stderr=subprocess.PIPE)

    def assert_each_row_once(self, rows):
        series = self.vm.export('meter_reading')
        got = {}
        for labels, samples in series.items():
            got[dict(labels)["meter_id"]] = sorted(samples)
        expected = {}
        for r in rows:
            expected.setdefault(r.id_text(), []).append((r.utc * 1000, r.reading))
        self.assertEqual(got, {k: sorted(v) for k, v in expected.items()})

    def test_two_pushes_at_once_fifty_times(self):
        start = utc_of("2026-05-31 12:00")
        rows = logs.cycles("UTC", start, start + 50 * 900, self.METERS)
        logs.write_log(self.log, [])
        up = True
        for n in range(50):
            logs.append_log(self.log, rows[2 * n:2 * n + 2])
            if n == 40:  # the package's rotation, between two pushes
                os.utime(self.log, (1000, 1000))
                os.rename(self.log, os.path.join(self.site_dir, "meter-2026-05.csv"))
                logs.write_log(self.log, [])
            if n % 10 in (3, 6):
                if up:
                    self.vm.stop()
                else:
                    self.vm.start(keep_port=True)
                up = not up
            pushes = [self.start_push() for _ in range(2)]
            for push in pushes:
                _, err = push.communicate(timeout=60)
                self.assertIn(push.returncode, (0, 75) if up else (1, 75), err)
        if not up:
            self.vm.start(keep_port=True)
        push = self.start_push()
        _, err = push.communicate(timeout=60)
        self.assertEqual(push.returncode, 0, err)
        self.assert_each_row_once(rows)

    def test_log_rotated_during_a_push(self):
        start = utc_of("2026-05-31 20:00")
        rows = logs.cycles("UTC", start, start + 12 * 900, self.METERS)
        logs.write_log(self.log, rows[:20], mtime=1000)
        logs.write_log(self.path("next.csv"), rows[20:])
        # meter-export, and right after its first batch a rotation: the
        # log renamed away and a new one in its place.
        wrapper = self.path("rotating-export")
        with open(wrapper, "w") as f:
            script = ('#!/bin/sh\n"%s" "$@" || exit\n'
                      'if [ "$1" = --influx ] && [ -e "%s" ]; then\n'
                      '    mv "%s" "%s/meter-2026-05.csv" && mv "%s" "%s"\n'
                      'fi\n')
            f.write(script % (engines.EXPORTER, self.path("next.csv"), self.log,
                              self.site_dir, self.path("next.csv"), self.log))
        os.chmod(wrapper, 0o755)
        push = self.start_push(dict(self.env, METER_EXPORT=wrapper))
        _, err = push.communicate(timeout=60)
        self.assertEqual(push.returncode, 0, err)
        self.assertFalse(os.path.exists(self.path("next.csv")))
        self.assert_each_row_once(rows)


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

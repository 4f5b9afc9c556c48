"""meter-report end to end: the built program on small logs, its page
opened in headless Chromium, its summary figures against logs that each
show one effect, and its page for a small log pinned by a golden file.

METER_REGEN=1 rewrites the golden page; review its diff before committing.
The browser's class is skipped when Chromium is not installed."""

import datetime
import html.parser
import os
import resource
import shutil
import subprocess
import tempfile
import unittest

import chromium
import logs

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD_DIR = os.environ.get("METER_BUILD_DIR", os.path.join(HERE, "../../build"))
REPORT = os.path.join(BUILD_DIR, "meter-report")
GOLDEN = os.path.join(HERE, "golden")
REGEN = os.environ.get("METER_REGEN") == "1"

SUMMARY_COLUMNS = ["Meter_ID", "Units", "First row", "Last row", "Rows", "Availability",
                   "Longest network-fault run", "Meter-fault rows", "Decreasing totals",
                   "Missed windows", "Use", "Estimated"]


# The logs of these tests are read as written in London: its clocks go back
# from 02:00 to 01:00 on 2026-10-25 and forward from 01:00 to 02:00 on
# 2026-03-29.
ZONE = "Europe/London"
# The small log of the golden page goes through the night of 2026-11-01 in
# New York, by a rule that the Windows C runtime reads as well, so that the
# Windows build is held to the same page.
GOLDEN_ZONE = "EST5EDT"


def run_report(args, cwd, zone=ZONE):
    return subprocess.run([REPORT] + args, cwd=cwd, stdin=subprocess.DEVNULL,
                          env=dict(os.environ, TZ=zone), capture_output=True, text=True,
                          timeout=60, check=False)


class SummaryTable(html.parser.HTMLParser):
    """The summary table's cells, row by row, as dictionaries."""

    def __init__(self, text):
        super().__init__()
        self.rows, self.cell, self.inside = [], None, False
        self.feed(text)

    def handle_starttag(self, tag, attrs):
        if tag == "table" and ("class", "summary") in attrs:
            self.inside = True
        elif self.inside and tag == "tr":
            self.rows.append([])
        elif self.inside and tag == "td":
            self.cell = ""

    def handle_endtag(self, tag):
        if tag == "table":
            self.inside = False
        elif self.inside and tag == "td":
            self.rows[-1].append(self.cell)
            self.cell = None

    def handle_data(self, data):
        if self.cell is not None:
            self.cell += data

    def meters(self):
        return [dict(zip(SUMMARY_COLUMNS, r)) for r in self.rows if r]


class Workdir(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="meter-report-test.")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def write(self, name, text):
        with open(self.path(name), "w", newline="") as f:
            f.write(text)
        return name

    def report(self, args, status=0, zone=ZONE):
        done = run_report(args, self.dir, zone)
        self.assertEqual(status, done.returncode, done.stderr)
        return done

    def summary(self, page="meter-report.html"):
        with open(self.path(page)) as f:
            return SummaryTable(f.read()).meters()


T0 = datetime.datetime(2026, 3, 2, 10, 0)


def cycles(count, meter_id=31, period_s=900, start=T0, skip=(), **changes):
    """Rows of one meter: [when, id, network fault, meter fault, total,
    units, rate]; changes maps a field to {cycle: value}."""
    out = []
    fields = {"network_fault": 2, "meter_fault": 3, "total": 4}
    for k in range(count):
        if k in skip:
            continue
        r = [start + datetime.timedelta(seconds=period_s * k), meter_id, 0, 0, 100.0 + k, "GAL",
             1.0]
        for name, values in changes.items():
            if k in values:
                r[fields[name]] = values[k]
        out.append(r)
    return out


def at(*hour_minutes, day=25, month=10):
    return [datetime.datetime(2026, month, day, h, m) for h, m in hour_minutes]


def rows_at(times, meter_id=31):
    return [[t, meter_id, 0, 0, 100.0 + k, "GAL", 1.0] for k, t in enumerate(times)]


FALL_BACK = at((0, 30), (0, 45), (1, 0), (1, 15), (1, 30), (1, 45), (1, 0), (1, 15), (1, 30),
               (1, 45), (2, 0), (2, 15))


class Summaries(Workdir):
    """Each log shows one effect; the summary row must count it."""

    CASES = [
        # name, rows, extra arguments, expected cells (of the only meter)
        ("steady", cycles(8), [],
         {"Rows": "8", "Availability": "100.0 %", "Longest network-fault run": "0",
          "Meter-fault rows": "0", "Decreasing totals": "0", "Missed windows": "0",
          "First row": "2026/03/02 10:00", "Last row": "2026/03/02 11:45"}),
        ("fault runs of 4 and 2", cycles(12, network_fault={3: 1, 4: 1, 5: 1, 6: 1, 9: 1, 10: 1}),
         [], {"Rows": "12", "Availability": "50.0 %",
              "Longest network-fault run": "4 rows from 2026/03/02 10:45",
              "Missed windows": "0"}),
        ("a third without reply", cycles(3, network_fault={0: 1}), [],
         {"Availability": "66.6 %", "Longest network-fault run": "1 rows from 2026/03/02 10:00"}),
        ("gap of three windows", cycles(10, skip=(4, 5, 6)), [],
         {"Rows": "7", "Missed windows": "3", "Availability": "100.0 %"}),
        ("gap against the site list's period", cycles(4, skip=(2,)), ["--sites", "sites.txt"],
         {"Rows": "3", "Missed windows": "7"}),  # 300 s windows: 2, then 5 missed
        ("meter faults", cycles(6, meter_fault={1: 1, 2: 1}), [],
         {"Meter-fault rows": "2", "Availability": "100.0 %"}),
        ("replaced meter", cycles(6, total={3: 5.0, 4: 6.0, 5: 7.0}), [],
         {"Decreasing totals": "1 (largest fall 97.000)", "Missed windows": "0"}),
        ("fall-back night", rows_at(FALL_BACK), [],
         {"Rows": "12", "Missed windows": "0", "Decreasing totals": "0",
          "First row": "2026/10/25 00:30", "Last row": "2026/10/25 02:15"}),
        ("fall-back night, hourly",
         rows_at(at((0, 0), (1, 0), (1, 0), (2, 0), (3, 0))), ["--sites", "hourly.txt"],
         {"Rows": "5", "Missed windows": "0", "Decreasing totals": "0"}),
        ("fall-back night, hourly, period seen in the rows",
         rows_at(at((0, 0), (1, 0), (1, 0), (2, 0), (3, 0), (4, 0))), [],
         {"Rows": "6", "Missed windows": "0", "Decreasing totals": "0"}),
        ("spring-forward night",
         rows_at(at((0, 30), (0, 45), (2, 0), (2, 15), day=29, month=3)), [],
         {"Rows": "4", "Missed windows": "0"}),
        ("six rows a minute, a minute without",
         rows_at([datetime.datetime(2026, 3, 2, 10, m) for m in (0,) * 6 + (2,) * 6]), [],
         {"Rows": "12", "Missed windows": "6"}),
        ("dates asked for", cycles(96 * 3, period_s=900),
         ["--from", "2026-03-03", "--to", "2026/03/03"],
         {"Rows": "96", "First row": "2026/03/03 00:00", "Last row": "2026/03/03 23:45"}),
    ]

    def test_each_effect(self):
        self.write("sites.txt", "-300\n31 0 127.0.0.1 502 T\n")
        self.write("hourly.txt", "3600\n31 0 127.0.0.1 502 T\n")
        for name, rows, args, expected in self.CASES:
            with self.subTest(name):
                self.write("meter.csv", logs.text(rows))
                self.report(args)
                meters = self.summary()
                self.assertEqual(1, len(meters))
                for column, value in expected.items():
                    self.assertEqual(value, meters[0][column], column)

    def test_half_hour_changes_of_lord_howe(self):
        self.write("sites.txt", "600\n31 0 127.0.0.1 502 T\n")
        # Its clocks go back from 02:00 to 01:30 on 2026-04-05 and forward
        # from 02:00 to 02:30 on 2026-10-04: neither is a missed window.
        for name, times in [
                ("back", at((1, 20), (1, 30), (1, 40), (1, 50), (1, 30), (1, 40), (1, 50),
                            (2, 0), day=5, month=4)),
                ("forward", at((1, 40), (1, 50), (2, 30), (2, 40), day=4))]:
            with self.subTest(name):
                self.write("meter.csv", logs.text(rows_at(times)))
                done = run_report(["--sites", "sites.txt"], self.dir, zone="Australia/Lord_Howe")
                self.assertEqual(0, done.returncode, done.stderr)
                self.assertEqual(("%d" % len(times), "0"),
                                 (self.summary()[0]["Rows"], self.summary()[0]["Missed windows"]))

    def test_fall_back_night_is_drawn_in_file_order(self):
        self.write("meter.csv", logs.text(rows_at(FALL_BACK)))
        self.report([])
        with open(self.path("meter-report.html")) as f:
            page = f.read()
        self.assertIn("The clock was set back 1 time ", page)
        self.assertEqual(2, page.count('class="clockback"'))  # on both charts

    def test_a_meter_missing_every_other_window(self):
        rows = cycles(12, 11) + cycles(12, 12, skip=(1, 3, 5, 7, 9))
        self.write("meter.csv", logs.text(sorted(rows, key=lambda r: r[0])))
        self.report([])
        self.assertEqual([("0012", "5"), ("0011", "0")],
                         [(m["Meter_ID"], m["Missed windows"]) for m in self.summary()])

    def test_worst_meters_first_and_only_those_asked_for(self):
        rows = (cycles(8, 11) + cycles(8, 12, network_fault={2: 1}) +
                cycles(8, 13, network_fault={2: 1, 3: 1}) + cycles(8, 14, skip=(4,)) +
                cycles(8, 15, total={5: 1.0}))
        self.write("meter.csv", logs.text(sorted(rows, key=lambda r: r[0])))
        self.report([])
        self.assertEqual(["0013", "0012", "0014", "0015", "0011"],
                         [m["Meter_ID"] for m in self.summary()])
        self.report(["--meter", "12", "15,11", "-o", "some.html", "meter.csv"])
        self.assertEqual(["0012", "0015", "0011"],
                         [m["Meter_ID"] for m in self.summary("some.html")])


class Input(Workdir):
    """The log as it really is: rotated, damaged, unreadable."""

    def test_rotated_and_damaged_logs(self):
        old = self.write("meter.csv.1", logs.text(cycles(4)) + "2026/03/02 , 11:00 , 00")
        new = self.write("meter.csv", logs.text(cycles(4, start=T0 + datetime.timedelta(hours=1)))
                         .replace("11:30 , 0031 , 0", "11:30 , 0031 , 7", 1))
        done = self.report(["--meter", "31", old, "missing.csv", new], status=3)
        self.assertEqual(
            "meter-report: local times read in the zone Europe/London\n"
            "meter-report: meter.csv.1:6: line cut short: no line end; line skipped\n"
            "meter-report: missing.csv: cannot be opened\n"
            "meter-report: meter.csv:4: bad Network_Fault; line skipped\n"
            "meter-report: 1 of 3 logs could not be read; the page shows the others\n",
            done.stderr)
        self.assertIn("7 rows, 2 damaged lines skipped", done.stdout)
        m = self.summary()[0]
        self.assertEqual(("7", "2026/03/02 10:00", "2026/03/02 11:45", "1"),
                         (m["Rows"], m["First row"], m["Last row"], m["Missed windows"]))

    def test_logs_given_newest_first_are_named(self):
        self.write("meter.csv.1", logs.text(cycles(4)))
        self.write("meter.csv", logs.text(cycles(4, start=T0 + datetime.timedelta(days=1))))
        done = self.report(["meter.csv", "meter.csv.1"])
        self.assertEqual("meter-report: local times read in the zone Europe/London\n"
                         "meter-report: meter.csv.1:2 goes back in time from the end of "
                         "meter.csv (logs are read in the order given: oldest first)\n",
                         done.stderr)

    def test_command_line_errors(self):
        for args, status, message in [
            (["--from", "2026-13-01"], 2, "'2026-13-01' is not a date"),
            (["--from", "2026-03-02", "--to", "2026-03-01"], 2, "--from is after --to"),
            (["--meter"], 2, "--meter needs a value"),
            (["--meter", "meter.csv"], 2, "'meter.csv' is not an identifier"),
            (["--bogus"], 2, "unknown option '--bogus'"),
            (["--zone", "Nowhere/Atlantis"], 2, "unknown time zone 'Nowhere/Atlantis'"),
            (["--sites", "none.txt"], 2, "no polling period could be read from 'none.txt'"),
            (["-o", "meter.csv"], 2, "the page would overwrite the log 'meter.csv'"),
            (["gone.csv"], 1, "no log could be read; no page written"),
            (["-o", "no/such/folder.html", "meter.csv"], 1, "cannot write 'no/such/folder.html'"),
        ]:
            with self.subTest(args):
                self.write("meter.csv", logs.text(cycles(2)))
                done = self.report(args, status)
                self.assertIn(message, done.stderr)
        self.assertIn("Usage: meter-report", self.report(["--help"]).stdout)


def small_files_only():
    """A page is a few hundred kilobytes: a run that writes on past 8 MiB
    is stopped there instead of filling the disk."""
    limit = 8 << 20
    resource.setrlimit(resource.RLIMIT_FSIZE, (limit, limit))


HUGE = 9007199254740992.0  # 2**53: neighbouring doubles are 2 apart


class Hostile(Workdir):
    """Runs as a careless or hostile user makes them: the page never
    replaces a log, its size is bounded whatever the values, the logs are
    read as they were when the report started, and a log that cannot be
    read is named and counted."""

    def test_the_page_never_replaces_a_log(self):
        log = logs.text(cycles(2))
        self.write("meter.csv", log)
        self.write("other.csv", log)  # a log, but not one given
        os.symlink("meter.csv", self.path("link.csv"))
        os.link(self.path("meter.csv"), self.path("hard.csv"))
        os.mkdir(self.path("sub"))
        for name, args, why in [
            ("the default log by another name", ["-o", "./meter.csv"], "same file as the input"),
            ("by another name", ["-o", "meter.csv", "./meter.csv"], "same file as the input"),
            ("a path through a folder", ["-o", "sub/../meter.csv", "meter.csv"],
             "same file as the input"),
            ("a symbolic link", ["-o", "link.csv", "meter.csv"], "same file as the input"),
            ("a hard link", ["-o", "hard.csv", "other.csv", "meter.csv"],
             "same file as the input 'meter.csv'"),
            ("a log not given", ["-o", "other.csv", "meter.csv"], "holds a meter log"),
        ]:
            with self.subTest(name):
                done = self.report(args, 2)
                self.assertIn(why, done.stderr)
                self.assertIn("no page written", done.stderr)
                for kept in ("meter.csv", "other.csv"):
                    with open(self.path(kept), newline="") as f:
                        self.assertEqual(log, f.read(), kept)

    def test_the_page_is_bounded_whatever_the_values(self):
        inf, nan = float("inf"), float("nan")
        for name, totals, rates in [
            ("equal", [5.0] * 4, [0.0] * 4),
            ("nearly equal and huge", [HUGE, HUGE + 2, HUGE, HUGE + 2], [1.0] * 4),
            ("nearly equal and tiny", [0.0, 0.001, 0.0, 0.001], [1e-3, 2e-3, 1e-3, 2e-3]),
            ("infinite", [inf, -inf, 1.0, inf], [inf, 1.0, -inf, 2.0]),
            ("not a number", [nan, 1.0, nan, 2.0], [nan, nan, nan, nan]),
            ("the largest there are", [1.7e308, -1.7e308, 1.7e308, 5.0], [-1e308, 1e308, 0, 1]),
            ("only unreadable", [inf, nan, -inf, nan], [nan, inf, nan, -inf]),
            ("a use past what a double holds", [1000.0, 1e300, 1.7976931348623157e308, 1200.0],
             [1.0] * 4),
        ]:
            with self.subTest(name):
                rows = []
                for meter_id in (31, 32):
                    # Hours apart, over midnights: the use per day is drawn too.
                    rows += [[T0 + datetime.timedelta(hours=9 * k), meter_id, 0, 0, total,
                              "GAL", rate] for k, (total, rate) in enumerate(zip(totals, rates))]
                self.write("meter.csv", logs.text(sorted(rows, key=lambda r: r[0])))
                done = subprocess.run([REPORT, "--csv", "use.csv"], cwd=self.dir,
                                      stdin=subprocess.DEVNULL,
                                      capture_output=True, text=True, timeout=60,
                                      preexec_fn=small_files_only, check=False)
                self.assertEqual(0, done.returncode, done.stderr)
                size = os.path.getsize(self.path("meter-report.html"))
                self.assertLess(size, 2 * 100000)  # two identifiers
                with open(self.path("meter-report.html")) as f:
                    page = f.read()
                for drawn in page.split(' d="')[1:]:
                    self.assertNotIn("nan", drawn.split('"')[0])
                    self.assertNotIn("inf", drawn.split('"')[0])
                with open(self.path("use.csv")) as f:
                    table = f.read()
                self.assertNotIn("inf", table)
                self.assertNotIn("nan", table)

    def test_a_log_that_grows_between_the_passes(self):
        """The first pass names each damaged line of damaged.csv on
        standard error, which this test reads only once it has added rows
        of a new identifier to meter.csv: more messages than a pipe holds
        keep the report in its first pass until then."""
        self.write("meter.csv", logs.text(cycles(8, 31)))
        self.write("damaged.csv", "damaged line\r\r\n" * 5000)
        report = subprocess.Popen([REPORT, "meter.csv", "damaged.csv"], cwd=self.dir,
                                  stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                                  stderr=subprocess.PIPE, text=True)
        try:
            self.assertIn("local times read in the zone", report.stderr.readline())
            first = report.stderr.readline()  # meter.csv is read by now
            self.assertIn("damaged.csv:1:", first)
            with open(self.path("meter.csv"), "a", newline="") as f:
                f.write(logs.text(cycles(8, 31, start=T0 + datetime.timedelta(hours=2)) +
                                  cycles(8, 77), header=False))
            out, _ = report.communicate(timeout=60)
        finally:
            if report.poll() is None:
                report.kill()
                report.wait()
        self.assertEqual(0, report.returncode)
        self.assertIn("wrote meter-report.html: 1 identifiers, 8 rows", out)
        self.assertEqual([("0031", "8")], [(m["Meter_ID"], m["Rows"]) for m in self.summary()])

    def test_a_file_size_limit_fails_the_write_and_is_said(self):
        self.write("meter.csv", logs.text(cycles(8, 31)))

        # The page is larger than 4 KiB; the table's header alone, than 100 bytes.
        for args, output, limit in [([], "meter-report.html", 4096),
                                    (["--csv", "use.csv"], "use.csv", 100)]:
            with self.subTest(args):
                done = subprocess.run([REPORT] + args + ["meter.csv"], cwd=self.dir,
                                      env=dict(os.environ, TZ=ZONE), stdin=subprocess.DEVNULL,
                                      capture_output=True, text=True, timeout=60,
                                      preexec_fn=lambda: resource.setrlimit(
                                          resource.RLIMIT_FSIZE, (limit, limit)),
                                      check=False)
                self.assertEqual(1, done.returncode, done.stderr)
                self.assertIn("cannot write '%s'" % output, done.stderr)

    def test_a_log_that_cannot_be_read(self):
        self.write("a.csv", logs.text(cycles(4)))
        os.mkdir(self.path("folder.csv"))
        done = self.report(["nosuch.csv", "a.csv", "folder.csv"], 3)
        self.assertEqual("meter-report: local times read in the zone Europe/London\n"
                         "meter-report: nosuch.csv: cannot be opened\n"
                         "meter-report: folder.csv: cannot be opened\n"
                         "meter-report: 2 of 3 logs could not be read; the page shows the "
                         "others\n", done.stderr)
        with open(self.path("meter-report.html")) as f:
            page = f.read()
        self.assertIn("<strong>Could not be read</strong> (left out of this page): "
                      "<code>nosuch.csv</code>, <code>folder.csv</code>.", page)
        self.assertIn("<p>From <code>a.csv</code>: 4 rows read", page)
        self.assertEqual("4", self.summary()[0]["Rows"])


class Golden(Workdir):
    """The page for a small log with every effect, byte for byte."""

    def test_small_log(self):
        shutil.copy(os.path.join(GOLDEN, "small.csv"), self.path("small.csv"))
        done = self.report(["-o", "small.html", "small.csv"], zone=GOLDEN_ZONE)
        self.assertIn("small.csv:29: not 8 fields separated by commas", done.stderr)
        with open(self.path("small.html"), "rb") as f:
            page = f.read()
        golden = os.path.join(GOLDEN, "small.html")
        if REGEN:
            with open(golden, "wb") as f:
                f.write(page)
        with open(golden, "rb") as f:
            self.assertEqual(f.read(), page)


# What the rendered page holds, read from the browser's own layout.
CHARTS = """(() => {
  const out = {title: document.title, scripts: document.scripts.length,
               summary: document.querySelectorAll('table.summary tbody tr').length,
               width: document.documentElement.scrollWidth, meters: []};
  for (const section of document.querySelectorAll('section.meter')) {
    const charts = [];
    for (const svg of section.querySelectorAll('svg.chart')) {
      const box = svg.getBoundingClientRect();
      const line = svg.querySelector('path.line');
      const count = (s) => svg.querySelectorAll(s).length;
      charts.push({kind: svg.classList.contains('total') ? 'total' : 'rate',
                   width: box.width, height: box.height,
                   length: line ? line.getTotalLength() : 0,
                   span: line ? line.getBBox().width : 0,
                   stroke: line ? getComputedStyle(line).stroke : '',
                   ticks: count('text'), missed: count('rect.missed'),
                   noReply: count('rect.nofault'), meterFault: count('rect.meterfault'),
                   falls: count('path.fall'), clockBack: count('line.clockback')});
    }
    out.meters.push({id: section.id, heading: section.querySelector('h3').textContent, charts});
  }
  return out;
})()"""


@unittest.skipUnless(chromium.available(),
                     "Chromium is not installed (scripts/install-deps.sh installs it)")
class Browser(Workdir):
    """The page of the small log in headless Chromium."""

    def test_every_chart_is_drawn(self):
        shutil.copy(os.path.join(GOLDEN, "small.csv"), self.path("small.csv"))
        self.report(["-o", "page.html", "small.csv"], zone=GOLDEN_ZONE)
        browser = chromium.Browser()
        try:
            browser.open(self.path("page.html"))
            page = browser.evaluate(CHARTS)
            shot = self.path("page.png")
            browser.screenshot(shot)
            self.assertEqual([], browser.console())
            self.assertEqual(["file://" + self.path("page.html")], browser.requests())
        finally:
            browser.close()
        if os.environ.get("METER_REPORT_SHOT"):
            shutil.copy(shot, os.environ["METER_REPORT_SHOT"])
        with open(shot, "rb") as f:
            self.assertEqual(b"\x89PNG", f.read(4))
        self.assertGreater(os.path.getsize(shot), 20000)
        self.assertEqual(("Meter report", 0, 3), (page["title"], page["scripts"], page["summary"]))
        self.assertEqual(["m0031", "m0032", "m0041"], [m["id"] for m in page["meters"]])
        self.assertIn("total in LITERS", page["meters"][0]["heading"])
        for m in page["meters"]:
            self.assertEqual(["total", "rate"], [c["kind"] for c in m["charts"]])
            for c in m["charts"]:
                with self.subTest(meter=m["id"], chart=c["kind"]):
                    self.assertEqual((960, 164), (c["width"], c["height"]))
                    self.assertGreater(c["length"], 100)  # a line was laid out...
                    self.assertGreater(c["span"], 600)  # ...across the time axis
                    self.assertNotIn(c["stroke"], ("", "none"))
                    self.assertEqual(1, c["clockBack"])
        by_id = {m["id"]: m["charts"][0] for m in page["meters"]}
        self.assertEqual((1, 1, 0), (by_id["m0031"]["noReply"], by_id["m0031"]["falls"],
                                     by_id["m0031"]["missed"]))
        self.assertEqual((1, 0), (by_id["m0032"]["meterFault"], by_id["m0032"]["falls"]))
        self.assertEqual((1, 0), (by_id["m0041"]["missed"], by_id["m0041"]["noReply"]))

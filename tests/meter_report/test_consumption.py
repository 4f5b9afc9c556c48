"""meter-report's consumption: the table of use per day or month against
small logs that each show one effect, written out by hand; one property
over a month of readings with random gaps; the table opened by LibreOffice
Calc; the bars on the page in headless Chromium.

Rows are made in real time and written in the local time of the zone the
case names, as the service writes them there; the program runs with that
TZ. Every log has readings every 15 minutes unless a case says otherwise,
a total rising by 1 a reading (100 at the first), and a rate of flow of
the local hour plus the minute as hundredths (so 02:00 reads 2.00)."""

import datetime
import os
import random
import re
import shutil
import subprocess
import tempfile
import unittest
import xml.etree.ElementTree as ET
import zoneinfo

import chromium
import logs

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD_DIR = os.environ.get("METER_BUILD_DIR", os.path.join(HERE, "../../build"))
REPORT = os.path.join(BUILD_DIR, "meter-report")
UTC = datetime.timezone.utc
HEADER = ("Meter_ID,Units,Start,End,Register_Start,Register_End,Use,Quality,Gap_Hours,Flags,"
          "Fresh_Readings,Night_Min_Flow,Max_Flow")
WRAP = 2 ** 32


def readings(zone, start, end, period_min=15, total=lambda k: 100.0 + k, skip=(),
             units_of=lambda k: "GAL", network_fault=(), meter_fault=()):
    """Rows of meter 17 from local `start` to `end`, one a period of real
    time, as [local time, id, network fault, meter fault, total, units, rate]."""
    tz = zoneinfo.ZoneInfo(zone)
    t = start.replace(tzinfo=tz).astimezone(UTC)
    stop = end.replace(tzinfo=tz).astimezone(UTC)
    out, k = [], 0
    while t <= stop:
        local = t.astimezone(tz).replace(tzinfo=None)
        if k not in skip:
            out.append([local, 17, 1 if k in network_fault else 0, 1 if k in meter_fault else 0,
                        total(k), units_of(k), local.hour + local.minute / 100])
        t += datetime.timedelta(minutes=period_min)
        k += 1
    return out


def run_report(args, cwd, zone):
    env = dict(os.environ, TZ=zone)
    return subprocess.run([REPORT] + args, cwd=cwd, env=env, stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, timeout=120, check=False)


def nov(day, hour=0, minute=0):
    return datetime.datetime(2026, 11, day, hour, minute)


BERLIN = "Europe/Berlin"
PLAIN = (BERLIN, nov(10, 23), nov(12, 1))
# 00:00 on the 11th is reading k = 4, 00:00 on the 12th k = 100.
DAY_10 = "0017,GAL,2026-11-10 00:00+01:00,2026-11-11 00:00+01:00,"
DAY_11 = "0017,GAL,2026-11-11 00:00+01:00,2026-11-12 00:00+01:00,"
DAY_12 = "0017,GAL,2026-11-12 00:00+01:00,2026-11-13 00:00+01:00,"
STALE = {7: 102.0, 8: 102.0, 9: 102.0}  # 23:45 to 00:15 repeat 23:30's total

CASES = [
    # name, (zone, first, last local time), readings' changes, arguments, expected table
    ("a plain day", PLAIN, {}, [], [
        DAY_10 + ",104.000,,missing,,,4,,23.450",
        DAY_11 + "104.000,200.000,96.000,actual,,,96,2.000,23.450",
        DAY_12 + "200.000,,,missing,,,5,,1.000"]),
    ("the 00:00 reading missing: 23:45 and 00:15 are within a period", PLAIN, {"skip": (4,)}, [], [
        DAY_10 + ",104.000,,missing,,,4,,23.450",
        DAY_11 + "104.000,200.000,96.000,actual,,,95,2.000,23.450",
        DAY_12 + "200.000,,,missing,,,5,,1.000"]),
    ("three readings missing around midnight", PLAIN, {"skip": (3, 4, 5)}, [], [
        DAY_10 + ",104.000,,missing,1.00,,3,,23.300",
        DAY_11 + "104.000,200.000,96.000,estimated,1.00,,94,2.000,23.450",
        DAY_12 + "200.000,,,missing,,,5,,1.000"]),
    ("network faults across midnight repeat a stale total", PLAIN,
     {"network_fault": (3, 4, 5), "total": lambda k: 102.0 if k in (3, 4, 5) else 100.0 + k}, [], [
        DAY_10 + ",104.000,,missing,1.00,,3,,23.300",
        DAY_11 + "104.000,200.000,96.000,estimated,1.00,,94,2.000,23.450",
        DAY_12 + "200.000,,,missing,,,5,,1.000"]),
    ("a gap longer than --max-gap", PLAIN, {"skip": (3, 4, 5)}, ["--max-gap", "0.5"], [
        DAY_10 + ",,,missing,1.00,,3,,23.300",
        DAY_11 + ",200.000,,missing,1.00,,94,2.000,23.450",
        DAY_12 + "200.000,,,missing,,,5,,1.000"]),
    ("a gap of 25.5 hours, within --max-gap 26: two days estimated",
     (BERLIN, nov(10, 23), nov(13, 1)), {"skip": range(50, 151)}, ["--max-gap", "26"], [
        DAY_10 + ",104.000,,missing,,,4,,23.450",
        DAY_11 + "104.000,200.000,96.000,estimated,25.50,,46,2.000,11.150",
        DAY_12 + "200.000,296.000,96.000,estimated,25.50,,45,,23.450",
        "0017,GAL,2026-11-13 00:00+01:00,2026-11-14 00:00+01:00,296.000,,,missing,,,5,,1.000"]),
    ("dates asked for: their midnights from the readings around them", PLAIN, {},
     ["--from", "2026-11-11", "--to", "2026-11-11"], [
        DAY_11 + "104.000,200.000,96.000,actual,,,96,2.000,23.450"]),
    ("a meter-fault reading is used and flagged", PLAIN, {"meter_fault": (50,)}, [], [
        DAY_10 + ",104.000,,missing,,,4,,23.450",
        DAY_11 + "104.000,200.000,96.000,actual,,meter fault,96,2.000,23.450",
        DAY_12 + "200.000,,,missing,,,5,,1.000"]),
    ("spring forward: a day of 23 hours",
     (BERLIN, datetime.datetime(2026, 3, 28, 23), datetime.datetime(2026, 3, 30, 1)), {}, [], [
        "0017,GAL,2026-03-28 00:00+01:00,2026-03-29 00:00+01:00,,104.000,,missing,,,4,,23.450",
        "0017,GAL,2026-03-29 00:00+01:00,2026-03-30 00:00+02:00,104.000,196.000,92.000,actual,,,"
        "92,3.000,23.450",
        "0017,GAL,2026-03-30 00:00+02:00,2026-03-31 00:00+02:00,196.000,,,missing,,,5,,1.000"]),
    ("fall back: a day of 25 hours",
     (BERLIN, datetime.datetime(2026, 10, 24, 23), datetime.datetime(2026, 10, 26, 1)), {}, [], [
        "0017,GAL,2026-10-24 00:00+02:00,2026-10-25 00:00+02:00,,104.000,,missing,,,4,,23.450",
        "0017,GAL,2026-10-25 00:00+02:00,2026-10-26 00:00+01:00,104.000,204.000,100.000,actual,,,"
        "100,2.000,23.450",
        "0017,GAL,2026-10-26 00:00+01:00,2026-10-27 00:00+01:00,204.000,,,missing,,,5,,1.000"]),
    ("Lord Howe sets its clocks back half an hour: 24.5 hours",
     ("Australia/Lord_Howe", datetime.datetime(2026, 4, 4, 23), datetime.datetime(2026, 4, 6, 1)),
     {}, [], [
        "0017,GAL,2026-04-04 00:00+11:00,2026-04-05 00:00+11:00,,104.000,,missing,,,4,,23.450",
        "0017,GAL,2026-04-05 00:00+11:00,2026-04-06 00:00+10:30,104.000,202.000,98.000,actual,,,"
        "98,2.000,23.450",
        "0017,GAL,2026-04-06 00:00+10:30,2026-04-07 00:00+10:30,202.000,,,missing,,,5,,1.000"]),
    ("Lord Howe sets its clocks forward half an hour: 23.5 hours",
     ("Australia/Lord_Howe", datetime.datetime(2026, 10, 3, 23), datetime.datetime(2026, 10, 5, 1)),
     {}, [], [
        "0017,GAL,2026-10-03 00:00+10:30,2026-10-04 00:00+10:30,,104.000,,missing,,,4,,23.450",
        "0017,GAL,2026-10-04 00:00+10:30,2026-10-05 00:00+11:00,104.000,198.000,94.000,actual,,,"
        "94,2.300,23.450",
        "0017,GAL,2026-10-05 00:00+11:00,2026-10-06 00:00+11:00,198.000,,,missing,,,5,,1.000"]),
    ("Havana skips its midnight: the day starts at 01:00",
     ("America/Havana", datetime.datetime(2026, 3, 7, 23), datetime.datetime(2026, 3, 9, 1)), {},
     [], [
        "0017,GAL,2026-03-07 00:00-05:00,2026-03-08 01:00-04:00,,104.000,,missing,,,4,,23.450",
        "0017,GAL,2026-03-08 01:00-04:00,2026-03-09 00:00-04:00,104.000,196.000,92.000,actual,,,"
        "92,2.000,23.450",
        "0017,GAL,2026-03-09 00:00-04:00,2026-03-10 00:00-04:00,196.000,,,missing,,,5,,1.000"]),
    ("a counter wrap at scale 0", PLAIN, {"total": lambda k: float((WRAP - 60 + k) % WRAP)}, [], [
        DAY_10 + ",4294967240.000,,missing,,,4,,23.450",
        DAY_11 + "4294967240.000,40.000,96.000,actual,,wrapped,96,2.000,23.450",
        DAY_12 + "40.000,,,missing,,,5,,1.000"]),
    ("a counter wrap at scale 2", PLAIN,
     {"total": lambda k: float((WRAP - 60 + k) % WRAP * 100)}, [], [
        DAY_10 + ",429496724000.000,,missing,,,4,,23.450",
        DAY_11 + "429496724000.000,4000.000,9600.000,actual,,wrapped,96,2.000,23.450",
        DAY_12 + "4000.000,,,missing,,,5,,1.000"]),
    ("a replaced meter: use on each side, a lower bound", PLAIN,
     {"total": lambda k: 100.0 + k if k <= 50 else 5.0 + k - 51}, [], [
        DAY_10 + ",104.000,,missing,,,4,,23.450",
        DAY_11 + "104.000,54.000,95.000,actual,,reset: lower bound,96,2.000,23.450",
        DAY_12 + "54.000,,,missing,,,5,,1.000"]),
    ("a unit that changes", PLAIN, {"units_of": lambda k: "GAL" if k < 50 else "LITERS"}, [], [
        DAY_10 + ",104.000,,missing,,,4,,23.450",
        DAY_11 + "104.000,200.000,,mixed units,,,96,2.000,23.450",
        DAY_12.replace("GAL", "LITERS") + "200.000,,,missing,,,5,,1.000"]),
    ("a log from midnight to midnight: only the day after is missing",
     (BERLIN, nov(11), nov(12)), {}, [], [
        DAY_11 + "100.000,196.000,96.000,actual,,,96,2.000,23.450",
        DAY_12 + "196.000,,,missing,,,1,,0.000"]),
    ("a month of hourly readings, its clocks going forward",
     (BERLIN, datetime.datetime(2026, 2, 28, 23), datetime.datetime(2026, 4, 1, 1)),
     {"period_min": 60}, ["--consumption", "month"], [
        "0017,GAL,2026-02-01 00:00+01:00,2026-03-01 00:00+01:00,,101.000,,missing,,,1,,23.000",
        "0017,GAL,2026-03-01 00:00+01:00,2026-04-01 00:00+02:00,101.000,844.000,743.000,actual,,,"
        "743,2.000,23.000",
        "0017,GAL,2026-04-01 00:00+02:00,2026-05-01 00:00+02:00,844.000,,,missing,,,2,,1.000"]),
]


class Workdir(unittest.TestCase):
    def setUp(self):
        self.dir = tempfile.mkdtemp(prefix="meter-consumption-test.")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def path(self, name):
        return os.path.join(self.dir, name)

    def page_of(self, rows):
        """The page meter-report draws from these rows, read in Berlin."""
        with open(self.path("meter.csv"), "w", newline="") as f:
            f.write(logs.text(rows))
        done = run_report(["-o", "page.html", "meter.csv"], self.dir, BERLIN)
        self.assertEqual(0, done.returncode, done.stderr)
        with open(self.path("page.html")) as f:
            return f.read()

    def table(self, rows, args, zone=BERLIN, name="use.csv"):
        """The CSV file's lines for a log of these rows, its CR LF checked."""
        with open(self.path("meter.csv"), "w", newline="") as f:
            f.write(logs.text(rows))
        done = run_report(args + ["--csv", name, "meter.csv"], self.dir, zone)
        self.assertEqual(0, done.returncode, done.stderr)
        with open(self.path(name), "rb") as f:
            data = f.read()
        self.assertTrue(data.endswith(b"\r\n"))
        self.assertEqual(data.count(b"\n"), data.count(b"\r\n"))
        lines = data.decode().split("\r\n")[:-1]
        self.assertEqual(HEADER, lines[0])
        return lines[1:]


class Table(Workdir):
    """Each log shows one effect; the table is written out by hand."""

    def test_each_effect(self):
        for name, (zone, first, last), changes, args, expected in CASES:
            with self.subTest(name):
                self.assertEqual(expected, self.table(readings(zone, first, last, **changes),
                                                      args, zone))

    def test_command_line(self):
        with open(self.path("meter.csv"), "w", newline="") as f:
            f.write(logs.text(readings(*PLAIN)))
        for args, message in [
            (["--consumption", "week", "--csv", "u.csv"], "--consumption takes day or month"),
            (["--consumption", "day"], "--consumption needs --csv FILE"),
            (["--csv", "meter.csv", "meter.csv"], "the table would overwrite the log"),
            (["--csv", "x.html", "-o", "x.html"], "the table and the page are both 'x.html'"),
            (["--csv", "u.csv", "--max-gap", "0"], "'0' is not a number of hours above 0"),
            (["--csv", "u.csv", "--max-gap", "2h"], "'2h' is not a number of hours above 0"),
        ]:
            with self.subTest(args):
                done = run_report(args, self.dir, BERLIN)
                self.assertEqual(2, done.returncode)
                self.assertIn(message, done.stderr)
        done = run_report(["--csv", "no/such/folder.csv", "meter.csv"], self.dir, BERLIN)
        self.assertEqual((1, "meter-report: local times read in the zone Europe/Berlin\n"
                             "meter-report: cannot write 'no/such/folder.csv'\n"),
                         (done.returncode, done.stderr))

    def test_a_long_report_has_a_bar_a_month(self):
        rows = readings(BERLIN, datetime.datetime(2026, 1, 1), datetime.datetime(2026, 4, 15),
                        period_min=60)
        page = self.page_of(rows)
        self.assertIn('aria-label="use per month of 0017"', page)
        self.assertEqual(["2026/01: 744.000 GAL, read", "2026/02: 672.000 GAL, read",
                          "2026/03: 743.000 GAL, read", "2026/04: missing"],
                         re.findall(r"<title>(2026/0[0-9][^<]*)</title>", page))
        self.assertIn("<td>2159.000</td><td>0.0 %</td>", page)


def parse(lines):
    out = []
    for line in lines:
        f = line.split(",")
        out.append({"start": f[2], "from": f[4], "to": f[5], "use": f[6], "quality": f[7]})
    return out


class Property(Workdir):
    """A month of readings with random gaps and random use."""

    def test_actual_days_add_up_to_the_readings_that_bound_them(self):
        rng = random.Random(24)
        tz = zoneinfo.ZoneInfo(BERLIN)
        t = datetime.datetime(2026, 9, 30, 22, tzinfo=tz).astimezone(UTC)
        total, rows, readings_at = 5000.0, [], {}
        while t < datetime.datetime(2026, 11, 1, 2, tzinfo=tz).astimezone(UTC):
            local = t.astimezone(tz).replace(tzinfo=None)
            if rng.random() < 0.02:  # a gap of up to 8 hours
                t += datetime.timedelta(minutes=15 * rng.randint(1, 32))
                continue
            total = round(total + rng.uniform(0, 40), 3)
            rows.append([local, 17, 0, 0, total, "GAL", 1.0])
            readings_at[local] = total
            t += datetime.timedelta(minutes=15)
        days = parse(self.table(rows, ["--consumption", "day"]))
        month = parse(self.table(rows, ["--consumption", "month"], name="month.csv"))
        actual = [d for d in days if d["quality"] == "actual"]
        self.assertGreater(len(actual), 10)
        self.assertGreater(len(days) - len(actual), 2)  # the gaps made some estimated
        # Each actual day is the difference of its registers, and a run of
        # them the difference of the registers that bound the run.
        run = []
        for d in days + [None]:
            if d is not None and d["quality"] == "actual" and (not run or
                                                               run[-1]["to"] == d["from"]):
                run.append(d)
                continue
            if run:
                self.assertAlmostEqual(float(run[-1]["to"]) - float(run[0]["from"]),
                                       sum(float(r["use"]) for r in run), places=6)
            run = [d] if d is not None and d["quality"] == "actual" else []
        # A register at a midnight with a reading is that reading.
        for d in days:
            when = datetime.datetime.strptime(d["start"][:16], "%Y-%m-%d %H:%M")
            if when in readings_at and d["from"]:
                self.assertEqual("%.3f" % readings_at[when], d["from"])
        # The days of October add up to October.
        october = [m for m in month if m["start"].startswith("2026-10-01")][0]
        in_october = [d for d in days if d["start"].startswith("2026-10-")]
        self.assertEqual(31, len(in_october))
        self.assertTrue(all(d["use"] for d in in_october) and october["use"])
        self.assertAlmostEqual(float(october["use"]), sum(float(d["use"]) for d in in_october),
                               places=6)


def soffice():
    return shutil.which("soffice") or shutil.which("libreoffice")


class Calc(Workdir):
    """LibreOffice Calc opens the table, as it comes, with numbers as
    numbers: a SUM line added below it adds them up."""

    NUMBERS = ["Register_Start", "Register_End", "Use", "Gap_Hours", "Fresh_Readings",
               "Night_Min_Flow", "Max_Flow"]

    def convert(self, name):
        profile = self.path("profile")
        env = dict(os.environ, HOME=self.path("home"))
        done = subprocess.run(
            [soffice(), "-env:UserInstallation=file://" + profile, "--headless", "--norestore",
             "--convert-to", "fods", "--outdir", self.path("out"), self.path(name)],
            env=env, stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=240,
            check=False)
        out = self.path(os.path.join("out", os.path.splitext(name)[0] + ".fods"))
        if not os.path.exists(out):
            self.skipTest("LibreOffice did not convert: " + done.stderr.strip()[-300:])
        return cells(out)

    @unittest.skipUnless(soffice(), "LibreOffice is not installed (scripts/install-deps.sh "
                                    "installs libreoffice-calc-nogui)")
    def test_the_table_opens_as_numbers(self):
        rows = readings(*PLAIN, skip=(3, 4, 5)) + readings(
            BERLIN, nov(10, 23), nov(12, 1), total=lambda k: float((WRAP - 60 + k) % WRAP))
        for r in rows[len(rows) // 2:]:
            r[1] = 18
        rows.sort(key=lambda r: r[0])
        lines = self.table(rows, [])
        with open(self.path("sums.csv"), "w", newline="") as f:
            f.write("\r\n".join([HEADER] + lines) + "\r\n")
            f.write(",,,,=SUM(E2:E%d),=SUM(F2:F%d),=SUM(G2:G%d),,=SUM(I2:I%d),,=SUM(K2:K%d),"
                    "=SUM(L2:L%d),=SUM(M2:M%d)\r\n" % ((len(lines) + 1,) * 7))
        table = self.convert("use.csv")
        self.assertEqual(HEADER.split(","), [v for v, _ in table[0]])
        fields = [line.split(",") for line in lines]
        for r, line in zip(table[1:], fields):
            for column, (value, kind) in zip(HEADER.split(","), r):
                k = HEADER.split(",").index(column)
                if column in self.NUMBERS and line[k]:
                    self.assertEqual(("float", float(line[k])), (kind, float(value)), column)
        sums = self.convert("sums.csv")[-1]
        for column in self.NUMBERS:
            k = HEADER.split(",").index(column)
            expected = sum(float(f[k]) for f in fields if f[k])
            self.assertAlmostEqual(expected, float(sums[k][0]), places=3, msg=column)
            self.assertGreater(expected, 0, column)


def cells(fods):
    """The first sheet's rows as [(value, type)] from a flat ODF file."""
    ns = {"table": "urn:oasis:names:tc:opendocument:xmlns:table:1.0",
          "office": "urn:oasis:names:tc:opendocument:xmlns:office:1.0",
          "text": "urn:oasis:names:tc:opendocument:xmlns:text:1.0"}
    sheet = ET.parse(fods).getroot().find(".//table:table", ns)
    out = []
    for row in sheet.findall("table:table-row", ns):
        values = []
        for cell in row:
            repeat = int(cell.get("{%s}number-columns-repeated" % ns["table"], "1"))
            kind = cell.get("{%s}value-type" % ns["office"], "")
            value = cell.get("{%s}value" % ns["office"])
            if value is None:
                value = "".join(cell.itertext()).strip()
            values += [(value, kind)] * min(repeat, 20)
        out.append(values)
    return out


# The bars of every identifier, read from the browser's own layout.
BARS = """(() => Array.from(document.querySelectorAll('svg.usechart')).map(svg => ({
  label: svg.getAttribute('aria-label'),
  width: svg.getBoundingClientRect().width,
  actual: svg.querySelectorAll('rect.bar.actual').length,
  estimated: Array.from(svg.querySelectorAll('rect.bar.estimated')).map(
      r => getComputedStyle(r).fill),
  missing: svg.querySelectorAll('g.bar.missing').length,
  reset: svg.querySelectorAll('path.reset').length,
  wrapped: svg.querySelectorAll('path.wrapped').length,
  tallest: Math.max(0, ...Array.from(svg.querySelectorAll('rect.bar')).map(
      r => r.getBBox().height))})))()"""


@unittest.skipUnless(chromium.available(),
                     "Chromium is not installed (scripts/install-deps.sh installs it)")
class Bars(Workdir):
    """The bar charts and the summary's use, in headless Chromium."""

    def test_bars_show_each_quality(self):
        # 0017: Nov 2 and 3 estimated across midnight; 0018: its counter
        # wraps on Nov 4; 0019: 30 hours without a reading from Nov 4 15:00
        # (over --max-gap: missing), then replaced on Nov 7.
        start, end = nov(1, 12), nov(8, 12)
        rows = (readings(BERLIN, start, end, skip=range(142, 147)) +
                [[r[0], 18] + r[2:] for r in readings(
                    BERLIN, start, end, total=lambda k: float((WRAP - 300 + k) % WRAP))] +
                [[r[0], 19] + r[2:] for r in readings(
                    BERLIN, start, end, skip=range(300, 420),
                    total=lambda k: 100.0 + k if k < 600 else 3.0 + k - 600)])
        rows.sort(key=lambda r: r[0])
        page = self.page_of(rows)
        browser = chromium.Browser()
        try:
            browser.open(self.path("page.html"))
            charts = browser.evaluate(BARS)
            shot = self.path("page.png")
            browser.screenshot(shot)
            self.assertEqual([], browser.console())
        finally:
            browser.close()
        if os.environ.get("METER_REPORT_USE_SHOT"):
            shutil.copy(shot, os.environ["METER_REPORT_USE_SHOT"])
        by_id = {c["label"][-4:]: c for c in charts}
        self.assertEqual(["use per day of 0017", "use per day of 0018", "use per day of 0019"],
                         sorted(c["label"] for c in charts))
        for c in charts:
            self.assertEqual(960, c["width"])
            self.assertGreater(c["tallest"], 100)  # 96 on a scale to 100, 110 px high
        hatch = 'url("#hatch0017")'
        self.assertEqual((4, [hatch, hatch], 2, 0, 0),
                         tuple(by_id["0017"][k] for k in ("actual", "estimated", "missing",
                                                          "reset", "wrapped")))
        self.assertEqual((6, [], 2, 0, 1),
                         tuple(by_id["0018"][k] for k in ("actual", "estimated", "missing",
                                                          "reset", "wrapped")))
        self.assertEqual((4, [], 4, 1, 0),
                         tuple(by_id["0019"][k] for k in ("actual", "estimated", "missing",
                                                          "reset", "wrapped")))
        # The summary: total use, and the share of it estimated.
        self.assertIn("<th>Use</th><th>Estimated</th>", page)
        self.assertIn('<td>576.000</td><td class="bad">33.3 %</td></tr>', page)
        self.assertIn('<td>576.000</td><td>0.0 %</td></tr>', page)
        self.assertIn('<td class="bad">at least 383.000</td><td>0.0 %</td></tr>', page)

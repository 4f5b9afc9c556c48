"""meter-check, the built companion, against the simulator: one device of
every fault mode beside what the service shows for the same devices, the
verdict on both sides of a period's limit, site-list errors and arguments."""

import os
import re
import shutil
import subprocess
import tempfile
import time
import unittest

from harness import (BUILD_DIR, SITES_BAD_DEVICE, SITES_CANNOT_OPEN, SITES_EMPTY, SITES_NO_DEVICE,
                     SITES_PERIOD_ZERO, SITES_TOO_MANY, Service, Simulator, closed_tcp_port,
                     log_lines, run_to_exit, utc)
from test_faults import NetworkNamespace

CHECKER = os.path.join(BUILD_DIR, "meter-check")
IS_ROOT = os.geteuid() == 0
BLOCK = re.compile(rb"Network Fault : (YES|NO)\r*\nQuorvane (\d+)\r*\n")


class Folder:
    """A temporary folder holding one sites.txt."""

    def __init__(self, sites):
        self.dir = tempfile.mkdtemp(prefix="meter-check-")
        if sites is not None:
            mode = "wb" if isinstance(sites, bytes) else "w"
            with open(os.path.join(self.dir, "sites.txt"), mode) as f:
                f.write(sites)

    def remove(self):
        shutil.rmtree(self.dir, ignore_errors=True)


def start_check(test, sites, *args, prefix=(), open_to_all=False):
    """Starts meter-check on sites in a folder of its own; returns (process, folder).
    open_to_all: the folder may be read by any user (for a prefix that runs
    meter-check as another)."""
    folder = Folder(sites)
    test.addCleanup(folder.remove)
    if open_to_all:
        os.chmod(folder.dir, 0o755)
    proc = subprocess.Popen(list(prefix) + [CHECKER] + list(args) + [folder.dir],
                            stdin=subprocess.DEVNULL, stdout=subprocess.PIPE,
                            stderr=subprocess.PIPE, env={"PATH": "/usr/bin:/bin"})
    test.addCleanup(end_check, proc)
    return proc, folder


def end_check(proc):
    """Ends a check that a failed test left running, and closes its pipes."""
    if proc.poll() is None:
        proc.kill()
    proc.communicate()


def finish_check(proc, timeout=60):
    out, err = proc.communicate(timeout=timeout)
    return proc.returncode, out.decode(), err.decode()


def csv_rows(out):
    lines = out.splitlines()
    header = lines[0].split(",")
    return [dict(zip(header, line.split(","))) for line in lines[1:]]


class Outcomes(unittest.TestCase):
    """One device of every kind, checked by meter-check (as a table and as
    CSV) while the service runs a cycle over the same devices: each outcome
    in words, and a reply exactly where the service shows one."""

    # (transport, simulator settings or a special port, CSV outcome, detail, words)
    DEVICES = [
        ("U", "total-a=1234,scale-a=1,rate-a=-750,fault-a=1,unit-a=6", "answered", "",
         "answered after"),
        ("T", "total-a=99", "answered", "", "answered after"),
        ("U", "mode=silent", "silent", "", "silent"),
        ("T", "mode=short", "wrong_size", "60", "wrong size (60 bytes)"),
        ("U", "mode=long", "wrong_size", "62", "wrong size (62 bytes)"),
        ("T", "mode=exception", "exception", "2", "exception reply (code 2)"),
        ("T", "mode=split", "answered", "", "answered after"),
        # A UDP reply in two datagrams: the next datagram is only 30 bytes.
        ("U", "mode=split", "wrong_size", "30", "wrong size (30 bytes)"),
        ("U", "mode=delay,delay-ms=200", "answered", "", "answered after"),
        ("U", "mode=other-port", "answered", "", "answered after"),
        ("T", "refused", "refused", "", "connection refused"),
        ("U", "unresolvable", "not_resolved", "1", "name not resolved"),
        ("T", "dropped", "connect_timed_out", "", "connection not answered within 5 s"),
    ]

    def test_every_kind_of_device(self):
        prefix = ()
        devices = self.DEVICES
        if IS_ROOT:
            ns = NetworkNamespace()
            self.addCleanup(ns.remove)
            prefix = ns.prefix()
            refused_port, dropped_port = 1, 5020
            ns.run("iptables", "-A", "INPUT", "-p", "tcp", "--dport", str(dropped_port), "-j",
                   "DROP")
        else:
            # Without a namespace of its own no connect can go unanswered.
            devices = [d for d in devices if d[1] != "dropped"]
            closed, refused_port = closed_tcp_port()
            self.addCleanup(closed.close)
            dropped_port = None
        served = [d for d in devices if d[1] not in ("refused", "unresolvable", "dropped")]
        sim = Simulator(*["%s:0,%s" % ("tcp" if t == "T" else "udp", s) for t, s, *_ in served],
                        prefix=prefix)
        self.addCleanup(sim.stop)
        ports = iter(sim.ports)
        lines = ["60"]
        for i, (transport, settings, *_) in enumerate(devices):
            host, port = "127.0.0.1", None
            if settings == "refused":
                port = refused_port
            elif settings == "dropped":
                port = dropped_port
            elif settings == "unresolvable":
                host, port = "no-such-host..invalid", 502
            else:
                port = next(ports)
            lines.append("%d 0 %s %d %s" % (i + 1, host, port, transport))
        sites = "\n".join(lines) + "\n"

        service = Service(sites, fake_utc=utc("2026-12-11 08:30:00"))
        self.addCleanup(service.kill)
        service.start(terminal=True, prefix=prefix)
        table, table_folder = start_check(self, sites, prefix=prefix)
        csv, _ = start_check(self, sites, "--csv", prefix=prefix)

        status, out, err = finish_check(csv)
        self.assertEqual(2, status, err)  # fits, but some did not answer
        rows = csv_rows(out)
        self.assertEqual(len(devices), len(rows))
        for row, (transport, settings, outcome, detail, _) in zip(rows, devices):
            self.assertEqual((outcome, detail, "TCP" if transport == "T" else "UDP"),
                             (row["outcome"], row["detail"], row["transport"]), settings)
        first = rows[0]
        self.assertEqual(("12340.000", "ACRE_FEET", "-0.750", "1", "", ""),
                         (first["total_a"], first["units_a"], first["rate_a"], first["fault_a"],
                          first["total_b"], first["fault_b"]))
        delayed = rows[8]
        self.assertGreaterEqual(float(delayed["reply_ms"]), 200)
        self.assertEqual("", rows[11]["address"])
        self.assertIn("Verdict: fits, with room for", err)

        status, out, err = finish_check(table)
        self.assertEqual(2, status, err)
        self.assertNotIn("\r", out)  # plain line ends, none of the service's bytes
        self.assertNotIn("resolved to", out)
        device_lines = out.splitlines()[3:3 + len(devices)]
        for line, (_, settings, _, _, words) in zip(device_lines, devices):
            self.assertIn(words, line, settings)
        self.assertIn("A 12340.000 ACRE_FEET, rate -0.750, fault YES", device_lines[0])
        self.assertEqual(["sites.txt"], os.listdir(table_folder.dir))  # no meter.csv

        # The service's cycle over the same devices: a reply where meter-check saw one.
        service.wait_for_file("meter.csv", lambda d: log_lines(d) == len(devices) + 1, timeout=60)
        self.assertEqual(0, service.finish())
        shown = {int(n): fault for fault, n in BLOCK.findall(service.console)}
        for i, row in enumerate(rows):
            self.assertEqual(b"NO" if row["outcome"] == "answered" else b"YES", shown[i + 1],
                             devices[i][1])


class Verdict(unittest.TestCase):
    """The same kind of list on both sides of its period's limit (the
    period less 6 s), each case run side by side."""

    # (period, silent devices, answering devices, status, seconds allowed, verdict pattern).
    # A day is 86400 s: where that is no whole number of periods, the window
    # before midnight is 86400 mod period seconds, and a cycle must fit it.
    CASES = [
        (8, 0, 4, 0, 2, r"Verdict: fits, with room for 0 more silent devices\."),
        (7, 0, 4, 3, 0,  # 6 s before midnight
         r"Verdict: does not fit: the cycle takes 0\.0\d s, the window from 23:59:54 to "
         r"midnight allows 0 s\."),
        (16, 1, 3, 2, 10, r"Verdict: fits, with room for 0 more silent devices\."),
        (16, 2, 1, 3, 10,
         r"Verdict: does not fit: the cycle takes 10\.0\d s, the period allows 10 s\."),
        (18, 2, 1, 2, 12, r"Verdict: fits, with room for 0 more silent devices\."),
        (23, 0, 1, 0, 6,  # 12 s before midnight
         r"Verdict: fits, with room for 1 more silent device in the window from 23:59:48 to "
         r"midnight\."),
        (3600, 2, 1, 2, 3594, r"Verdict: fits, with room for 510 more silent devices\."),
    ]

    def test_both_sides_of_the_limit(self):
        sim = Simulator("udp:0", "tcp:0,mode=silent", "udp:0,mode=silent")
        self.addCleanup(sim.stop)
        answering, silent_tcp, silent_udp = sim.ports
        runs = []
        for period, silent, answer, _, _, _ in self.CASES:
            lines = ["%d" % period]
            lines += ["%d 0 127.0.0.1 %d %s" % (i + 1, silent_tcp if i % 2 else silent_udp,
                                                "T" if i % 2 else "U") for i in range(silent)]
            lines += ["%d 0 127.0.0.1 %d U" % (silent + i + 1, answering) for i in range(answer)]
            runs.append(start_check(self, "\n".join(lines) + "\n")[0])
        outs = []
        for run, (period, silent, answer, status, allowed, verdict) in zip(runs, self.CASES):
            got, out, err = finish_check(run)
            outs.append(out)
            self.assertEqual(status, got, out + err)
            self.assertRegex(out, "\n" + verdict + "\n")
            self.assertIn("The period of %d s allows %d s" % (period, allowed), out)
        out = outs[3]
        self.assertIn("Did not answer: devices 1 and 2.", out)
        self.assertIn("  - fix the devices that did not answer: with every device answering a "
                      "cycle takes 0.03 s\n  - split the list into 2 instances", out)
        # 17 s would leave 6 s before midnight.
        self.assertIn("  - or use a period of 18 s, or a longer one that divides a day (86400 s) "
                      "into whole windows\n", out)
        self.assertIn("lasts 6 s", outs[1])
        self.assertIn("  - use a period of 8 s", outs[1])


class Midnight(unittest.TestCase):
    """The service under the fake clock, run across midnight with periods
    that do not divide a day, beside meter-check's verdict on the same list:
    a list that fits gets every window, and one whose window before midnight
    is too short for a cycle and its pauses misses the next."""

    # (period, fake start, windows from then until the service is stopped)
    CASES = [
        (13, "23:59:55", ["23:59:58", "00:00:00", "00:00:13"]),  # 2 s before midnight
        (19, "23:59:51", ["23:59:53", "00:00:00", "00:00:19"]),  # 7 s before midnight
    ]

    def test_the_verdict_holds_across_midnight(self):
        sim = Simulator("udp:0")
        self.addCleanup(sim.stop)
        runs = []
        for period, start, windows in self.CASES:
            sites = "%d\n1 0 127.0.0.1 %d U\n" % (period, sim.ports[0])
            check = start_check(self, sites)[0]
            service = Service(sites, fake_utc=utc("2026-12-11 " + start))
            self.addCleanup(service.kill)
            service.start(terminal=True)
            # The fake clock starts on the whole second the service started in.
            stop = int(time.time()) + seconds_between(start, windows[-1]) + 4
            runs.append((check, service, stop))
        for (period, start, windows), (check, service, stop) in zip(self.CASES, runs):
            status, out, err = finish_check(check)
            while time.time() < stop:
                for _, other, _ in runs:
                    if other.master is not None:  # read, so that no console blocks
                        other.read_terminal(0.05)
            self.assertEqual(0, service.finish())
            cycles = log_lines(service.read("meter.csv")) - 1
            fits = "Verdict: fits" in out
            with self.subTest(period=period):
                self.assertEqual(fits, cycles == len(windows),
                                 "meter-check says %s; the service ran %d cycles for %d windows"
                                 % ("it fits" if fits else "it does not", cycles, len(windows)))
                self.assertEqual(0 if fits else 3, status, out + err)
                if not fits:
                    self.assertIn("the window from 23:59:58 to midnight allows 0 s", out)


def seconds_between(start, end):
    """From one time of day to a later one, across midnight when need be."""
    def seconds(text):
        h, m, s = (int(x) for x in text.split(":"))
        return 3600 * h + 60 * m + s
    return (seconds(end) - seconds(start)) % 86400


@unittest.skipUnless(IS_ROOT, "needs root to run meter-check as a user with a process limit")
class ThreadLimit(unittest.TestCase):
    """Under a process limit the system refuses threads: meter-check polls
    fewer devices at a time, or one after another, with the same outcomes
    and status, and says so."""

    def test_fewer_threads_same_outcomes(self):
        sim = Simulator("udp:0", "tcp:0,mode=exception")
        self.addCleanup(sim.stop)
        closed, refused = closed_tcp_port()
        self.addCleanup(closed.close)
        devices = [(sim.ports[0], "U"), (sim.ports[1], "T"), (refused, "T")] * 2
        sites = "60\n" + "".join("%d 0 127.0.0.1 %d %s\n" % (i + 1, port, transport)
                                 for i, (port, transport) in enumerate(devices))
        runs = [(None, start_check(self, sites, "--csv")[0])]
        for limit, note in [(1, "polled one after another"), (3, r"polled \d at a time")]:
            # A user of its own, so that no other process counts against its limit.
            user = str(60000 + (os.getpid() * 2 + limit) % 5000)
            as_limited = ["setpriv", "--reuid=" + user, "--regid=" + user, "--clear-groups"]
            if "ASAN_OPTIONS" in os.environ:
                # The leak checker needs a thread of its own at the end, which
                # the limit refuses: it is left out of these runs. Set by root,
                # before the user changes: that user may not reach the build.
                as_limited = ["env", "ASAN_OPTIONS=%s:detect_leaks=0"
                              % os.environ["ASAN_OPTIONS"]] + as_limited
            proc, _ = start_check(self, sites, "--csv", open_to_all=True,
                                  prefix=["prlimit", "--nproc=%d" % limit] + as_limited)
            runs.append((note, proc))
        results = [(note, finish_check(proc)) for note, proc in runs]
        _, (status, out, _) = results[0]
        self.assertEqual(2, status)
        expected = [(r["position"], r["outcome"]) for r in csv_rows(out)]
        for note, (got, out, err) in results[1:]:
            with self.subTest(note):
                self.assertEqual(status, got, err)
                self.assertEqual(expected, [(r["position"], r["outcome"]) for r in csv_rows(out)])
                self.assertRegex(err, "meter-check: the system refused new threads: the devices "
                                      "were " + note + "\n")


class SiteListAndArguments(unittest.TestCase):
    """A refused list gets the service's message and status 1, the echo only
    when asked for; bad arguments a message and status 4."""

    LISTS = [
        ("missing file", None, SITES_CANNOT_OPEN),
        ("empty file", b"", SITES_EMPTY),
        ("only the period", b"60\r\n", SITES_NO_DEVICE),
        ("bad transport", b"60\n1 2 h 502 X\n", SITES_BAD_DEVICE % 0),
        ("period 0", b"x\n1 2 h 502 T\n", SITES_PERIOD_ZERO),
        ("513 devices", b"60\n" + b"1 2 h 502 U\n" * 513, SITES_TOO_MANY),
    ]

    def test_refused_site_lists(self):
        for name, sites, message in self.LISTS:
            with self.subTest(name):
                status, out, err = finish_check(start_check(self, sites)[0])
                self.assertEqual(1, status)
                self.assertEqual("", out)
                self.assertTrue(err.startswith(message + "\nmeter-check: the service refuses "),
                                err)

    def test_echo_is_the_services_own_with_plain_line_ends(self):
        sites = b"60\n1 0 h 502 U\n\n2 0 h\n"
        service, service_status = run_to_exit(sites)
        status, out, _ = finish_check(start_check(self, sites, "--echo")[0])
        self.assertEqual((1, 1), (service_status, status))
        self.assertEqual(service.console.replace(b"\r", b"").decode(), out)

    def test_bad_arguments(self):
        for args, message in [(["--bogus"], "unknown option '--bogus'"),
                              (["--jobs", "0"], "--jobs takes a whole number from 1 to 512"),
                              (["--jobs"], "--jobs needs a number"),
                              (["a", "b"], "one folder only: 'a' and 'b' were both given")]:
            with self.subTest(args):
                done = subprocess.run([CHECKER] + args, capture_output=True, text=True,
                                      stdin=subprocess.DEVNULL)
                self.assertEqual(4, done.returncode)
                self.assertEqual("", done.stdout)
                self.assertIn("meter-check: " + message, done.stderr)
                self.assertIn("Try 'meter-check --help'.", done.stderr)

    def test_help(self):
        done = subprocess.run([CHECKER, "--help"], capture_output=True, text=True,
                              stdin=subprocess.DEVNULL)
        self.assertEqual(0, done.returncode)
        self.assertIn("Usage: meter-check [--csv] [--echo] [--jobs N] [FOLDER]", done.stdout)
        for status in ("0  every device answered", "1  the site list is refused",
                       "2  a cycle fits the period, but", "3  a cycle does not fit",
                       "4  bad arguments"):
            self.assertIn(status, done.stdout)


if __name__ == "__main__":
    unittest.main()

"""Faults of the host, injected for real: a full file system under the log,
a file-size limit, standard streams closed at start, an empty TZ, a hang-up,
a log that is not a regular file, the clock jumping (daylight saving, a
stepped clock), a stray datagram, signals during a connect, name servers
that never answer, and no file descriptors left.

Every fault that changes the host is made inside a mount or network
namespace the test creates for the service alone (a small tmpfs over its own
folder, a zone file over /etc/localtime, a resolv.conf of its own, a
firewall rule); it goes away with the service. Those cases need root and are
skipped without it.
"""

import concurrent.futures
import fcntl
import os
import pty
import re
import shutil
import signal
import socket
import stat
import subprocess
import termios
import time
import tty
import unittest

from harness import (FAKETIME_LIBS, LOG_HEADER, SERVICE, Service, Simulator, crlf, log_lines,
                     utc)
from test_faults import NetworkNamespace, row

IS_ROOT = os.geteuid() == 0
ROW = re.compile(rb"\d{4}/\d\d/\d\d , \d\d:\d\d , (-?\d{4,}) , [01] , [01] , +[-0-9.a-z]+ , "
                 rb"[A-Z_]+ , +-?[0-9.]+\r\r\n")
BANNER = crlf("\r\n\nStart Polling Cycle...\r\n")
BLOCK_END = crlf("Fault Ch.B: NO\r\n\n")
OPEN_ERROR = crlf("\r\nError: Unable to open file 'meter.csv'\r\n")
WRITE_ERROR = crlf("\r\nError: Unable to write file 'meter.csv'\r\n")
EXIT_SOON = 15.0  # a clean stop takes at most one device's 5 s wait


def whole_rows(test, data):
    """Checks that data is the header and whole rows, and returns their ids."""
    test.assertTrue(data.startswith(LOG_HEADER), data[:200])
    body = data[len(LOG_HEADER):]
    ids = []
    while body:
        m = ROW.match(body)
        test.assertIsNotNone(m, "not a whole row: %r" % body[:120])
        ids.append(int(m.group(1)))
        body = body[m.end():]
    return ids


def cycles_of(console):
    """The console cut at each banner: one piece per cycle."""
    return console.split(BANNER)[1:]


def in_own_mounts(script, *args):
    """A prefix that runs the service in a mount namespace of its own after
    the shell script has prepared it; the script's arguments are $0, $1..."""
    return ["unshare", "--mount", "--propagation", "private", "sh", "-c",
            script + ' && shift %d && exec "$@"' % (len(args) - 1), *args]


class FilesystemFull(unittest.TestCase):
    """A 256 KiB tmpfs over the service's folder, filled by a file of the
    test's and freed again while the service runs."""

    DEVICES = 40  # 80 rows: a cycle needs more than one new page of the tmpfs

    def start(self, full_at_start, devices):
        sim = Simulator("udp:0,total-a=7,total-b=8")
        self.addCleanup(sim.stop)
        sites = "1\n" + "".join("%d %d 127.0.0.1 %d U\n" % (2 * i + 1, 2 * i + 2, sim.ports[0])
                                for i in range(devices))
        s = Service(None, fake_utc=utc("2026-12-11 08:30:00"))
        self.addCleanup(s.kill)
        fill = ' && { cat /dev/zero > filler 2>/dev/null || true; }' if full_at_start else ""
        s.start(terminal=True, prefix=in_own_mounts(
            'mount -t tmpfs -o size=256k meter-test "$0" && cd "$0" && printf %s "$1" > sites.txt'
            + fill, s.dir, sites))
        # The folder as the service sees it, from outside its namespace.
        self.root = "/proc/%d/root%s" % (s.proc.pid, s.dir)
        s.path = lambda name: os.path.join(self.root, name)
        return s

    def fill(self):
        with open(os.path.join(self.root, "filler"), "wb") as f:
            try:
                while True:
                    f.write(b"\0" * 65536)
                    f.flush()
            except OSError as e:
                self.assertEqual(28, e.errno)  # ENOSPC

    def check_console(self, s, at_banner):
        """Counts the cycles that said the log could not be written: once
        each, right after the banner (the header) or a status block."""
        failing = 0
        for cycle in cycles_of(s.console):
            self.assertLessEqual(cycle.count(WRITE_ERROR), 1, cycle[-500:])
            if WRITE_ERROR in cycle:
                failing += 1
                if at_banner:
                    self.assertTrue(cycle.startswith(WRITE_ERROR), cycle[:200])
                else:
                    self.assertIn(BLOCK_END + WRITE_ERROR, cycle)
            self.assertNotIn(OPEN_ERROR, cycle)
        return failing

    @unittest.skipUnless(IS_ROOT, "needs root for a tmpfs in a mount namespace")
    def test_rows_stay_whole_and_resume_when_space_returns(self):
        s = self.start(False, self.DEVICES)
        rows = 2 * self.DEVICES
        s.wait_for_file("meter.csv", lambda d: log_lines(d) == 1 + rows)
        self.fill()
        s.wait_for(WRITE_ERROR, count=2)
        full = s.read("meter.csv")
        os.remove(os.path.join(self.root, "filler"))
        before = log_lines(full)
        # A whole cycle after the space came back.
        data = s.wait_for_file("meter.csv", lambda d: log_lines(d) >= before + 2 * rows)
        self.assertEqual(0, s.finish())
        self.assertTrue(data.startswith(full))
        ids = whole_rows(self, data)
        # Each device's two rows whole or not at all, and once the space is
        # back a whole cycle of them in table order.
        self.assertEqual([i + 1 for i in ids[0::2]], ids[1::2])
        later = ids[log_lines(full) - 1:]
        whole_cycle = list(range(1, rows + 1))
        self.assertTrue(any(later[i:i + rows] == whole_cycle for i in range(len(later))), later)
        self.assertGreaterEqual(self.check_console(s, False), 2)

    @unittest.skipUnless(IS_ROOT, "needs root for a tmpfs in a mount namespace")
    def test_new_log_without_room_for_its_header_is_not_left_behind(self):
        s = self.start(True, 1)
        s.wait_for(WRITE_ERROR, count=2)
        self.assertFalse(os.path.exists(s.path("meter.csv")))
        os.remove(os.path.join(self.root, "filler"))
        data = s.wait_for_file("meter.csv", lambda d: log_lines(d) >= 3)
        self.assertEqual(0, s.finish())
        self.assertEqual([1, 2], whole_rows(self, data)[:2])
        self.assertGreaterEqual(self.check_console(s, True), 2)


class ClosedStandardStreams(unittest.TestCase):
    """Started with some of its standard streams closed, the service finds
    them on the null device, and meter.csv holds only rows."""

    CASES = [("input", "<&-", [0]), ("output", ">&-", [1]),
             ("all three", "<&- >&- 2>&-", [0, 1, 2])]

    def test_console_text_never_reaches_the_log(self):
        sim = Simulator("udp:0,total-a=9")
        self.addCleanup(sim.stop)
        for name, redirection, closed in self.CASES:
            with self.subTest(name):
                # On the real clock: the fake one opens a file of its own
                # before the service starts, which would take a closed slot.
                s = Service("1\n3 0 127.0.0.1 %d U\n" % sim.ports[0])
                self.addCleanup(s.kill)
                s.start(terminal=False, prefix=["sh", "-c", 'exec "$@" ' + redirection, "sh"])
                data = s.wait_for_file("meter.csv", lambda d: log_lines(d) >= 2)
                for fd in closed:
                    self.assertEqual("/dev/null", os.readlink("/proc/%d/fd/%d" % (s.proc.pid, fd)))
                self.assertEqual(0, s.finish())
                self.assertEqual([3], whole_rows(self, data))
                self.assertIn(b" , 0003 , 0 , 0 ,           9.000 , GAL ,        0.000\r\r\n", data)
                if 1 in closed:
                    self.assertEqual(b"", s.console)


@unittest.skipUnless(IS_ROOT, "needs root to put a zone file in the system's place")
@unittest.skipUnless(os.path.exists("/etc/localtime"), "no system time zone to replace")
class EmptyTimeZone(unittest.TestCase):
    """TZ empty or unset: the system's zone (here New York's, put in place of
    the system's in the service's own mount namespace), not UTC."""

    ZONE = "/usr/share/zoneinfo/America/New_York"

    def in_new_york(self, s):
        system_zone = os.path.realpath("/etc/localtime")
        if not os.path.islink("/etc/localtime"):
            return in_own_mounts('mount --bind "$0" /etc/localtime', self.ZONE)
        # A mount follows the link and would cover the UTC zone file itself,
        # which the C library also reads for other names of UTC: the zone
        # folder is replaced by one that holds only New York's zone under the
        # system zone's name.
        zone = os.path.join(s.dir, "zone")
        shutil.copy(self.ZONE, zone)
        return in_own_mounts('mount -t tmpfs meter-zones "$1" && mkdir -p "$(dirname "$2")" && '
                             'cp "$0" "$2"', zone, os.path.dirname(os.path.dirname(self.ZONE)),
                             system_zone)

    def test_system_zone(self):
        if not os.path.realpath("/etc/localtime").startswith("/usr/share/zoneinfo/"):
            self.skipTest("the system zone is not in /usr/share/zoneinfo")
        sim = Simulator("udp:0,total-a=9")
        self.addCleanup(sim.stop)
        for tz in ("", None):
            with self.subTest(tz=tz):
                s = Service("1\n3 0 127.0.0.1 %d U\n" % sim.ports[0], tz=tz,
                            fake_utc=utc("2026-12-11 13:30:00"))
                self.addCleanup(s.kill)
                if tz is None:
                    s._env = lambda base=s._env: {k: v for k, v in base().items() if k != "TZ"}
                s.start(terminal=True, prefix=self.in_new_york(s))
                data = s.wait_for_file("meter.csv", lambda d: log_lines(d) >= 2)
                self.assertEqual(0, s.finish())
                self.assertEqual(LOG_HEADER + crlf("2026/12/11 , 08:30 , 0003 , 0 , 0 ,           "
                                                   "9.000 , GAL ,        0.000\r\n"), data)


class HangUp(unittest.TestCase):
    """A hang-up in the middle of a cycle stops the service like SIGTERM:
    the device in hand is finished, its rows are whole, the status is 0."""

    LAST_BLOCK = crlf("Quorvane 1\r\nTotal Ch.A:           0.000\r\nRate Ch.A:        0.000\r\n"
                      "Fault Ch.A: NO\r\nTotal Ch.B:           0.000\r\nRate Ch.B:        0.000\r\n"
                      "Fault Ch.B: NO\r\n\n")
    ROWS = LOG_HEADER + crlf("2026/12/11 , 08:30 , 0001 , 1 , 0 ,           0.000 , GAL ,"
                             "        0.000\r\n")

    def service(self):
        sim = Simulator("udp:0,mode=silent", "udp:0,total-a=5")
        self.addCleanup(sim.stop)
        s = Service("1\n1 0 127.0.0.1 %d U\n2 0 127.0.0.1 %d U\n" % tuple(sim.ports),
                    fake_utc=utc("2026-12-11 08:30:00"))
        self.addCleanup(s.kill)
        return s

    def test_sighup_once_and_twice(self):
        for times in (1, 2):
            with self.subTest(times=times):
                s = self.service()
                s.start(terminal=True)
                s.wait_for(b"resolved to")
                for _ in range(times):
                    s.send(signal.SIGHUP)
                    time.sleep(0.2)
                self.assertEqual(0, s.finish(None, timeout=EXIT_SOON))
                self.assertEqual(self.ROWS, s.read("meter.csv"))
                self.assertTrue(s.console.endswith(self.LAST_BLOCK), s.console[-300:])
                self.assertNotIn(b"Quorvane 2", s.console)

    def test_terminal_closed(self):
        s = self.service()
        master, slave = pty.openpty()
        tty.setraw(slave)

        def own_terminal():  # the pseudo-terminal becomes the service's controlling one
            fcntl.ioctl(1, termios.TIOCSCTTY, 0)

        s.proc = subprocess.Popen(s._clock() + [SERVICE], cwd=s.dir, env=s._env(),
                                  stdin=subprocess.DEVNULL, stdout=slave, stderr=subprocess.DEVNULL,
                                  start_new_session=True, preexec_fn=own_terminal)
        os.close(slave)
        s.master = master
        s.wait_for(b"resolved to")
        os.close(master)  # the terminal window is closed
        s.master = None
        self.assertEqual(0, s.proc.wait(timeout=EXIT_SOON))
        self.assertEqual(self.ROWS, s.read("meter.csv"))


class LogNotARegularFile(unittest.TestCase):
    """A FIFO, a folder, a device or a link to a missing file in the log's
    place: every cycle says the log cannot be opened and goes on; the thing
    itself is left as it was, and no log without a header is made."""

    def make(self, s, kind):
        path = s.path("meter.csv")
        if kind.startswith("FIFO"):
            os.mkfifo(path)
            if kind == "FIFO with a reader":
                reader = os.open(path, os.O_RDONLY | os.O_NONBLOCK)
                self.addCleanup(os.close, reader)
        elif kind == "folder":
            os.mkdir(path)
        elif kind == "link to a missing file":
            os.symlink("missing.csv", path)
        else:
            os.mknod(path, 0o666 | stat.S_IFCHR, os.makedev(1, 3))  # as /dev/null
        return os.lstat(path).st_mode

    def test_refused_without_blocking(self):
        sim = Simulator("udp:0,total-a=9")
        self.addCleanup(sim.stop)
        kinds = (["FIFO", "FIFO with a reader", "folder", "link to a missing file"] +
                 (["device"] if IS_ROOT else []))
        for kind in kinds:
            with self.subTest(kind):
                s = Service("1\n3 0 127.0.0.1 %d U\n" % sim.ports[0],
                            fake_utc=utc("2026-12-11 08:30:00"))
                self.addCleanup(s.kill)
                mode = self.make(s, kind)
                s.start(terminal=True)
                s.wait_for(BANNER + OPEN_ERROR + b"127.0.0.1 resolved to", timeout=10)
                s.wait_for(BLOCK_END, timeout=10)
                self.assertEqual(0, s.finish())
                self.assertEqual(mode, os.lstat(s.path("meter.csv")).st_mode)
                if kind == "folder":
                    self.assertEqual([], os.listdir(s.path("meter.csv")))
                self.assertFalse(os.path.exists(s.path("missing.csv")))


class StreamNotSetUp(unittest.TestCase):
    """The stream cannot be set up on the log just created (its fdopen fails
    once): the new file is removed again and the failure named, so the next
    cycle creates the log with its header instead of appending to an empty
    file."""

    SHIM = os.path.join(os.path.dirname(SERVICE), "fail-log-fdopen.so")

    def test_log_created_again_with_its_header(self):
        sim = Simulator("udp:0,total-a=7")
        self.addCleanup(sim.stop)
        s = Service("1\n1 0 127.0.0.1 %d U\n" % sim.ports[0])
        self.addCleanup(s.kill)
        s.start(terminal=True, prefix=["/usr/bin/env", "LD_PRELOAD=" + self.SHIM])
        s.wait_for(BANNER + OPEN_ERROR + b"127.0.0.1 resolved to", timeout=10)
        s.wait_for(BLOCK_END, timeout=10)
        self.assertFalse(os.path.exists(s.path("meter.csv")))
        data = s.wait_for_file("meter.csv", lambda d: log_lines(d) >= 2, timeout=15)
        self.assertEqual(0, s.finish())
        self.assertEqual([1], whole_rows(self, data))


class FileSizeLimit(unittest.TestCase):
    """A file-size limit (ulimit -f) reached by the log in the middle of a
    row, or by a console appended to a file: the write fails, the log is cut
    back to whole rows, and the service goes on and stops cleanly."""

    def service(self):
        sim = Simulator("udp:0,total-a=7,total-b=8")
        self.addCleanup(sim.stop)
        s = Service("1\n1 2 127.0.0.1 %d U\n" % sim.ports[0], fake_utc=utc("2026-12-11 08:30:00"))
        self.addCleanup(s.kill)
        return s

    def test_log_reaches_the_limit_in_the_middle_of_a_row(self):
        s = self.service()
        first_cycle = LOG_HEADER + row(30, 1, 0, 7) + row(30, 2, 0, 8)
        # Room for the first cycle and a row and a half of the second.
        limit = len(first_cycle) + len(row(30, 1, 0, 7)) * 3 // 2
        s.start(terminal=True, prefix=["prlimit", "--fsize=%d" % limit])
        s.wait_for(WRITE_ERROR, count=2, timeout=20)
        self.assertEqual(0, s.finish())
        self.assertEqual(first_cycle, s.read("meter.csv"))
        for cycle in cycles_of(s.console)[1:]:
            self.assertIn(BLOCK_END + WRITE_ERROR, cycle)

    def test_console_appended_to_a_file_past_the_limit(self):
        s = self.service()
        limit = 4096
        with open(s.path("console.txt"), "wb") as f:
            f.write(b"x" * limit)
        s.start(terminal=False, prefix=["prlimit", "--fsize=%d" % limit, "sh", "-c",
                                        'exec "$@" >> console.txt', "sh"])
        data = s.wait_for_file("meter.csv", lambda d: log_lines(d) >= 3)
        self.assertEqual(0, s.finish())
        self.assertEqual(LOG_HEADER + row(30, 1, 0, 7) + row(30, 2, 0, 8), data)
        self.assertEqual(limit, os.path.getsize(s.path("console.txt")))


class StrayDatagram(unittest.TestCase):
    """A 1-byte datagram reaches the poll's socket before the device's reply:
    it is dropped and the reply behind it taken."""

    def test_reply_behind_a_stray_datagram(self):
        sim = Simulator("udp:0,total-a=7,mode=stray")
        self.addCleanup(sim.stop)
        s = Service("1\n1 0 127.0.0.1 %d U\n" % sim.ports[0], fake_utc=utc("2026-12-11 08:30:00"))
        self.addCleanup(s.kill)
        s.start(terminal=True)
        data = s.wait_for_file("meter.csv", lambda d: log_lines(d) >= 2)
        self.assertEqual(0, s.finish())
        self.assertEqual(LOG_HEADER + row(30, 1, 0, 7), data)


@unittest.skipUnless(IS_ROOT, "needs root for a firewall rule in a network namespace")
class ConnectUnderSignals(unittest.TestCase):
    """A device whose handshake is dropped, and a hang-up every 2 s: the
    connect still gives up 5 s after it began, and the stop that the first
    hang-up asked for comes right after."""

    def test_stop_comes_at_the_connect_limit(self):
        ns = NetworkNamespace()
        self.addCleanup(ns.remove)
        dropped = 5020
        ns.run("iptables", "-A", "INPUT", "-p", "tcp", "--dport", str(dropped), "-j", "DROP")
        s = Service("1\n1 0 127.0.0.1 %d T\n" % dropped, fake_utc=utc("2026-12-11 08:30:00"))
        self.addCleanup(s.kill)
        s.start(terminal=True, prefix=ns.prefix())
        s.wait_for(b"resolved to")
        started = time.monotonic()
        while s.proc.poll() is None and time.monotonic() - started < 15:
            s.send(signal.SIGHUP)
            next_signal = time.monotonic() + 2
            while s.proc.poll() is None and time.monotonic() < next_signal:
                s.read_terminal(0.1)
        stopped = time.monotonic() - started
        self.assertEqual(0, s.finish(None))
        self.assertLess(stopped, 5 + 3)
        self.assertIn(crlf("\r\nTCP Connect() failed with error code : 110\r\n"), s.console)
        self.assertEqual(LOG_HEADER + row(30, 1, 1, 0), s.read("meter.csv"))


@unittest.skipUnless(IS_ROOT, "needs root for a resolv.conf and a name server of its own")
class SlowNameServer(unittest.TestCase):
    """A name server that never answers, asked for 1 s twice, for the name as
    given and in the search domain: a lookup takes 4 s. Against a watchdog
    interval in which that does not fit with a device's 10 s, the service
    says so at start-up, on the console and in its status line; against one
    in which it fits, it says nothing."""

    RESOLV_CONF = "nameserver 127.0.0.1\nsearch meter.test\noptions timeout:1 attempts:2\n"
    WARNING = crlf("\r\nWarning: a name lookup can take 4 s when no name server answers, more "
                   "than the watchdog interval of %d s allows; set WatchdogSec=28 or more\r\n")
    NOTE = "lookups can take 4 s: set WatchdogSec=28 or more"

    def run_service(self, watchdog_s):
        ns = NetworkNamespace()
        self.addCleanup(ns.remove)
        name_server = Simulator("udp:53,mode=silent", prefix=ns.prefix())
        self.addCleanup(name_server.stop)
        s = Service("1\n1 0 meter.nowhere 502 U\n", fake_utc=utc("2026-12-11 08:30:00"))
        self.addCleanup(s.kill)
        notify = socket.socket(socket.AF_UNIX, socket.SOCK_DGRAM)
        self.addCleanup(notify.close)
        notify.bind(s.path("notify"))
        s.extra_env = {"NOTIFY_SOCKET": s.path("notify"), "WATCHDOG_USEC": str(watchdog_s * 10**6)}
        with open(s.path("resolv.conf"), "w") as f:
            f.write(self.RESOLV_CONF)
        s.start(terminal=True, prefix=ns.prefix() + in_own_mounts(
            'mount --bind "$0" /etc/resolv.conf', s.path("resolv.conf")))
        s.wait_for(BANNER)
        started = time.monotonic()
        s.wait_for(b"Could Not Resolve IP Address of meter.nowhere", timeout=20)
        lookup = time.monotonic() - started
        s.wait_for(BLOCK_END)
        statuses = []
        notify.settimeout(10)
        while not any(m.startswith("STATUS=cycle") for m in statuses):
            statuses += [line for line in notify.recv(4096).decode().split("\n")
                         if line.startswith("STATUS=")]
        self.assertEqual(0, s.finish())
        # The estimate is what the resolver does.
        self.assertGreater(lookup, 3.5)
        self.assertLess(lookup, 4 + 2)
        return s.console, statuses

    def test_warning_only_when_a_lookup_can_outlast_the_watchdog(self):
        for watchdog_s, warned in ((10, True), (28, False)):
            with self.subTest(watchdog_s=watchdog_s):
                console, statuses = self.run_service(watchdog_s)
                cycle_status = [m for m in statuses if m.startswith("STATUS=cycle")][0]
                if warned:
                    # Once, at start-up, before the first cycle.
                    self.assertEqual(1, console.count(self.WARNING % watchdog_s))
                    self.assertLess(console.index(self.WARNING % watchdog_s), console.index(BANNER))
                    self.assertIn("STATUS=name " + self.NOTE, statuses)
                    self.assertTrue(cycle_status.endswith("; " + self.NOTE), cycle_status)
                else:
                    self.assertNotIn(b"Warning", console)
                    self.assertNotIn(self.NOTE, "".join(statuses))


class OutOfFileDescriptors(unittest.TestCase):
    """With the log open, no descriptor is left for the resolver (ulimit -n
    4): the message gives the system's code, not the resolver's -1."""

    def test_name_failure_shows_the_system_code(self):
        s = Service("1\n1 0 127.0.0.1 502 U\n")
        self.addCleanup(s.kill)
        with open(s.path("meter.csv"), "wb") as f:
            f.write(LOG_HEADER)
        s.start(terminal=True, prefix=["prlimit", "--nofile=4"])
        s.wait_for(crlf("gethostbyname failed : 24\r\n"
                        "Could Not Resolve IP Address of 127.0.0.1\r\n"), timeout=15)
        self.assertEqual(0, s.finish())


class FileClockService(Service):
    """The service on a fake clock that the test can set while it runs: the
    clock's offset from the real one is read from a file at every call."""

    def __init__(self, sites, tz):
        super().__init__(sites, tz=tz)
        self.offset_file = self.path("clock-offset")

    def set_clock(self, when):
        """Sets the service's clock to the UTC instant when."""
        self.set_offset(round(when - time.time()))

    def set_offset(self, offset):
        self.offset = offset
        with open(self.offset_file + ".new", "w") as f:
            f.write("%+ds\n" % offset)
        os.rename(self.offset_file + ".new", self.offset_file)
        self.fake_utc = offset  # so that kill() removes the fake clock's memory

    def _clock(self):
        return ["/usr/bin/env", "LD_PRELOAD=" + FAKETIME_LIBS[0],
                "FAKETIME_TIMESTAMP_FILE=" + self.offset_file, "FAKETIME_NO_CACHE=1",
                "DONT_FAKE_MONOTONIC=1"]


# The clock is set this many seconds before a window: the pauses after a
# cycle (5 s) end before it, and the loop has 3 passes left.
LEAD = 8


def window(stamp):
    return ("window", utc(stamp))


def step(hours):
    return ("step", hours * 3600)


# (name, zone, period, actions, local stamps of the rows). A window sets the
# clock LEAD s before that UTC instant and waits for its cycle; a step moves
# the clock by whole hours right after a cycle, and the next few seconds
# must pass without one.
CLOCK_CASES = [
    ("Berlin, spring forward", "Europe/Berlin", 900,
     [window("2026-03-29 00:45:00"), window("2026-03-29 01:00:00")],
     ["2026/03/29 , 01:45", "2026/03/29 , 03:00"]),
    ("Berlin, fall back", "Europe/Berlin", 900,
     [window("2026-10-25 00:45:00"), window("2026-10-25 01:00:00"),
      window("2026-10-25 01:45:00")],
     ["2026/10/25 , 02:45", "2026/10/25 , 02:00", "2026/10/25 , 02:45"]),
    ("New York, spring forward", "America/New_York", 900,
     [window("2026-03-08 06:45:00"), window("2026-03-08 07:00:00")],
     ["2026/03/08 , 01:45", "2026/03/08 , 03:00"]),
    ("New York, fall back", "America/New_York", 900,
     [window("2026-11-01 05:45:00"), window("2026-11-01 06:00:00"),
      window("2026-11-01 06:45:00")],
     ["2026/11/01 , 01:45", "2026/11/01 , 01:00", "2026/11/01 , 01:45"]),
    ("Lord Howe, half an hour forward", "Australia/Lord_Howe", 600,
     [window("2026-10-03 15:20:00"), window("2026-10-03 15:30:00")],
     ["2026/10/04 , 01:50", "2026/10/04 , 02:30"]),
    ("Lord Howe, half an hour back", "Australia/Lord_Howe", 600,
     [window("2026-04-04 14:50:00"), window("2026-04-04 15:00:00"),
      window("2026-04-04 15:20:00")],
     ["2026/04/05 , 01:50", "2026/04/05 , 01:30", "2026/04/05 , 01:50"]),
    ("clock stepped an hour forward", "UTC0", 900,
     [window("2026-12-11 08:30:00"), step(1), window("2026-12-11 09:45:00")],
     ["2026/12/11 , 08:30", "2026/12/11 , 09:45"]),
    ("clock stepped an hour back", "UTC0", 900,
     [window("2026-12-11 08:30:00"), step(-1), window("2026-12-11 07:45:00"),
      window("2026-12-11 08:30:00")],
     ["2026/12/11 , 08:30", "2026/12/11 , 07:45", "2026/12/11 , 08:30"]),
]


def clock_row(stamp):
    return crlf(stamp + " , 0001 , 0 , 0 ,           7.000 , GAL ,        0.000\r\n")


class ClockChanges(unittest.TestCase):
    """Daylight saving nights and a stepped clock, each on a fake clock set
    just before the windows that matter. All cases run side by side."""

    def run_case(self, port, zone, period, actions):
        s = FileClockService("%d\n1 0 127.0.0.1 %d U\n" % (period, port), zone)
        try:
            rows = 0
            for kind, value in actions:
                if kind == "window":
                    s.set_clock(value - LEAD)
                    if s.proc is None:
                        s.start(terminal=False)
                    rows += 1
                    s.wait_for_file("meter.csv", lambda d, n=rows: log_lines(d) >= 1 + n,
                                    timeout=LEAD + 10)
                else:
                    s.set_offset(s.offset + value)
                    time.sleep(LEAD)
                    if log_lines(s.read("meter.csv")) != 1 + rows:
                        raise AssertionError("a cycle ran after the clock was stepped")
            status = s.finish()
            return status, s.read("meter.csv"), s.console
        finally:
            s.kill()

    def test_windows_around_each_change(self):
        sim = Simulator("udp:0,total-a=7")
        self.addCleanup(sim.stop)
        with concurrent.futures.ThreadPoolExecutor(len(CLOCK_CASES)) as pool:
            runs = [pool.submit(self.run_case, sim.ports[0], zone, period, actions)
                    for _, zone, period, actions, _ in CLOCK_CASES]
            for (name, _, _, _, stamps), run in zip(CLOCK_CASES, runs):
                with self.subTest(name):
                    status, data, console = run.result()
                    self.assertEqual(0, status)
                    self.assertEqual(LOG_HEADER + b"".join(clock_row(t) for t in stamps), data)
                    # One cycle per window: no burst after a jump.
                    self.assertEqual(len(stamps), console.count(BANNER))


if __name__ == "__main__":
    unittest.main()

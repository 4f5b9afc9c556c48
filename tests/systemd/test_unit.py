"""The Debian package and its unit under a real systemd.

Boots the machine's own systemd as process 1 of namespaces the test makes
(boot.sh), on a copy-on-write view of / kept in memory, installs the package
built from this tree there, and runs site instances against simulated
devices on the host's 127.0.0.1. The host is left as it was: a canary file
in its /tmp, its user list and its unit folder are checked at the end.

Exit status 77 (skipped) when not root or when systemd cannot boot here.
"""

import atexit
import glob
import hashlib
import http.server
import os
import re
import signal
import subprocess
import sys
import tempfile
import threading
import time
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from harness import BUILD_DIR, LOG_HEADER, Simulator  # noqa: E402

BOOT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "boot.sh")
SITES = "/var/lib/meter-service"
# Shorter than the shipped unit's times, so that a run fits in a minute; the
# unit's own settings are what is tested otherwise.
# How each run ended is noted where the test can read it: a stopped
# instance is forgotten at once.
DROP_IN = ("[Service]\nRestartSec=1s\nWatchdogSec=8s\n"
           "ExecStopPost=+/bin/sh -c "
           "'echo $SERVICE_RESULT $EXIT_CODE $EXIT_STATUS >/run/meter-service-exit-%i'\n")
# The store's token, which only root and the push may read.
TOKEN = "meter-test-token-%s" % os.urandom(8).hex()


def cgroup_root():
    """The cgroup2 hierarchy the run's cgroup is made in, or None."""
    for path in ("/sys/fs/cgroup/unified", "/sys/fs/cgroup"):
        if os.path.exists(os.path.join(path, "cgroup.procs")) and \
                os.path.exists(os.path.join(path, "cgroup.subtree_control")):
            return path
    return None


def host_state():
    """What the run must not change on the host."""
    with open("/etc/passwd", "rb") as f:
        passwd = hashlib.sha256(f.read()).hexdigest()
    units = sorted(glob.glob("/lib/systemd/system/meter-service*") +
                   glob.glob("/etc/systemd/system/meter-service*"))
    installed = subprocess.run(["dpkg-query", "-W", "meter-service"],
                               capture_output=True).returncode == 0
    return passwd, units, installed, os.path.exists(SITES)


class Machine:
    """A booted systemd in its own namespaces; every path ends in close()."""

    def __init__(self):
        self.run_dir = tempfile.mkdtemp(prefix="meter-systemd-")
        os.mkdir(os.path.join(self.run_dir, "ns"))
        self.cgroup = os.path.join(cgroup_root(), os.path.basename(self.run_dir))
        os.mkdir(self.cgroup)
        self.proc = None
        self.init_pid = None
        self.log = open(os.path.join(self.run_dir, "boot.log"), "w+b")

    def package(self):
        """Builds the package into the run's folder with cpack."""
        out = subprocess.run(["cpack", "-G", "DEB", "-B", self.run_dir,
                              "--config", os.path.join(BUILD_DIR, "CPackConfig.cmake")],
                             cwd=self.run_dir, capture_output=True, text=True)
        if out.returncode != 0:
            raise AssertionError("cpack failed:\n" + out.stdout + out.stderr)
        debs = glob.glob(os.path.join(self.run_dir, "meter-service_*_amd64.deb"))
        if len(debs) != 1:
            raise AssertionError("cpack made %s" % debs)
        return debs[0]

    def boot(self):
        """True once systemd answers; False when it cannot boot here."""
        self.proc = subprocess.Popen(["sh", BOOT, "start", self.run_dir, self.cgroup],
                                     stdin=subprocess.DEVNULL, stdout=self.log, stderr=self.log)
        deadline = time.monotonic() + 30
        while time.monotonic() < deadline and self.proc.poll() is None:
            if self.init_pid is None:
                try:
                    with open("/proc/%d/task/%d/children" % (self.proc.pid, self.proc.pid)) as f:
                        children = f.read().split()
                except OSError:
                    children = []
                # The child of the last unshare is process 1 inside; until it
                # runs systemd it is a shell.
                try:
                    if children and os.readlink("/proc/%s/exe" % children[0]).endswith("/systemd"):
                        self.init_pid = int(children[0])
                except OSError:
                    pass
            if self.init_pid is not None:
                state = self.run("systemctl", "is-system-running", check=False).stdout.strip()
                if state in ("running", "degraded"):
                    return True
            time.sleep(0.2)
        return False

    def boot_log(self):
        self.log.seek(0)
        return self.log.read().decode(errors="replace")

    def run(self, *cmd, check=True, input=None):
        """A command inside, as its root."""
        out = subprocess.run(["nsenter", "-t", str(self.init_pid), "-m", "-u", "-i", "-p", "-C",
                              "-r", "-w", "--"] + list(cmd),
                             capture_output=True, text=True, input=input, timeout=60,
                             env={"PATH": "/usr/sbin:/usr/bin:/sbin:/bin", "SYSTEMD_PAGER": "",
                                  "SYSTEMD_COLORS": "0", "LANG": "C.UTF-8"})
        if check and out.returncode != 0:
            raise AssertionError("%s failed (%d):\n%s%s" % (" ".join(cmd), out.returncode,
                                                            out.stdout, out.stderr))
        return out

    def path(self, inside):
        """A path inside, as the host reaches it."""
        return "/proc/%d/root%s" % (self.init_pid, inside)

    def read(self, inside):
        try:
            with open(self.path(inside), "rb") as f:
                return f.read()
        except FileNotFoundError:
            return None

    def write(self, inside, data):
        with open(self.path(inside), "wb") as f:
            f.write(data)

    def close(self):
        """Powers the machine off, or kills it; removes the folders."""
        try:
            if self.init_pid is not None and self.proc.poll() is None:
                subprocess.run(["nsenter", "-t", str(self.init_pid), "-m", "-p", "-C", "-r", "-w",
                                "--", "systemctl", "poweroff", "--no-block"],
                               capture_output=True, timeout=30)
            if self.proc is not None:
                try:
                    self.proc.wait(30)
                except subprocess.TimeoutExpired:
                    if self.init_pid is not None:
                        os.kill(self.init_pid, signal.SIGKILL)
                    self.proc.kill()
                    self.proc.wait(10)
        finally:
            # Whatever is left in the run's cgroup is the run's.
            for _ in range(50):
                try:
                    with open(os.path.join(self.cgroup, "cgroup.procs")) as f:
                        pids = [int(p) for p in f.read().split()]
                except FileNotFoundError:
                    pids = []
                if not pids:
                    break
                for pid in pids:
                    try:
                        os.kill(pid, signal.SIGKILL)
                    except ProcessLookupError:
                        pass
                time.sleep(0.1)
            # systemd's own cgroups below the run's, deepest first.
            for dirpath, _, _ in sorted(os.walk(self.cgroup), key=lambda w: -w[0].count("/")):
                try:
                    os.rmdir(dirpath)
                except OSError:
                    pass
            self.log.close()
            # The layers were a tmpfs in the namespace that is gone.
            subprocess.run(["rm", "-rf", "--one-file-system", self.run_dir])


class Unit(unittest.TestCase):
    @classmethod
    def setUpClass(cls):
        if os.geteuid() != 0:
            raise unittest.SkipTest("needs root to make namespaces")
        if not os.access("/lib/systemd/systemd", os.X_OK) or cgroup_root() is None:
            raise unittest.SkipTest("no systemd or no cgroup2 hierarchy on this machine")
        fd, cls.canary = tempfile.mkstemp(prefix="meter-systemd-canary-", dir="/tmp")
        os.close(fd)
        cls.host_before = host_state()
        cls.torn_down = False
        # A stop from outside (ctest's time-out) still takes the machine down.
        signal.signal(signal.SIGTERM, interrupted)
        atexit.register(cls.tear_down)
        cls.sim = Simulator("udp:0,total-a=1000,unit-a=0", "tcp:0,total-a=2000,unit-a=1")
        cls.machine = Machine()
        try:
            cls.deb = cls.machine.package()
            if not cls.machine.boot():
                raise unittest.SkipTest("systemd cannot boot here:\n" + cls.machine.boot_log())
            cls.machine.run("dpkg", "-i", "/root/" + os.path.basename(cls.deb))
            cls.machine.run("mkdir", "-p", "/run/systemd/system/meter-service@.service.d")
            cls.machine.write("/run/systemd/system/meter-service@.service.d/test.conf",
                              DROP_IN.encode())
            cls.machine.run("systemctl", "daemon-reload")
        except BaseException:
            cls.tear_down()
            raise

    @classmethod
    def tear_down(cls):
        if getattr(cls, "torn_down", True):
            return
        cls.torn_down = True
        try:
            if getattr(cls, "machine", None) is not None:
                cls.machine.close()
        finally:
            if getattr(cls, "sim", None) is not None:
                cls.sim.stop()
            canary_kept = os.path.exists(cls.canary)
            if canary_kept:
                os.unlink(cls.canary)
        assert canary_kept, "the host's /tmp was emptied"
        assert host_state() == cls.host_before, "the host changed: %s -> %s" % (
            cls.host_before, host_state())

    @classmethod
    def tearDownClass(cls):
        cls.tear_down()

    # Helpers.

    def make_site(self, name, sites):
        self.machine.run("mkdir", "-p", "%s/%s" % (SITES, name))
        self.machine.write("%s/%s/sites.txt" % (SITES, name), sites.encode())

    def show(self, unit, prop):
        return self.machine.run("systemctl", "show", "-p", prop, "--value", unit).stdout.strip()

    def journal(self, unit):
        return self.machine.run("journalctl", "-q", "-o", "cat", "-u", unit, check=False).stdout

    def wait_for(self, what, check, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            value = check()
            if value:
                return value
            time.sleep(0.2)
        self.fail("no %s within %d s" % (what, timeout))

    def rows(self, site):
        """The whole rows of the site's meter.csv; fails on a partial one."""
        data = self.machine.read("%s/%s/meter.csv" % (SITES, site)) or b""
        if not data:
            return []
        self.assertTrue(data.startswith(LOG_HEADER), data[:100])
        self.assertTrue(data.endswith(b"\r\r\n"), data[-100:])
        lines = data[len(LOG_HEADER):].split(b"\r\r\n")[:-1]
        for line in lines:
            self.assertEqual(8, len(line.split(b" , ")), line)
        return lines

    # The test: one site through its life, and one with a broken site list.

    def test_unit_lifecycle(self):
        m = self.machine
        unit = "meter-service@north.service"

        # The unit and its hardening, as installed.
        verify = m.run("systemd-analyze", "verify", unit, check=False)
        self.assertEqual("", (verify.stdout + verify.stderr).strip())
        security = m.run("systemd-analyze", "security", "--no-pager", unit, check=False).stdout
        score = float(re.search(r"Overall exposure level for \S+: (\d+\.\d+)", security).group(1))
        self.assertLessEqual(score, 1.5, security)
        print("exposure level %.1f" % score, file=sys.stderr)
        passwd = m.read("/etc/passwd").decode()
        self.assertRegex(passwd, r"(?m)^meter-service:x:\d+:\d+:.*:/usr/sbin/nologin$")

        # Ready at once, rows within a cycle, and the status line.
        self.make_site("north",
                       "5\n0 31 127.0.0.1 %d U\n41 0 127.0.0.1 %d T\n" % tuple(self.sim.ports))
        m.run("systemctl", "start", unit)
        self.assertEqual("active", self.show(unit, "ActiveState"))
        self.wait_for("rows", lambda: len(self.rows("north")) >= 2, 15)
        self.wait_for("status line", lambda: re.search(
            r'Status: "cycle \d\d:\d\d: 2 answered, 0 network faults, next window \d\d:\d\d"',
            m.run("systemctl", "status", "--no-pager", unit, check=False).stdout), 10)
        owner = os.stat(m.path("%s/north/meter.csv" % SITES)).st_uid
        self.assertEqual(os.stat(m.path("%s/north" % SITES)).st_uid, owner)
        self.assertNotEqual(0, owner)

        # The rename of the rotation: the next cycle starts a new file.
        before = len(self.rows("north"))
        m.run("logrotate", "-f", "/etc/logrotate.d/meter-service")
        rotated = glob.glob(m.path("%s/north/meter-*.csv" % SITES))
        self.assertEqual(1, len(rotated), os.listdir(m.path("%s/north" % SITES)))
        self.wait_for("a new meter.csv", lambda: len(self.rows("north")) >= 2, 15)
        with open(rotated[0], "rb") as f:
            self.assertGreaterEqual(f.read().count(b"\r\r\n") - 1, before)

        # kill -9: restarted, and ready again.
        first = self.show(unit, "MainPID")
        m.run("kill", "-9", first)
        self.wait_for("a restart after kill -9", lambda: self.show(unit, "NRestarts") == "1"
                      and self.show(unit, "ActiveState") == "active", 15)

        # A hung service: the watchdog ends and restarts it.
        m.run("kill", "-STOP", self.show(unit, "MainPID"))
        self.wait_for("a restart by the watchdog", lambda: self.show(unit, "NRestarts") == "2"
                      and self.show(unit, "ActiveState") == "active", 30)
        self.assertIn("Watchdog timeout", self.journal(unit))

        # A clean stop, once the restarted service has run a cycle: exit
        # status 0, every row whole.
        restarted = len(self.rows("north"))
        self.wait_for("rows", lambda: len(self.rows("north")) > restarted, 15)
        m.run("systemctl", "stop", unit)
        self.assertEqual(b"success exited 0\n", m.read("/run/meter-service-exit-north"))
        self.rows("north")
        # The console reaches its file in blocks, the last at the stop.
        console = m.read("%s/north/console.log" % SITES)
        self.assertIn(b"Initializing Winsock...Initialized.\r\r\n\r\n", console)
        self.assertIn(b"Start Polling Cycle...", console)

    def test_package_has_no_lintian_errors(self):
        out = subprocess.run(["lintian", "--fail-on", "error", self.deb], capture_output=True,
                             text=True)
        self.assertEqual(0, out.returncode, out.stdout + out.stderr)
        self.assertNotRegex(out.stdout, r"(?m)^E: ")
        # Every program and file has its page, and every page is clean.
        self.assertNotRegex(out.stdout, r"manual-page|manpage|groff-message")

    def test_pages_and_rules_are_installed(self):
        m = self.machine
        page = m.run("env", "MANPAGER=cat", "MANWIDTH=80", "man", "5", "meter.csv").stdout
        self.assertIn("METER.CSV(5)", page)
        self.assertIn("Meter_Reading", page)
        for name in ("meter-service", "meter-check", "meter-report", "meter-export",
                     "meter-export-push", "quorvane-sim", "sites.txt"):
            m.run("man", "-w", name)
        rules = "/usr/share/meter-service/prometheus/meter-rules.yml"
        self.assertIn("SUCCESS", m.run("promtool", "check", "rules", rules).stdout)

    def test_push_takes_its_token_as_a_credential(self):
        m = self.machine
        unit = "meter-export-push@east.service"
        store = Store(TOKEN)
        self.addCleanup(store.close)
        # The store refuses a write without the token.
        refused = subprocess.run(["curl", "-s", "-o", "/dev/null", "-w", "%{http_code}", "-X",
                                  "POST", "--data-binary", "x", store.url],
                                 capture_output=True, text=True, timeout=30)
        self.assertEqual("401", refused.stdout)
        self.assertEqual([b"x"], store.refused)
        store.refused.clear()

        self.make_site("east", "900\n17 0 127.0.0.1 %d U\n" % self.sim.ports[0])
        self.addCleanup(m.run, "rm", "-rf", "%s/east" % SITES)
        m.write("%s/east/meter.csv" % SITES, LOG_HEADER + b"2026/12/12 , 08:30 , 0017 , 0 , 0 , "
                b"       1000.000 , GAL ,        2.500\r\r\n")
        # The site's polling service runs beside the push, as the same user.
        m.run("systemctl", "start", "meter-service@east.service")
        self.addCleanup(m.run, "systemctl", "stop", "meter-service@east.service")
        polling = self.show("meter-service@east.service", "MainPID")
        credential = "/run/credentials/%s/curl.conf" % unit
        ids = m.run("id", "-u", "meter-service").stdout.strip()

        def read_credential():
            """While the push runs: root sees its credential; the polling
            service, in its own view of the file system and as its user,
            does not (systemd hides other units' credentials from it)."""
            store.credential_by_root = m.run("cat", credential, check=False).stdout
            store.credential_by_service = m.run(
                "nsenter", "-t", polling, "-m", "-S", ids, "-G", ids, "cat", credential,
                check=False)
        store.during_write = read_credential
        m.write("/etc/default/meter-export-push", ("METER_EXPORT_URL=%s\n" % store.url).encode())
        # The package made the token's folder and empty file, root's alone.
        for path, mode in (("/etc/meter-export", 0o40700), ("/etc/meter-export/curl.conf",
                                                            0o100600)):
            info = os.stat(m.path(path))
            self.assertEqual((info.st_uid, info.st_mode), (0, mode), path)
        m.write("/etc/meter-export/curl.conf",
                ('header = "Authorization: Token %s"\n' % TOKEN).encode())
        denied = m.run("setpriv", "--reuid=meter-service", "--regid=meter-service",
                       "--clear-groups", "cat", "/etc/meter-export/curl.conf", check=False)
        self.assertNotEqual(0, denied.returncode)
        self.assertIn("Permission denied", denied.stderr)

        started = m.run("systemctl", "start", unit, check=False)
        self.assertEqual(0, started.returncode, self.journal(unit))
        self.assertEqual(1, len(store.accepted), self.journal(unit))
        self.assertIn(b"meter,meter_id=0017,site=east", store.accepted[0])
        self.assertEqual([], store.refused)
        self.assertEqual([], store.token_seen_on, "the token was on a command line")
        self.assertTrue(store.processes_seen > 0)
        self.assertIn(b"sent ", m.read("/var/lib/meter-export/push-east.state"))
        self.assertIn(TOKEN, store.credential_by_root)
        self.assertNotEqual(0, store.credential_by_service.returncode)
        self.assertNotIn(TOKEN, store.credential_by_service.stdout)

    def test_bad_site_list_fails_without_restarts(self):
        m = self.machine
        unit = "meter-service@broken.service"
        self.make_site("broken", "0\n17 0 127.0.0.1 %d U\n" % self.sim.ports[0])
        start = m.run("systemctl", "start", unit, check=False)
        self.assertNotEqual(0, start.returncode)
        self.assertIn("failed because the control process exited with error code", start.stderr)
        time.sleep(3)  # three restart delays of the test's drop-in
        self.assertEqual("failed", self.show(unit, "ActiveState"))
        self.assertEqual("0", self.show(unit, "NRestarts"))
        journal = self.journal(unit)
        self.assertIn("status=1/FAILURE", journal)
        self.assertNotIn("Scheduled restart job", journal)
        self.assertIn(b"sample period must not be 0", m.read("%s/broken/console.log" % SITES))


class Store(http.server.ThreadingHTTPServer):
    """A store on the host's 127.0.0.1 that takes a write only with the
    token. While it holds a write, the push is still running: every command
    line on the host (the machine's processes among them) is read then."""

    def __init__(self, token):
        super().__init__(("127.0.0.1", 0), StoreRequest)
        self.token = token.encode()
        self.url = "http://127.0.0.1:%d/write" % self.server_address[1]
        self.accepted = []
        self.refused = []
        self.token_seen_on = []
        self.processes_seen = 0
        self.during_write = None
        self.thread = threading.Thread(target=self.serve_forever, daemon=True)
        self.thread.start()

    def look_for_token(self):
        for path in glob.glob("/proc/[0-9]*/cmdline"):
            try:
                with open(path, "rb") as f:
                    line = f.read()
            except OSError:
                continue
            self.processes_seen += 1
            if self.token in line:
                self.token_seen_on.append(line)

    def close(self):
        self.shutdown()
        self.server_close()
        self.thread.join()


class StoreRequest(http.server.BaseHTTPRequestHandler):
    protocol_version = "HTTP/1.1"

    def do_POST(self):
        body = self.rfile.read(int(self.headers.get("Content-Length", "0")))
        self.server.look_for_token()
        if self.server.during_write is not None:
            self.server.during_write()
        if self.headers.get("Authorization", "").encode() == b"Token " + self.server.token:
            self.server.accepted.append(body)
            self.send_response(204)
        else:
            self.server.refused.append(body)
            self.send_response(401)
        self.send_header("Content-Length", "0")
        self.end_headers()

    def log_message(self, format, *args):
        pass


def interrupted(signum, frame):
    raise KeyboardInterrupt("signal %d" % signum)

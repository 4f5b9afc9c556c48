"""meter-service.exe as a Windows service, under Wine's own Service Control
Manager: taken from the Windows zip, installed with the sc.exe lines of the
zip's INSTALL.txt, started, queried, stopped and deleted with Wine's sc.exe,
and polling the Linux simulator on 127.0.0.1. What it prints goes to
console.log in its folder; that and its meter.csv are held to the Linux
build's console and log for the same devices.

The test makes a Wine prefix of its own, with a wineserver kept running
while it lasts (the service manager lives in it), and removes both on every
path, also when the test is ended with SIGTERM (a CTest time-out).
scripts/test-windows.sh builds both programs and the zip; the Windows build
runs it as its CTest test windows.test_service_under_wine.
"""

import atexit
import glob
import os
import re
import shutil
import signal
import subprocess
import sys
import tempfile
import time
import unittest
import zipfile

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from harness import LOG_HEADER, Service, Simulator, log_lines, run_to_exit  # noqa: E402
from test_under_wine import WINDOWS_DIR, console_of, rows_of  # noqa: E402

# The zip that `cmake --build build-windows --target package` makes.
ZIPS = glob.glob(os.path.join(WINDOWS_DIR, "meter-service-*-win64.zip"))
# The manual pages, as plain text.
MAN_PAGES = ["man/%s.txt" % page for page in (
    "meter-check.1", "meter-export-push.1", "meter-export.1", "meter-report.1", "meter-service.8",
    "meter.csv.5", "sites.txt.5")]
ZIP_FILES = sorted(["INSTALL.txt", "meter-check.exe", "meter-export-push.cmd", "meter-export.exe",
                    "meter-report.exe", "meter-service.exe", "sites.example.txt"] + MAN_PAGES)
SOURCE_DIR = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..")
# Where INSTALL.txt installs the service.
INSTALL_DIR = "C:\\MeterService"

# What a test opened and has not closed yet: closed at its end, or at the
# end of the run when the run is interrupted.
LEFT_OPEN = []


def closing(add_cleanup, close):
    LEFT_OPEN.append(close)

    def once():
        if close in LEFT_OPEN:
            LEFT_OPEN.remove(close)
            close()
    add_cleanup(once)


def close_all_left_open():
    while LEFT_OPEN:
        LEFT_OPEN.pop()()


# The service's states and exit codes as sc.exe shows them.
STOPPED, START_PENDING, STOP_PENDING, RUNNING = 1, 2, 3, 4
ERROR_SERVICE_SPECIFIC_ERROR = 1066

# A device's worst case in a stop: a 5 s connection attempt and a 5 s wait.
WORST_DEVICE_MS = 10000


class Wine:
    """A fresh Wine prefix whose wineserver, and with it the service
    manager, keeps running between commands until close()."""

    def __init__(self):
        self.prefix = tempfile.mkdtemp(prefix="meter-wine-service-")
        self.env = {"PATH": "/usr/bin:/bin", "HOME": os.environ.get("HOME", self.prefix),
                    "WINEPREFIX": self.prefix, "WINEDEBUG": "-all",
                    "WINEDLLOVERRIDES": "mscoree,mshtml=;winedbg.exe=d"}

    def boot(self):
        subprocess.run(["wine", "wineboot.exe", "--init"], env=self.env, check=True,
                       stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL, timeout=180)
        # Making the prefix leaves two service managers running, which then
        # answer sc in turn, each from its own list of services; and a
        # wineserver that ends between commands starts a new one each time
        # from a registry perhaps not yet written back. So: one wineserver,
        # kept running, with one service manager started by the first sc.
        self.stop_wineserver()
        subprocess.run(["wineserver", "-p"], env=self.env, check=True, timeout=30)

    def sc(self, *args):
        """Runs sc.exe; returns its exit status and what it printed."""
        done = subprocess.run(["wine", "sc.exe"] + list(args), env=self.env, timeout=60,
                              stdout=subprocess.PIPE, stderr=subprocess.DEVNULL)
        return done.returncode, done.stdout.decode("latin-1")

    def query(self, name):
        status, text = self.sc("query", name)
        if status != 0:
            raise AssertionError("sc query %s: status %d\n%s" % (name, status, text))
        return parse_status(text)

    def wait_for_state(self, name, state, timeout):
        deadline = time.monotonic() + timeout
        while True:
            status = self.query(name)
            if status["STATE"] == state or time.monotonic() > deadline:
                return status
            time.sleep(0.2)

    def stop_wineserver(self):
        """Ends the wineserver and every Wine process of the prefix."""
        for option in ("-k", "-w"):
            subprocess.run(["wineserver", option], env=self.env, timeout=30,
                           stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)

    def close(self):
        self.stop_wineserver()
        shutil.rmtree(self.prefix, ignore_errors=True)


def parse_status(text):
    """sc.exe's status lines ("STATE : 3  STOP_PENDING", "WAIT_HINT : 0x3a98")
    as numbers by field name."""
    fields = {}
    for key, value in re.findall(r"^\s*([A-Z0-9_]+)\s*:\s*(0x[0-9a-fA-F]+|\d+)", text, re.M):
        fields[key] = int(value, 0)
    return fields


def zip_file(name):
    """A file of the zip's one folder."""
    with zipfile.ZipFile(ZIPS[0]) as z:
        [member] = [m for m in z.namelist() if m.endswith("/" + name)]
        return z.read(member)


def install_commands(text=None):
    """The sc.exe lines of INSTALL.txt (or of the text given) that set the
    service up, each as the words a Windows command line gives sc.exe."""
    if text is None:
        text = zip_file("INSTALL.txt").decode("latin-1")
    commands = []
    for line in text.splitlines():
        words = [quoted or word for quoted, word in re.findall(r'"([^"]*)"|(\S+)', line)]
        if words[:1] == ["sc.exe"] and words[1] in ("create", "description", "failure"):
            commands.append(words[1:])
    return commands


class ServiceFolder:
    """A folder laid out as INSTALL.txt says: meter-service.exe from the zip
    and a sites.txt."""

    def __init__(self, sites):
        self.dir = tempfile.mkdtemp(prefix="meter-service-")
        with open(self.path("meter-service.exe"), "wb") as f:
            f.write(zip_file("meter-service.exe"))
        if sites is not None:
            with open(self.path("sites.txt"), "w") as f:
                f.write(sites)

    def path(self, name):
        return os.path.join(self.dir, name)

    def windows_path(self, name):
        return "Z:" + self.path(name).replace("/", "\\")

    def read(self, name):
        with open(self.path(name), "rb") as f:
            return f.read()

    def console(self):
        """console.log, after the part of it that was moved to console.1.log."""
        text = b""
        for name in ("console.1.log", "console.log"):
            try:
                text += self.read(name)
            except FileNotFoundError:
                pass
        return text

    def remove(self):
        shutil.rmtree(self.dir, ignore_errors=True)


WINE = None  # one prefix for every test: making one takes some 15 s


def stop_on_terminate(signum, frame):
    raise KeyboardInterrupt


def setUpModule():
    global WINE
    # Ended from outside, the test still removes its prefix and its services.
    signal.signal(signal.SIGTERM, stop_on_terminate)
    atexit.register(close_all_left_open)
    WINE = Wine()
    closing(unittest.addModuleCleanup, WINE.close)
    WINE.boot()


class ServiceUnderWine(unittest.TestCase):
    def setUp(self):
        self.wine = WINE

    def install(self, name, sites, display_name=None):
        """INSTALL.txt's commands for a service of the given name, in a
        folder of the test's own."""
        folder = ServiceFolder(sites)
        closing(self.addCleanup, folder.remove)
        commands = install_commands()
        self.assertEqual(["create", "description", "failure"], [c[0] for c in commands])
        for command in commands:
            command = [folder.windows_path("meter-service.exe")
                       if word == INSTALL_DIR + "\\meter-service.exe" else word for word in command]
            command[1] = name
            if display_name is not None and "DisplayName=" in command:
                command[command.index("DisplayName=") + 1] = display_name
            status, text = self.wine.sc(*command)
            self.assertEqual(0, status, "sc %s\n%s" % (" ".join(command), text))
        closing(self.addCleanup, lambda: self.wine.sc("delete", name))
        return folder

    def start_service(self, name):
        status, text = self.wine.sc("start", name)
        self.assertEqual(0, status, text)

    def wait_for_console(self, folder, predicate, timeout):
        deadline = time.monotonic() + timeout
        while time.monotonic() < deadline:
            text = folder.console()
            if predicate(text):
                return text
            time.sleep(0.05)
        raise AssertionError("console.log never reached the expected state: %r" % text[-2000:])


class Zip(unittest.TestCase):
    def test_holds_the_service_folder_installed_as_documented(self):
        self.assertEqual(1, len(ZIPS), "one zip in %s: %s" % (WINDOWS_DIR, ZIPS))
        with zipfile.ZipFile(ZIPS[0]) as z:
            names = sorted(name.split("/", 1)[1] for name in z.namelist()
                           if not name.endswith("/"))
        self.assertEqual(ZIP_FILES, names)
        # The example loads as a site list, every line ending as Notepad
        # wants it.
        example = zip_file("sites.example.txt")
        self.assertTrue(example.endswith(b"\r\n"))
        self.assertEqual(example.count(b"\n"), example.count(b"\r\n"))
        # The pages read as text in Notepad: no overstrike, CR LF.
        for name in MAN_PAGES:
            page = zip_file(name.split("/")[1])
            self.assertIn(b"SEE ALSO", page, name)
            self.assertNotIn(b"\b", page, name)
            self.assertEqual(page.count(b"\n"), page.count(b"\r\n"), name)
        # The README and the guide give the same commands as INSTALL.txt.
        for doc in ("README.md", "docs/windows-service.md"):
            with open(os.path.join(SOURCE_DIR, doc), encoding="utf-8") as f:
                self.assertEqual(install_commands(), install_commands(f.read()), doc)
        service = Service(example)
        closing(self.addCleanup, service.kill)
        service.start(terminal=True).wait_for(b"Initializing Winsock...Initialized.")
        self.assertEqual(0, service.finish(sig=signal.SIGINT))


class Running(ServiceUnderWine):
    # Device 1 over TCP, device 2 over UDP, then two silent devices that hold
    # the cycle 5 s each: the stop comes while the first of them is polled.
    SITES = ("1\n"
             "1 2 127.0.0.1 {0} T\n"
             "3 0 127.0.0.1 {1} U\n"
             "4 0 127.0.0.1 {2} U\n"
             "5 0 127.0.0.1 {3} U\n")
    DEVICES = ["tcp:0,total-a=123,rate-a=1500,unit-a=1,total-b=2000,fault-b=1,unit-b=5",
               "udp:0,total-a=3000,scale-a=1,rate-a=-750,unit-a=6",
               "udp:0,mode=silent",
               "udp:0,mode=silent"]
    METER_IDS = [b"0001", b"0002", b"0003", b"0004", b"0005"]  # in the order of their rows

    def test_polls_then_stops_cleanly_after_the_device_in_hand(self):
        sim = Simulator(*self.DEVICES)
        closing(self.addCleanup, sim.stop)
        sites = self.SITES.format(*sim.ports)
        # The Linux build on the same devices, for the bytes to expect.
        linux = Service(sites)
        closing(self.addCleanup, linux.kill)
        linux.start(terminal=False)

        folder = self.install("MeterService", sites)
        self.start_service("MeterService")
        # Found sites.txt beside the .exe, although a service starts in the
        # system folder, loaded it and started the socket library.
        self.assertEqual(RUNNING, self.wine.wait_for_state("MeterService", RUNNING, 30)["STATE"])

        # An operator moves console.log away while the service writes it;
        # the service goes on in a new one.
        os.rename(folder.path("console.log"), folder.path("console.1.log"))
        # The third device's poll has begun: its name is resolved first.
        self.wait_for_console(folder, lambda text: text.count(b"resolved to") >= 3, 60)
        status, text = self.wine.sc("stop", "MeterService")
        self.assertEqual(0, status, text)
        pending = parse_status(text)
        self.assertEqual(STOP_PENDING, pending["STATE"], text)
        self.assertGreater(pending["WAIT_HINT"], WORST_DEVICE_MS, text)

        stopped = self.wine.wait_for_state("MeterService", STOPPED, 30)
        self.assertEqual(STOPPED, stopped["STATE"])
        self.assertEqual(0, stopped["WIN32_EXIT_CODE"])
        self.assertEqual(0, stopped["SERVICE_EXIT_CODE"])

        linux.wait_for_file("meter.csv", lambda d: log_lines(d) >= 1 + len(self.METER_IDS),
                            timeout=60)
        self.assertEqual(0, linux.finish(sig=signal.SIGINT, timeout=30))

        # console.1.log and console.log: the Linux console's first cycle,
        # byte for byte, up to the end of the device in hand (the third, or
        # the fourth if the stop came late), and nothing after it.
        self.assertTrue(os.path.exists(folder.path("console.log")))
        console = console_of(folder.console(), 1, [])
        expected = console_of(linux.console, 1, [])
        blocks = console.count(b"\r\r\nQuorvane ")
        self.assertIn(blocks, (3, 4), console[-600:])
        self.assertTrue(console.endswith(b"Fault Ch.B: NO\r\r\n\r\n"), console[-600:])
        self.assertEqual(expected[:len(console)], console)

        # meter.csv: whole rows of the devices shown, the same as Linux's.
        log = folder.read("meter.csv")
        self.assertTrue(log.startswith(LOG_HEADER))
        self.assertTrue(log.endswith(b"\r\r\n"))
        rows = log.split(b"\r\r\n")[1:-1]
        self.assertEqual(self.METER_IDS[:blocks + 1], [row.split(b" , ")[2] for row in rows])
        self.assertEqual(rows_of(linux.read("meter.csv"), blocks + 1)[0],
                         rows_of(log, blocks + 1)[0])


class SiteListErrors(ServiceUnderWine):
    CASES = {
        "period 0": "0\n1 2 h 502 T\n",
        "missing": None,
    }

    def test_ends_with_service_specific_exit_code_1_and_its_message(self):
        for i, (case, sites) in enumerate(self.CASES.items()):
            with self.subTest(case):
                name = "MeterServiceBadList%d" % i
                # Display names are unique, as service names are.
                folder = self.install(name, sites, display_name=name)
                self.start_service(name)
                stopped = self.wine.wait_for_state(name, STOPPED, 30)
                self.assertEqual(STOPPED, stopped["STATE"])
                self.assertEqual(ERROR_SERVICE_SPECIFIC_ERROR, stopped["WIN32_EXIT_CODE"])
                self.assertEqual(1, stopped["SERVICE_EXIT_CODE"])
                linux, status = run_to_exit(sites)
                self.assertEqual(1, status)
                self.assertIn(b"Error", linux.console)
                self.assertEqual(linux.console, folder.read("console.log"))

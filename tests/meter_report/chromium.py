"""Debian's Chromium, headless, driven over its DevTools pipe: opens a page
from the disk, reports what the rendered page holds, its console messages
and every request it made, and takes a screenshot.

Runs as root too (the flags below); a fresh profile folder is made for the
browser and removed when it is closed."""

import base64
import fcntl
import json
import os
import shutil
import subprocess
import sys
import tempfile
import time

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from harness import die_with_parent  # noqa: E402

CHROMIUM = shutil.which("chromium") or "/usr/bin/chromium"
FLAGS = ["--headless", "--no-sandbox", "--disable-gpu", "--disable-quic", "--no-first-run",
         "--disable-background-networking", "--disable-component-update", "--disable-sync",
         "--hide-scrollbars", "--window-size=1100,800"]


def available():
    return os.access(CHROMIUM, os.X_OK)


def _high(fd):
    """The same pipe end on a descriptor above the ones the child needs."""
    moved = fcntl.fcntl(fd, fcntl.F_DUPFD_CLOEXEC, 10)
    os.close(fd)
    return moved


class Browser:
    def __init__(self):
        self.profile = tempfile.mkdtemp(prefix="meter-report-chromium.")
        to_read, to_write = (_high(fd) for fd in os.pipe())  # commands to the browser
        from_read, from_write = (_high(fd) for fd in os.pipe())  # its answers

        def pipes():  # the browser reads on 3 and writes on 4, and ends with the test
            os.dup2(to_read, 3)
            os.dup2(from_write, 4)
            die_with_parent()

        try:
            self.proc = subprocess.Popen(
                [CHROMIUM] + FLAGS + ["--remote-debugging-pipe", "--user-data-dir=" + self.profile,
                                      "about:blank"],
                stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL,
                preexec_fn=pipes, close_fds=False)
        except OSError:
            shutil.rmtree(self.profile, ignore_errors=True)
            raise
        finally:
            os.close(to_read)
            os.close(from_write)
        self.out = to_write
        self.inp = from_read
        self.buffer = b""
        self.next_id = 0
        self.events = []
        self.session = None

    def _send(self, method, params=None, session=None):
        self.next_id += 1
        message = {"id": self.next_id, "method": method, "params": params or {}}
        if session:
            message["sessionId"] = session
        os.write(self.out, json.dumps(message).encode() + b"\0")
        return self.next_id

    def _message(self, deadline):
        while b"\0" not in self.buffer:
            if time.monotonic() > deadline:
                raise TimeoutError("no answer from Chromium")
            chunk = os.read(self.inp, 1 << 16)
            if not chunk:
                raise RuntimeError("Chromium closed its pipe")
            self.buffer += chunk
        text, self.buffer = self.buffer.split(b"\0", 1)
        return json.loads(text)

    def call(self, method, params=None, session=None, timeout=30):
        wanted = self._send(method, params, session)
        deadline = time.monotonic() + timeout
        while True:
            m = self._message(deadline)
            if m.get("id") == wanted:
                if "error" in m:
                    raise RuntimeError("%s: %s" % (method, m["error"]))
                return m.get("result", {})
            if "method" in m:
                self.events.append(m)

    def page(self, method, params=None, timeout=30):
        return self.call(method, params, self.session, timeout)

    def wait_event(self, method, timeout=30):
        deadline = time.monotonic() + timeout
        for m in self.events:
            if m["method"] == method:
                self.events.remove(m)
                return m
        while True:
            m = self._message(deadline)
            if m.get("method") == method:
                return m
            if "method" in m:
                self.events.append(m)

    def open(self, path):
        """Opens a file in a new tab; returns when it has loaded."""
        target = self.call("Target.createTarget", {"url": "about:blank"})["targetId"]
        self.session = self.call("Target.attachToTarget",
                                 {"targetId": target, "flatten": True})["sessionId"]
        for domain in ("Page", "Runtime", "Log", "Network"):
            self.page(domain + ".enable")
        self.events = []
        self.page("Page.navigate", {"url": "file://" + os.path.abspath(path)})
        self.wait_event("Page.loadEventFired")

    def evaluate(self, expression):
        result = self.page("Runtime.evaluate", {"expression": expression, "returnByValue": True})
        if "exceptionDetails" in result:
            raise RuntimeError("evaluation failed: %s" % result["exceptionDetails"])
        return result["result"].get("value")

    def screenshot(self, path):
        """The whole page as PNG."""
        data = self.page("Page.captureScreenshot", {"format": "png", "captureBeyondViewport": True})
        with open(path, "wb") as f:
            f.write(base64.b64decode(data["data"]))

    def console(self):
        """Console messages, uncaught errors and failed loads seen so far."""
        noted = []
        for m in self.events:
            p = m.get("params", {})
            if m["method"] == "Runtime.consoleAPICalled":
                noted.append("console.%s" % p.get("type"))
            elif m["method"] == "Runtime.exceptionThrown":
                noted.append("exception: %s" % p.get("exceptionDetails", {}).get("text"))
            elif m["method"] == "Log.entryAdded":
                noted.append("%s: %s" % (p["entry"].get("level"), p["entry"].get("text")))
            elif m["method"] == "Network.loadingFailed":
                noted.append("load failed: %s" % p.get("errorText"))
        return noted

    def requests(self):
        return [m["params"]["request"]["url"] for m in self.events
                if m["method"] == "Network.requestWillBeSent"]

    def close(self):
        try:
            if self.proc.poll() is None:
                try:
                    self._send("Browser.close")
                    self.proc.wait(timeout=10)
                except (OSError, subprocess.TimeoutExpired):
                    pass
        finally:
            if self.proc.poll() is None:
                self.proc.kill()
                self.proc.wait()
            os.close(self.out)
            os.close(self.inp)
            shutil.rmtree(self.profile, ignore_errors=True)

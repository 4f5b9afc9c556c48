"""Debian's Prometheus, node exporter and VictoriaMetrics, run by a test.

Each server listens on 127.0.0.1 on a free port and keeps its data in a
folder of its own; stop() ends it, and the test calls it on every path
(addCleanup), so nothing is left running.
"""

import json
import os
import shutil
import socket
import subprocess
import sys
import tempfile
import time
import urllib.error
import urllib.parse
import urllib.request

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from harness import die_with_parent  # noqa: E402

BUILD_DIR = os.environ.get("METER_BUILD_DIR",
                           os.path.join(os.path.dirname(__file__), "../../build"))
EXPORTER = os.path.join(BUILD_DIR, "meter-export")
SOURCE_DIR = os.path.abspath(os.path.join(os.path.dirname(__file__), "../.."))
PUSH_SCRIPT = os.path.join(SOURCE_DIR, "packaging/linux/meter-export-push")
RULES = os.path.join(SOURCE_DIR, "packaging/prometheus/meter-rules.yml")


def free_port():
    with socket.socket(socket.AF_INET, socket.SOCK_STREAM) as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


def http_get(url, timeout=5.0):
    with urllib.request.urlopen(url, timeout=timeout) as reply:
        return reply.read()


class Server:
    """One server process on 127.0.0.1:port, with a private folder."""

    def __init__(self, name):
        self.name = name
        self.dir = tempfile.mkdtemp(prefix="meter-export-%s-" % name)
        self.port = None
        self.proc = None
        self.log = None

    def command(self):
        raise NotImplementedError

    def ready_url(self):
        raise NotImplementedError

    def start(self, keep_port=False, timeout=30.0):
        """Starts the server and waits until it answers."""
        for _ in range(3):  # another program may take a free port first
            if not keep_port or self.port is None:
                self.port = free_port()
            self.log = open(os.path.join(self.dir, "server.log"), "ab")
            # The server ends with the test, however the test ends.
            self.proc = subprocess.Popen(self.command(), stdout=self.log, stderr=self.log,
                                         stdin=subprocess.DEVNULL, cwd=self.dir,
                                         preexec_fn=die_with_parent)
            deadline = time.monotonic() + timeout
            while time.monotonic() < deadline and self.proc.poll() is None:
                try:
                    http_get(self.ready_url(), timeout=1.0)
                    return
                except (urllib.error.URLError, ConnectionError, OSError):
                    time.sleep(0.1)
            self._end()
            if keep_port:
                time.sleep(0.5)
        raise RuntimeError("%s did not start; its log:\n%s" % (self.name, self.output()))

    def output(self):
        with open(os.path.join(self.dir, "server.log"), "rb") as f:
            return f.read().decode("utf-8", "replace")[-3000:]

    def _end(self):
        if self.proc is not None:
            if self.proc.poll() is None:
                self.proc.terminate()
                try:
                    self.proc.wait(timeout=10)
                except subprocess.TimeoutExpired:
                    self.proc.kill()
                    self.proc.wait()
            self.proc = None
        if self.log is not None:
            self.log.close()
            self.log = None

    def stop(self):
        """Ends the process; its folder stays until remove()."""
        self._end()

    def remove(self):
        self._end()
        shutil.rmtree(self.dir, ignore_errors=True)


class NodeExporter(Server):
    def __init__(self, textfile_dir):
        super().__init__("node-exporter")
        self.textfile_dir = textfile_dir

    def command(self):
        return ["/usr/bin/prometheus-node-exporter",
                "--web.listen-address=127.0.0.1:%d" % self.port,
                "--collector.disable-defaults", "--collector.textfile",
                "--collector.textfile.directory=" + self.textfile_dir]

    def ready_url(self):
        return "http://127.0.0.1:%d/metrics" % self.port


class Prometheus(Server):
    def __init__(self, target_port, rules=None):
        """rules: the text of a rule file to load, evaluated every second."""
        super().__init__("prometheus")
        self.target_port = target_port
        self.rules = rules

    def command(self):
        config = os.path.join(self.dir, "prometheus.yml")
        rule_files = ""
        if self.rules is not None:
            with open(os.path.join(self.dir, "rules.yml"), "w") as f:
                f.write(self.rules)
            rule_files = "rule_files: ['rules.yml']\n"
        with open(config, "w") as f:
            f.write("global:\n  scrape_interval: 1s\n  scrape_timeout: 1s\n"
                    "  evaluation_interval: 1s\n" + rule_files +
                    "scrape_configs:\n  - job_name: node\n    static_configs:\n"
                    "      - targets: ['127.0.0.1:%d']\n" % self.target_port)
        return ["/usr/bin/prometheus", "--config.file=" + config,
                "--storage.tsdb.path=" + os.path.join(self.dir, "data"),
                "--web.listen-address=127.0.0.1:%d" % self.port,
                "--web.console.templates=" + self.dir,
                "--web.console.libraries=" + self.dir]

    def ready_url(self):
        return "http://127.0.0.1:%d/-/ready" % self.port

    def api(self, path):
        answer = json.loads(http_get("http://127.0.0.1:%d/api/v1/%s" % (self.port, path)))
        if answer.get("status") != "success":
            raise RuntimeError("%s failed: %s" % (path, answer))
        return answer["data"]

    def query(self, promql):
        url = "http://127.0.0.1:%d/api/v1/query?%s" % (
            self.port, urllib.parse.urlencode({"query": promql}))
        answer = json.loads(http_get(url))
        if answer.get("status") != "success":
            raise RuntimeError("query %s failed: %s" % (promql, answer))
        return answer["data"]["result"]


class VictoriaMetrics(Server):
    def __init__(self):
        super().__init__("victoria-metrics")

    def command(self):
        return ["/usr/bin/victoria-metrics",
                "-httpListenAddr=127.0.0.1:%d" % self.port,
                "-storageDataPath=" + os.path.join(self.dir, "data"),
                "-retentionPeriod=100y", "-search.disableCache"]

    def ready_url(self):
        return "http://127.0.0.1:%d/health" % self.port

    def write_url(self):
        return "http://127.0.0.1:%d/write" % self.port

    def export(self, match):
        """Every sample of the series matching, as {labels: [(ms, value)]}."""
        http_get("http://127.0.0.1:%d/internal/force_flush" % self.port)
        url = "http://127.0.0.1:%d/api/v1/export?%s" % (
            self.port, urllib.parse.urlencode({"match[]": match}))
        series = {}
        for line in http_get(url, timeout=30).decode().splitlines():
            item = json.loads(line)
            labels = tuple(sorted(item["metric"].items()))
            samples = series.setdefault(labels, [])
            samples.extend(zip(item["timestamps"], item["values"]))
        return series

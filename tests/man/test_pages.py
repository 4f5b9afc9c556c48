"""The manual pages against the programs they describe.

Every page is clean under mandoc's checker and renders without a warning
from man. Every option a program's own usage text names, and every help
option it answers, is in its page, and every option in its page is one of
those: the list is taken from the built programs, so the two cannot drift
apart. The push script's page names every variable the script reads.
"""

import os
import re
import shutil
import subprocess
import sys
import tempfile
import unittest

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from harness import BUILD_DIR  # noqa: E402

SOURCE_DIR = os.path.abspath(os.path.join(os.path.dirname(__file__), "..", ".."))
MAN_DIR = os.path.join(SOURCE_DIR, "packaging", "man")
PUSH_SCRIPT = os.path.join(SOURCE_DIR, "packaging", "linux", "meter-export-push")

# Each program by the command that runs it, and its page.
PROGRAMS = {
    "meter-service.8": [os.path.join(BUILD_DIR, "meter-service")],
    "meter-check.1": [os.path.join(BUILD_DIR, "meter-check")],
    "meter-report.1": [os.path.join(BUILD_DIR, "meter-report")],
    "meter-export.1": [os.path.join(BUILD_DIR, "meter-export")],
    "meter-export-push.1": ["/bin/sh", PUSH_SCRIPT],
    "quorvane-sim.1": [os.path.join(BUILD_DIR, "quorvane-sim")],
}
FILE_PAGES = ["sites.txt.5", "meter.csv.5"]

# An option in a usage text: a dash or two and a name, not inside a word.
USAGE_OPTION = re.compile(r"(?<![\w-])(--?[A-Za-z][\w-]*)")
# An option in mdoc: the flag macro, which writes the first dash itself.
PAGE_OPTION = re.compile(r"\bFl +(-?[A-Za-z][\w-]*)")


def page_text(page):
    with open(os.path.join(MAN_DIR, page)) as f:
        return f.read()


def sections(text):
    return re.findall(r"(?m)^\.Sh (.+)$", text)


def section(text, name):
    match = re.search(r"(?ms)^\.Sh %s\n(.*?)(?=^\.Sh |\Z)" % re.escape(name), text)
    return match.group(1) if match else ""


class Pages(unittest.TestCase):
    def setUp(self):
        # Programs run in an empty folder: the service finds no site list
        # there and ends at once.
        self.dir = tempfile.mkdtemp(prefix="meter-man-")
        self.addCleanup(shutil.rmtree, self.dir, True)

    def run_program(self, command, *args):
        return subprocess.run(command + list(args), cwd=self.dir, capture_output=True,
                              text=True, timeout=30, stdin=subprocess.DEVNULL,
                              env={"PATH": "/usr/bin:/bin", "TZ": "UTC"})

    def accepted_options(self, command):
        """The options of the usage text, and the help options that print it."""
        usage = self.run_program(command, "--help")
        text = usage.stdout if usage.returncode == 0 else usage.stdout + usage.stderr
        options = set(USAGE_OPTION.findall(text))
        for option in ("-h", "--help"):
            done = self.run_program(command, option)
            if done.returncode == 0 and done.stdout and done.stdout == usage.stdout:
                options.add(option)
        return options

    def test_every_page_is_clean(self):
        for page in list(PROGRAMS) + FILE_PAGES:
            path = os.path.join(MAN_DIR, page)
            with self.subTest(page=page):
                # STYLE remarks are left out: the pages they refer to are
                # found only once installed.
                lint = subprocess.run(["mandoc", "-T", "lint", "-W", "warning", path],
                                      capture_output=True, text=True, timeout=30)
                self.assertEqual((lint.returncode, lint.stdout + lint.stderr), (0, ""))
                shown = subprocess.run(["man", "--warnings", "-E", "UTF-8", "-l", "-Tutf8",
                                        "-Z", path], capture_output=True, text=True, timeout=30,
                                       env={"PATH": "/usr/bin:/bin", "LC_ALL": "C.UTF-8",
                                            "MANWIDTH": "80", "MANROFFSEQ": ""})
                self.assertEqual(shown.returncode, 0, shown.stderr)
                self.assertEqual([line for line in shown.stderr.splitlines()
                                  if "mandoc.db" not in line], [])
                text = page_text(page)
                wanted = ["NAME", "DESCRIPTION", "ENVIRONMENT", "FILES", "EXAMPLES", "SEE ALSO"]
                if not page.endswith(".5"):
                    wanted += ["SYNOPSIS", "EXIT STATUS"]
                for name in wanted:
                    self.assertIn(name, sections(text))
                self.assertIn(".It Ev TZ", section(text, "ENVIRONMENT"))

    def test_options_of_the_programs_are_those_of_their_pages(self):
        for page, command in PROGRAMS.items():
            with self.subTest(page=page):
                accepted = self.accepted_options(command)
                documented = {"-" + name for name in PAGE_OPTION.findall(page_text(page))}
                self.assertEqual(sorted(accepted - documented), [],
                                 "accepted by the program but not in its page")
                self.assertEqual(sorted(documented - accepted), [],
                                 "in the page but not accepted by the program")

    def test_push_page_names_every_variable_the_script_reads(self):
        with open(PUSH_SCRIPT) as f:
            code = "".join(line for line in f if not line.lstrip().startswith("#"))
        read = set(re.findall(r"\$\{?([A-Z][A-Z0-9_]*)", code))
        documented = set(re.findall(r"(?m)^\.It Ev (\w+)",
                                    section(page_text("meter-export-push.1"), "ENVIRONMENT")))
        self.assertEqual(sorted(read - documented), [])
        # TZ reaches meter-export, which the script runs.
        self.assertEqual(sorted(documented - read), ["TZ"])


if __name__ == "__main__":
    unittest.main()

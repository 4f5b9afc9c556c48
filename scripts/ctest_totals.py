"""Counts the outcomes in CTest's JUnit result files.

Usage: ctest_totals.py FILE...
Prints "PASSED FAILED SKIPPED NAMES", NAMES being the failed tests joined by
commas (or "-"). A file that is missing or unreadable counts as one failure:
a ctest run that left no results has not shown that anything passed.
"""

import sys
import xml.etree.ElementTree as ElementTree


def skipped_by_the_test(case):
    """A skip the test itself asked for, by its exit status or its output."""
    skip = case.find("skipped")
    return skip is not None and skip.get("message", "").startswith("SKIP_")


def main():
    passed = failed = skipped = 0
    names = []
    for path in sys.argv[1:]:
        try:
            cases = ElementTree.parse(path).getroot().iter("testcase")
        except (OSError, ElementTree.ParseError):
            failed += 1
            names.append(path)
            continue
        for case in cases:
            if case.find("failure") is not None or case.find("error") is not None:
                failed += 1
                names.append(case.get("name", "?"))
            elif case.get("status") == "disabled" or skipped_by_the_test(case):
                skipped += 1
            elif case.get("status") == "notrun":
                # Not run for another reason, such as a missing executable.
                failed += 1
                names.append(case.get("name", "?"))
            else:
                passed += 1
    print(passed, failed, skipped, ",".join(names) or "-")


if __name__ == "__main__":
    main()

"""Runs Python test cases for CTest and says how they went in the exit status.

Usage: run_unittest.py MODULE.CLASS [...]

0: every test passed; 1: a test failed, or none ran; 77: every test that
ran was skipped (for example one that needs root, run as another user),
which CTest then reports as skipped, not passed.
"""

import os
import sys
import unittest

SKIPPED = 77


def main():
    # The test modules lie in the working directory, not beside this script.
    sys.path.insert(0, os.getcwd())
    suite = unittest.defaultTestLoader.loadTestsFromNames(sys.argv[1:])
    result = unittest.TextTestRunner(verbosity=2).run(suite)
    if not result.wasSuccessful() or result.testsRun == 0:
        return 1
    if len(result.skipped) == result.testsRun:
        return SKIPPED
    return 0


if __name__ == "__main__":
    sys.exit(main())

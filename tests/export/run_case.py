"""Runs one test class; exits 77 when every test in it was skipped, so
that CTest reports it as skipped rather than passed."""

import sys
import unittest

suite = unittest.defaultTestLoader.loadTestsFromName(sys.argv[1])
result = unittest.TextTestRunner(verbosity=2).run(suite)
if not result.wasSuccessful():
    sys.exit(1)
sys.exit(77 if result.testsRun > 0 and len(result.skipped) == result.testsRun else 0)

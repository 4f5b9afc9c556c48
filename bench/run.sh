#!/bin/sh
# The benchmark: builds the service as it is shipped (optimised, without
# the tests) into build-bench and measures it against the simulator on
# 127.0.0.1, beside common Modbus clients. Installs what it needs from
# Debian's packages. Takes about six minutes; arguments go to bench.py
# (--smoke for a quick check that it works, --out FILE to keep the table).
set -eu
cd "$(dirname "$0")/.."
scripts/install-deps.sh bench
cmake --preset bench >/dev/null
# Everything the benchmark times: the service, the simulator, the poll
# timers and the companions.
cmake --build --preset bench >/dev/null
exec /usr/bin/python3 bench/bench.py --build-dir build-bench "$@"

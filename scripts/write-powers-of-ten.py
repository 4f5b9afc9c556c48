#!/usr/bin/env python3
"""Writes meter_link/power_of_ten.cpp: 10^0 to 10^308, each the double
nearest to it, as exact hexadecimal literals.

Python's float() rounds decimal text correctly, as a correct strtod does,
and a hexadecimal literal leaves the compiler nothing to round, so the
table holds the same bits on every platform. Run from anywhere; the file is
the same every time.
"""

import os

LARGEST = 308  # 10^309 is beyond the largest double

HEAD = """\
// Written by scripts/write-powers-of-ten.py; edit that and run it again.
//
// Ten to the power of a channel's scale, the same bits on every platform:
// the C libraries' pow differ in the last bit here and there (glibc's at 23
// and 210, Windows C runtimes at most scales), and a total logged by one host
// must be logged alike by another. Each entry is the double nearest to
// 10^n, as a correct strtod("1e<n>") gives it, written out exactly.
#include "meter_link/power_of_ten.h"

#include <limits>

namespace
{

const double POWERS_OF_TEN[POWER_OF_TEN_LARGEST + 1] = {
"""

TAIL = """\
};

} // namespace

double power_of_ten(uint32_t scale)
{
    if (scale > POWER_OF_TEN_LARGEST)
        return std::numeric_limits<double>::infinity();
    return POWERS_OF_TEN[scale];
}
"""


def main():
    literals = [float("1e%d" % n).hex() + "," for n in range(LARGEST + 1)]
    width = max(len(literal) for literal in literals)
    # Comments in one column, as clang-format sets them.
    lines = ["    %s // 1e%d\n" % (literal.ljust(width), n) for n, literal in enumerate(literals)]
    root = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..")
    with open(os.path.join(root, "meter_link", "power_of_ten.cpp"), "w", newline="\n") as out:
        out.write(HEAD + "".join(lines) + TAIL)


if __name__ == "__main__":
    main()

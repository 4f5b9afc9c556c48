"""Reading logs written as the service writes them, for the tests and the
benchmark of meter-report: CR CR LF line ends, padded fields."""

import datetime
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
import log_text  # noqa: E402

HEADER = log_text.HEADER.decode()


def row(when, meter_id, network_fault, meter_fault, total, units, rate):
    """One row; when is a naive local datetime (or a (y, m, d, h, mi) tuple)."""
    if not isinstance(when, tuple):
        when = (when.year, when.month, when.day, when.hour, when.minute)
    return log_text.row_text(*when, meter_id, network_fault, meter_fault, total, units,
                             rate).decode()


def text(rows, header=True):
    return (HEADER if header else "") + "".join(row(*r) for r in rows)


def write_long_log(path, devices=50, days=365, period_s=900, start=datetime.datetime(2026, 1, 1)):
    """A log of `days` days of cycles for `devices` devices (two channels
    each), written as the service would, with a few faults in it: returns
    the number of rows."""
    ids = [(2 * d + 1, 2 * d + 2) for d in range(devices)]
    cycles = days * 86400 // period_s
    rows = 0
    with open(path, "w", newline="") as f:
        f.write(HEADER)
        for k in range(cycles):
            when = start + datetime.timedelta(seconds=period_s * k)
            stamp = "%04d/%02d/%02d , %02d:%02d , " % (when.year, when.month, when.day,
                                                       when.hour, when.minute)
            chunk = []
            for d, (a, b) in enumerate(ids):
                nf = 1 if (k + 7 * d) % 997 < 3 else 0
                total = 1000.0 * d + 0.125 * k
                rate = 1.5 + ((k + d) % 96) / 8.0
                chunk.append("%s%04d , %d , 0 , %15.3f , GAL , %12.3f\r\r\n" %
                             (stamp, a, nf, total, rate))
                chunk.append("%s%04d , %d , %d , %15.3f , LITERS , %12.3f\r\r\n" %
                             (stamp, b, nf, 1 if k % 5000 == d else 0, 2 * total, -rate))
            rows += len(chunk)
            f.write("".join(chunk))
    return rows

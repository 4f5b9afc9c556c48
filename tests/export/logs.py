"""meter.csv files as the service writes them, made from true UTC moments.

A test picks the moments; each row is stamped with the local date and
minute the service would have written in the zone given, so the moment a
row stands for is known without converting local time back.
"""

import datetime
import os
import sys
from zoneinfo import ZoneInfo

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "e2e"))
from log_text import HEADER, row_text  # noqa: E402,F401


class Row:
    """A row and what a store should hold for it."""

    def __init__(self, utc, meter_id, reading, unit, rate, network_fault=0, fault=0,
                 local=None):
        self.utc = utc  # None: a time the clocks skipped, to be left out
        self.meter_id = meter_id
        self.reading = reading
        self.unit = unit
        self.rate = rate
        self.network_fault = network_fault
        self.fault = fault
        self.local = local

    def id_text(self):
        return "%04d" % self.meter_id

    def text(self):
        return row_text(*self.local, self.meter_id, self.network_fault, self.fault,
                        self.reading, self.unit, self.rate)


def local_of(utc, zone):
    t = datetime.datetime.fromtimestamp(utc, ZoneInfo(zone))
    return (t.year, t.month, t.day, t.hour, t.minute)


def cycles(zone, start_utc, end_utc, meters, period=900):
    """Rows of every cycle from start_utc to end_utc, for meters given as
    (identifier, unit, first reading)."""
    rows = []
    for n, utc in enumerate(range(start_utc, end_utc, period)):
        for meter_id, unit, first in meters:
            rows.append(Row(utc, meter_id, first + 0.25 * n, unit, 1.5 + 0.125 * (n % 8),
                            local=local_of(utc, zone)))
    return rows


def write_log(path, rows, header=True, extra=b"", mtime=None):
    with open(path, "wb") as f:
        if header:
            f.write(HEADER)
        for row in rows:
            f.write(row.text())
        f.write(extra)
    if mtime is not None:
        os.utime(path, (mtime, mtime))


def append_log(path, rows):
    with open(path, "ab") as f:
        for row in rows:
            f.write(row.text())

"""meter.csv as the service writes it, for every test that makes a log:
the header and rows byte for byte (CR CR LF line ends, padded fields)."""

COLUMNS = ("Date", "Time", "Meter_ID", "Network_Fault", "Meter_Fault", "Meter_Reading",
           "Units", "Rate_of_Flow")

# The first line of a new meter.csv, as it is on disk.
HEADER = (" , ".join(COLUMNS) + "\r\r\n").encode()


def row_text(year, month, day, hour, minute, meter_id, network_fault, fault, reading, unit,
             rate):
    """One row as bytes. reading and rate are numbers, unit a word ("GAL")."""
    return ("%04d/%02d/%02d , %02d:%02d , %04d , %01d , %01d , %15.3f , %s , %12.3f\r\r\n" % (
        year, month, day, hour, minute, meter_id, network_fault, fault, reading, unit,
        rate)).encode()

// The zone local times are read in, for the Linux platform's own files.
#pragma once

// Reads the zone once for the rest of the run: TZ when it is set and not
// empty, else the system's own (the C library would take an empty TZ for
// UTC). Every conversion between local time and UTC calls it first.
void time_zone_read_once(void);

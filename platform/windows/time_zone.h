// The zone local times are read in, for the Windows platform's own files.
#pragma once

// Reads the zone once for the rest of the run: TZ when it is set, else the
// system's own. Every conversion between local time and UTC calls it first.
void time_zone_read_once(void);

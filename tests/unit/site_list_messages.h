// The messages of the site-list reader when it refuses a list, each without
// the line ends around it. String literals, so that a test joins them to the
// rest of its expected text at compile time.
#pragma once

#define SITES_CANNOT_OPEN "Error: Unable to open file 'sites.txt'"
// Not even a period line.
#define SITES_EMPTY "Error reading TCP/UDP? from file 'sites.txt'"
// A period line and no device line.
#define SITES_NO_DEVICE "Error reading from file 'sites.txt'"
#define SITES_PERIOD_ZERO "Error: sample period must not be 0 in file 'sites.txt'"
#define SITES_TOO_MANY "Error: more than 512 Quorvanes in file 'sites.txt'"
// %d: the device line it could not read, counted from 0.
#define SITES_BAD_DEVICE "Error reading TCP/UDP? for Quorvane No. %d from file 'sites.txt'"

// A message as the reader writes it: on a line of its own after an empty one.
#define SITE_LIST_ERROR(message) "\r\n" message "\r\n"

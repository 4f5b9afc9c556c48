// One poll of one device over TCP or UDP.
#pragma once

#include "sites/meter_record.h"

#include <cstdint>

enum {
    REPLY_TIMEOUT_MS = 5000, // the whole wait for the reply
    WAIT_STEP_MS = 10,       // pause between two checks of the bytes waiting
    CONNECT_TIMEOUT_MS = 5000,
};

// How a poll ended, for a caller that reports more than the record holds.
enum PollEnd {
    POLL_ANSWERED,          // a 61-byte reply was decoded
    POLL_NOT_RESOLVED,      // error: the resolver's code
    POLL_NO_SOCKET,         // error: the socket call's code
    POLL_CONNECT_REFUSED,   // TCP: nothing listens at the port
    POLL_CONNECT_TIMED_OUT, // TCP: the attempt went unanswered for CONNECT_TIMEOUT_MS
    POLL_CONNECT_FAILED,    // TCP, any other refusal: error
    POLL_SEND_FAILED,       // error: the send's code
    POLL_NOT_NONBLOCKING,   // error: what the call returned
    POLL_SILENT,            // the wait ran out with nothing waiting
    POLL_WRONG_SIZE,        // the wait ran out with bytes_waiting bytes, not 61
    POLL_EXCEPTION,         // the wait ran out with an exception reply waiting (or dropped)
};

struct PollOutcome {
    PollEnd end;
    int error;          // see PollEnd
    uint32_t address;   // the address polled, network byte order, once resolved
    int64_t resolve_us; // how long resolving took
    int64_t connect_us; // TCP: how long the connect took; UDP: 0
    int64_t wait_us;    // from the request's send to the reply taken or the wait's end
    int pauses;         // pauses of WAIT_STEP_MS the wait made
    long bytes_waiting; // at the wait's last check; UDP, once a wait ran out: the
                        // size of the first datagram dropped, not being the reply
    int exception_code; // POLL_EXCEPTION: the code the device gave
};

// Sends the cycle's request and decodes a reply into record. The outcome is
// in the record: network_fault stays 1 unless a reply was decoded, and the
// measurements change only when one was. Failing socket calls are printed on
// the console. A caller that wants to know why a poll failed, and how long
// its parts took, passes outcome; the poll behaves the same either way.
void poll_meter(MeterRecord *record, int32_t message_count, PollOutcome *outcome = nullptr);

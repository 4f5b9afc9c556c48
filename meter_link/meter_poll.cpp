#include "meter_link/meter_poll.h"

#include "meter_link/read_exchange.h"
#include "meter_link/pace_timer.h"
#include "platform/clock.h"
#include "platform/console.h"
#include "platform/net.h"

#include <cstring>

namespace
{

enum {
    IP_TEXT_SIZE = 128,
    // A Modbus exception reply: the header, the function with its top bit
    // set, and the exception code.
    EXCEPTION_REPLY_LENGTH = 9,
    EXCEPTION_FUNCTION = 7,
    EXCEPTION_FLAG = 0x80,
    EXCEPTION_CODE = 8,
    DROPS_PER_CHECK = 64,
};

// The first datagram the wait dropped, so that a caller who asks can be
// told what came instead of the reply.
struct DroppedDatagram {
    bool seen;
    long size;
    uint8_t head[EXCEPTION_REPLY_LENGTH];
};

// The size of the next datagram once every datagram before it that is not
// the reply has been read and dropped: anyone may send to the socket, and
// one stray datagram must not hide the reply queued behind it. Stops after
// DROPS_PER_CHECK, so that a flood cannot hold the wait. -1 when none waits.
long drop_until_reply(NetSocket s, DroppedDatagram *dropped)
{
    uint8_t stray[MESSAGE_BUFFER_SIZE];
    long size = net_next_datagram_size(s);
    for (int i = 0; i < DROPS_PER_CHECK && size >= 0 && size != REPLY_LENGTH; i++) {
        int n = net_receive(s, stray, sizeof stray);
        if (!dropped->seen) {
            dropped->seen = true;
            dropped->size = size;
            std::memset(dropped->head, 0, sizeof dropped->head);
            if (n > 0)
                std::memcpy(dropped->head, stray,
                            n < (int)sizeof dropped->head ? (size_t)n : sizeof dropped->head);
        }
        size = net_next_datagram_size(s);
    }
    return size;
}

// Checks the bytes waiting every 10 ms, at most 500 times, and takes the
// reply only once exactly its 61 bytes are there: over TCP the bytes of the
// stream, over UDP the next datagram. There is no blocking receive: a device
// that sends too little or too much is never taken. The checks keep to a
// 10 ms grid, so a silent device costs 5 s, not 5 s plus 500 wake-up delays.
void wait_for_reply(NetSocket s, bool tcp, MeterRecord *record, PollOutcome *outcome,
                    DroppedDatagram *dropped)
{
    uint8_t msg_in[MESSAGE_BUFFER_SIZE];
    std::memset(msg_in, 0, sizeof msg_in);
    int64_t budget = REPLY_TIMEOUT_MS / WAIT_STEP_MS;
    PaceTimer pace;
    pace_start(&pace);
    while (record->network_fault == 1 && budget != 0) {
        long lBytesReadable = 0;
        if (tcp)
            net_bytes_waiting(s, &lBytesReadable);
        else
            lBytesReadable = drop_until_reply(s, dropped);
        outcome->bytes_waiting = lBytesReadable < 0 ? 0 : lBytesReadable;
        if (lBytesReadable != REPLY_LENGTH) {
            budget--;
            pace_wait(&pace, WAIT_STEP_MS);
            continue;
        }
        net_receive(s, msg_in, sizeof msg_in);
        decode_read_reply(msg_in, record);
        record->network_fault = 0;
    }
    outcome->pauses = (int)(REPLY_TIMEOUT_MS / WAIT_STEP_MS - budget);
}

bool is_exception_reply(const uint8_t *head, long length)
{
    return length == EXCEPTION_REPLY_LENGTH && (head[EXCEPTION_FUNCTION] & EXCEPTION_FLAG) != 0;
}

// Names what the wait left behind, for a caller that asked why the poll
// failed: the bytes still waiting on a stream, which are only looked at and
// stay for the close, or the first datagram dropped.
void name_wait_end(NetSocket s, const MeterRecord *record, const DroppedDatagram *dropped,
                   PollOutcome *outcome)
{
    if (record->network_fault == 0) {
        outcome->end = POLL_ANSWERED;
        return;
    }
    uint8_t head[EXCEPTION_REPLY_LENGTH];
    long head_length = 0;
    if (record->use_tcp) {
        if (outcome->bytes_waiting != 0)
            head_length = net_peek(s, head, sizeof head);
    } else if (dropped->seen) {
        outcome->bytes_waiting = dropped->size;
        head_length = dropped->size;
        std::memcpy(head, dropped->head, sizeof head);
    }
    if (outcome->bytes_waiting == 0 && !dropped->seen) {
        outcome->end = POLL_SILENT;
        return;
    }
    outcome->end = POLL_WRONG_SIZE;
    if (is_exception_reply(head, head_length)) {
        outcome->end = POLL_EXCEPTION;
        outcome->exception_code = head[EXCEPTION_CODE];
    }
}

void name_connect_failure(PollOutcome *outcome)
{
    outcome->error = net_last_error();
    switch (net_connect_failure(outcome->error)) {
    case NET_CONNECT_REFUSED:
        outcome->end = POLL_CONNECT_REFUSED;
        break;
    case NET_CONNECT_TIMED_OUT:
        outcome->end = POLL_CONNECT_TIMED_OUT;
        break;
    default:
        outcome->end = POLL_CONNECT_FAILED;
        break;
    }
}

} // namespace

void poll_meter(MeterRecord *record, int32_t message_count, PollOutcome *outcome)
{
    uint8_t msg_out[MESSAGE_BUFFER_SIZE];
    uint32_t address;
    char ip[IP_TEXT_SIZE];
    PollOutcome unasked;
    bool asked = outcome != nullptr;
    if (!asked)
        outcome = &unasked;
    std::memset(outcome, 0, sizeof *outcome);
    outcome->exception_code = -1;

    record->network_fault = 1;
    build_read_request(message_count, msg_out);

    // A name with several addresses is polled at the last of its list.
    int64_t started = clock_monotonic_us();
    int resolved = net_resolve_ipv4(record->hostname, &address);
    outcome->resolve_us = clock_monotonic_us() - started;
    if (resolved <= 0) {
        outcome->end = POLL_NOT_RESOLVED;
        outcome->error = net_last_error();
        console_printf("gethostbyname failed : %d\r\n", outcome->error);
        console_printf("Could Not Resolve IP Address of %s\r\n", record->hostname);
        return;
    }
    outcome->address = address;
    net_format_ipv4(address, ip, sizeof ip);
    console_printf("%s resolved to : %s\r\n", record->hostname, ip);

    uint16_t port = (uint16_t)(record->tcp_udp_port & 0xFFFF);

    NetSocket s = net_open(record->use_tcp != 0);
    if (s == NET_INVALID_SOCKET) {
        outcome->end = POLL_NO_SOCKET;
        outcome->error = net_last_error();
        if (record->use_tcp)
            console_printf("TCP Socket() failed with error code : %d\r\n", outcome->error);
        else
            console_printf("UDP Socket() failed with error code : %d\r\n", outcome->error);
        return;
    }
    // The local port is left to the system: bound to the device's own
    // address and port, a TCP socket on the same host could connect to itself.
    net_set_receive_timeout(s, REPLY_TIMEOUT_MS);

    if (record->use_tcp) {
        started = clock_monotonic_us();
        int connected = net_connect(s, address, port, CONNECT_TIMEOUT_MS);
        outcome->connect_us = clock_monotonic_us() - started;
        if (connected != 0) {
            name_connect_failure(outcome);
            console_printf("\r\nTCP Connect() failed with error code : %d\r\n", outcome->error);
            net_close(s);
            return;
        }
        if (net_send(s, msg_out, REQUEST_LENGTH) == -1) {
            outcome->end = POLL_SEND_FAILED;
            outcome->error = net_last_error();
            console_printf("\r\nTCP sendto() failed with error code : %d\r\n", outcome->error);
            net_close(s);
            return;
        }
    } else if (net_send_to(s, msg_out, REQUEST_LENGTH, address, port) == -1) {
        outcome->end = POLL_SEND_FAILED;
        outcome->error = net_last_error();
        console_printf("\r\nUDP sendto() failed with error code : %d\r\n", outcome->error);
        net_close(s);
        return;
    }
    int64_t sent = clock_monotonic_us();

    long result = net_set_nonblocking(s);
    if (result != 0) {
        outcome->end = POLL_NOT_NONBLOCKING;
        outcome->error = (int)result;
        console_printf("ioctlsocket failed with error: %ld\n", result);
        net_close(s);
        return;
    }
    DroppedDatagram dropped = {};
    wait_for_reply(s, record->use_tcp != 0, record, outcome, &dropped);
    outcome->wait_us = clock_monotonic_us() - sent;
    if (asked)
        name_wait_end(s, record, &dropped, outcome);
    net_close(s);
}

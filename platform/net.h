// IPv4 sockets, in the shape of the socket calls the poll makes.
//
// Every failing call leaves its code for net_last_error(), which is what the
// console messages print. The code is kept per thread, and every call may be
// made from several threads at once, each with its own sockets.
#pragma once

#include <cstdint>

typedef intptr_t NetSocket;
enum { NET_INVALID_SOCKET = -1 };

// Starts the socket library. Returns 0, or the library's error code.
int net_startup(void);

// The error code of the last failed socket call, as a signed decimal.
int net_last_error(void);

// Resolves a host name or dotted address to its list of IPv4 addresses and
// stores the last address of the list, in network byte order: the one the
// device is polled at. Returns how many addresses the list holds, or -1 with
// the last error set.
int net_resolve_ipv4(const char *host, uint32_t *last_address);

// The longest one name lookup can take when no name server answers, in
// seconds, from the system's resolver settings: the time-out times the
// attempts times the name servers, twice with a search list (the name as
// given and in the first search domain). A dotted address asks no server.
int net_resolver_worst_case_s(void);

// Dotted text of an address in network byte order; buffer of at least 16.
void net_format_ipv4(uint32_t address, char *text, int size);

NetSocket net_open(bool tcp);

// Sets the receive time-out option; the result is of no consequence.
void net_set_receive_timeout(NetSocket s, int ms);

// Connects a TCP socket, giving up after timeout_ms. Returns 0 on success,
// -1 with the last error set (the platform's time-out code after the limit).
int net_connect(NetSocket s, uint32_t address, uint16_t port, int timeout_ms);

// Sends on a connected socket. Returns the bytes sent or -1.
int net_send(NetSocket s, const uint8_t *data, int length);

// Sends one datagram to an address. Returns the bytes sent or -1.
int net_send_to(NetSocket s, const uint8_t *data, int length, uint32_t address, uint16_t port);

// Switches the socket to non-blocking mode. Returns 0, or what the call
// returned on failure.
long net_set_nonblocking(NetSocket s);

// Bytes a receive would find waiting on a stream socket. Stores 0 when the
// query fails.
void net_bytes_waiting(NetSocket s, long *bytes);

// Datagrams longer than this may be reported as NET_DATAGRAM_PEEK_LIMIT + 1.
enum { NET_DATAGRAM_PEEK_LIMIT = 1024 };

// The size of the next datagram waiting on a non-blocking datagram socket,
// on both systems (the bytes-waiting control of Windows counts all queued
// datagrams together): 0 for an empty datagram, -1 when none waits or the
// query failed. The datagram stays waiting.
long net_next_datagram_size(NetSocket s);

// Receives up to size bytes from any sender. Returns the count or -1.
int net_receive(NetSocket s, uint8_t *buffer, int size);

// Copies up to size of the bytes waiting (of a datagram socket: of the next
// datagram) and leaves them waiting. Returns the count or -1.
int net_peek(NetSocket s, uint8_t *buffer, int size);

// What the code of a failed connect means, whatever the system's numbers.
enum NetConnectFailure { NET_CONNECT_REFUSED, NET_CONNECT_TIMED_OUT, NET_CONNECT_OTHER };
NetConnectFailure net_connect_failure(int code);

void net_close(NetSocket s);

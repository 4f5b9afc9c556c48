// How a simulated device answers a request: the reply of its mode, sent at
// once, in two parts or late.
#include "sim_server.h"

#include <cstdio>
#include <ctime>
#include <sys/socket.h>

namespace
{

const char *proto_name(const Device *d)
{
    return d->tcp ? "tcp" : "udp";
}

void send_bytes(const PendingReply *r, const uint8_t *bytes, int length)
{
    // Loopback peers take a reply this small at once; a full or closed
    // connection only loses it, which the client sees as silence.
    if (r->peer.sin_family == AF_INET)
        sendto(r->fd, bytes, (size_t)length, MSG_NOSIGNAL, (const sockaddr *)&r->peer,
               sizeof r->peer);
    else
        send(r->fd, bytes, (size_t)length, MSG_NOSIGNAL);
}

// Sends what is left of the reply and reports it as sent.
void finish_reply(Server *server, PendingReply *r)
{
    // Starts at r->sent, so a split reply sends only what its first part left and any other reply
    // sends all of it.
    send_bytes(r, r->bytes + r->sent, r->length - r->sent);
    r->sent = r->length;
    if (!server->options->quiet) {
        const Device *d = &server->devices[r->device];
        std::printf("reply %s %u %d\n", proto_name(d), d->port, r->length);
        std::fflush(stdout);
    }
}

// Copies r into the first free slot and stamps it with a rising order number; with all MAX_PENDING
// slots busy the reply is dropped with a message.
void queue_reply(Server *server, const PendingReply *r)
{
    for (int i = 0; i < MAX_PENDING; i++) {
        if (!server->pending[i].active) {
            server->pending[i] = *r;
            server->pending[i].active = true;
            server->pending[i].order = server->replies_queued++;
            return;
        }
    }
    std::fprintf(stderr, "quorvane-sim: too many replies waiting, one dropped\n");
}

void print_request(const Device *d, const uint8_t *request, int length)
{
    // Two hex characters per byte plus the terminator; bytes past DATAGRAM_SIZE are not shown.
    char hex[2 * DATAGRAM_SIZE + 1];
    int used = 0;
    for (int i = 0; i < length && i < DATAGRAM_SIZE; i++)
        used += std::snprintf(hex + used, sizeof hex - (size_t)used, "%02x", request[i]);
    hex[used] = '\0';
    std::printf("request %s %u %s\n", proto_name(d), d->port, hex);
    std::fflush(stdout);
}

} // namespace

int64_t now_ms(void)
{
    timespec t;
    // A monotonic clock, so due times do not move when the wall clock is changed.
    clock_gettime(CLOCK_MONOTONIC, &t);
    return (int64_t)t.tv_sec * 1000 + t.tv_nsec / 1000000;
}

void answer_request(Server *server, int device, int reply_fd, const sockaddr_in *peer,
                    const uint8_t *request, int length)
{
    Device *d = &server->devices[device];
    const DeviceSpec *spec = d->spec;
    // Counted before the test below, so with after=2 the first two requests get MODE_ANSWER and
    // the third gets the mode.
    d->requests++;
    if (!server->options->quiet)
        print_request(d, request, length);

    ReplyMode mode = d->requests > spec->after ? spec->mode : MODE_ANSWER;
    if (mode == MODE_SILENT)
        return;

    PendingReply r = {};
    r.device = device;
    r.fd = mode == MODE_OTHER_PORT ? server->other_port_fd : reply_fd;
    if (peer != nullptr)
        r.peer = *peer; // sin_family 0 marks a TCP reply
    // Built before grow_totals, so each reply carries the totals as they stood when the request
    // arrived.
    r.length = build_reply(request, length, d->registers, mode, r.bytes);
    if (mode != MODE_EXCEPTION)
        grow_totals(d->registers, spec->grow_a, spec->grow_b);

    if (mode == MODE_SPLIT) {
        send_bytes(&r, r.bytes, SPLIT_FIRST_PART);
        r.sent = SPLIT_FIRST_PART;
    }
    // The stray byte goes at once; the full reply follows delay_ms later from the queue.
    if (mode == MODE_STRAY) {
        const uint8_t stray = 0;
        send_bytes(&r, &stray, 1);
    }
    if (mode == MODE_SPLIT || mode == MODE_DELAY || mode == MODE_STRAY) {
        r.due_ms = now_ms() + spec->delay_ms;
        queue_reply(server, &r);
        return;
    }
    finish_reply(server, &r);
}

// Sends every reply now due, oldest order first, then returns the milliseconds until the next one
// falls due, or -1 when none waits.
int send_due_replies(Server *server)
{
    int64_t now = now_ms();
    // Oldest first, so that the replies on one connection keep the order of
    // their requests.
    for (;;) {
        PendingReply *oldest = nullptr;
        for (int i = 0; i < MAX_PENDING; i++) {
            PendingReply *r = &server->pending[i];
            if (r->active && r->due_ms <= now && (oldest == nullptr || r->order < oldest->order))
                oldest = r;
        }
        if (oldest == nullptr)
            break;
        finish_reply(server, oldest);
        oldest->active = false;
    }
    int64_t next = -1;
    for (int i = 0; i < MAX_PENDING; i++) {
        const PendingReply *r = &server->pending[i];
        if (r->active && (next < 0 || r->due_ms - now < next))
            next = r->due_ms - now;
    }
    return (int)next;
}

void cancel_replies(Server *server, int fd)
{
    for (int i = 0; i < MAX_PENDING; i++) {
        PendingReply *r = &server->pending[i];
        // Only TCP replies on this fd are dropped; UDP replies, marked by an AF_INET peer, stay
        // queued.
        if (r->active && r->fd == fd && r->peer.sin_family != AF_INET)
            r->active = false;
    }
}

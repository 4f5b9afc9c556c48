/*
 * Turns the polled devices and their outcomes into what meter-check prints: an aligned text table,
 * a comma-separated table, and the verdict on whether a cycle fits its period. Both tables pair
 * the MeterRecord at index i with the PollOutcome at the same index, and number rows from 1. The
 * text table builds its fixed columns with format_cell and its free-text last column with
 * describe_outcome. The CSV uses outcome_keyword and outcome_detail instead, so its outcome fields
 * are single words and bare numbers. print_verdict reads the Verdict and the outcomes, not the
 * table.
 */
#include "check_report.h"

#include "platform/net.h"
#include "meter_log/log_format.h"
#include "meter_log/reading_text.h"

#include <cstring>

namespace
{

// Buffer sizes for one table cell, one outcome sentence and one unit word. snprintf cuts longer
// text to fit, and the table measures its widths on the cut text, so alignment holds.
enum { CELL_SIZE = 320, OUTCOME_SIZE = 1024, WORD_SIZE = 32 };

// The order here must match TITLES and RIGHT_ALIGNED, and COLUMNS sizes both arrays. TRANSPORT
// falls to format_cell's default case, which prints transport and port together under "Port".
enum Column { POSITION, CH_A, CH_B, HOST, ADDRESS, RESOLVE, TRANSPORT, COLUMNS };

const char *const TITLES[COLUMNS] = {"No.", "Ch.A", "Ch.B", "Host", "Address", "Resolve", "Port"};
const bool RIGHT_ALIGNED[COLUMNS] = {true, true, true, false, false, true, false};

double ms(int64_t us)
{
    // Converts for display, e.g. 10300 us gives 10.3.
    return (double)us / 1000.0;
}

// The log's unit word without its separator.
void unit_name(int32_t units, char *word, int size)
{
    // The leading :: reaches the global unit_name, which this function's own name hides. Copying
    // through %s cuts the word to size.
    std::snprintf(word, (size_t)size, "%s", ::unit_name(units));
}

void channel_id(const MeterRecord *r, char channel, char *text, int size)
{
    int32_t id = channel == 'A' ? r->ch_a_id : r->ch_b_id;
    // A zero identifier prints as "-" in the text table, while the CSV prints the raw 0.
    if (id == 0)
        std::snprintf(text, (size_t)size, "-");
    else
        std::snprintf(text, (size_t)size, "%ld", (long)id);
}

void address_text(const PollOutcome *o, char *text, int size)
{
    // An unresolved name has no address to show, so its cell is "-" and the CSV leaves the field
    // empty.
    if (o->end == POLL_NOT_RESOLVED)
        std::snprintf(text, (size_t)size, "-");
    else
        net_format_ipv4(o->address, text, size);
}

void format_cell(const MeterRecord *r, const PollOutcome *o, int position, int column, char *text,
                 int size)
{
    switch (column) {
    case POSITION:
        std::snprintf(text, (size_t)size, "%d", position);
        break;
    case CH_A:
        channel_id(r, 'A', text, size);
        break;
    case CH_B:
        channel_id(r, 'B', text, size);
        break;
    case HOST:
        std::snprintf(text, (size_t)size, "%s", r->hostname);
        break;
    case ADDRESS:
        address_text(o, text, size);
        break;
    case RESOLVE:
        std::snprintf(text, (size_t)size, "%.1f ms", ms(o->resolve_us));
        break;
    default:
        // The mask keeps the low 16 bits, so the cell shows a port from 0 to 65535, e.g. "TCP
        // 502".
        std::snprintf(text, (size_t)size, "%s %u", r->use_tcp ? "TCP" : "UDP",
                      (unsigned)(r->tcp_udp_port & 0xFFFF));
        break;
    }
}

// A reading as the status block prints it (inf and -nan spelt alike on
// every system), without its padding.
const char *unpadded(const char *text)
{
    // Only leading spaces are dropped, so padded status-block text reads here as a plain value.
    while (*text == ' ')
        text++;
    return text;
}

// One channel's reading as the status block gives it.
int describe_channel(const MeterRecord *r, char channel, char *text, int size)
{
    char word[WORD_SIZE];
    bool a = channel == 'A';
    unit_name(a ? r->units_a : r->units_b, word, sizeof word);
    ReadingText total, rate;
    // Returns snprintf's result, which is the length the text would have had and can exceed size
    // when the text is cut. describe_outcome adds it to used.
    return std::snprintf(text, (size_t)size, "%c %s %s, rate %s, fault %s", channel,
                         unpadded(total_text(&total, a ? r->total_a : r->total_b)), word,
                         unpadded(rate_text(&rate, a ? r->rate_a : r->rate_b)),
                         (a ? r->fault_a : r->fault_b) != 0 ? "YES" : "NO");
}

void describe_outcome(const MeterRecord *r, const PollOutcome *o, char *text, int size)
{
    switch (o->end) {
    case POLL_ANSWERED: {
        // The sentence is built in pieces, with used marking its end. After channel A, separator
        // turns from ": " to "; ", giving e.g. "answered after 10.3 ms: A <total> <unit>, rate
        // <rate>, fault NO; B ...".
        int used = std::snprintf(text, (size_t)size, "answered after %.1f ms", ms(o->wait_us));
        const char *separator = ": ";
        if (r->ch_a_active) {
            used += std::snprintf(text + used, (size_t)(size - used), "%s", separator);
            used += describe_channel(r, 'A', text + used, size - used);
            separator = "; ";
        }
        // Checking used < size before each later piece keeps a write from starting past the end
        // once an earlier piece was cut.
        if (r->ch_b_active && used < size) {
            used += std::snprintf(text + used, (size_t)(size - used), "%s", separator);
            describe_channel(r, 'B', text + used, size - used);
        }
        // A device that answered with neither channel active reads "answered after 10.3 ms, no
        // active channel".
        if (!r->ch_a_active && !r->ch_b_active && used < size)
            std::snprintf(text + used, (size_t)(size - used), ", no active channel");
        break;
    }
    case POLL_NOT_RESOLVED:
        std::snprintf(text, (size_t)size, "name not resolved (error %d)", o->error);
        break;
    case POLL_NO_SOCKET:
        std::snprintf(text, (size_t)size, "no socket (error %d)", o->error);
        break;
    case POLL_CONNECT_REFUSED:
        std::snprintf(text, (size_t)size, "connection refused");
        break;
    case POLL_CONNECT_TIMED_OUT:
        // Integer division gives whole seconds, so any fraction of the timeout is dropped.
        std::snprintf(text, (size_t)size, "connection not answered within %d s",
                      CONNECT_TIMEOUT_MS / 1000);
        break;
    case POLL_CONNECT_FAILED:
        std::snprintf(text, (size_t)size, "connection failed (error %d)", o->error);
        break;
    case POLL_SEND_FAILED:
        std::snprintf(text, (size_t)size, "request not sent (error %d)", o->error);
        break;
    case POLL_NOT_NONBLOCKING:
        std::snprintf(text, (size_t)size, "socket not made non-blocking (result %d)", o->error);
        break;
    case POLL_SILENT:
        std::snprintf(text, (size_t)size, "silent");
        break;
    case POLL_WRONG_SIZE:
        std::snprintf(text, (size_t)size, "wrong size (%ld bytes)", o->bytes_waiting);
        break;
    case POLL_EXCEPTION:
        std::snprintf(text, (size_t)size, "exception reply (code %d)", o->exception_code);
        break;
    }
}

// Fixed single words for the CSV outcome column. A value outside the listed cases yields
// "unknown".
const char *outcome_keyword(PollEnd end)
{
    switch (end) {
    case POLL_ANSWERED:
        return "answered";
    case POLL_NOT_RESOLVED:
        return "not_resolved";
    case POLL_NO_SOCKET:
        return "no_socket";
    case POLL_CONNECT_REFUSED:
        return "refused";
    case POLL_CONNECT_TIMED_OUT:
        return "connect_timed_out";
    case POLL_CONNECT_FAILED:
        return "connect_failed";
    case POLL_SEND_FAILED:
        return "send_failed";
    case POLL_NOT_NONBLOCKING:
        return "not_nonblocking";
    case POLL_SILENT:
        return "silent";
    case POLL_WRONG_SIZE:
        return "wrong_size";
    case POLL_EXCEPTION:
        return "exception";
    }
    return "unknown";
}

// The number that goes with an outcome: bytes, exception code or error.
bool outcome_detail(const PollOutcome *o, long *detail)
{
    // Returning false leaves the CSV detail field empty. The default case gives the error number
    // for the resolve, socket, connect, send and non-blocking failures.
    switch (o->end) {
    case POLL_ANSWERED:
    case POLL_CONNECT_REFUSED:
    case POLL_CONNECT_TIMED_OUT:
    case POLL_SILENT:
        return false;
    case POLL_WRONG_SIZE:
        *detail = o->bytes_waiting;
        return true;
    case POLL_EXCEPTION:
        *detail = o->exception_code;
        return true;
    default:
        *detail = o->error;
        return true;
    }
}

// A field quoted when it holds a comma, a quote or a line break.
void print_csv_text(std::FILE *out, const char *text)
{
    // Inner quotes are doubled as in usual CSV, so a"b becomes "a""b". A field with none of these
    // characters goes out untouched.
    if (std::strpbrk(text, ",\"\r\n") == nullptr) {
        std::fputs(text, out);
        return;
    }
    std::fputc('"', out);
    for (const char *p = text; *p != '\0'; p++) {
        if (*p == '"')
            std::fputc('"', out);
        std::fputc(*p, out);
    }
    std::fputc('"', out);
}

void print_csv_channel(std::FILE *out, const MeterRecord *r, const PollOutcome *o, char channel)
{
    bool a = channel == 'A';
    // A device that did not answer, or an inactive channel, still gets four empty fields, so every
    // row keeps the header's 20 columns.
    if (o->end != POLL_ANSWERED || (a ? r->ch_a_active : r->ch_b_active) == 0) {
        std::fputs(",,,,", out);
        return;
    }
    char word[WORD_SIZE];
    unit_name(a ? r->units_a : r->units_b, word, sizeof word);
    ReadingText total, rate;
    // The same values as describe_channel, but as separate fields, with the fault as 1 or 0.
    std::fprintf(out, ",%s,%s,%s,%d", unpadded(total_text(&total, a ? r->total_a : r->total_b)),
                 word, unpadded(rate_text(&rate, a ? r->rate_a : r->rate_b)),
                 (a ? r->fault_a : r->fault_b) != 0 ? 1 : 0);
}

// The positions of the devices that did not answer, as "2, 5 and 9".
void print_positions(std::FILE *out, const PollOutcome *outcomes, int count, int listed)
{
    int shown = 0;
    for (int i = 0; i < count; i++) {
        if (outcomes[i].end == POLL_ANSWERED)
            continue;
        shown++;
        // listed must equal the number of devices that did not answer, so that the last of them
        // gets " and ". With devices 2, 5 and 9 silent and listed 3, the pieces are "2", ", 5" and
        // " and 9"; with a single device, just "2".
        const char *separator = shown == 1 ? "" : shown == listed ? " and " : ", ";
        std::fprintf(out, "%s%d", separator, i + 1);
    }
}

} // namespace

void print_device_table(std::FILE *out, const MeterTable *table, const PollOutcome *outcomes)
{
    // The cells are formatted in two passes. The first widens each column from its title to its
    // longest cell, and the second prints with those widths, so both passes must call format_cell
    // alike.
    int widths[COLUMNS];
    char cell[CELL_SIZE];
    for (int c = 0; c < COLUMNS; c++)
        widths[c] = (int)std::strlen(TITLES[c]);
    for (int i = 0; i < table->count; i++) {
        for (int c = 0; c < COLUMNS; c++) {
            format_cell(&table->ms[i], &outcomes[i], i + 1, c, cell, sizeof cell);
            int length = (int)std::strlen(cell);
            if (length > widths[c])
                widths[c] = length;
        }
    }
    for (int c = 0; c < COLUMNS; c++)
        std::fprintf(out, RIGHT_ALIGNED[c] ? "%*s  " : "%-*s  ", widths[c], TITLES[c]);
    std::fprintf(out, "Outcome\n");
    char outcome[OUTCOME_SIZE];
    for (int i = 0; i < table->count; i++) {
        for (int c = 0; c < COLUMNS; c++) {
            format_cell(&table->ms[i], &outcomes[i], i + 1, c, cell, sizeof cell);
            std::fprintf(out, RIGHT_ALIGNED[c] ? "%*s  " : "%-*s  ", widths[c], cell);
        }
        describe_outcome(&table->ms[i], &outcomes[i], outcome, sizeof outcome);
        std::fprintf(out, "%s\n", outcome);
    }
}

void print_device_csv(std::FILE *out, const MeterTable *table, const PollOutcome *outcomes)
{
    // Twenty columns: twelve for the device, then four for each channel from print_csv_channel.
    std::fprintf(out, "position,ch_a_id,ch_b_id,host,address,resolve_ms,transport,port,outcome,"
                      "detail,reply_ms,cost_s,total_a,units_a,rate_a,fault_a,total_b,units_b,"
                      "rate_b,fault_b\n");
    char address[CELL_SIZE];
    for (int i = 0; i < table->count; i++) {
        const MeterRecord *r = &table->ms[i];
        const PollOutcome *o = &outcomes[i];
        std::fprintf(out, "%d,%ld,%ld,", i + 1, (long)r->ch_a_id, (long)r->ch_b_id);
        print_csv_text(out, r->hostname);
        address_text(o, address, sizeof address);
        // resolve_ms keeps three decimals here, against one in the table. The detail and reply_ms
        // fields that follow stay empty where they do not apply.
        std::fprintf(out, ",%s,%.3f,%s,%u,%s,", o->end == POLL_NOT_RESOLVED ? "" : address,
                     ms(o->resolve_us), r->use_tcp ? "TCP" : "UDP",
                     (unsigned)(r->tcp_udp_port & 0xFFFF), outcome_keyword(o->end));
        long detail;
        if (outcome_detail(o, &detail))
            std::fprintf(out, "%ld", detail);
        std::fputc(',', out);
        if (o->end == POLL_ANSWERED)
            std::fprintf(out, "%.3f", ms(o->wait_us));
        // cost_s is device_cost_us divided by a million, with four decimals.
        std::fprintf(out, ",%.4f", (double)device_cost_us(o) / 1e6);
        print_csv_channel(out, r, o, 'A');
        print_csv_channel(out, r, o, 'B');
        std::fputc('\n', out);
    }
}

void print_verdict(std::FILE *out, const Verdict *v, const PollOutcome *outcomes, int count)
{
    std::fprintf(out, "\nA cycle of %d %s takes %.2f s (%d answered, %d did not).\n", count,
                 count == 1 ? "device" : "devices", v->cycle_s, v->answered, v->not_answered);
    char window[64];
    std::snprintf(window, sizeof window, "the period");
    // The day's last window starts at midnight minus window_s. For example, window_s 400 gives
    // 86000 s, printed as 23:53:20.
    if (v->before_midnight) {
        // The day's last window, from its start to midnight.
        int64_t start = 86400 - v->window_s;
        std::snprintf(window, sizeof window, "the window from %02d:%02d:%02d to midnight",
                      (int)(start / 3600), (int)(start / 60 % 60), (int)(start % 60));
        std::fprintf(out,
                     "The period of %lld s allows %.0f s in the day's shortest window: a day "
                     "is not a whole number of periods, so %s lasts %lld s (a cycle may start "
                     "2 s into its window, must end 3 s before the next, and keeps 1 s to "
                     "spare).\n",
                     (long long)v->period_s, v->budget_s, window, (long long)v->window_s);
    } else {
        std::fprintf(out,
                     "The period of %lld s allows %.0f s (a cycle may start 2 s into its "
                     "window, must end 3 s before the next, and keeps 1 s to spare).\n",
                     (long long)v->period_s, v->budget_s);
    }
    // The room is counted in silent devices. With before_midnight set, the sentence also names the
    // window that set the budget.
    if (v->fits)
        std::fprintf(out, "Verdict: fits, with room for %d more silent %s%s%s.\n", v->room,
                     v->room == 1 ? "device" : "devices", v->before_midnight ? " in " : "",
                     v->before_midnight ? window : "");
    else
        std::fprintf(out, "Verdict: does not fit: the cycle takes %.2f s, %s allows %.0f s.\n",
                     v->cycle_s, window, v->budget_s);
    // Positions are 1-based, as in the table. not_answered is passed as listed, so print_positions
    // knows which position takes " and ".
    if (v->not_answered > 0) {
        bool one = v->not_answered == 1;
        std::fprintf(out, "Did not answer: %s ", one ? "device" : "devices");
        print_positions(out, outcomes, count, v->not_answered);
        std::fprintf(out, ". Until %s, %s rows carry the network fault.\n",
                     one ? "it answers" : "they answer", one ? "its" : "their");
    }
    // A cycle that fits needs no advice, so the function ends here.
    if (v->fits)
        return;
    std::fprintf(out, "What would fit:\n");
    bool advised = false;
    // Fixing devices is offered only when a cycle with every device answering, fixed_cycle_s,
    // would fit the budget, and splitting only when instances is above 1. A longer period is
    // always offered, prefixed "or " when other advice came first.
    if (v->not_answered > 0 && v->fixed_cycle_s <= v->budget_s) {
        std::fprintf(out,
                     "  - fix the devices that did not answer: with every device answering "
                     "a cycle takes %.2f s\n",
                     v->fixed_cycle_s);
        advised = true;
    }
    if (v->instances > 1) {
        std::fprintf(out,
                     "  - split the list into %d instances, each in a folder of its own with "
                     "its own sites.txt and meter.csv\n",
                     v->instances);
        advised = true;
    }
    std::fprintf(out,
                 "  - %suse a period of %lld s, or a longer one that divides a day (86400 s) "
                 "into whole windows\n",
                 advised ? "or " : "", (long long)v->period_needed);
}

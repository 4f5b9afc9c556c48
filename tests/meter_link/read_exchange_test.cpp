// The request bytes and the decoding of replies into a meter record.
#include "meter_link/read_exchange.h"

#include "measurements.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

namespace
{

// Checks that exactly REQUEST_LENGTH bytes are written and that only the count's low 16 bits
// appear on the wire.
TEST(ReadRequest, CarriesTheLowSixteenBitsOfTheCountLowByteFirst)
{
    struct {
        int32_t message_count;
        // The expected first two bytes on the wire: the count's low byte, then its next byte. For
        // example, 258 is 0x0102, which gives 0x02 then 0x01.
        uint8_t first, second;
    } table[] = {
        {0, 0x00, 0x00},
        {258, 0x02, 0x01},       // 0x0102
        {65536 + 1, 0x01, 0x00}, // the count's high half never reaches the wire
        {-1, 0xFF, 0xFF},
    };
    for (const auto &row : table) {
        uint8_t msg_out[MESSAGE_BUFFER_SIZE];
        // Filling the buffer with 0xCC first makes any write past the request show in the byte
        // that follows it.
        std::memset(msg_out, 0xCC, sizeof msg_out);
        build_read_request(row.message_count, msg_out);
        const uint8_t expected[REQUEST_LENGTH] = {row.first, row.second, 0x00, 0x00, 0x00, 0x06,
                                                  0x01,      0x03,       0x00, 0x00, 0x00, 0x1A};
        EXPECT_EQ(0, std::memcmp(msg_out, expected, REQUEST_LENGTH))
            << "message_count " << row.message_count;
        EXPECT_EQ(0xCC, msg_out[REQUEST_LENGTH]) << "only the 12 request bytes are written";
    }
}

// Where each field of one channel lies among the 52 data bytes.
struct ChannelLayout {
    // Byte offsets into the data that starts at REPLY_DATA_OFFSET. Total and rate take four bytes
    // each and scale takes two. Fault and units are the low byte of a two-byte register that
    // starts one byte earlier.
    char name;
    int total, rate, fault, scale, units;
};
// Channel B's fields lie 4 bytes after A's for total and rate, and 2 bytes after for fault, scale
// and units.
const ChannelLayout CHANNEL_A = {'A', 0, 8, 29, 40, 45};
const ChannelLayout CHANNEL_B = {'B', 4, 12, 31, 42, 47};

// A reply whose header and unused data bytes are all set, so that a field
// read from the wrong place shows.
void make_noisy_reply(uint8_t *reply)
{
    // The buffer is zeroed, the header is set to 0xEE and the data bytes to 0xAA. Only the two
    // channels' fields are zeroed again, so a decoder that reads the wrong place sees 0xAA or
    // 0xEE.
    std::memset(reply, 0, MESSAGE_BUFFER_SIZE);
    std::memset(reply, 0xEE, REPLY_DATA_OFFSET);
    uint8_t *data = reply + REPLY_DATA_OFFSET;
    std::memset(data, 0xAA, 2 * REGISTER_COUNT);
    for (const ChannelLayout *c : {&CHANNEL_A, &CHANNEL_B}) {
        std::memset(data + c->total, 0, 4);
        std::memset(data + c->rate, 0, 4);
        std::memset(data + c->scale, 0, 2);
        data[c->fault] = 0;
        data[c->units] = 0;
    }
}

// Each row reads as: raw total, total times 10^scale, raw rate, rate divided by 1000 as a float,
// fault flag, scale, and the unit as a signed byte.
struct DecodeCase {
    const char *name;
    uint8_t total[4];
    uint8_t rate[4];
    uint8_t fault_register[2]; // high byte ignored
    uint8_t scale[2];
    uint8_t units_register[2]; // high byte ignored
    ChannelValues expected;
};

const double INF = HUGE_VAL;
const double NOT_A_NUMBER = std::nan("");

// Worked rows: 0x12345678 is 305419896, and at scale 1 that gives 3054198960.0. Rate 0x0001E240 is
// 123456, which gives 123.456. Only fault byte 1 sets the flag. Scale 0x8000 is 32768, past the
// largest power of ten, so the total is infinity. Scale 0x0135 is 309, and 0 times infinity gives
// NaN. Scale 0x012B is 299, and 4294967295e299 is more than the largest double, so it gives
// infinity.
const DecodeCase DECODE_CASES[] = {
    {"all zero", {0, 0, 0, 0}, {0, 0, 0, 0}, {0, 0}, {0, 0}, {0, 0}, {0, 0.0, 0, 0.0f, 0, 0, 0}},
    {"count 123 scale 0",
     {0, 0, 0, 0x7B},
     {0, 0, 0, 0},
     {0, 0},
     {0, 0},
     {0, 0},
     {123, 123.0, 0, 0.0f, 0, 0, 0}},
    {"count 123 scale 2",
     {0, 0, 0, 0x7B},
     {0, 0, 0, 0},
     {0, 0},
     {0, 2},
     {0, 0},
     {123, 12300.0, 0, 0.0f, 0, 2, 0}},
    {"total FF FF FF FF is unsigned",
     {0xFF, 0xFF, 0xFF, 0xFF},
     {0, 0, 0, 0},
     {0, 0},
     {0, 0},
     {0, 0},
     {4294967295u, 4294967295.0, 0, 0.0f, 0, 0, 0}},
    {"bytes in big-endian order",
     {0x12, 0x34, 0x56, 0x78},
     {0x00, 0x01, 0xE2, 0x40},
     {0, 0},
     {0, 1},
     {0, 0},
     {0x12345678u, 3054198960.0, 123456, 123.456f, 0, 1, 0}},
    {"rate FF FF FF FF is -1",
     {0, 0, 0, 0},
     {0xFF, 0xFF, 0xFF, 0xFF},
     {0, 0},
     {0, 0},
     {0, 0},
     {0, 0.0, -1, -0.001f, 0, 0, 0}},
    {"most negative rate",
     {0, 0, 0, 0},
     {0x80, 0x00, 0x00, 0x00},
     {0, 0},
     {0, 0},
     {0, 0},
     {0, 0.0, INT32_MIN, -2147483.648f, 0, 0, 0}},
    {"fault byte 1", {0}, {0}, {0, 1}, {0}, {0}, {0, 0.0, 0, 0.0f, 1, 0, 0}},
    {"fault byte 2", {0}, {0}, {0, 2}, {0}, {0}, {0, 0.0, 0, 0.0f, 0, 0, 0}},
    {"fault byte FF", {0}, {0}, {0, 0xFF}, {0}, {0}, {0, 0.0, 0, 0.0f, 0, 0, 0}},
    {"fault in the high byte only", {0}, {0}, {1, 0}, {0}, {0}, {0, 0.0, 0, 0.0f, 0, 0, 0}},
    {"unit byte 7F", {0}, {0}, {0}, {0}, {0, 0x7F}, {0, 0.0, 0, 0.0f, 0, 0, 127}},
    {"unit byte 80", {0}, {0}, {0}, {0}, {0, 0x80}, {0, 0.0, 0, 0.0f, 0, 0, -128}},
    {"unit byte FF", {0}, {0}, {0}, {0}, {0, 0xFF}, {0, 0.0, 0, 0.0f, 0, 0, -1}},
    {"unit high byte ignored", {0}, {0}, {0}, {0}, {0xFF, 0x03}, {0, 0.0, 0, 0.0f, 0, 0, 3}},
    {"count 1 scale 23 is the double nearest to 1e23",
     {0, 0, 0, 1},
     {0},
     {0},
     {0, 23},
     {0},
     {1, 0x1.52d02c7e14af6p+76, 0, 0.0f, 0, 23, 0}},
    {"scale 8000 is a large positive exponent",
     {0, 0, 0, 1},
     {0},
     {0},
     {0x80, 0x00},
     {0},
     {1, INF, 0, 0.0f, 0, 32768, 0}},
    {"scale FFFF", {0, 0, 0, 1}, {0}, {0}, {0xFF, 0xFF}, {0}, {1, INF, 0, 0.0f, 0, 65535, 0}},
    {"zero count with scale 309",
     {0, 0, 0, 0},
     {0},
     {0},
     {0x01, 0x35},
     {0},
     {0, NOT_A_NUMBER, 0, 0.0f, 0, 309, 0}},
    {"largest count with scale 299",
     {0xFF, 0xFF, 0xFF, 0xFF},
     {0},
     {0},
     {0x01, 0x2B},
     {0},
     {4294967295u, INF, 0, 0.0f, 0, 299, 0}},
};

// Every case is decoded once on each channel; the other channel, all zeros
// on the wire, must come out all zeros.
TEST(DecodeReply, TableOfRepliesOnEachChannel)
{
    // Each case runs on both channels, on a fresh noisy reply each time.
    for (const DecodeCase &c : DECODE_CASES) {
        for (const ChannelLayout *layout : {&CHANNEL_A, &CHANNEL_B}) {
            uint8_t reply[MESSAGE_BUFFER_SIZE];
            make_noisy_reply(reply);
            uint8_t *data = reply + REPLY_DATA_OFFSET;
            std::memcpy(data + layout->total, c.total, 4);
            std::memcpy(data + layout->rate, c.rate, 4);
            // Copying from one byte before the offset puts the row's second byte where the decoder
            // reads, and its first byte in the high byte the decoder must ignore.
            std::memcpy(data + layout->fault - 1, c.fault_register, 2);
            std::memcpy(data + layout->scale, c.scale, 2);
            std::memcpy(data + layout->units - 1, c.units_register, 2);

            MeterRecord record = {};
            // Decoding never writes 7 here, so any change to network_fault shows.
            record.network_fault = 7; // the decoder leaves it alone
            decode_read_reply(reply, &record);

            SCOPED_TRACE(std::string(c.name) + " on channel " + layout->name);
            MeterRecord expected = {};
            // set_channel fills only the named channel; the other stays zero, as it was on the
            // wire.
            set_channel(&expected, layout->name, c.expected);
            expect_same_measurements(expected, record);
            EXPECT_EQ(7, record.network_fault);
        }
    }
}

} // namespace

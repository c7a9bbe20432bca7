// MVDTP packet layer: wire layouts, chunking, reassembly and its failures,
// acknowledgement, resend requests and the ACK timer, with two control
// blocks joined by a fake transport in virtual time.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "mvdtp_link.hpp"
#include "wsf_timer.h"

using namespace mvdtptest;

extern "C" uint32_t mvdtpCHeaderCheck(void);

namespace
{

constexpr int kA = 0; // sends in most cases
constexpr int kB = 1; // receives in most cases

Bytes pattern(size_t n, uint8_t seed = 1)
{
    Bytes b(n);
    for (size_t i = 0; i < n; i++)
    {
        b[i] = static_cast<uint8_t>(seed + i * 7);
    }
    return b;
}

Bytes ackFrame(uint8_t status)
{
    return frame(MVDTP_PKT_TYPE_ACK, 0, {status});
}

Bytes resendFrame(uint8_t sn)
{
    return frame(MVDTP_PKT_TYPE_CONTROL, 0, {MVDTP_CONTROL_RESEND_REQ, sn});
}

Bytes wire(const mvdtpPacket_t &pkt)
{
    return Bytes(pkt.data, pkt.data + pkt.len);
}

Bytes concat(const std::vector<AirValue> &values)
{
    Bytes out;
    for (const AirValue &v : values)
    {
        out.insert(out.end(), v.bytes.begin(), v.bytes.end());
    }
    return out;
}

bool timerRunning()
{
    bool_t running = FALSE;
    WsfTimerNextExpiration(&running);
    return running != FALSE;
}

size_t count(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    {
        n++;
    }
    return n;
}

// A's packet on the air with every reply of B lost, so A waits for an ACK the
// test then injects.
void sendAndLoseTheReplies(Link &link, const Bytes &payload)
{
    link.filter = [](AirValue &v) { return v.from == kB; };
    ASSERT_EQ(MVDTP_STATUS_SUCCESS, link.send(kA, payload));
    link.drain();
    ASSERT_EQ(MVDTP_STATE_WAITING_ACK, link.cb(kA).txState);
    link.filter = nullptr;
    link.clearAir();
}

} // namespace

TEST(MvdtpWire, HeadersCompileAsC)
{
    EXPECT_EQ(0xCBF43926u, mvdtpCHeaderCheck());
}

TEST(MvdtpWire, BuildPktWritesLengthHeaderPayloadAndCrc)
{
    struct Case
    {
        const char *name;
        eMvdtpPktType_t type;
        uint8_t txPktSn;
        bool encrypted;
        bool enableAck;
        Bytes payload;
        Bytes expected;
    };
    const Case cases[] = {
        {"empty DATA",
         MVDTP_PKT_TYPE_DATA,
         0,
         false,
         false,
         {},
         {0x04, 0x00, 0x00, 0x10, 0, 0, 0, 0}},
        {"DATA sn 5, encrypted, ACK asked",
         MVDTP_PKT_TYPE_DATA,
         5,
         true,
         true,
         {'1', '2', '3', '4', '5', '6', '7', '8', '9'},
         {0x0D, 0x00, 0xC0, 0x15, '1', '2', '3', '4', '5', '6', '7', '8', '9', 0x26, 0x39, 0xF4,
          0xCB}},
        {"DATA sn 15",
         MVDTP_PKT_TYPE_DATA,
         15,
         false,
         true,
         {0xAA},
         frame(MVDTP_PKT_TYPE_DATA, 15, {0xAA}, false, true)},
        // ACK and CONTROL carry serial number 0 whatever the sender's is.
        {"ACK SUCCESS",
         MVDTP_PKT_TYPE_ACK,
         7,
         false,
         false,
         {0x00},
         {0x05, 0x00, 0x00, 0x20, 0x00, 0x8D, 0xEF, 0x02, 0xD2}},
        {"resend request for 0",
         MVDTP_PKT_TYPE_CONTROL,
         9,
         false,
         false,
         {0x00, 0x00},
         {0x06, 0x00, 0x00, 0x30, 0x00, 0x00, 0xFF, 0x12, 0xD9, 0x41}},
        {"CONTROL with flags",
         MVDTP_PKT_TYPE_CONTROL,
         0,
         true,
         true,
         {0x00, 0x0C},
         frame(MVDTP_PKT_TYPE_CONTROL, 0, {0x00, 0x0C}, true, true)},
    };
    for (const Case &c : cases)
    {
        Link link;
        mvdtpCb_t &cb = link.cb(kA);
        cb.txPktSn = c.txPktSn;
        mvdtpPacket_t &target = c.type == MVDTP_PKT_TYPE_DATA ? cb.txPkt : cb.ackPkt;
        target.offset = 3; // building leaves the send position alone
        Bytes payload = c.payload;
        MvdtpBuildPkt(&cb, c.type, c.encrypted, c.enableAck, payload.data(),
                      static_cast<uint16_t>(payload.size()));
        EXPECT_EQ(c.expected, wire(target)) << c.name;
        EXPECT_EQ(payload.size() + 8, target.len) << c.name;
        EXPECT_EQ(3, target.offset) << c.name;
    }
}

TEST(MvdtpWire, BuildPktFillsButNeverOverrunsItsBuffer)
{
    struct Case
    {
        eMvdtpPktType_t type;
        uint16_t len;
        bool fits;
    };
    const Case cases[] = {
        {MVDTP_PKT_TYPE_DATA, 2048, true},    {MVDTP_PKT_TYPE_DATA, 2049, false},
        {MVDTP_PKT_TYPE_DATA, 0xFFFF, false}, {MVDTP_PKT_TYPE_ACK, 12, true},
        {MVDTP_PKT_TYPE_ACK, 13, false},      {MVDTP_PKT_TYPE_CONTROL, 13, false},
    };
    for (const Case &c : cases)
    {
        Link link;
        mvdtpCb_t &cb = link.cb(kA);
        // Buffers of exactly the documented size on the heap, so a write past
        // the end is caught by the address sanitizer.
        const size_t size = c.type == MVDTP_PKT_TYPE_DATA ? MVDTP_PKT_BUF_SIZE : MVDTP_ACK_BUF_SIZE;
        auto buffer = std::make_unique<uint8_t[]>(size);
        std::memset(buffer.get(), 0xEE, size);
        mvdtpPacket_t &target = c.type == MVDTP_PKT_TYPE_DATA ? cb.txPkt : cb.ackPkt;
        target.data = buffer.get();
        target.len = 77;
        Bytes payload = pattern(c.len);
        MvdtpBuildPkt(&cb, c.type, FALSE, FALSE, payload.data(), c.len);
        if (c.fits)
        {
            EXPECT_EQ(c.len + 8u, target.len) << c.len;
            EXPECT_EQ(frame(c.type, 0, payload), wire(target)) << c.len;
        }
        else
        {
            EXPECT_EQ(0, target.len) << c.len;
            EXPECT_EQ(0xEE, buffer[0]) << c.len;
            EXPECT_NE(std::string::npos, link.traces().find("does not fit")) << c.len;
        }
    }
}

TEST(MvdtpWire, RepliesAndResendRequestsOnTheAckChannel)
{
    Link link;
    mvdtpCb_t &a = link.cb(kA);

    MvdtpSendReply(&a, MVDTP_STATUS_SUCCESS, nullptr, 0);
    uint8_t sn = 0;
    MvdtpSendControl(&a, MVDTP_CONTROL_RESEND_REQ, &sn, 1);
    uint8_t extra[2] = {0x11, 0x22};
    MvdtpSendReply(&a, MVDTP_STATUS_CRC_ERROR, extra, 2);
    a.txPktSn = 12;
    MvdtpResendRequest(&a);

    const auto acks = link.airFrom(kA, Channel::Ack);
    ASSERT_EQ(4u, acks.size());
    EXPECT_EQ((Bytes{0x05, 0x00, 0x00, 0x20, 0x00, 0x8D, 0xEF, 0x02, 0xD2}), acks[0].bytes);
    EXPECT_EQ((Bytes{0x06, 0x00, 0x00, 0x30, 0x00, 0x00, 0xFF, 0x12, 0xD9, 0x41}), acks[1].bytes);
    EXPECT_EQ(frame(MVDTP_PKT_TYPE_ACK, 0, {0x01, 0x11, 0x22}), acks[2].bytes);
    EXPECT_EQ(resendFrame(12), acks[3].bytes);
    // The resend request restarts the ACK timer for its 1000 ms.
    bool_t running = FALSE;
    EXPECT_EQ(100u, WsfTimerNextExpiration(&running));
    EXPECT_TRUE(running);
}

TEST(MvdtpWire, RepliesLongerThanTheAckBufferAreRefused)
{
    Link link;
    uint8_t data[19] = {};
    MvdtpSendReply(&link.cb(kA), MVDTP_STATUS_SUCCESS, data, 11);
    MvdtpSendReply(&link.cb(kA), MVDTP_STATUS_SUCCESS, data, 12);
    MvdtpSendControl(&link.cb(kA), MVDTP_CONTROL_RESEND_REQ, data, 19);
    const auto acks = link.airFrom(kA, Channel::Ack);
    ASSERT_EQ(1u, acks.size());
    EXPECT_EQ(20u, acks[0].bytes.size());
    EXPECT_NE(std::string::npos, link.traces().find("MvdtpSendReply len = 12 too long"));
    EXPECT_NE(std::string::npos, link.traces().find("MvdtpSendControl len = 19 too long"));
}

TEST(MvdtpTransfer, ChunksFollowTheMtuAndThePacketArrivesWhole)
{
    struct Case
    {
        size_t payload;
        uint16_t mtu;
        size_t chunks;
        size_t lastChunk;
    };
    const Case cases[] = {
        {2048, 23, 103, 16}, // 102 x 20 + 16 = 2056
        {2048, 247, 9, 104}, // 8 x 244 + 104
        {0, 23, 1, 8},       {12, 23, 1, 20},
        {13, 23, 2, 1},      {100, 0, 6, 8}, // MTU not read yet: the protocol minimum
        {100, 5, 6, 8},      {236, 251, 1, 244},
    };
    for (const Case &c : cases)
    {
        Link link(c.mtu);
        const Bytes payload = pattern(c.payload, static_cast<uint8_t>(c.payload));
        ASSERT_EQ(MVDTP_STATUS_SUCCESS, link.send(kA, payload));
        link.run(60000);

        const auto chunks = link.airFrom(kA, Channel::Data);
        ASSERT_EQ(c.chunks, chunks.size()) << c.payload << " at MTU " << c.mtu;
        EXPECT_EQ(c.lastChunk, chunks.back().bytes.size()) << c.payload << " at MTU " << c.mtu;
        EXPECT_EQ(frame(MVDTP_PKT_TYPE_DATA, 0, payload, false, true), concat(chunks));

        ASSERT_EQ(1u, link.side(kB).received.size());
        EXPECT_EQ(payload, link.side(kB).received[0]);
        EXPECT_EQ(std::vector<eMvdtpStatus_t>{MVDTP_STATUS_SUCCESS}, link.side(kA).results);
        const auto acks = link.airFrom(kB, Channel::Ack);
        ASSERT_EQ(1u, acks.size());
        EXPECT_EQ(checkedAck(MVDTP_STATUS_SUCCESS, 0), acks[0].bytes);

        EXPECT_EQ(1, link.cb(kA).txPktSn);
        EXPECT_EQ(MVDTP_STATE_TX_IDLE, link.cb(kA).txState);
        EXPECT_EQ(0, link.cb(kB).rxPkt.offset);
        EXPECT_EQ(MVDTP_STATE_RX_IDLE, link.cb(kB).rxState);
        EXPECT_FALSE(timerRunning());
        EXPECT_TRUE(link.side(kA).timeouts.empty());
    }
}

TEST(MvdtpTransfer, AnEmptyPayloadIsAnEightBytePacketWithCrcZero)
{
    Link link;
    ASSERT_EQ(MVDTP_STATUS_SUCCESS, link.send(kA, {}));
    link.run(10000);
    const auto chunks = link.airFrom(kA, Channel::Data);
    ASSERT_EQ(1u, chunks.size());
    EXPECT_EQ((Bytes{0x04, 0x00, 0x40, 0x10, 0x00, 0x00, 0x00, 0x00}), chunks[0].bytes);
    ASSERT_EQ(1u, link.side(kB).received.size());
    EXPECT_TRUE(link.side(kB).received[0].empty());
    EXPECT_EQ(std::vector<eMvdtpStatus_t>{MVDTP_STATUS_SUCCESS}, link.side(kA).results);
}

TEST(MvdtpTransfer, HeaderFlagsAreCarriedAndEveryDataPacketIsAcknowledged)
{
    Link link;
    ASSERT_EQ(MVDTP_STATUS_SUCCESS, link.send(kA, {1, 2, 3}, true, false));
    link.run(10000);
    EXPECT_EQ(frame(MVDTP_PKT_TYPE_DATA, 0, {1, 2, 3}, true, false),
              link.airFrom(kA, Channel::Data).at(0).bytes);
    EXPECT_NE(std::string::npos, link.traces().find("type = 1, sn = 0\nenc = 1, ackEnabled = 0\n"));
    EXPECT_EQ(1u, link.side(kB).received.size());
    EXPECT_EQ(1u, link.airFrom(kB, Channel::Ack).size());
    EXPECT_EQ(std::vector<eMvdtpStatus_t>{MVDTP_STATUS_SUCCESS}, link.side(kA).results);
}

TEST(MvdtpTransfer, BothDirectionsAtOnceShareTheAckChannels)
{
    Link link(64);
    const Bytes ab = pattern(700, 3), ba = pattern(333, 9);
    ASSERT_EQ(MVDTP_STATUS_SUCCESS, link.send(kA, ab));
    ASSERT_EQ(MVDTP_STATUS_SUCCESS, link.send(kB, ba));
    link.run(10000);
    EXPECT_EQ(std::vector<Bytes>{ab}, link.side(kB).received);
    EXPECT_EQ(std::vector<Bytes>{ba}, link.side(kA).received);
    EXPECT_EQ(std::vector<eMvdtpStatus_t>{MVDTP_STATUS_SUCCESS}, link.side(kA).results);
    EXPECT_EQ(std::vector<eMvdtpStatus_t>{MVDTP_STATUS_SUCCESS}, link.side(kB).results);
    EXPECT_TRUE(link.side(kA).timeouts.empty());
}

TEST(MvdtpTransfer, AFirstFragmentOfOnlyTheFourPrefixBytesStoresNoBody)
{
    Link link;
    // Length 12, DATA: the body would follow, but this fragment has none.
    link.inject(kA, Channel::Data, {0x0C, 0x00, 0x00, 0x10});
    link.drain();
    EXPECT_EQ(std::vector<eMvdtpStatus_t>{MVDTP_STATUS_RECEIVE_CONTINUE}, link.side(kB).rxResults);
    EXPECT_EQ(0, link.cb(kB).rxPkt.offset);

    // So the next fragment is taken as the start of a new packet.
    link.inject(kA, Channel::Data, frame(MVDTP_PKT_TYPE_DATA, 4, {'h', 'i'}));
    link.drain();
    EXPECT_EQ(MVDTP_STATUS_RECEIVE_DONE, link.side(kB).rxResults.back());
    EXPECT_EQ((std::vector<Bytes>{{'h', 'i'}}), link.side(kB).received);
    EXPECT_EQ(4, link.cb(kB).lastRxPktSn);
}

TEST(MvdtpTransfer, BytesBeyondTheLengthInTheLastFragmentAreIgnored)
{
    Link link;
    Bytes value = frame(MVDTP_PKT_TYPE_DATA, 0, {7, 8, 9});
    value.push_back(0x55);
    value.push_back(0x66);
    link.inject(kA, Channel::Data, value);
    link.drain();
    EXPECT_EQ((std::vector<Bytes>{{7, 8, 9}}), link.side(kB).received);
}

TEST(MvdtpReceive, FailuresAreTracedAnsweredAndLeaveAnEmptyPacket)
{
    struct Case
    {
        const char *name;
        Channel channel;
        std::vector<Bytes> values; // the last one fails
        eMvdtpStatus_t status;
        const char *trace;
    };
    Bytes damaged = frame(MVDTP_PKT_TYPE_DATA, 2, pattern(30));
    damaged[10] ^= 0x01;
    Bytes damagedAck = ackFrame(MVDTP_STATUS_SUCCESS);
    damagedAck[4] = 0x08;
    // A length field of 3000: 2056 body bytes fit (16 + 102 x 20), one more
    // byte does not.
    std::vector<Bytes> longPacket{{0xB8, 0x0B, 0x00, 0x10}};
    longPacket[0].resize(20, 0x33);
    for (int i = 0; i < 102; i++)
    {
        longPacket.push_back(Bytes(20, 0x44));
    }
    longPacket.push_back(Bytes{0x55});
    // The same with a last fragment that straddles the end of the buffer.
    std::vector<Bytes> straddling(longPacket.begin(), longPacket.end() - 2);
    straddling.push_back(Bytes(21, 0x66));
    const char *invalid = "Invalid packet!!!\n";
    const char *noRoom = "not enough buffer size!!!\n";
    const char *crc = "crc error\n\n";
    const Case cases[] = {
        {"empty value", Channel::Data, {{}}, MVDTP_STATUS_INVALID_PKT_LENGTH, invalid},
        {"1 byte", Channel::Data, {{0x05}}, MVDTP_STATUS_INVALID_PKT_LENGTH, invalid},
        {"3 bytes", Channel::Ack, {{0x05, 0x00, 0x00}}, MVDTP_STATUS_INVALID_PKT_LENGTH, invalid},
        {"length field 0",
         Channel::Data,
         {{0x00, 0x00, 0x00, 0x10, 1, 2, 3, 4}},
         MVDTP_STATUS_INVALID_PKT_LENGTH,
         invalid},
        {"length field 3",
         Channel::Data,
         {{0x03, 0x00, 0x00, 0x10, 1, 2, 3}},
         MVDTP_STATUS_INVALID_PKT_LENGTH,
         invalid},
        {"ack length field 1",
         Channel::Ack,
         {{0x01, 0x00, 0x00, 0x20, 0}},
         MVDTP_STATUS_INVALID_PKT_LENGTH,
         invalid},
        {"CRC of a DATA packet", Channel::Data, {damaged}, MVDTP_STATUS_CRC_ERROR, crc},
        {"CRC of an ACK packet", Channel::Ack, {damagedAck}, MVDTP_STATUS_CRC_ERROR, crc},
        {"data beyond 2056 body bytes", Channel::Data, longPacket, MVDTP_STATUS_INSUFFICIENT_BUFFER,
         noRoom},
        {"data, last fragment straddles the end", Channel::Data, straddling,
         MVDTP_STATUS_INSUFFICIENT_BUFFER, noRoom},
        {"ack body of 21 bytes",
         Channel::Ack,
         {Bytes{0x19, 0x00, 0x00, 0x20}},
         MVDTP_STATUS_INSUFFICIENT_BUFFER,
         noRoom},
    };
    for (const Case &c : cases)
    {
        Link link;
        std::vector<Bytes> values = c.values;
        if (std::string(c.name) == "ack body of 21 bytes")
        {
            values[0].resize(25, 0x01);
        }
        for (const Bytes &v : values)
        {
            link.inject(kA, c.channel, v);
        }
        link.drain();

        const Side &b = link.side(kB);
        ASSERT_EQ(values.size(), b.rxResults.size()) << c.name;
        for (size_t i = 0; i + 1 < values.size(); i++)
        {
            EXPECT_EQ(MVDTP_STATUS_RECEIVE_CONTINUE, b.rxResults[i]) << c.name << " #" << i;
        }
        EXPECT_EQ(c.status, b.rxResults.back()) << c.name;
        EXPECT_EQ(1u, count(link.traces(), c.trace)) << c.name << ": " << link.traces();
        const auto replies = link.airFrom(kB, Channel::Ack);
        ASSERT_EQ(1u, replies.size()) << c.name;
        EXPECT_EQ(checkedAck(c.status), replies[0].bytes) << c.name;

        const mvdtpPacket_t &pkt = c.channel == Channel::Data ? b.cb.rxPkt : b.cb.ackPkt;
        EXPECT_EQ(0, pkt.offset) << c.name;
        EXPECT_EQ(MVDTP_PKT_TYPE_UNKNOWN, pkt.header.pktType) << c.name;
        EXPECT_EQ(MVDTP_STATE_RX_IDLE, b.cb.rxState) << c.name;
        EXPECT_TRUE(b.received.empty()) << c.name;

        // The receiver takes the next packet as if nothing had happened.
        link.inject(kA, Channel::Data, frame(MVDTP_PKT_TYPE_DATA, 0, {0x42}));
        link.drain();
        EXPECT_EQ(std::vector<Bytes>{{0x42}}, link.side(kB).received) << c.name;
    }
}

TEST(MvdtpReceive, RepliesThatCannotBeSentAreOnlyTraced)
{
    Link link;
    link.side(kB).ackSenderResult = MVDTP_STATUS_TX_NOT_READY;
    link.inject(kA, Channel::Data, frame(MVDTP_PKT_TYPE_DATA, 0, {1}));
    link.drain();
    EXPECT_EQ(std::vector<Bytes>{{1}}, link.side(kB).received);
    uint8_t sn = 0;
    MvdtpSendControl(&link.cb(kB), MVDTP_CONTROL_RESEND_REQ, &sn, 1);
    EXPECT_TRUE(link.airFrom(kB, Channel::Ack).empty());
    EXPECT_EQ(1u, count(link.traces(), "MvdtpSendReply status = 7\n\n"));
    EXPECT_EQ(1u, count(link.traces(), "MvdtpSendControl status = 7\n\n"));
}

TEST(MvdtpReceive, AnUnknownControlCodeIsTracedAndNotAnswered)
{
    Link link;
    link.inject(kA, Channel::Ack, frame(MVDTP_PKT_TYPE_CONTROL, 0, {0x05, 0x00}));
    link.drain();
    EXPECT_EQ(1u, count(link.traces(), "unexpected contrl = 5\n\n"));
    EXPECT_TRUE(link.airFrom(kB, Channel::Ack).empty());
    EXPECT_EQ(0, link.cb(kB).ackPkt.len);
}

TEST(MvdtpReceive, ShortAckAndControlPacketsAreDroppedNotReadFromStaleBytes)
{
    struct Case
    {
        const char *name;
        Bytes value;
        const char *trace;
    };
    const Case cases[] = {
        {"ACK without status", frame(MVDTP_PKT_TYPE_ACK, 0, {}), "ack without status dropped\n"},
        {"CONTROL without serial", frame(MVDTP_PKT_TYPE_CONTROL, 0, {MVDTP_CONTROL_RESEND_REQ}),
         "control packet too short, len = 1\n"},
        {"CONTROL without code", frame(MVDTP_PKT_TYPE_CONTROL, 0, {}),
         "control packet too short, len = 0\n"},
    };
    for (const Case &c : cases)
    {
        Link link;
        // A waits for its ACK, B holds part of a packet, and the stale bytes
        // of earlier ack packets (status SUCCESS, serial 0) are in both ack
        // buffers.
        sendAndLoseTheReplies(link, pattern(10));
        link.inject(kA, Channel::Data, Bytes{0x40, 0x00, 0x00, 0x10, 1, 2, 3});
        link.drain();
        ASSERT_EQ(3, link.cb(kB).rxPkt.offset);

        link.inject(kB, Channel::Ack, c.value);
        link.inject(kA, Channel::Ack, c.value);
        link.drain();

        EXPECT_EQ(2u, count(link.traces(), c.trace)) << c.name << ": " << link.traces();
        EXPECT_EQ(MVDTP_STATE_WAITING_ACK, link.cb(kA).txState) << c.name;
        EXPECT_TRUE(link.side(kA).results.empty()) << c.name;
        EXPECT_EQ(0u, link.airFrom(kB, Channel::Ack).size()) << c.name;
        EXPECT_EQ(0u, link.airFrom(kA, Channel::Ack).size()) << c.name;
        EXPECT_EQ(3, link.cb(kB).rxPkt.offset) << c.name;
        EXPECT_EQ(0, link.cb(kA).ackPkt.len) << c.name;
        EXPECT_EQ(0, link.cb(kB).ackPkt.len) << c.name;
    }
}

TEST(MvdtpReceive, PacketsOfTheWrongTypeForTheirChannelDoNotWedgeIt)
{
    struct Case
    {
        const char *name;
        Channel channel;
        uint8_t type;
        Bytes payload;
    };
    const Case cases[] = {
        {"UNKNOWN on data", Channel::Data, MVDTP_PKT_TYPE_UNKNOWN, pattern(5)},
        {"type 4 on data", Channel::Data, 4, pattern(5)},
        {"type 15 on data", Channel::Data, 15, pattern(50)},
        {"ACK on data", Channel::Data, MVDTP_PKT_TYPE_ACK, {MVDTP_STATUS_SUCCESS}},
        {"CONTROL on data", Channel::Data, MVDTP_PKT_TYPE_CONTROL, {0, 0}},
        {"DATA on ack", Channel::Ack, MVDTP_PKT_TYPE_DATA, {1, 2, 3}},
        {"type 9 on ack", Channel::Ack, 9, {0}},
    };
    for (const Case &c : cases)
    {
        Link link;
        sendAndLoseTheReplies(link, pattern(10));
        link.inject(kB, c.channel, frame(c.type, 0, c.payload));
        link.inject(kA, c.channel, frame(c.type, 0, c.payload));
        link.drain();
        EXPECT_EQ(2u, count(link.traces(), "unexpected pkt type = ")) << c.name;
        EXPECT_TRUE(link.side(kA).received.empty()) << c.name;
        EXPECT_EQ(std::vector<Bytes>{pattern(10)}, link.side(kB).received) << c.name;
        EXPECT_TRUE(link.side(kA).results.empty()) << c.name;
        EXPECT_EQ(MVDTP_STATE_WAITING_ACK, link.cb(kA).txState) << c.name;
        EXPECT_TRUE(link.airFrom(kB, Channel::Ack).empty()) << c.name;
        EXPECT_EQ(0, link.cb(kB).rxPkt.offset) << c.name;
        EXPECT_EQ(0, link.cb(kB).ackPkt.offset) << c.name;

        // The next DATA packet is received as a packet of its own.
        link.inject(kA, Channel::Data, frame(MVDTP_PKT_TYPE_DATA, 1, pattern(40)));
        link.drain();
        EXPECT_EQ((std::vector<Bytes>{pattern(10), pattern(40)}), link.side(kB).received) << c.name;
    }
}

TEST(MvdtpAck, ResendReplyAndCrcErrorRestartTheWholePacket)
{
    for (eMvdtpStatus_t status : {MVDTP_STATUS_RESEND_REPLY, MVDTP_STATUS_CRC_ERROR})
    {
        Link link;
        link.cb(kA).txPktSn = 6;
        const Bytes payload = pattern(50); // 58 wire bytes: 20 + 20 + 18
        // The first attempt never reaches B.
        link.filter = [](AirValue &v) { return v.from == kA && v.channel == Channel::Data; };
        ASSERT_EQ(MVDTP_STATUS_SUCCESS, link.send(kA, payload));
        link.drain();
        const auto firstAttempt = link.airFrom(kA, Channel::Data);
        ASSERT_EQ(3u, firstAttempt.size());
        link.filter = nullptr;
        link.clearAir();

        link.inject(kB, Channel::Ack, ackFrame(status));
        link.run(500);

        const auto again = link.airFrom(kA, Channel::Data);
        ASSERT_EQ(3u, again.size()) << int(status);
        for (size_t i = 0; i < 3; i++)
        {
            EXPECT_EQ(firstAttempt[i].bytes, again[i].bytes) << int(status) << " chunk " << i;
        }
        EXPECT_EQ(frame(MVDTP_PKT_TYPE_DATA, 6, payload, false, true), concat(again));
        EXPECT_EQ(std::vector<Bytes>{payload}, link.side(kB).received);
        EXPECT_EQ(std::vector<eMvdtpStatus_t>{MVDTP_STATUS_SUCCESS}, link.side(kA).results);
        EXPECT_EQ(7, link.cb(kA).txPktSn);
        EXPECT_TRUE(link.side(kA).timeouts.empty());
    }
}

TEST(MvdtpAck, AFailureStatusEndsTheSendWithoutAdvancingTheSerialNumber)
{
    const eMvdtpStatus_t statuses[] = {
        MVDTP_STATUS_INVALID_METADATA_INFO,
        MVDTP_STATUS_UNKNOWN_ERROR,
        MVDTP_STATUS_BUSY,
        MVDTP_STATUS_TX_NOT_READY,
        MVDTP_STATUS_RECEIVE_CONTINUE,
        MVDTP_STATUS_RECEIVE_DONE,
        MVDTP_STATUS_MAX,
        0xC8,
    };
    for (eMvdtpStatus_t status : statuses)
    {
        Link link;
        link.cb(kA).txPktSn = 9;
        sendAndLoseTheReplies(link, pattern(30));
        link.inject(kB, Channel::Ack, ackFrame(status));
        link.run(5000);

        EXPECT_EQ(std::vector<eMvdtpStatus_t>{status}, link.side(kA).results) << int(status);
        EXPECT_EQ(9, link.cb(kA).txPktSn) << int(status);
        EXPECT_EQ(MVDTP_STATE_TX_IDLE, link.cb(kA).txState) << int(status);
        EXPECT_TRUE(link.airFrom(kA, Channel::Data).empty()) << int(status);
        EXPECT_TRUE(link.side(kA).timeouts.empty()) << int(status);

        // The next packet goes out with the same serial number.
        ASSERT_EQ(MVDTP_STATUS_SUCCESS, link.send(kA, {0x77}));
        link.run(10000);
        EXPECT_EQ(frame(MVDTP_PKT_TYPE_DATA, 9, {0x77}, false, true),
                  link.airFrom(kA, Channel::Data).at(0).bytes);
        EXPECT_EQ(10, link.cb(kA).txPktSn);
    }
}

// The answers of a receiver that checks serial numbers to a fragment it
// cannot place (too short, or beyond its buffer) are no verdict on the
// packet in flight: such a receiver takes any packet we send, so the
// packet's first chunk was lost and a later one taken for a start. The
// sender keeps waiting; its ACK timer asks again, the request resets the
// receiver, and the packet comes again, whole, and is delivered once.
TEST(MvdtpAck, AReassemblyComplaintLeavesTheSendToTheAckTimer)
{
    for (eMvdtpStatus_t status :
         {MVDTP_STATUS_INVALID_PKT_LENGTH, MVDTP_STATUS_INSUFFICIENT_BUFFER})
    {
        Link link;
        const Bytes payload = pattern(100); // 6 chunks at MTU 23
        // The first chunk is lost: B takes the second for a packet's start.
        int chunk = 0;
        link.filter = [&](AirValue &v)
        { return v.from == kA && v.channel == Channel::Data && chunk++ == 0; };
        ASSERT_EQ(MVDTP_STATUS_SUCCESS, link.send(kA, payload));
        link.drain();
        link.filter = nullptr;
        link.inject(kB, Channel::Ack, checkedAck(status));
        link.drain();
        EXPECT_TRUE(link.side(kA).results.empty()) << int(status);
        EXPECT_EQ(MVDTP_STATE_WAITING_ACK, link.cb(kA).txState) << int(status);
        EXPECT_EQ(1u, count(link.traces(),
                            "ack status = " + std::to_string(status) + " ignored, txPktSn = 0\n"))
            << int(status);

        link.run(5000);
        EXPECT_EQ(1u, link.side(kA).timeouts.size()) << int(status);
        EXPECT_EQ(std::vector<Bytes>{payload}, link.side(kB).received) << int(status);
        EXPECT_EQ(std::vector<eMvdtpStatus_t>{MVDTP_STATUS_SUCCESS}, link.side(kA).results)
            << int(status);
        EXPECT_EQ(1, link.cb(kA).txPktSn) << int(status);
    }
}

TEST(MvdtpAck, SerialNumbersWrapFrom15To0)
{
    Link link;
    std::vector<Bytes> sent;
    for (int i = 0; i < 34; i++)
    {
        // Up to 12 bytes: one chunk per packet.
        sent.push_back(pattern(static_cast<size_t>(i % 13), static_cast<uint8_t>(i)));
        ASSERT_EQ(MVDTP_STATUS_SUCCESS, link.send(kA, sent.back())) << i;
        link.run(link.nowMs() + 100);
        EXPECT_EQ((i + 1) % 16, link.cb(kA).txPktSn) << i;
        EXPECT_EQ(i % 16, link.cb(kB).lastRxPktSn) << i;
    }
    const auto data = link.airFrom(kA, Channel::Data);
    ASSERT_EQ(34u, data.size());
    for (int i = 0; i < 34; i++)
    {
        EXPECT_EQ(frame(MVDTP_PKT_TYPE_DATA, static_cast<uint8_t>(i % 16), sent[i], false, true),
                  data[i].bytes)
            << i;
    }
    EXPECT_EQ(sent, link.side(kB).received);
    EXPECT_TRUE(link.side(kA).timeouts.empty());
}

TEST(MvdtpTimeout, ALostAckIsAskedForAgainEverySecond)
{
    Link link;
    // B's ACK and its first two answers to resend requests are lost.
    int lostAcks = 0;
    link.filter = [&](AirValue &v) { return v.from == kB && lostAcks++ < 3; };
    const Bytes payload = pattern(45);
    ASSERT_EQ(MVDTP_STATUS_SUCCESS, link.send(kA, payload));
    link.run(60000);

    EXPECT_EQ((std::vector<uint32_t>{1000, 2000, 3000}), link.side(kA).timeouts);
    const auto requests = link.airFrom(kA, Channel::Ack);
    ASSERT_EQ(3u, requests.size());
    for (size_t i = 0; i < 3; i++)
    {
        EXPECT_EQ(resendFrame(0), requests[i].bytes);
        EXPECT_EQ(1000u * (i + 1), requests[i].atMs);
    }
    const auto answers = link.airFrom(kB, Channel::Ack);
    ASSERT_EQ(4u, answers.size());
    for (const AirValue &v : answers)
    {
        EXPECT_EQ(checkedAck(MVDTP_STATUS_SUCCESS, 0), v.bytes);
    }
    // Delivered once: the answers confirm the packet B already has.
    EXPECT_EQ(std::vector<Bytes>{payload}, link.side(kB).received);
    EXPECT_EQ(std::vector<eMvdtpStatus_t>{MVDTP_STATUS_SUCCESS}, link.side(kA).results);
    EXPECT_EQ(1, link.cb(kA).txPktSn);
    EXPECT_EQ(3u, count(link.traces(), "side 0 tx timeout, txPktSn = 0\n"));
    EXPECT_EQ(3u, count(link.traces(), "resendPktSn = 0, lastRxPktSn = 0\n"));
    EXPECT_FALSE(timerRunning());
    EXPECT_EQ(3000u, link.nowMs());
}

TEST(MvdtpTimeout, ALostPacketIsSentAgainAfterTheResendRequest)
{
    struct Case
    {
        const char *name;
        int before; // packets delivered before the lost one
    };
    // The link's very first packet, and the first after the wrap to 0.
    const Case cases[] = {{"first packet", 0}, {"after the wrap", 16}, {"serial 5", 5}};
    for (const Case &c : cases)
    {
        Link link;
        std::vector<Bytes> sent;
        for (int i = 0; i < c.before; i++)
        {
            sent.push_back(pattern(25, static_cast<uint8_t>(i)));
            ASSERT_EQ(MVDTP_STATUS_SUCCESS, link.send(kA, sent.back()));
            link.run(link.nowMs() + 10);
        }
        const uint32_t start = link.nowMs();
        link.clearAir();
        // Every chunk of the next packet is lost.
        link.filter = [](AirValue &v) { return v.from == kA && v.channel == Channel::Data; };
        sent.push_back(pattern(60, 0xA5));
        ASSERT_EQ(MVDTP_STATUS_SUCCESS, link.send(kA, sent.back()));
        link.drain();
        link.filter = nullptr;
        link.run(start + 60000);

        EXPECT_EQ(sent, link.side(kB).received) << c.name;
        EXPECT_EQ(static_cast<size_t>(c.before + 1), link.side(kA).results.size()) << c.name;
        EXPECT_EQ(MVDTP_STATUS_SUCCESS, link.side(kA).results.back()) << c.name;
        EXPECT_EQ(std::vector<uint32_t>{start + 1000}, link.side(kA).timeouts) << c.name;
        const auto answers = link.airFrom(kB, Channel::Ack);
        ASSERT_EQ(2u, answers.size()) << c.name;
        const uint8_t sn = static_cast<uint8_t>(c.before % 16);
        EXPECT_EQ(checkedAck(MVDTP_STATUS_RESEND_REPLY, sn), answers[0].bytes) << c.name;
        EXPECT_EQ(checkedAck(MVDTP_STATUS_SUCCESS, sn), answers[1].bytes) << c.name;
    }
}

TEST(MvdtpTimeout, ResendRequestsAreAnsweredModulo16)
{
    enum Answer
    {
        Success,
        Resend,
        Nothing
    };
    struct Case
    {
        bool received; // a DATA packet has arrived on this link
        uint8_t lastRx;
        uint8_t requested;
        Answer answer;
    };
    const Case cases[] = {
        {false, 0, 0, Resend},   // the first packet never arrived
        {false, 0, 5, Resend},   //
        {true, 0, 0, Success},   // arrived, its ACK was lost
        {true, 15, 15, Success}, //
        {true, 15, 0, Resend},   // the packet after the wrap
        {true, 14, 1, Resend},   // three ahead across the wrap
        {true, 3, 4, Resend},    //
        {true, 8, 15, Resend},   // seven ahead: still newer
        {true, 7, 15, Nothing},  // eight ahead counts as behind
        {true, 0, 15, Nothing},  // the packet before 0
        {true, 4, 3, Nothing},   // a stale request
        {true, 2, 0x12, Success} // only the low 4 bits are a serial number
    };
    for (const Case &c : cases)
    {
        Link link;
        mvdtpCb_t &b = link.cb(kB);
        b.lastRxPktSn = c.lastRx;
        b.lastRxPktSnValid = c.received ? TRUE : FALSE;
        // B holds part of a DATA packet; the request drops it.
        link.inject(kA, Channel::Data, Bytes{0x40, 0x00, 0x00, 0x10, 1, 2, 3, 4});
        link.inject(kA, Channel::Ack, frame(MVDTP_PKT_TYPE_CONTROL, 0, {0, c.requested}));
        link.drain();

        const std::string what = std::to_string(c.received) + "/" + std::to_string(c.lastRx) +
                                 " asked " + std::to_string(c.requested);
        const auto answers = link.airFrom(kB, Channel::Ack);
        const std::string line = "resendPktSn = " + std::to_string(c.requested & 0x0F) +
                                 ", lastRxPktSn = " + std::to_string(c.lastRx) + "\n";
        switch (c.answer)
        {
            case Success:
            case Resend:
                ASSERT_EQ(1u, answers.size()) << what;
                EXPECT_EQ(checkedAck(c.answer == Success ? MVDTP_STATUS_SUCCESS
                                                         : MVDTP_STATUS_RESEND_REPLY,
                                     c.requested & 0x0F),
                          answers[0].bytes)
                    << what;
                EXPECT_EQ(1u, count(link.traces(), line)) << what;
                break;
            case Nothing:
                EXPECT_TRUE(answers.empty()) << what;
                EXPECT_EQ(2u, count(link.traces(), line)) << what;
                break;
        }
        EXPECT_EQ(0, b.rxPkt.offset) << what;
        EXPECT_EQ(MVDTP_STATE_RX_IDLE, b.rxState) << what;
        EXPECT_EQ(0, b.ackPkt.len) << what;
    }
}

TEST(MvdtpStrayAck, AnAckWhileChunksAreStillToGoIsDropped)
{
    // A late complaint comes from a receiver that checks serial numbers (one
    // that does not is heard out: HeldComplaint* below).
    for (eMvdtpStatus_t status : {MVDTP_STATUS_SUCCESS, MVDTP_STATUS_CRC_ERROR,
                                  MVDTP_STATUS_RESEND_REPLY, MVDTP_STATUS_INSUFFICIENT_BUFFER})
    {
        Link link;
        const Bytes payload = pattern(100); // 6 chunks at MTU 23
        ASSERT_EQ(MVDTP_STATUS_SUCCESS, link.send(kA, payload));
        // The first chunk reaches B and is reported sent; a late ACK from an
        // earlier exchange then arrives while five chunks are still to go.
        ASSERT_TRUE(link.deliverNext(kB));
        ASSERT_TRUE(link.completeNext(kA));
        link.inject(kB, Channel::Ack,
                    status == MVDTP_STATUS_INSUFFICIENT_BUFFER ? checkedAck(status)
                                                               : ackFrame(status));
        ASSERT_TRUE(link.deliverNext(kA));
        EXPECT_EQ(1u, count(link.traces(), "unexpected ack dropped, status = " +
                                               std::to_string(status) + ", tx state = 3\n"))
            << link.traces();
        EXPECT_EQ(MVDTP_STATE_SENDING, link.cb(kA).txState);
        EXPECT_EQ(40, link.cb(kA).txPkt.offset);
        EXPECT_TRUE(link.side(kA).results.empty());

        link.run(10000);
        EXPECT_EQ(std::vector<Bytes>{payload}, link.side(kB).received) << int(status);
        EXPECT_EQ(6u, link.airFrom(kA, Channel::Data).size()) << int(status);
        EXPECT_EQ(std::vector<eMvdtpStatus_t>{MVDTP_STATUS_SUCCESS}, link.side(kA).results);
        EXPECT_EQ(1, link.cb(kA).txPktSn) << int(status);
    }
}

TEST(MvdtpStrayAck, AnAckWithNothingInFlightIsDropped)
{
    for (eMvdtpStatus_t status : {MVDTP_STATUS_SUCCESS, MVDTP_STATUS_CRC_ERROR,
                                  MVDTP_STATUS_RESEND_REPLY, MVDTP_STATUS_UNKNOWN_ERROR})
    {
        Link link;
        // Before anything was sent, and again after a packet has finished
        // (a duplicated ACK).
        link.inject(kB, Channel::Ack, ackFrame(status));
        link.drain();
        ASSERT_EQ(MVDTP_STATUS_SUCCESS, link.send(kA, {1, 2}));
        link.run(100);
        link.clearAir();
        link.inject(kB, Channel::Ack, ackFrame(status));
        link.run(10000);

        EXPECT_EQ(2u, count(link.traces(), "unexpected ack dropped, status = " +
                                               std::to_string(status) + ", tx state = 1\n"))
            << link.traces();
        EXPECT_TRUE(link.airFrom(kA, Channel::Data).empty()) << int(status);
        EXPECT_EQ(std::vector<eMvdtpStatus_t>{MVDTP_STATUS_SUCCESS}, link.side(kA).results);
        EXPECT_EQ(1, link.cb(kA).txPktSn) << int(status);
        EXPECT_EQ(MVDTP_STATE_TX_IDLE, link.cb(kA).txState) << int(status);
        EXPECT_FALSE(timerRunning()) << int(status);
    }
}

TEST(MvdtpStrayAck, AnAckForAPacketItsCallerAbandonedIsDropped)
{
    for (eMvdtpStatus_t status : {MVDTP_STATUS_SUCCESS, MVDTP_STATUS_CRC_ERROR,
                                  MVDTP_STATUS_RESEND_REPLY, MVDTP_STATUS_UNKNOWN_ERROR})
    {
        Link link;
        link.cb(kA).txPktSn = 4;
        // Every chunk has gone out, so by its length alone the packet would
        // take an ACK; but its caller gave up on it and went back to idle.
        sendAndLoseTheReplies(link, pattern(30));
        ASSERT_EQ(link.cb(kA).txPkt.len, link.cb(kA).txPkt.offset);
        WsfTimerStop(&link.cb(kA).timeoutTimer);
        link.cb(kA).txState = MVDTP_STATE_TX_IDLE;

        link.inject(kB, Channel::Ack, ackFrame(status));
        link.run(10000);

        EXPECT_EQ(1u, count(link.traces(), "unexpected ack dropped, status = " +
                                               std::to_string(status) + ", tx state = 1\n"))
            << link.traces();
        EXPECT_TRUE(link.side(kA).results.empty()) << int(status);
        EXPECT_EQ(4, link.cb(kA).txPktSn) << int(status);
        EXPECT_EQ(MVDTP_STATE_TX_IDLE, link.cb(kA).txState) << int(status);
        EXPECT_TRUE(link.airFrom(kA, Channel::Data).empty()) << int(status);
        EXPECT_FALSE(timerRunning()) << int(status);
    }
}

TEST(MvdtpStrayAck, AnAckBeforeTheLastChunkIsReportedSentEndsThePacket)
{
    Link link;
    ASSERT_EQ(MVDTP_STATUS_SUCCESS, link.send(kA, pattern(12))); // one chunk
    ASSERT_TRUE(link.deliverNext(kB));                           // B acknowledges
    ASSERT_TRUE(link.deliverNext(kA)); // ... before A hears the chunk left
    EXPECT_EQ(std::vector<eMvdtpStatus_t>{MVDTP_STATUS_SUCCESS}, link.side(kA).results);
    EXPECT_EQ(1, link.cb(kA).txPktSn);
    EXPECT_EQ(MVDTP_STATE_TX_IDLE, link.cb(kA).txState);

    // The completion that follows finds nothing left to send or to time.
    ASSERT_TRUE(link.completeNext(kA));
    EXPECT_EQ(MVDTP_STATE_TX_IDLE, link.cb(kA).txState);
    EXPECT_FALSE(timerRunning());
    EXPECT_EQ(1u, link.airFrom(kA, Channel::Data).size());
    EXPECT_TRUE(link.airFrom(kA, Channel::Ack).empty());

    ASSERT_EQ(MVDTP_STATUS_SUCCESS, link.send(kA, {9}));
    link.run(10000);
    EXPECT_EQ((std::vector<Bytes>{pattern(12), {9}}), link.side(kB).received);
    EXPECT_TRUE(link.side(kA).timeouts.empty());
}

TEST(MvdtpStrayAck, ADamagedAckIsAnsweredAndTheLostAckAskedForAgain)
{
    Link link;
    // B's ACK is damaged on the way: A answers it with CRC_ERROR, which B,
    // with nothing in flight, drops; A's timer then asks again.
    bool damaged = false;
    link.filter = [&](AirValue &v)
    {
        if (v.from == kB && !damaged)
        {
            v.bytes[4] ^= 0x10;
            damaged = true;
        }
        return false;
    };
    ASSERT_EQ(MVDTP_STATUS_SUCCESS, link.send(kA, pattern(33)));
    link.run(20000);

    EXPECT_EQ(std::vector<Bytes>{pattern(33)}, link.side(kB).received);
    const auto fromA = link.airFrom(kA, Channel::Ack);
    ASSERT_EQ(2u, fromA.size());
    EXPECT_EQ(checkedAck(MVDTP_STATUS_CRC_ERROR), fromA[0].bytes);
    EXPECT_EQ(resendFrame(0), fromA[1].bytes);
    EXPECT_EQ(1u, count(link.traces(), "unexpected ack dropped, status = 1, tx state = 1\n"));
    EXPECT_EQ(std::vector<uint32_t>{1000}, link.side(kA).timeouts);
    EXPECT_EQ(std::vector<eMvdtpStatus_t>{MVDTP_STATUS_SUCCESS}, link.side(kA).results);
}

// Mend: a DATA packet's ACK arrives after the ACK timer ran out, so the
// receiver also answers the resend request with SUCCESS. The first SUCCESS
// finishes the packet and the application sends the next one at once; the
// second, arriving once that packet's chunk is out, used to be credited to
// it, and the next packet lost was reported SUCCESS and never sent again.
// Our ACKs name their packet: the second is dropped as stale, and the lost
// packet is asked for and sent again.
TEST(MvdtpSerialAck, ALateSecondSuccessIsNotCreditedToTheNextPacket)
{
    Link link;
    const Bytes first = pattern(10, 1), second = pattern(10, 2);
    // Every ACK of B held back (the link is silent that way for a while).
    std::vector<Bytes> held;
    link.filter = [&](AirValue &v)
    {
        if (v.from == kB)
        {
            held.push_back(v.bytes);
            return true;
        }
        return false;
    };
    ASSERT_EQ(MVDTP_STATUS_SUCCESS, link.send(kA, first));
    link.run(1500); // the timer runs out at 1000 ms: a resend request
    ASSERT_EQ(std::vector<uint32_t>{1000}, link.side(kA).timeouts);
    ASSERT_EQ(2u, held.size()) << "the ACK and the answer to the resend request";
    EXPECT_EQ(held[0], held[1]);

    // The held ACKs arrive; the application sends the next packet as soon as
    // the first is confirmed, and that packet's only chunk is lost.
    link.filter = [](AirValue &v) { return v.from == kA && v.channel == Channel::Data; };
    link.app = [&]
    {
        if (link.side(kA).results.size() == 1 && link.cb(kA).txState == MVDTP_STATE_TX_IDLE)
        {
            ASSERT_EQ(MVDTP_STATUS_SUCCESS, link.send(kA, second));
        }
    };
    link.inject(kB, Channel::Ack, held[0]);
    link.drain();
    ASSERT_EQ(MVDTP_STATE_WAITING_ACK, link.cb(kA).txState);
    link.inject(kB, Channel::Ack, held[1]);
    link.drain();
    EXPECT_EQ(std::vector<eMvdtpStatus_t>{MVDTP_STATUS_SUCCESS}, link.side(kA).results)
        << "the second SUCCESS for packet 0 was credited to packet 1";
    EXPECT_EQ(1u, count(link.traces(), "stale ack dropped, status = 0, sn = 0, txPktSn = 1\n"));

    // Packet 1 is asked for and comes again.
    link.filter = nullptr;
    link.app = nullptr;
    link.run(link.nowMs() + 10000);
    EXPECT_EQ((std::vector<Bytes>{first, second}), link.side(kB).received);
    EXPECT_EQ((std::vector<eMvdtpStatus_t>{MVDTP_STATUS_SUCCESS, MVDTP_STATUS_SUCCESS}),
              link.side(kA).results);
    EXPECT_EQ(2, link.cb(kA).txPktSn);
}

// Mend: two ACK time-outs before any reply give two resend replies and two
// resends of the same packet; the receiver used to deliver it twice. It
// delivers it once and acknowledges the repeat (naming it), so the sender
// moves on; the sender drops the second SUCCESS.
TEST(MvdtpSerialAck, TwoResendRepliesDeliverThePacketOnce)
{
    for (size_t size : {10, 100}) // one chunk, and six at MTU 23
    {
        Link link;
        link.cb(kA).txPktSn = 9;
        link.cb(kB).lastRxPktSn = 8;
        link.cb(kB).lastRxPktSnValid = TRUE;
        const Bytes payload = pattern(size, 9);
        // The packet is lost, and so are B's answers to the first two
        // resend requests, for now.
        std::vector<Bytes> held;
        link.filter = [&](AirValue &v)
        {
            if (v.from == kB)
            {
                held.push_back(v.bytes);
                return true;
            }
            return v.channel == Channel::Data;
        };
        ASSERT_EQ(MVDTP_STATUS_SUCCESS, link.send(kA, payload));
        link.run(2500);
        ASSERT_EQ((std::vector<uint32_t>{1000, 2000}), link.side(kA).timeouts) << size;
        ASSERT_EQ(2u, held.size()) << size;
        EXPECT_EQ(checkedAck(MVDTP_STATUS_RESEND_REPLY, 9), held[0]) << size;

        // Both answers arrive: the packet goes out twice, whole.
        link.filter = nullptr;
        link.clearAir();
        link.inject(kB, Channel::Ack, held[0]);
        ASSERT_TRUE(link.deliverNext(kA));
        while (link.completeNext(kA))
        {
        }
        link.inject(kB, Channel::Ack, held[1]);
        link.run(link.nowMs() + 500);
        EXPECT_EQ(2 * frame(MVDTP_PKT_TYPE_DATA, 9, payload, false, true).size(),
                  concat(link.airFrom(kA, Channel::Data)).size())
            << size;

        EXPECT_EQ(std::vector<Bytes>{payload}, link.side(kB).received) << size;
        EXPECT_EQ(1u, count(link.traces(), "repeat of pktSn = 9 not delivered\n")) << size;
        EXPECT_EQ(std::vector<eMvdtpStatus_t>{MVDTP_STATUS_SUCCESS}, link.side(kA).results) << size;
        EXPECT_EQ(10, link.cb(kA).txPktSn) << size;

        // The next packet is delivered as usual.
        ASSERT_EQ(MVDTP_STATUS_SUCCESS, link.send(kA, {0x5A}));
        link.run(link.nowMs() + 5000);
        EXPECT_EQ((std::vector<Bytes>{payload, {0x5A}}), link.side(kB).received) << size;
        EXPECT_EQ(2u, link.side(kA).results.size()) << size;
    }
}

// A receiver that follows the published format sends ACKs with serial
// number 0 and no flag: the sender takes them for the packet in flight, as
// that format has it. Packets cross, and a lost chunk and a lost ACK are
// recovered as before.
TEST(MvdtpSerialAck, AReceiverOfThePublishedFormatIsServedAsBefore)
{
    Link link;
    int chunks = 0, acks = 0;
    link.filter = [&](AirValue &v)
    {
        if (v.from == kB && v.channel == Channel::Ack && v.bytes.size() >= 4)
        {
            v.bytes[2] &= static_cast<uint8_t>(~0x20); // no flag
            v.bytes[3] &= 0xF0;                        // serial number 0
            return ++acks == 12;
        }
        // The second chunk of packet 3 (a first chunk lost would draw a
        // complaint, which from such a receiver ends the send).
        return v.from == kA && v.channel == Channel::Data && ++chunks == 8;
    };
    std::vector<Bytes> sent;
    for (int i = 0; i < 20; i++)
    {
        sent.push_back(pattern(30, static_cast<uint8_t>(i))); // two chunks
        ASSERT_EQ(MVDTP_STATUS_SUCCESS, link.send(kA, sent.back())) << i;
        link.run(link.nowMs() + 3000);
    }
    EXPECT_EQ(sent, link.side(kB).received);
    EXPECT_EQ(std::vector<eMvdtpStatus_t>(20, MVDTP_STATUS_SUCCESS), link.side(kA).results);
    EXPECT_EQ(2u, link.side(kA).timeouts.size());
    EXPECT_EQ(0u, count(link.traces(), "stale ack dropped"));
}

// Mend: a receiver that does not check serial numbers and cannot take the
// packet (its buffer is smaller, say) answers every attempt with
// INSUFFICIENT_BUFFER, and every resend request with RESEND_REPLY. The
// complaint used to be ignored, and the sender asked again every second for
// ever with the application never told; the send now ends with the
// complaint's status when the ACK timer runs out, and the serial number
// stays for the next packet. A complaint that arrives while chunks are
// still going out counts too.
TEST(MvdtpHeldComplaint, AReceiverThatKeepsComplainingEndsTheSend)
{
    struct Case
    {
        eMvdtpStatus_t status;
        size_t complainAtChunk; // B answers on receiving this chunk
    };
    const Case cases[] = {{MVDTP_STATUS_INSUFFICIENT_BUFFER, 6},
                          {MVDTP_STATUS_INSUFFICIENT_BUFFER, 2},
                          {MVDTP_STATUS_INVALID_PKT_LENGTH, 6}};
    for (const Case &c : cases)
    {
        Link link;
        link.cb(kA).txPktSn = 3;
        size_t chunks = 0;
        // B as such a receiver: complains about each attempt, answers each
        // resend request with a resend.
        link.intercept = [&](int to, Channel channel, const Bytes &v)
        {
            if (to != kB)
            {
                return false;
            }
            if (channel == Channel::Data && ++chunks % 6 == c.complainAtChunk % 6)
            {
                link.inject(kB, Channel::Ack, ackFrame(c.status));
            }
            if (channel == Channel::Ack && v.size() == 10 && (v[3] >> 4) == MVDTP_PKT_TYPE_CONTROL)
            {
                link.inject(kB, Channel::Ack, ackFrame(MVDTP_STATUS_RESEND_REPLY));
            }
            return true;
        };
        ASSERT_EQ(MVDTP_STATUS_SUCCESS, link.send(kA, pattern(100))); // 6 chunks
        link.run(20000);

        EXPECT_EQ(std::vector<eMvdtpStatus_t>{c.status}, link.side(kA).results) << int(c.status);
        EXPECT_EQ(std::vector<uint32_t>{1000}, link.side(kA).timeouts) << int(c.status);
        EXPECT_EQ(6u, link.airFrom(kA, Channel::Data).size()) << "sent once, never asked again";
        EXPECT_TRUE(link.airFrom(kA, Channel::Ack).empty()) << int(c.status);
        EXPECT_EQ(1u, count(link.traces(), "send ended by ack status = " +
                                               std::to_string(c.status) + ", txPktSn = 3\n"));
        EXPECT_EQ(3, link.cb(kA).txPktSn) << int(c.status);
        EXPECT_EQ(MVDTP_STATE_TX_IDLE, link.cb(kA).txState) << int(c.status);
        EXPECT_FALSE(timerRunning()) << int(c.status);
    }
}

// A held complaint is no verdict yet: the packet's own ACK, or a resend
// reply, that comes before the ACK timer runs out wins.
TEST(MvdtpHeldComplaint, ThePacketsOwnAnswerWins)
{
    for (eMvdtpStatus_t answer : {MVDTP_STATUS_SUCCESS, MVDTP_STATUS_RESEND_REPLY})
    {
        Link link;
        const Bytes payload = pattern(30);
        sendAndLoseTheReplies(link, payload);
        link.inject(kB, Channel::Ack, ackFrame(MVDTP_STATUS_INSUFFICIENT_BUFFER));
        link.drain();
        EXPECT_EQ(1u, count(link.traces(), "ack status = 4 held, txPktSn = 0\n"));
        link.inject(kB, Channel::Ack, ackFrame(answer));
        link.run(10000);
        EXPECT_EQ(std::vector<eMvdtpStatus_t>{MVDTP_STATUS_SUCCESS}, link.side(kA).results)
            << int(answer);
        EXPECT_EQ(1, link.cb(kA).txPktSn) << int(answer);
        EXPECT_EQ(0u, count(link.traces(), "send ended by ack status")) << int(answer);
    }
}

TEST(MvdtpLink, ResetLinkStartsTheSerialNumbersAgain)
{
    Link link;
    for (int i = 0; i < 3; i++)
    {
        ASSERT_EQ(MVDTP_STATUS_SUCCESS, link.send(kA, {static_cast<uint8_t>(i)}));
        link.run(link.nowMs() + 10);
    }
    // A packet in flight when the link closes.
    link.filter = [](AirValue &) { return true; };
    ASSERT_EQ(MVDTP_STATUS_SUCCESS, link.send(kA, pattern(90)));
    link.drain();
    ASSERT_TRUE(timerRunning());
    link.filter = nullptr;

    for (int i = 0; i < 2; i++)
    {
        MvdtpResetLink(&link.cb(i));
        link.cb(i).txState = MVDTP_STATE_TX_IDLE;
        EXPECT_EQ(0, link.cb(i).txPktSn);
        EXPECT_EQ(0, link.cb(i).lastRxPktSn);
        EXPECT_FALSE(link.cb(i).lastRxPktSnValid);
        EXPECT_EQ(0, link.cb(i).txPkt.len);
    }
    EXPECT_FALSE(timerRunning());

    // On the new link the first packet is serial 0 again, and a request for
    // it before it arrived is answered with a resend.
    link.clearAir();
    link.filter = [](AirValue &v) { return v.from == kA && v.channel == Channel::Data; };
    ASSERT_EQ(MVDTP_STATUS_SUCCESS, link.send(kA, {0xF0}));
    link.drain();
    link.filter = nullptr;
    link.run(link.nowMs() + 5000);
    EXPECT_EQ(frame(MVDTP_PKT_TYPE_DATA, 0, {0xF0}, false, true),
              link.airFrom(kA, Channel::Data).back().bytes);
    EXPECT_EQ(checkedAck(MVDTP_STATUS_RESEND_REPLY, 0), link.airFrom(kB, Channel::Ack).at(0).bytes);
    EXPECT_EQ(Bytes{0xF0}, link.side(kB).received.back());
}

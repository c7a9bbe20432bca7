// What the server and client profiles do alike with the application's
// sends, each case run on both: the server's chunks go out as Tx
// notifications paced by ATTS_HANDLE_VALUE_CNF, the client's as write
// commands to Rx paced by ATTC_WRITE_CMD_RSP.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "mvdtp_profile_rig.hpp"
#include "mvdtpc_api.h"
#include "mvdtps_api.h"
#include "svc_mvdtps.h"
#include "trace_lines.hpp"

namespace
{

using namespace mvdtprig;
using testsupport::occurrencesOf;

using MvdtpSendTest = MvdtpProfileTest;

constexpr uint8_t kTimerEvt = 160;

uint16_t g_hdlList[MVDTP_HDL_LIST_LEN];

// One profile as the tests drive it.
struct Profile
{
    const char *name;
    void (*start)();
    eMvdtpStatus_t (*sendPacket)(eMvdtpPktType_t, bool_t, bool_t, uint8_t *, uint16_t);
    std::vector<Sent> &(*out)(); // what it put on the air
    uint16_t dataHandle;         // of its DATA chunks
    void (*peerSends)(uint16_t handle, const Bytes &value, dmConnId_t connId);
    App &(*app)();
    const char *who; // its trace lines' prefix
    const char *overdue;
};

void startServer()
{
    mvdtps_start(1, kTimerEvt, 1);
}

void startClient()
{
    MvdtpcDiscover(1, g_hdlList);
    const uint16_t found[MVDTP_HDL_LIST_LEN] = {MVDTPS_RX_HDL, MVDTPS_TX_HDL, MVDTPS_TX_CH_CCC_HDL,
                                                MVDTPS_ACK_HDL, MVDTPS_ACK_CH_CCC_HDL};
    std::copy(found, found + MVDTP_HDL_LIST_LEN, g_hdlList);
    mvdtpc_start(MVDTPS_RX_HDL, MVDTPS_ACK_HDL, kTimerEvt);
}

const Profile kProfiles[] = {
    {"server", startServer, MvdtpsSendPacket,
     []() -> std::vector<Sent> & { return world().notified; }, MVDTPS_TX_HDL, peerWrites, serverApp,
     "mvdtps", "mvdtps tx cnf overdue, txPktSn = 0\n"},
    {"client", startClient, MvdtpcSendPacket,
     []() -> std::vector<Sent> & { return world().written; }, MVDTPS_RX_HDL, peerNotifies,
     clientApp, "mvdtpc", "mvdtpc tx rsp overdue, txPktSn = 0\n"},
};

eMvdtpStatus_t send(const Profile &p, const Bytes &payload)
{
    Bytes copy = payload;
    return p.sendPacket(MVDTP_PKT_TYPE_DATA, FALSE, TRUE, copy.data(),
                        static_cast<uint16_t>(copy.size()));
}

// The profile's values on one handle: how many, and their bytes end to end.
size_t countOn(const Profile &p, uint16_t handle)
{
    size_t n = 0;
    for (const Sent &s : p.out())
    {
        n += s.handle == handle ? 1 : 0;
    }
    return n;
}

Bytes bytesOn(const Profile &p, uint16_t handle)
{
    Bytes b;
    for (const Sent &s : p.out())
    {
        if (s.handle == handle)
        {
            b.insert(b.end(), s.value.begin(), s.value.end());
        }
    }
    return b;
}

// Mend: the completion events pace the chunks, and the application's copy
// of one can be lost (the pool is empty). A lost one used to stall the send
// for the rest of the link, with no timer running: every later send
// returned TX_NOT_READY (server) or BUSY (client). The ACK timer now runs
// while an event is awaited; when it runs out the next chunk goes. An event
// with no chunk awaiting it (a copy that comes while the ACK is awaited,
// say) moves nothing.
TEST_F(MvdtpSendTest, ALostPacingEventCostsASecondNotTheLink)
{
    enum Fault
    {
        LoseMiddle, // of three chunks
        LoseLast,   // of one chunk, and the ACK comes first
        CopyOfLast, // of one chunk, while its ACK is awaited
    };
    for (const Profile &p : kProfiles)
    {
        for (Fault fault : {LoseMiddle, LoseLast, CopyOfLast})
        {
            SCOPED_TRACE(std::string(p.name) + " fault " + std::to_string(fault));
            SetUp();
            p.start();
            const Bytes payload = pattern(fault == LoseMiddle ? 50 : 10);
            ASSERT_EQ(MVDTP_STATUS_SUCCESS, send(p, payload));
            switch (fault)
            {
                case LoseMiddle:
                    ASSERT_TRUE(completeOne());
                    world().events.pop_front();
                    advanceMs(990);
                    EXPECT_EQ(2u, countOn(p, p.dataHandle));
                    advanceMs(10);
                    EXPECT_EQ(1u, occurrencesOf(traces(), p.overdue));
                    break;
                case LoseLast:
                    world().events.pop_front();
                    break;
                case CopyOfLast:
                    // The copy does not put the ACK timer off.
                    world().events.push_back(world().events.front());
                    ASSERT_TRUE(completeOne());
                    advanceMs(600);
                    ASSERT_TRUE(completeOne());
                    advanceMs(400);
                    EXPECT_EQ(1u, occurrencesOf(traces(),
                                                std::string(p.who) + " tx timeout, txPktSn = 0\n"));
                    EXPECT_EQ(1u, countOn(p, p.dataHandle));
                    break;
            }
            completeAll();
            EXPECT_EQ(frame(MVDTP_PKT_TYPE_DATA, 0, payload, false, true),
                      bytesOn(p, p.dataHandle));
            p.peerSends(MVDTPS_ACK_HDL, checkedAck(MVDTP_STATUS_SUCCESS, 0), 1);
            EXPECT_EQ((std::vector<eMvdtpStatus_t>{MVDTP_STATUS_SUCCESS}), p.app().results);

            // The link goes on: the next packet is sent and acknowledged.
            const size_t before = countOn(p, p.dataHandle);
            EXPECT_EQ(MVDTP_STATUS_SUCCESS, send(p, {7}));
            completeAll();
            p.peerSends(MVDTPS_ACK_HDL, checkedAck(MVDTP_STATUS_SUCCESS, 1), 1);
            EXPECT_EQ(before + 1, countOn(p, p.dataHandle));
            EXPECT_EQ(2u, p.app().results.size());
            TearDown();
        }
    }
}

// Mend: the application sends DATA. A send of another type used to return
// SUCCESS, send nothing (no transmit callback ever followed) and build its
// packet into the ack buffer, over an ACK or CONTROL packet being
// reassembled there. It is refused, and the ack channel goes on.
TEST_F(MvdtpSendTest, ASendOfAnotherTypeThanDataIsRefused)
{
    const eMvdtpPktType_t types[] = {MVDTP_PKT_TYPE_UNKNOWN, MVDTP_PKT_TYPE_ACK,
                                     MVDTP_PKT_TYPE_CONTROL, MVDTP_PKT_TYPE_MAX, 0xF1};
    for (const Profile &p : kProfiles)
    {
        for (eMvdtpPktType_t type : types)
        {
            SCOPED_TRACE(std::string(p.name) + " type " + std::to_string(type));
            SetUp();
            p.start();
            // The peer's resend request for serial 4 arrives in two values.
            const Bytes request = resendFrame(4);
            p.peerSends(MVDTPS_ACK_HDL, Bytes(request.begin(), request.begin() + 5), 1);
            Bytes payload = {MVDTP_STATUS_SUCCESS};
            EXPECT_EQ(MVDTP_STATUS_INVALID_METADATA_INFO,
                      p.sendPacket(type, FALSE, FALSE, payload.data(), 1));
            EXPECT_EQ(1u, occurrencesOf(traces(), "data sending failed, type = " +
                                                      std::to_string(type) + "\n"));
            completeAll();
            EXPECT_TRUE(p.out().empty());
            p.peerSends(MVDTPS_ACK_HDL, Bytes(request.begin() + 5, request.end()), 1);
            EXPECT_EQ(checkedAck(MVDTP_STATUS_RESEND_REPLY, 4), bytesOn(p, MVDTPS_ACK_HDL));
            EXPECT_TRUE(p.app().results.empty());
            EXPECT_EQ(MVDTP_STATUS_SUCCESS, send(p, {1}));
            TearDown();
        }
    }
}

} // namespace

// ATT against the virtual controller (stack_h4_rig.hpp): the peer's
// controller, driven by the test, is a client of our server with the test
// database, over a real link with its credits, data length and fragments.
#include <gtest/gtest.h>

#include <vector>

#include "att_test_db.h"
#include "stack_h4_rig.hpp"

namespace
{

using namespace stacke2e;

std::vector<attsCccEvt_t> g_ccc;

void cccCback(attsCccEvt_t *pEvt)
{
    g_ccc.push_back(*pEvt);
}

// Our server advertising; the peer connects. Returns the peer's handle.
uint16_t connectedServer(Rig &rig)
{
    rig.resetOurs();
    g_ccc.clear();
    atttest::installTestDb(cccCback);
    uint8_t handle = 0;
    uint16_t duration = 0;
    DmAdvSetInterval(0, 0x20, 0x20);
    DmAdvConfig(0, DM_ADV_CONN_UNDIRECT, 0, nullptr);
    DmAdvStart(1, &handle, &duration, nullptr);
    EXPECT_TRUE(rig.waitEvent(DM_ADV_START_IND));
    const uint16_t peerHandle = peerConnects(rig);
    EXPECT_TRUE(rig.waitEvent(DM_CONN_OPEN_IND));
    AttsCccInitTable(1, nullptr);
    return peerHandle;
}

// The peer sends a request and waits for the PDU that answers it.
Bytes request(Rig &rig, uint16_t peerHandle, const Bytes &pdu)
{
    const size_t before = rig.peerReceived(L2C_CID_ATT).size();
    rig.peerSend(peerHandle, L2C_CID_ATT, pdu);
    if (!rig.peer().waitFor([&] { return rig.peerReceived(L2C_CID_ATT).size() > before; },
                            2 * kSec))
    {
        ADD_FAILURE() << "no answer";
        return {};
    }
    return rig.peerReceived(L2C_CID_ATT)[before];
}

TEST(AttH4E2e, APeersClientReadsAndWritesOurServerAtTheLargerMtu)
{
    Rig rig("att-server");
    const uint16_t h = connectedServer(rig);
    ASSERT_NE(0xFFFF, h);

    EXPECT_EQ((Bytes{0x03, 0xF7, 0x00}), request(rig, h, {0x02, 0xF7, 0x00}));
    ASSERT_TRUE(rig.runUntil([] { return !attEventsOf(ATT_MTU_UPDATE_IND).empty(); }));
    EXPECT_EQ(247, attEventsOf(ATT_MTU_UPDATE_IND)[0].evt.mtu);
    EXPECT_EQ(247, AttGetMtu(1));

    // Discovery as a client does it, then a long value in one response.
    EXPECT_EQ(
        (Bytes{0x11, 0x06, 0x01, 0x00, 0x09, 0x00, 0x00, 0x18, 0x10, 0x00, 0x13, 0x00, 0x01, 0x18}),
        request(rig, h, {0x10, 0x01, 0x00, 0xFF, 0xFF, 0x00, 0x28}));
    Bytes big = {0x0B};
    for (uint8_t i = 0; i < 40; i++)
    {
        big.push_back(i);
    }
    EXPECT_EQ(big, request(rig, h, {0x0A, 0x2B, 0x00}));

    // What nobody serves.
    EXPECT_EQ((Bytes{0x01, 0x3F, 0x00, 0x00, 0x06}), request(rig, h, {0x3F, 0x01}));
    EXPECT_EQ((Bytes{0x01, 0x04, 0x00, 0x00, 0x01}),
              request(rig, h, {0x04, 0x00, 0x00, 0xFF, 0xFF}));

    // Writes and their rules over the air.
    const Bytes name(20, 'n');
    EXPECT_EQ((Bytes{0x13}), request(rig, h, cat({{0x12, 0x03, 0x00}, name})));
    EXPECT_EQ(name, atttest::nameValue());
    EXPECT_EQ((Bytes{0x01, 0x12, 0x09, 0x00, 0x0D}),
              request(rig, h, cat({{0x12, 0x09, 0x00}, Bytes(17, 1)})));
    EXPECT_EQ((Bytes{0x01, 0x12, 0x13, 0x00, 0xFD}), request(rig, h, {0x12, 0x13, 0x00, 1, 0}));
    EXPECT_EQ((Bytes{0x13}), request(rig, h, {0x12, 0x13, 0x00, 2, 0}));
    ASSERT_EQ(1u, g_ccc.size());
    EXPECT_EQ(2, g_ccc[0].value);

    // An indication, confirmed by the peer.
    uint8_t sc[] = {0x01, 0x00, 0xFF, 0xFF};
    AttsHandleValueInd(1, atttest::kScHdl, 4, sc);
    ASSERT_TRUE(rig.peer().waitFor(
        [&]
        {
            const auto r = rig.peerReceived(L2C_CID_ATT);
            return !r.empty() && r.back()[0] == 0x1D;
        },
        2 * kSec));
    EXPECT_EQ((Bytes{0x1D, 0x12, 0x00, 0x01, 0x00, 0xFF, 0xFF}),
              rig.peerReceived(L2C_CID_ATT).back());
    rig.peerSend(h, L2C_CID_ATT, {0x1E});
    ASSERT_TRUE(rig.runUntil([] { return !attEventsOf(ATTS_HANDLE_VALUE_CNF).empty(); }));
    EXPECT_EQ(ATT_SUCCESS, attEventsOf(ATTS_HANDLE_VALUE_CNF)[0].evt.hdr.status);
    rig.expectLogsDecode();
}

// 50-byte notifications, each sent from the confirmation of the one before:
// the controller's credits and the HCI layer's flow control pace them and
// none is lost or refused.
TEST(AttH4E2e, NotificationsPacedByConfirmationsReachThePeerInOrder)
{
    Rig rig("att-ntf");
    const uint16_t h = connectedServer(rig);
    ASSERT_EQ((Bytes{0x03, 0xF7, 0x00}), request(rig, h, {0x02, 0xF7, 0x00}));
    constexpr unsigned kCount = 60;
    static unsigned sent;
    sent = 0;
    const auto send = []
    {
        uint8_t value[50];
        for (uint8_t i = 0; i < sizeof(value); i++)
        {
            value[i] = static_cast<uint8_t>(sent + i);
        }
        sent++;
        AttsHandleValueNtf(1, atttest::kReportHdl, sizeof(value), value);
    };
    static void (*pSend)() = send;
    AttRegister(
        [](attEvt_t *pEvt)
        {
            attCback(pEvt);
            if (pEvt->hdr.event == ATTS_HANDLE_VALUE_CNF && sent < kCount)
            {
                pSend();
            }
        });
    send();
    ASSERT_TRUE(rig.peer().waitFor(
        [&] { return rig.peerReceived(L2C_CID_ATT).size() >= 1 + kCount; }, 10 * kSec));
    rig.runFor(100 * kMs);
    const std::vector<Bytes> got = rig.peerReceived(L2C_CID_ATT);
    ASSERT_EQ(1 + kCount, got.size());
    for (unsigned n = 0; n < kCount; n++)
    {
        const Bytes &pdu = got[1 + n];
        ASSERT_EQ(53u, pdu.size());
        EXPECT_EQ(0x1B, pdu[0]);
        EXPECT_EQ(static_cast<uint8_t>(n), pdu[3]) << "in order";
    }
    const std::vector<AttLogged> cnf = attEventsOf(ATTS_HANDLE_VALUE_CNF);
    ASSERT_EQ(kCount, cnf.size());
    for (const AttLogged &c : cnf)
    {
        EXPECT_EQ(ATT_SUCCESS, c.evt.hdr.status);
    }
    rig.expectLogsDecode();
}

} // namespace

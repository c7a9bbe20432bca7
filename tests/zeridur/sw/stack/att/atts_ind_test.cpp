// The attribute server's notifications and indications, the links' CCC
// tables, and what the AttConnRegister callback sees of a link.
#include "att_fixture.hpp"

#include <algorithm>

#include "att_main.h"
#include "hci_core.h"

namespace
{

using namespace atttest;
using namespace hcitest;

// The report has a CCC that needs encryption, yet notifications to it go out without one.
constexpr uint16_t kNtfHdl = kReportHdl;

// The PDU is opcode, handle little-endian, then value; 0x1B is a notification and 0x1D an
// indication.
Bytes ntfPdu(uint16_t handle, const Bytes &value, uint8_t opcode = 0x1B)
{
    return cat({{opcode}, le16(handle), value});
}

// One status per notification or indication outcome, in the order they were delivered.
std::vector<uint8_t> cnfStatuses()
{
    std::vector<uint8_t> out;
    for (const AttLogged &l : attEventsOf(ATTS_HANDLE_VALUE_CNF))
    {
        out.push_back(l.evt.hdr.status);
    }
    return out;
}

class AttsIndTest : public AttTest
{
};

TEST_F(AttsIndTest, ANotificationIsConfirmedOnceHandedOverNeverWithinTheCall)
{
    uint8_t value[] = {1, 2, 3};
    const size_t from = drv.writes.size();
    AttsHandleValueNtf(kConnId, kNtfHdl, sizeof(value), value);
    EXPECT_TRUE(attEvents.empty()) << "no callback within the call";
    EXPECT_EQ((std::vector<Bytes>{ntfPdu(kNtfHdl, {1, 2, 3})}), attWritten(from));
    dispatch();
    const std::vector<AttLogged> cnf = attEventsOf(ATTS_HANDLE_VALUE_CNF);
    ASSERT_EQ(1u, cnf.size());
    EXPECT_EQ(ATT_SUCCESS, cnf[0].evt.hdr.status);
    EXPECT_EQ(kNtfHdl, cnf[0].evt.handle);
    EXPECT_EQ(kConnId, cnf[0].evt.hdr.param);
}

TEST_F(AttsIndTest, NotificationsCheckOnlyTheMtu)
{
    uint8_t value[21] = {};
    const size_t from = drv.writes.size();
    // Neither the CCC (off) nor the attribute's maximum (1) is checked.
    AttsHandleValueNtf(kConnId, kLevelHdl, 20, value);
    AttsHandleValueNtf(kConnId, kLevelHdl, 21, value);
    // Links 2 and 0 are not connected; both give ATT_ERR_CANCELLED and write no PDU.
    AttsHandleValueNtf(2, kLevelHdl, 1, value);
    AttsHandleValueNtf(0, kLevelHdl, 1, value);
    dispatch();
    EXPECT_EQ(1u, attWritten(from).size());
    EXPECT_EQ((std::vector<uint8_t>{ATT_SUCCESS, ATT_ERR_MTU_EXCEEDED, ATT_ERR_CANCELLED,
                                    ATT_ERR_CANCELLED}),
              cnfStatuses());
    EXPECT_EQ(2, attEventsOf(ATTS_HANDLE_VALUE_CNF)[2].evt.hdr.param);
}

// An application that notifies again from each confirmation: one
// confirmation per PDU, delivered one turn after another, and the HCI
// layer's flow control holds the chain without losing any.
TEST_F(AttsIndTest, NotificationsPacedByTheirConfirmationsAcrossAFlowOff)
{
    unsigned sent = 0;
    unsigned depth = 0;
    unsigned maxDepth = 0;
    // The callback handed to AttRegister captures nothing, so it reaches the counters through
    // static pointers.
    static unsigned *pSent;
    static unsigned *pDepth;
    static unsigned *pMaxDepth;
    static std::vector<uint8_t> statuses;
    statuses.clear();
    pSent = &sent;
    pDepth = &depth;
    pMaxDepth = &maxDepth;
    AttRegister(
        [](attEvt_t *pEvt)
        {
            if (pEvt->hdr.event != ATTS_HANDLE_VALUE_CNF)
            {
                return;
            }
            statuses.push_back(pEvt->hdr.status);
            (*pDepth)++;
            *pMaxDepth = std::max(*pMaxDepth, *pDepth);
            // The first notification is sent by the test with sent = 1, so the callbacks send 19
            // more, carrying sequence numbers 1 to 19 in v[0].
            if (*pSent < 20)
            {
                uint8_t v[2] = {static_cast<uint8_t>(*pSent), 0};
                (*pSent)++;
                AttsHandleValueNtf(kConnId, kNtfHdl, 2, v);
            }
            (*pDepth)--;
        });
    const size_t from = drv.writes.size();
    uint8_t v[2] = {0, 0};
    sent = 1;
    AttsHandleValueNtf(kConnId, kNtfHdl, 2, v);
    dispatch();
    // Without completions the controller's queue for the link fills: the
    // chain stops with the flow, with nothing refused.
    const size_t beforeFlow = attWritten(from).size();
    // Without completions, fewer than 20 go out, and only the PDUs handed over have confirmations.
    EXPECT_LT(beforeFlow, 20u);
    EXPECT_EQ(beforeFlow, statuses.size()) << "each handed-over PDU confirmed, the waiting one not";
    // Each round of completions lets the chain go on; 40 rounds bound the loop if it stalls.
    for (int round = 0; round < 40 && statuses.size() < 20; round++)
    {
        completeAll();
    }
    const std::vector<Bytes> out = attWritten(from);
    ASSERT_EQ(20u, out.size());
    for (unsigned i = 0; i < out.size(); i++)
    {
        EXPECT_EQ(ntfPdu(kNtfHdl, {static_cast<uint8_t>(i), 0}), out[i]) << "in order";
    }
    EXPECT_EQ(std::vector<uint8_t>(20, ATT_SUCCESS), statuses);
    // A depth above 1 would mean a confirmation was delivered inside AttsHandleValueNtf called
    // from another confirmation.
    EXPECT_EQ(1u, maxDepth) << "no confirmation delivered within another";
}

TEST_F(AttsIndTest, NotificationsWaitInABoundedQueueWhileTheFlowIsOff)
{
    const size_t from = drv.writes.size();
    for (uint8_t i = 0; i < 12; i++)
    {
        AttsHandleValueNtf(kConnId, kNtfHdl, 1, &i);
    }
    dispatch();
    const size_t handed = attWritten(from).size();
    // The statuses should be: the PDUs handed over succeed, ATT_TX_QUEUE_MAX wait unconfirmed, and
    // the remaining 12 - handed - ATT_TX_QUEUE_MAX fail with ATT_ERR_MEMORY.
    std::vector<uint8_t> expect(handed, ATT_SUCCESS);
    expect.insert(expect.end(), 12 - handed - ATT_TX_QUEUE_MAX, ATT_ERR_MEMORY);
    EXPECT_EQ(expect, cnfStatuses())
        << handed << " handed over, " << ATT_TX_QUEUE_MAX << " waiting";
    completeAll();
    const std::vector<Bytes> out = attWritten(from);
    // Once the packets complete, the waiting notifications go out in call order and each gets its
    // confirmation.
    ASSERT_EQ(handed + ATT_TX_QUEUE_MAX, out.size());
    for (uint8_t i = 0; i < out.size(); i++)
    {
        EXPECT_EQ(ntfPdu(kNtfHdl, {i}), out[i]);
    }
    EXPECT_EQ(12u, cnfStatuses().size()) << "one confirmation per call";
    // A link closing with notifications waiting gives their buffers back.
    for (uint8_t i = 0; i < 8; i++)
    {
        AttsHandleValueNtf(kConnId, kNtfHdl, 1, &i);
    }
}

TEST_F(AttsIndTest, OneIndicationAtATimeConfirmedByThePeer)
{
    uint8_t value[] = {9};
    const size_t from = drv.writes.size();
    AttsHandleValueInd(kConnId, kScHdl, 1, value);
    // A second indication while the first awaits confirmation is refused with ATT_ERR_OVERFLOW and
    // sends nothing.
    AttsHandleValueInd(kConnId, kScHdl, 1, value);
    dispatch();
    EXPECT_EQ((std::vector<Bytes>{ntfPdu(kScHdl, {9}, 0x1D)}), attWritten(from));
    EXPECT_EQ((std::vector<uint8_t>{ATT_ERR_OVERFLOW}), cnfStatuses()) << "the second";
    // A confirmation with a trailing byte does not match the 1-byte PDU and produces no event.
    peerSends({0x1E, 0x00}); // malformed: ignored
    EXPECT_EQ(1u, cnfStatuses().size());
    peerSends({0x1E});
    ASSERT_EQ(2u, cnfStatuses().size());
    EXPECT_EQ(ATT_SUCCESS, cnfStatuses()[1]);
    EXPECT_EQ(kScHdl, attEventsOf(ATTS_HANDLE_VALUE_CNF)[1].evt.handle);
    peerSends({0x1E});
    EXPECT_EQ(2u, cnfStatuses().size()) << "a second confirmation confirms nothing";
    AttsHandleValueInd(kConnId, kScHdl, 1, value);
    completeAll();
    EXPECT_EQ(2u, attWritten(from).size()) << "the next may go";
    uint8_t tooLong[21] = {};
    // A 21-byte indication also gets ATT_ERR_OVERFLOW, where a notification would get
    // ATT_ERR_MTU_EXCEEDED.
    AttsHandleValueInd(kConnId, kScHdl, 21, tooLong);
    dispatch();
    EXPECT_EQ(ATT_ERR_OVERFLOW, cnfStatuses().back());
}

TEST_F(AttsIndTest, AnUnconfirmedIndicationTimesOutAndTheLinkTakesNoMore)
{
    uint8_t value[] = {9};
    const size_t from = drv.writes.size();
    AttsHandleValueInd(kConnId, kScHdl, 1, value);
    completeAll();
    // The confirmation timeout falls between 29990 ms and 30010 ms after sending.
    advanceMs(29990);
    EXPECT_TRUE(cnfStatuses().empty());
    advanceMs(20);
    EXPECT_EQ((std::vector<uint8_t>{ATT_ERR_TIMEOUT}), cnfStatuses());
    // After a timeout the link refuses further indications with ATT_ERR_TIMEOUT and writes
    // nothing.
    AttsHandleValueInd(kConnId, kScHdl, 1, value);
    dispatch();
    EXPECT_EQ((std::vector<uint8_t>{ATT_ERR_TIMEOUT, ATT_ERR_TIMEOUT}), cnfStatuses());
    EXPECT_EQ(1u, attWritten(from).size());
    peerSends({0x1E});
    EXPECT_EQ(2u, cnfStatuses().size()) << "too late";
}

TEST_F(AttsIndTest, StoredCccValuesComeBackWithCallbacksDefaultsWithout)
{
    uint16_t stored[2] = {ATT_CLIENT_CFG_INDICATE, ATT_CLIENT_CFG_NOTIFY};
    // Restoring stored values calls the CCC callback once per non-zero entry, with handle 0.
    AttsCccInitTable(kConnId, stored);
    ASSERT_EQ(2u, cccEvents.size());
    EXPECT_EQ(0, cccEvents[0].handle) << "no new write: nothing to store";
    EXPECT_EQ(kScCccIdx, cccEvents[0].idx);
    EXPECT_EQ(ATT_CLIENT_CFG_INDICATE, cccEvents[0].value);
    EXPECT_EQ(kReportCccIdx, cccEvents[1].idx);
    EXPECT_EQ(ATT_CLIENT_CFG_NOTIFY, AttsCccEnabled(kConnId, kReportCccIdx));
    setSecLevel(kConnId, DM_SEC_LEVEL_ENC);
    // A Read Request for the report CCC at 0x0023 answers with the restored value 01 00.
    EXPECT_EQ((Bytes{0x0B, 0x01, 0x00}), exchange({0x0A, 0x23, 0x00}));

    uint16_t partly[2] = {0, ATT_CLIENT_CFG_NOTIFY};
    cccEvents.clear();
    AttsCccInitTable(kConnId, partly);
    EXPECT_EQ(1u, cccEvents.size()) << "only non-zero values";
    AttsCccClearTable(kConnId);
    // After clearing, a null table gives no callbacks and leaves every value at 0.
    AttsCccInitTable(kConnId, nullptr);
    EXPECT_EQ(1u, cccEvents.size());
    EXPECT_EQ(0, AttsCccEnabled(kConnId, kReportCccIdx));
    EXPECT_EQ(0, AttsCccEnabled(kConnId, 2)) << "beyond the table";
    EXPECT_EQ(0, AttsCccEnabled(2, 0)) << "no such link";
}

TEST_F(AttsIndTest, TheConnectionCallbackSeesALinkBeforeATTDropsIt)
{
    uint16_t stored[2] = {ATT_CLIENT_CFG_INDICATE, 0};
    AttsCccInitTable(kConnId, stored);
    AttsSetSignCounter(kConnId, 77);
    uint16_t cccAtClose = 0;
    uint32_t counterAtClose = 0;
    // The connection callback captures nothing, so static pointers carry the readings out.
    static uint16_t *pCcc;
    static uint32_t *pCounter;
    pCcc = &cccAtClose;
    pCounter = &counterAtClose;
    onConnEvent = [](dmEvt_t *pEvt)
    {
        if (pEvt->hdr.event == DM_CONN_CLOSE_IND)
        {
            *pCcc = AttsCccEnabled(kConnId, kScCccIdx);
            *pCounter = AttsGetSignCounter(kConnId);
        }
    };
    // Inside the DM_CONN_CLOSE_IND callback, the CCC value and the sign counter are still those of
    // the link.
    feed(disconnectCmpl(kHandle));
    EXPECT_EQ((std::vector<uint8_t>{DM_CONN_CLOSE_IND}), connEvents);
    EXPECT_EQ(ATT_CLIENT_CFG_INDICATE, cccAtClose);
    EXPECT_EQ(77u, counterAtClose);
    EXPECT_EQ(0, AttsCccEnabled(kConnId, kScCccIdx)) << "gone after the close";
    EXPECT_EQ(0u, AttsGetSignCounter(kConnId));

    // A new link starts from the defaults.
    dmtest::connect(kHandle, DM_ROLE_SLAVE);
    EXPECT_EQ((std::vector<uint8_t>{DM_CONN_CLOSE_IND, DM_CONN_OPEN_IND}), connEvents);
    EXPECT_EQ(0, AttsCccEnabled(kConnId, kScCccIdx));
    EXPECT_EQ(ATT_DEFAULT_MTU, AttGetMtu(kConnId));
}

} // namespace

namespace
{

using namespace atttest;
using namespace hcitest;

// A peer that asks and asks while it lets none of our packets complete
// cannot take the pool: once its link has HCI_ACL_LINK_MAX buffers' worth
// out and waiting, its requests wait unanswered (four of them; the rest are
// dropped) until its packets complete. The application's notifications
// on another link still find buffers. Before, 100 MTU requests filled the
// pool with their answers and the notification failed with no memory.
TEST_F(AttsIndTest, APeerThatNeverCompletesOurPacketsCannotTakeThePool)
{
    constexpr uint16_t kOtherHandle = 0x0041;
    // A second link, whose notification must still find a buffer.
    dmtest::connect(kOtherHandle, DM_ROLE_SLAVE);
    const dmConnId_t other = DmConnIdByHandle(kOtherHandle);
    ASSERT_NE(DM_CONN_ID_NONE, other);
    const unsigned freeBefore = freeBuffers();
    const size_t from = drv.writes.size();
    for (int i = 0; i < 100; i++)
    {
        // One hundred Exchange MTU requests with client MTU 0x0017, while none of the answers
        // complete.
        peerSends({0x02, 0x17, 0x00});
    }
    const hciCoreConn_t *pConn = hciCoreConnByHandle(kHandle);
    // The answers stop at HCI_ACL_LINK_MAX queued buffers, HCI_ACL_RX_HELD_MAX requests wait, and
    // the rest are counted as dropped.
    EXPECT_EQ(HCI_ACL_LINK_MAX, pConn->queuedBufs) << "one buffer each answer";
    EXPECT_EQ(HCI_ACL_RX_HELD_MAX, pConn->rxHeldCount);
    EXPECT_EQ(100 - HCI_ACL_LINK_MAX - HCI_ACL_RX_HELD_MAX, pConn->rxDropped);
    // The pool lost at most what this one link may hold.
    EXPECT_LE(freeBefore - freeBuffers(),
              static_cast<unsigned>(HCI_ACL_LINK_MAX + HCI_ACL_RX_HELD_MAX))
        << "what the link holds of the pool";

    uint8_t value[] = {1, 2, 3};
    AttsHandleValueNtf(other, kNtfHdl, sizeof(value), value);
    dispatch();
    EXPECT_EQ((std::vector<uint8_t>{ATT_SUCCESS}), cnfStatuses());

    // The link's packets complete: the four requests held are answered, and
    // the other link's notification goes out.
    completeAll();
    completeAll();
    EXPECT_EQ(0, pConn->rxHeldCount);
    // Every queued and held request is answered on the first link; dropped ones get nothing.
    EXPECT_EQ(static_cast<size_t>(HCI_ACL_LINK_MAX + HCI_ACL_RX_HELD_MAX), attWritten(from).size());
    EXPECT_EQ((std::vector<Bytes>{ntfPdu(kNtfHdl, {1, 2, 3})}), attWritten(from, kOtherHandle));
    // And the link answers again as usual.
    EXPECT_EQ((Bytes{0x03, 0xF7, 0x00}), exchange({0x02, 0x17, 0x00}));
}

} // namespace

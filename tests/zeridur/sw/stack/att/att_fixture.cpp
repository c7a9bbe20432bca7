/*
 * Runs ATT over the DM test host. Callbacks registered in AttTest::SetUp copy each ATT, CCC and
 * connection event into global logs. peerSends feeds a peer PDU to the link as an L2CAP packet,
 * and attWritten rebuilds the ATT PDUs the stack wrote to the controller from their ACL fragments.
 * exchange joins the two for request-and-response checks. SetUp must run before any helper, since
 * it initialises ATT and opens the kHandle link.
 */
#include "att_fixture.hpp"

#include <cstring>

#include "event_log.hpp"

#include "dm_main.h"
#include "hci_core.h"
#include "test_bytes.hpp"
#include "wsf_os.h"

namespace atttest
{

using namespace hcitest;

std::vector<AttLogged> attEvents;
std::vector<attsCccEvt_t> cccEvents;
std::vector<uint8_t> connEvents;
std::function<void(dmEvt_t *)> onConnEvent;

namespace
{

// The value is copied into the log and pValue is cleared, so no logged event keeps the stack's
// pointer after the callback returns.
void attCback(attEvt_t *pEvt)
{
    AttLogged l{};
    l.evt = *pEvt;
    if (pEvt->pValue != nullptr)
    {
        l.value.assign(pEvt->pValue, pEvt->pValue + pEvt->valueLen);
    }
    l.evt.pValue = nullptr;
    attEvents.push_back(l);
}

void cccCback(attsCccEvt_t *pEvt)
{
    cccEvents.push_back(*pEvt);
}

void connCback(dmEvt_t *pEvt)
{
    connEvents.push_back(pEvt->hdr.event);
    if (onConnEvent)
    {
        onConnEvent(pEvt);
    }
}

} // namespace

std::vector<AttLogged> attEventsOf(uint8_t event)
{
    return testsupport::entriesOf(attEvents, event);
}

void peerSends(const Bytes &pdu, uint16_t handle)
{
    feed(dmtest::l2cPdu(handle, L2C_CID_ATT, pdu));
}

// A fragment whose second header byte has bits 0x30 clear starts a PDU. want is the L2CAP length
// plus the 4-byte L2CAP header; for example, a length of 3 gives 7. Later fragments are appended
// until want is reached. Only complete packets on the ATT channel are kept, without the L2CAP
// header. A start fragment shorter than 4 bytes leaves want at 0 and is never emitted.
std::vector<Bytes> attWritten(size_t from, uint16_t handle)
{
    std::vector<Bytes> out;
    Bytes pending;
    size_t want = 0;
    for (size_t i = from; i < drv.writes.size(); i++)
    {
        const Written &w = drv.writes[i];
        if (w.type != HCI_ACL_TYPE || w.bytes.size() < 4 ||
            (testsupport::get16(w.bytes, 0) & HCI_HANDLE_MASK) != handle)
        {
            continue;
        }
        const bool start = (w.bytes[1] & 0x30) == 0;
        Bytes data(w.bytes.begin() + 4, w.bytes.end());
        if (start)
        {
            pending = data;
            want = data.size() >= 4 ? 4u + testsupport::get16(data, 0) : 0;
        }
        else
        {
            pending.insert(pending.end(), data.begin(), data.end());
        }
        if (want != 0 && pending.size() >= want)
        {
            if (testsupport::get16(pending, 2) == L2C_CID_ATT)
            {
                out.emplace_back(pending.begin() + 4, pending.begin() + want);
            }
            want = 0;
        }
    }
    return out;
}

// Reports every buffer the link still has out as completed. Nothing is fed for an unknown link or
// when no buffers are outstanding.
void completeAll(uint16_t handle)
{
    hciCoreConn_t *pConn = hciCoreConnByHandle(handle);
    if (pConn != nullptr && pConn->outBufs != 0)
    {
        feed(numCmplPkts({{handle, pConn->outBufs}}));
    }
}

Bytes exchange(const Bytes &pdu)
{
    const size_t from = drv.writes.size();
    peerSends(pdu);
    completeAll();
    const std::vector<Bytes> out = attWritten(from);
    EXPECT_LE(out.size(), 1u) << "one response";
    return out.empty() ? Bytes{} : out.back();
}

// ccb is indexed from 0, while connection ids start at 1.
void setSecLevel(dmConnId_t connId, uint8_t level)
{
    dmConnCb.ccb[connId - 1].sec.secLevel = level;
}

void AttTest::SetUp()
{
    dmtest::DmTest::SetUp();
    attEvents.clear();
    cccEvents.clear();
    connEvents.clear();
    onConnEvent = nullptr;

    AttHandlerInit(WsfOsSetNextHandler(AttHandler));
    AttsInit();
    AttsIndInit();
    AttcInit();
    AttRegister(attCback);
    AttConnRegister(connCback);
    installTestDb(cccCback);
    dmtest::connect(kHandle, DM_ROLE_SLAVE);
    ASSERT_EQ(kConnId, DmConnIdByHandle(kHandle));
    AttsCccInitTable(kConnId, nullptr);
    // Cleared again so that tests do not count the connection events from the setup's own connect.
    connEvents.clear();
}

void AttTest::TearDown()
{
    // Closing the links gives back every buffer ATT holds for them.
    onConnEvent = nullptr;
    for (dmConnCcb_t &ccb : dmConnCb.ccb)
    {
        if (ccb.state == DM_CONN_STATE_CONNECTED || ccb.state == DM_CONN_STATE_DISCONNECTING)
        {
            feed(disconnectCmpl(ccb.handle));
        }
    }
    dmtest::DmTest::TearDown();
}

} // namespace atttest

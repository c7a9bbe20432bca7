/*
 * Builds the host stack the device-manager tests run on and records everything it reports. bringUp
 * gives the DM and L2CAP handlers their OS handler ids, initialises every DM role and L2CAP,
 * registers one logging callback with DmRegister and one as the application's connection client,
 * then resets against the auto-answering controller. Both callbacks append to the shared events
 * vector and mark which path the event took. The remaining helpers build controller input
 * (connection completes, L2CAP PDUs) or read back what the host wrote to the driver.
 */
#include "dm_fixture.hpp"

#include <cstring>

#include "event_log.hpp"

#include "hci_api.h"
#include "wsf_os.h"

namespace dmtest
{

using namespace hcitest;

// Shared by every test; bringUp clears it.
std::vector<Event> events;

namespace
{

void log(dmEvt_t *pEvt, bool viaConn)
{
    Event e{};
    e.viaConn = viaConn;
    // Only DmSizeOfEvt bytes are copied; the rest of e.evt stays zero from Event e{}.
    std::memcpy(&e.evt, pEvt, DmSizeOfEvt(pEvt));
    if (pEvt->hdr.event == DM_SCAN_REPORT_IND && pEvt->scanReport.pData != nullptr)
    {
        // The report's payload is reachable only through pData, so its bytes are copied into data.
        e.data.assign(pEvt->scanReport.pData, pEvt->scanReport.pData + pEvt->scanReport.len);
    }
    events.push_back(e);
}

void devCback(dmEvt_t *pEvt)
{
    log(pEvt, false);
}

void connCback(dmEvt_t *pEvt)
{
    log(pEvt, true);
}

} // namespace

std::vector<Event> eventsOf(uint8_t event)
{
    return testsupport::entriesOf(events, event);
}

std::vector<uint8_t> eventNumbers()
{
    std::vector<uint8_t> out;
    for (const Event &e : events)
    {
        out.push_back(e.evt.hdr.event);
    }
    return out;
}

void bringUp()
{
    events.clear();
    const wsfHandlerId_t dmId = WsfOsSetNextHandler(DmHandler);
    DmDevVsInit(0);
    DmAdvInit();
    DmScanInit();
    DmConnInit();
    DmConnMasterInit();
    DmConnSlaveInit();
    DmHandlerInit(dmId);
    const wsfHandlerId_t l2cId = WsfOsSetNextHandler(L2cSlaveHandler);
    L2cSlaveHandlerInit(l2cId);
    L2cInit();
    L2cSlaveInit();
    L2cMasterInit();
    HciSetMaxRxAclLen(251);
    DmRegister(devCback);
    DmConnRegister(DM_CLIENT_ID_APP, connCback);
    resetDevice();
}

void resetDevice()
{
    // autoAnswer is restored afterwards, so a caller that turned it off gets it back.
    const bool wasAuto = drv.autoAnswer;
    drv.autoAnswer = true;
    // Counting beforehand keeps a completion already in the log from satisfying the check.
    const size_t before = eventsOf(DM_RESET_CMPL_IND).size();
    DmDevReset();
    dispatch();
    drv.autoAnswer = wasAuto;
    ASSERT_EQ(before + 1, eventsOf(DM_RESET_CMPL_IND).size()) << "one reset completion";
}

Bytes connCmpl(uint16_t handle, uint8_t role, uint8_t status)
{
    // Completion: status, handle, role, peer address type 0, address 11..16, interval 40, latency
    // 0, timeout 500, clock accuracy 1.
    return leMeta(0x01, cat({{status},
                             le16(handle),
                             {role, 0x00, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16},
                             le16(40),
                             le16(0),
                             le16(500),
                             {0x01}}));
}

void connect(uint16_t handle, uint8_t role)
{
    // A central needs a pending open and its accepted Command Status before the completion.
    if (role == DM_ROLE_MASTER)
    {
        uint8_t addr[6] = {0x11, 0x12, 0x13, 0x14, 0x15, 0x16};
        ASSERT_NE(DM_CONN_ID_NONE, DmConnOpen(DM_CLIENT_ID_APP, HCI_INIT_PHY_LE_1M_BIT, 0, addr));
        feed(cmdStatus(0, HCI_OPCODE_LE_CREATE_CONN));
    }
    feed(connCmpl(handle, role));
}

Bytes l2cPdu(uint16_t handle, uint16_t cid, const Bytes &payload)
{
    // 0x2000 sets the packet-boundary bits above the 12-bit handle.
    return acl(static_cast<uint16_t>(0x2000 | handle),
               cat({le16(static_cast<uint16_t>(payload.size())), le16(cid), payload}));
}

std::vector<Bytes> sigWritten(size_t from)
{
    std::vector<Bytes> out;
    for (size_t i = from; i < drv.writes.size(); i++)
    {
        const Written &w = drv.writes[i];
        // Bytes 0..5 are the ACL handle, ACL length and L2CAP length, so the CID is bytes 6 and 7,
        // little-endian.
        if (w.type == HCI_ACL_TYPE && w.bytes.size() >= 8 && w.bytes[6] == L2C_CID_LE_SIGNALING &&
            w.bytes[7] == 0)
        {
            out.emplace_back(w.bytes.begin() + 8, w.bytes.end());
        }
    }
    return out;
}

} // namespace dmtest

/*
 * Drives the real host stack for the fuzz targets. setUp brings the stack up on a fresh buffer
 * pool, sets the ACL credits and opens two links. The target then feeds controller events, peer
 * PDUs, packet completions and time, and each feed runs the scheduler; with security, the fuzz
 * controller then answers queued commands. hciDrvWrite receives what the stack sends and checks
 * framing, signalling and ATT PDUs. tearDown disconnects both links and checks that every buffer
 * is back.
 */
#include "stack_fuzz_env.h"

#include <cstring>
#include <utility>
#include <vector>

#include "firmware_state.hpp"
#include "fuzz_controller.h"
#include "fuzz_stand_ins.h"
#include "hci_buffer_accounting.hpp"
#include "stack_bring_up.hpp"

#include "dm_api.h"
#include "hci_api.h"
#include "hci_core.h"
#include "hci_drv.h"
#include "hci_evt.h"
#include "hci_main.h"
#include "l2c_api.h"
#include "wsf_buf.h"
#include "wsf_msg.h"
#include "wsf_os.h"
#include "wsf_os_int.h"
#include "wsf_timer.h"
#include "test_bytes.hpp"

namespace stackfuzz
{

namespace
{

alignas(8) uint8_t poolMem[16384];
wsfBufPoolDesc_t pools[4] = {{16, 16}, {32, 16}, {64, 16}, {280, 32}};
Options opts;

void noDmCback(dmEvt_t *) {}

} // namespace

void controllerEvent(std::vector<uint8_t> evt)
{
    fuzzctl::controllerEvent(std::move(evt));
    // With security up, commands the event triggered are answered at once, so the security
    // service's calculations finish without further input.
    if (opts.security)
    {
        fuzzctl::answerCommands();
    }
}

void dispatch()
{
    fuzzctl::dispatch();
    if (opts.security)
    {
        fuzzctl::answerCommands();
    }
}

void setUp(const Options &options)
{
    // Copied, because the driver and later calls read these options until tearDown.
    opts = options;
    fuzzResetPrimask();
    testsupport::resetFirmwareState();
    fuzzctl::reset();
    // WsfBufInit reports the memory the four pools take; more than poolMem would overrun it.
    hciFuzzCheck(WsfBufInit(sizeof(poolMem), poolMem, 4, pools) <= sizeof(poolMem));
    testsupport::stackBringUp(
        {.hci = true, .advertising = false, .security = opts.security, .att = opts.att});
    if (opts.att)
    {
        AttRegister(opts.attCback);
    }
    // DM always gets a callback, even when the target gives none.
    const dmCback_t appCback = opts.appCback != nullptr ? opts.appCback : noDmCback;
    DmRegister(appCback);
    DmConnRegister(DM_CLIENT_ID_APP, appCback);
    // Credits as a reset sequence leaves them.
    hciCoreCb.bufSize = opts.aclBufSize;
    hciCoreCb.numBufs = opts.aclBufs;
    hciCoreCb.availBufs = opts.aclBufs;

    // The peer's link completes first and takes connection 1, so the link opened next gets id 2,
    // as the checks below require.
    controllerEvent(fuzzctl::connCmpl(kPeripheralHandle, DM_ROLE_SLAVE));
    uint8_t addr[6] = {1, 2, 3, 4, 5, 6};
    hciFuzzCheck(DmConnOpen(DM_CLIENT_ID_APP, HCI_INIT_PHY_LE_1M_BIT, 0, addr) == 2);
    controllerEvent({0x0F, 4, 0x00, 0x01, 0x0D, 0x20});
    // This completion binds kCentralHandle to the connection DmConnOpen returned.
    controllerEvent(fuzzctl::connCmpl(kCentralHandle, DM_ROLE_MASTER));
    hciFuzzCheck(DmConnIdByHandle(kCentralHandle) == 2);
}

void tearDown()
{
    for (uint16_t handle : {kPeripheralHandle, kCentralHandle})
    {
        controllerEvent(
            {0x05, 4, 0x00, static_cast<uint8_t>(handle), static_cast<uint8_t>(handle >> 8), 0x13});
    }
    if (opts.security)
    {
        fuzzctl::answerCommands();
    }
    // HCI holdings are freed before the pool check, which would otherwise count them as lost.
    testsupport::freeHciLayerHoldings();
    fuzzCheckPoolsBack(pools, 4);
    testsupport::resetFirmwareState();
}

void peerPdu(uint16_t handle, const uint8_t *p, size_t len)
{
    // The payload is capped at 247 bytes: an input of 300 sends its first 247.
    const size_t n = len <= 247 ? len : 247;
    auto *pkt = static_cast<uint8_t *>(WsfMsgAlloc(static_cast<uint16_t>(L2C_PAYLOAD_START + n)));
    if (pkt == nullptr)
    {
        // The pool is empty: what the links may hold of it is bounded, not
        // the pool's size, so a transport finds no buffer for the packet
        // and leaves it (its bytes wait in the controller's flow).
        return;
    }
    const uint16_t aclLen = static_cast<uint16_t>(L2C_HDR_LEN + n);
    // The ACL header comes first, then the L2CAP header. The handle's high byte carries the 0x20
    // flag, the ACL length covers the L2CAP header plus n, the L2CAP length is n, and the channel
    // is ATT.
    const uint8_t hdr[L2C_PAYLOAD_START] = {static_cast<uint8_t>(handle),
                                            static_cast<uint8_t>(0x20 | (handle >> 8)),
                                            static_cast<uint8_t>(aclLen),
                                            static_cast<uint8_t>(aclLen >> 8),
                                            static_cast<uint8_t>(n),
                                            static_cast<uint8_t>(n >> 8),
                                            L2C_CID_ATT,
                                            0};
    std::memcpy(pkt, hdr, sizeof(hdr));
    // An empty PDU copies nothing, so p is not read then.
    if (n != 0)
    {
        std::memcpy(pkt + L2C_PAYLOAD_START, p, n);
    }
    // The packet is handed in as the transport hands a received one, then dispatched so the stack
    // handles it now.
    hciCb.aclCback(pkt);
    dispatch();
}

void completeAll()
{
    // The bytes are the event code, the parameter length (filled in last) and a handle count. Each
    // link with outstanding buffers appends its handle and count, two bytes each. Example: 2 and 1
    // outstanding give count 2, eight entry bytes and length 9.
    std::vector<uint8_t> evt = {0x13, 0, 0};
    for (uint16_t handle : {kPeripheralHandle, kCentralHandle})
    {
        hciCoreConn_t *pConn = hciCoreConnByHandle(handle);
        if (pConn != nullptr && pConn->outBufs != 0)
        {
            evt.insert(evt.end(), {static_cast<uint8_t>(handle), static_cast<uint8_t>(handle >> 8),
                                   pConn->outBufs, 0});
            evt[2]++;
        }
    }
    // With nothing outstanding, no event is sent.
    if (evt[2] != 0)
    {
        evt[1] = static_cast<uint8_t>(evt.size() - 2);
        controllerEvent(evt);
    }
}

void advanceMs(uint32_t ms)
{
    // Only whole ticks count: any remainder below one tick is dropped.
    WsfTimerUpdate(ms / WSF_MS_PER_TICK);
    dispatch();
}

} // namespace stackfuzz

// ---- The controller driver (the rest: fuzz_stand_ins) ----

extern "C" uint16_t hciDrvWrite(uint8_t type, uint16_t len, uint8_t *pData)
{
    // Commands are kept (answered only with security up).
    const uint8_t *pFrame = fuzzctl::driverWrite(type, len, pData);
    // Only ACL writes yield a frame; other writes are accepted whole.
    if (pFrame == nullptr)
    {
        return len;
    }
    const uint16_t aclLen = testsupport::get16(pData + 2);
    const uint16_t l2cLen = testsupport::get16(pFrame);
    const uint16_t cid = testsupport::get16(pFrame + 2);
    const uint8_t *p = pFrame + L2C_HDR_LEN;
    // Signalling is checked only when the packet holds both headers, so a short frame is not read
    // past its end.
    if (cid == L2C_CID_LE_SIGNALING && aclLen >= L2C_HDR_LEN + L2C_SIG_HDR_LEN)
    {
        // The L2CAP length must match the signalling length field plus its header. The identifier
        // must be nonzero, and the code one of the three listed.
        hciFuzzCheck(l2cLen == testsupport::get16(p + 2) + L2C_SIG_HDR_LEN);
        hciFuzzCheck(p[1] != 0);
        hciFuzzCheck(p[0] == L2C_SIG_CMD_REJ || p[0] == L2C_SIG_CONN_UPDATE_REQ ||
                     p[0] == L2C_SIG_CONN_UPDATE_RSP);
    }
    else if (cid == L2C_CID_ATT && stackfuzz::opts.att)
    {
        // Masking with 0x0FFF drops the flag bits and leaves the handle.
        const dmConnId_t connId =
            DmConnIdByHandle(static_cast<uint16_t>(testsupport::get16(pData) & 0x0FFF));
        hciFuzzCheck(connId != DM_CONN_ID_NONE);
        hciFuzzCheck(aclLen == L2C_HDR_LEN + l2cLen);
        // Each ATT PDU must fill its ACL packet exactly, be nonempty and fit the link's MTU.
        hciFuzzCheck(l2cLen >= 1 && l2cLen <= AttGetMtu(connId));
        stackfuzz::opts.attCheck(connId, p, l2cLen);
    }
    // The whole write is always reported as taken.
    return len;
}

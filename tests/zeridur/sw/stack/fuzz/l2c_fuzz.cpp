// Fuzz target of L2CAP's receive path: the packets a peer sends on two
// links (one where we are peripheral, one where we are central), through the
// real L2CAP, device manager and HCI layer, with the scheduler running.
//
// Input: packets one after another, each a selector byte and a length byte
// followed by that many bytes (fewer at the end of the input). The selector
// picks the link (bit 0), whether the payload gets a correct L2CAP length
// (bit 1: else the bytes go as they are, L2CAP header included), how the
// application answers a parameter request (bit 2), whether our peripheral
// asks for an update first (bit 3) and whether time runs on to the
// request's time-out (bit 4). Each packet sits in a pool buffer of exactly
// its length. Checked: everything written to the controller is a well-formed
// ACL packet and every signalling PDU L2CAP sends is a whole command; at the
// end every pool buffer is back.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "firmware_state.hpp"
#include "fuzz_stand_ins.h"
#include "hci_buffer_accounting.hpp"

#include "dm_api.h"
#include "hci_api.h"
#include "hci_cmd.h"
#include "hci_core.h"
#include "hci_drv.h"
#include "hci_evt.h"
#include "hci_main.h"
#include "hci_tr.h"
#include "l2c_api.h"
#include "wsf_buf.h"
#include "wsf_msg.h"
#include "wsf_os.h"
#include "wsf_os_int.h"
#include "wsf_timer.h"
#include "wsf_trace.h"

namespace
{

alignas(8) uint8_t poolMem[16384];
wsfBufPoolDesc_t pools[4] = {{16, 16}, {32, 16}, {64, 16}, {280, 32}};
bool acceptRequests;

void dispatch()
{
    for (unsigned round = 0; wsfOsReadyToSleep() == FALSE; round++)
    {
        hciFuzzCheck(round < 1000);
        wsfOsDispatcher();
    }
}

void appCback(dmEvt_t *pEvt)
{
    hciFuzzCheck(DmSizeOfEvt(pEvt) <= sizeof(dmEvt_t));
    if (pEvt->hdr.event == DM_REM_CONN_PARAM_REQ_IND)
    {
        const hciLeRemConnParamReqEvt_t &r = pEvt->remConnParamReq;
        // L2CAP passes on only what a link may use.
        hciFuzzCheck(r.intervalMin >= 6 && r.intervalMin <= r.intervalMax && r.intervalMax <= 3200);
        const dmConnId_t id = static_cast<dmConnId_t>(pEvt->hdr.param);
        if (acceptRequests)
        {
            hciConnSpec_t spec = {r.intervalMin, r.intervalMax, r.latency, r.timeout, 0, 0};
            DmRemoteConnParamReqReply(id, &spec);
        }
        else
        {
            DmRemoteConnParamReqNegReply(id, HCI_ERR_UNSUP_FEAT);
        }
    }
}

void attData(uint16_t, uint16_t len, uint8_t *pPacket)
{
    // The channel sees exactly the payload the headers announce.
    hciFuzzCheck((pPacket[2] | (pPacket[3] << 8)) == len + L2C_HDR_LEN);
    fuzzTouch(pPacket + L2C_PAYLOAD_START, len);
}

// A controller event through the parser, as the HCI handler gives it.
void controllerEvent(const std::vector<uint8_t> &evt)
{
    std::vector<uint8_t> copy = evt;
    hciEvtProcessMsg(copy.data());
    dispatch();
}

std::vector<uint8_t> connCmpl(uint16_t handle, uint8_t role)
{
    return {0x3E,
            19,
            0x01,
            0x00,
            static_cast<uint8_t>(handle),
            static_cast<uint8_t>(handle >> 8),
            role,
            0x00,
            1,
            2,
            3,
            4,
            5,
            6,
            40,
            0,
            0,
            0,
            0x90,
            0x01,
            0x01};
}

void setUp()
{
    fuzzResetPrimask();
    testsupport::resetFirmwareState();
    hciFuzzCheck(WsfBufInit(sizeof(poolMem), poolMem, 4, pools) <= sizeof(poolMem));

    HciHandlerInit(WsfOsSetNextHandler(HciHandler));
    const wsfHandlerId_t dmId = WsfOsSetNextHandler(DmHandler);
    DmConnInit();
    DmConnMasterInit();
    DmConnSlaveInit();
    DmHandlerInit(dmId);
    L2cSlaveHandlerInit(WsfOsSetNextHandler(L2cSlaveHandler));
    L2cInit();
    L2cSlaveInit();
    L2cMasterInit();
    L2cRegister(L2C_CID_ATT, attData, nullptr);
    DmConnRegister(DM_CLIENT_ID_APP, appCback);
    HciSetMaxRxAclLen(251);
    // Credits for the answers, as a reset sequence would leave them.
    hciCoreCb.bufSize = 27;
    hciCoreCb.numBufs = 255;
    hciCoreCb.availBufs = 255;

    // Link 0x40: the peer connected to us. Link 0x41: we connected.
    controllerEvent(connCmpl(0x40, DM_ROLE_SLAVE));
    uint8_t addr[6] = {1, 2, 3, 4, 5, 6};
    hciFuzzCheck(DmConnOpen(DM_CLIENT_ID_APP, HCI_INIT_PHY_LE_1M_BIT, 0, addr) == 2);
    controllerEvent({0x0F, 4, 0x00, 0x01, 0x0D, 0x20});
    controllerEvent(connCmpl(0x41, DM_ROLE_MASTER));
    hciFuzzCheck(DmConnIdByHandle(0x41) == 2);
}

void tearDown()
{
    testsupport::freeHciLayerHoldings();
    fuzzCheckPoolsBack(pools, 4);
    testsupport::resetFirmwareState();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    setUp();
    size_t i = 0;
    while (size - i >= 2)
    {
        const uint8_t sel = data[i];
        const size_t want = data[i + 1];
        const size_t len = want < size - i - 2 ? want : size - i - 2;
        const uint8_t *p = data + i + 2;
        i += 2 + len;

        const uint16_t handle = (sel & 0x01) ? 0x41 : 0x40;
        acceptRequests = (sel & 0x04) != 0;
        if ((sel & 0x08) != 0 && handle == 0x40)
        {
            hciConnSpec_t spec = {6, 12, 0, 400, 0, 0};
            DmConnUpdate(1, &spec);
        }

        // The ACL packet as the HCI layer hands it up. With a correct
        // length, the first two bytes name the channel (taken modulo 8, so
        // that the fixed channels come up often) and the rest is payload.
        const bool withLength = (sel & 0x02) != 0 && len >= 2;
        const uint8_t *payload = withLength ? p + 2 : p;
        const size_t payloadLen = withLength ? len - 2 : len;
        const size_t aclLen = payloadLen + (withLength ? L2C_HDR_LEN : 0);
        auto *pkt =
            static_cast<uint8_t *>(WsfMsgAlloc(static_cast<uint16_t>(HCI_ACL_HDR_LEN + aclLen)));
        hciFuzzCheck(pkt != nullptr);
        pkt[0] = static_cast<uint8_t>(handle);
        pkt[1] = static_cast<uint8_t>(0x20 | (handle >> 8));
        pkt[2] = static_cast<uint8_t>(aclLen);
        pkt[3] = static_cast<uint8_t>(aclLen >> 8);
        uint8_t *q = pkt + HCI_ACL_HDR_LEN;
        if (withLength)
        {
            q[0] = static_cast<uint8_t>(payloadLen);
            q[1] = static_cast<uint8_t>(payloadLen >> 8);
            q[2] = static_cast<uint8_t>(p[0] % 8);
            q[3] = 0;
            q += L2C_HDR_LEN;
        }
        if (payloadLen != 0)
        {
            std::memcpy(q, payload, payloadLen);
        }
        hciCb.aclCback(pkt);
        dispatch();

        if ((sel & 0x10) != 0)
        {
            WsfTimerUpdate(WSF_TIMER_SEC_TO_TICKS(L2C_SIG_RTX_TIMEOUT_SEC));
            dispatch();
        }
        // Completions give the credits back.
        hciCoreCb.availBufs = 255;
    }
    tearDown();
    return 0;
}

// ---- The controller driver (the rest: fuzz_stand_ins) ----

// What L2CAP and the DM write: whole commands, whole ACL packets, and on the
// signalling channel whole signalling commands.
extern "C" uint16_t hciDrvWrite(uint8_t type, uint16_t len, uint8_t *pData)
{
    if (type == HCI_CMD_TYPE)
    {
        hciFuzzCheck(len >= HCI_CMD_HDR_LEN && len == HCI_CMD_HDR_LEN + pData[2]);
        return len;
    }
    hciFuzzCheck(type == HCI_ACL_TYPE && len >= HCI_ACL_HDR_LEN);
    const uint16_t aclLen = static_cast<uint16_t>(pData[2] | (pData[3] << 8));
    hciFuzzCheck(len == HCI_ACL_HDR_LEN + aclLen);
    if ((pData[1] & 0x30) == 0 && aclLen >= L2C_HDR_LEN + L2C_SIG_HDR_LEN &&
        (pData[6] | (pData[7] << 8)) == L2C_CID_LE_SIGNALING)
    {
        const uint16_t l2cLen = static_cast<uint16_t>(pData[4] | (pData[5] << 8));
        const uint8_t *s = pData + L2C_PAYLOAD_START;
        hciFuzzCheck(l2cLen == (s[2] | (s[3] << 8)) + L2C_SIG_HDR_LEN);
        hciFuzzCheck(s[1] != 0);
        hciFuzzCheck(s[0] == L2C_SIG_CMD_REJ || s[0] == L2C_SIG_CONN_UPDATE_REQ ||
                     s[0] == L2C_SIG_CONN_UPDATE_RSP);
    }
    return len;
}

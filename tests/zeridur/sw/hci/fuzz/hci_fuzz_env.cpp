/*
 * Builds a fresh scheduler, pool table and HCI layer for each fuzz input, and registers callbacks
 * that check, read and free what the layer hands up. After every scheduler round it checks the
 * layer's receive state, buffer count, command window and per-connection reassembly. hciFuzzSetUp
 * must come first; hciFuzzDispatch runs after each input step, hciFuzzGuardTimeout forces the
 * command timeout, and hciFuzzTearDown frees the layer's holdings and demands every pool buffer
 * back. hciDrvWrite checks each outgoing packet's length against its header, and DmDevReset starts
 * the reset sequence again.
 */
#include "hci_fuzz_env.h"

#include "fuzz_stand_ins.h"

#include "cmsis_cm4.h"
#include "firmware_state.hpp"
#include "hci_buffer_accounting.hpp"
#include "hci_api.h"
#include "hci_cmd.h"
#include "hci_core.h"
#include "hci_drv.h"
#include "hci_main.h"
#include "hci_tr.h"
#include "wsf_buf.h"
#include "wsf_msg.h"
#include "wsf_os.h"
#include "wsf_os_int.h"
#include "wsf_timer.h"
#include "test_bytes.hpp"

namespace
{

// The table's payload is 16×16 + 16×32 + 16×64 + 32×280 = 256 + 512 + 1024 + 8960 = 10752 bytes;
// setup aborts if WsfBufInit reports using more than these 16384.
alignas(8) uint8_t poolMem[16384];
wsfBufPoolDesc_t pools[4] = {{16, 16}, {32, 16}, {64, 16}, {280, 32}};

void checkInvariants()
{
    hciFuzzCheck(hciTrRxCb.stateRx <= HCI_RX_STATE_DISCARD);
    hciFuzzCheck(hciCoreCb.availBufs <= hciCoreCb.numBufs);
    // The command window holds at most one credit; a count above 1 aborts.
    hciFuzzCheck(hciCmdCb.numCmdPkts <= 1);
    for (const hciCoreConn_t &c : hciCoreCb.conn)
    {
        if (c.handle == HCI_HANDLE_NONE)
        {
            hciFuzzCheck(c.pRxAclPkt == nullptr && c.pTxAclPkt == nullptr);
        }
        else if (c.pRxAclPkt != nullptr)
        {
            // A packet being reassembled still fits its buffer.
            const uint16_t total = testsupport::get16(c.pRxAclPkt + 2);
            hciFuzzCheck(total <= hciCoreCb.maxRxAclLen);
            // The next fragment's position plus the bytes still missing must land exactly at the
            // packet's announced end. For example, with total 100 and 30 bytes received,
            // pNextRxFrag is 4+30 bytes in and rxAclRemLen is 70.
            hciFuzzCheck(c.pNextRxFrag + c.rxAclRemLen == c.pRxAclPkt + HCI_ACL_HDR_LEN + total);
        }
    }
}

// ---- What the layer hands up ----

void evtCback(hciEvt_t *pEvt)
{
    const uint8_t code = pEvt->hdr.event;
    // A code at or past HCI_NUM_CBACK_EVT aborts before the switch.
    hciFuzzCheck(code < HCI_NUM_CBACK_EVT);
    switch (code)
    {
        case HCI_LE_ADV_REPORT_CBACK_EVT:
            hciFuzzCheck(pEvt->leAdvReport.len <= HCI_ADV_DATA_LEN);
            hciFuzzCheck(pEvt->leAdvReport.len == 0 || pEvt->leAdvReport.pData != nullptr);
            if (pEvt->leAdvReport.pData != nullptr)
            {
                // Every reported byte is read, so a length running past its data's block shows
                // under the sanitizer.
                fuzzTouch(pEvt->leAdvReport.pData, pEvt->leAdvReport.len);
            }
            break;
        case HCI_LE_EXT_ADV_REPORT_CBACK_EVT:
            hciFuzzCheck(pEvt->leExtAdvReport.len < 230);
            hciFuzzCheck(pEvt->leExtAdvReport.len == 0 || pEvt->leExtAdvReport.pData != nullptr);
            if (pEvt->leExtAdvReport.pData != nullptr)
            {
                fuzzTouch(pEvt->leExtAdvReport.pData, pEvt->leExtAdvReport.len);
            }
            break;
        case HCI_LE_PER_ADV_REPORT_CBACK_EVT:
            hciFuzzCheck(pEvt->lePerAdvReport.len < 249);
            // Unlike the other two reports, a periodic report must carry a data pointer even when
            // its length is 0.
            hciFuzzCheck(pEvt->lePerAdvReport.pData != nullptr);
            fuzzTouch(pEvt->lePerAdvReport.pData, pEvt->lePerAdvReport.len);
            break;
        default:
            break;
    }
}

void secCback(hciEvt_t *pEvt)
{
    const uint8_t code = pEvt->hdr.event;
    // Only these five event codes may be routed to the security callback; any other aborts.
    hciFuzzCheck(code == HCI_LE_ENCRYPT_CMD_CMPL_CBACK_EVT ||
                 code == HCI_LE_RAND_CMD_CMPL_CBACK_EVT ||
                 code == HCI_LE_READ_LOCAL_P256_PUB_KEY_CMPL_CBACK_EVT ||
                 code == HCI_LE_GENERATE_DHKEY_CMPL_CBACK_EVT || code == HCI_HW_ERROR_CBACK_EVT);
}

void aclCback(uint8_t *pData)
{
    // A whole packet: its length is within the reassembly limit and covers
    // its L2CAP header and payload.
    const uint16_t len = testsupport::get16(pData + 2);
    hciFuzzCheck(len <= hciCoreCb.maxRxAclLen);
    // len >= 4 keeps the L2CAP length at offset 4 inside the packet. With len 10 and an L2CAP
    // length of 7, the next check fails because 7 + 4 > 10.
    hciFuzzCheck(len >= 4);
    const uint16_t l2cLen = testsupport::get16(pData + 4);
    hciFuzzCheck(l2cLen + 4u <= len);
    fuzzTouch(pData, HCI_ACL_HDR_LEN + len);
    // The callback is handed the packet, so it returns it to the pool; otherwise teardown's pool
    // check would abort.
    WsfMsgFree(pData);
}

void flowCback(uint16_t, bool_t) {}

} // namespace

void hciFuzzSetUp()
{
    fuzzResetPrimask();
    testsupport::resetFirmwareState();
    // WsfBufInit's result is compared with the memory size, so a table too large for poolMem
    // aborts the input.
    hciFuzzCheck(WsfBufInit(sizeof(poolMem), poolMem, 4, pools) <= sizeof(poolMem));

    HciSecRegister(secCback);
    HciHandlerInit(WsfOsSetNextHandler(HciHandler));
    HciEvtRegister(evtCback);
    HciAclRegister(aclCback, flowCback);
    HciResetSequence();
}

void hciFuzzDispatch()
{
    for (unsigned round = 0; wsfOsReadyToSleep() == FALSE; round++)
    {
        // Every round consumes what was posted; work that keeps posting
        // itself would hang the device.
        hciFuzzCheck(round < 1000);
        wsfOsDispatcher();
        checkInvariants();
    }
}

void hciFuzzGuardTimeout()
{
    // Advancing the timers by the whole command timeout makes an outstanding command's guard
    // expire. The dispatch then runs the radio reboot and the reset that follows.
    WsfTimerUpdate(WSF_TIMER_SEC_TO_TICKS(HCI_CMD_TIMEOUT_SEC));
    hciFuzzDispatch();
}

void hciFuzzTearDown()
{
    // The layer's own holdings are freed first, so the pool check counts only buffers lost or
    // freed twice.
    testsupport::freeHciLayerHoldings();
    fuzzCheckPoolsBack(pools, 4);
    testsupport::resetFirmwareState();
}

// ---- Stand-ins ----

// The driver takes every packet whole; what it is handed must be a whole
// packet whose length agrees with its header.
extern "C" uint16_t hciDrvWrite(uint8_t type, uint16_t len, uint8_t *pData)
{
    if (type == HCI_CMD_TYPE)
    {
        // A command must be exactly its header plus the parameter length in byte 2; a command
        // without parameters is just the header.
        hciFuzzCheck(len >= HCI_CMD_HDR_LEN && len == HCI_CMD_HDR_LEN + pData[2]);
    }
    else
    {
        // Anything that is not a command must be ACL, with its 16-bit payload length at offset 2.
        hciFuzzCheck(type == HCI_ACL_TYPE && len >= HCI_ACL_HDR_LEN &&
                     len == HCI_ACL_HDR_LEN + testsupport::get16(pData + 2));
    }
    fuzzTouch(pData, len);
    // Returning len reports the whole packet as written.
    return len;
}

// The device manager's reset restarts the HCI layer.
extern "C" void DmDevReset(void)
{
    // The guard's device-manager reset therefore loops back into a new HCI reset sequence.
    HciResetSequence();
}

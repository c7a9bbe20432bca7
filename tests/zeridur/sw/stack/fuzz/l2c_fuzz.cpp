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
// its length. Checked (stack_fuzz_env.h): everything written to the
// controller is a well-formed ACL packet and every signalling PDU L2CAP
// sends is a whole command; at the end every pool buffer is back.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "firmware_state.hpp"
#include "fuzz_stand_ins.h"
#include "stack_fuzz_env.h"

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

bool acceptRequests;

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

void attData(dmConnId_t connId, uint16_t len, const uint8_t *pPayload)
{
    // The channel sees a known link and exactly the payload the headers
    // announce.
    hciFuzzCheck(connId != DM_CONN_ID_NONE && DmConnHandle(connId) != HCI_HANDLE_NONE);
    fuzzTouch(pPayload, len);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    // Packets longer than the controller's buffers go in fragments; credits
    // never run out.
    stackfuzz::Options options;
    options.att = false;
    options.appCback = appCback;
    options.aclBufSize = 27;
    options.aclBufs = 255;
    stackfuzz::setUp(options);
    L2cRegister(L2C_CID_ATT, attData, nullptr);
    stackfuzz::forEachRecord(data, size,
                             [](uint8_t sel, const uint8_t *p, size_t len)
                             {
                                 const uint16_t handle = (sel & 0x01)
                                                             ? stackfuzz::kCentralHandle
                                                             : stackfuzz::kPeripheralHandle;
                                 acceptRequests = (sel & 0x04) != 0;
                                 if ((sel & 0x08) != 0 && handle == stackfuzz::kPeripheralHandle)
                                 {
                                     hciConnSpec_t spec = {6, 12, 0, 400, 0, 0};
                                     DmConnUpdate(1, &spec);
                                 }

                                 // The ACL packet as the HCI layer hands it up. With a correct
                                 // length, the first two bytes name the channel (taken modulo 8,
                                 // so that the fixed channels come up often) and the rest is
                                 // payload.
                                 const bool withLength = (sel & 0x02) != 0 && len >= 2;
                                 const uint8_t *payload = withLength ? p + 2 : p;
                                 const size_t payloadLen = withLength ? len - 2 : len;
                                 const size_t aclLen = payloadLen + (withLength ? L2C_HDR_LEN : 0);
                                 auto *pkt = static_cast<uint8_t *>(
                                     WsfMsgAlloc(static_cast<uint16_t>(HCI_ACL_HDR_LEN + aclLen)));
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
                                 stackfuzz::dispatch();

                                 if ((sel & 0x10) != 0)
                                 {
                                     stackfuzz::advanceMs(L2C_SIG_RTX_TIMEOUT_SEC * 1000u);
                                 }
                                 // Completions give the credits back.
                                 hciCoreCb.availBufs = 255;
                             });
    stackfuzz::tearDown();
    return 0;
}

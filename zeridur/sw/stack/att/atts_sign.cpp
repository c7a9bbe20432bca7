// Attribute server: signed write commands.
//
// A signed write is opcode, handle, value, then the signature: the
// signer's 32-bit counter and the 8 most significant bytes of the AES-CMAC,
// under the peer's CSRK, of everything before the MAC. It is taken only
// when the link has a CSRK, its counter is at least the one stored (older
// counters are replays) and the MAC matches; the stored counter then
// becomes the received one + 1. Anything else is dropped without a word,
// as a command is never answered.
//
// The counter never wraps: were it to go from 0xFFFFFFFF back to 0, every
// write ever captured under the key would count again. So the last value,
// 0xFFFFFFFF, is never taken, and a stored counter of 0xFFFFFFFF (which
// the bond keeps like any other) marks a key that has signed all it may.
//
// The CMAC comes from the security service through the controller, so each
// write waits for it in a message buffer, queued on its link in the order
// the CMAC requests went (and their results come back); a link holds up to
// ATTS_SIGN_QUEUE_MAX of them, and drops what comes beyond. The request's
// param carries the link and a number of the request; the numbers go on
// across links (attCb.signSeq), so that a result that comes after its link
// closed never meets a write of the next link on the same connection id.
// A key that changes takes the writes still waiting under the old one with
// it.

#include <cstring>

#include "atts_main.h"
#include "byte_stream.h"
#include "sec_api.h"
#include "wsf_msg.h"
#include "wstr.h"

namespace
{

constexpr uint16_t kWriteHdrLen = 3; // opcode, handle

// Held PDU: its length and its request number (2 bytes each), then the PDU.
constexpr uint16_t kHeldHdrLen = 4;

// The last counter value, never taken (see above).
constexpr uint32_t kCounterUsedUp = 0xFFFFFFFFu;

// The CMAC request's param: the connection id (4 bits) and the number.
constexpr uint16_t kParamIdBits = 4;
constexpr uint16_t kParamIdMask = 0x000F;
static_assert(DM_CONN_MAX <= kParamIdMask, "connection ids fit the param");

// The oldest signed write waiting, taken off the queue (the caller frees
// it), or null.
uint8_t *takePending(attCcb_t *pCcb)
{
    wsfHandlerId_t unused;
    auto *pHeld = static_cast<uint8_t *>(WsfMsgDeq(&pCcb->srv.signQueue, &unused));
    if (pHeld != nullptr)
    {
        pCcb->srv.signQueued--;
    }
    return pHeld;
}

} // namespace

void AttsSetCsrk(dmConnId_t connId, uint8_t *pCsrk)
{
    attCcb_t *pCcb = attCcbByConnId(connId);
    if (pCcb == nullptr)
    {
        return;
    }
    attsCcb_t &srv = pCcb->srv;
    const bool same = pCsrk != nullptr
                          ? srv.csrkSet && std::memcmp(srv.csrk, pCsrk, ATT_CSRK_LEN) == 0
                          : !srv.csrkSet;
    if (!same)
    {
        attsSignConnClosed(pCcb);
    }
    srv.csrkSet = pCsrk != nullptr;
    if (pCsrk != nullptr)
    {
        std::memcpy(srv.csrk, pCsrk, ATT_CSRK_LEN);
    }
    else
    {
        std::memset(srv.csrk, 0, ATT_CSRK_LEN);
    }
}

void AttsSetSignCounter(dmConnId_t connId, uint32_t signCounter)
{
    if (attCcb_t *pCcb = attCcbByConnId(connId))
    {
        pCcb->srv.signCounter = signCounter;
    }
}

uint32_t AttsGetSignCounter(dmConnId_t connId)
{
    const attCcb_t *pCcb = attCcbByConnId(connId);
    return pCcb != nullptr ? pCcb->srv.signCounter : 0;
}

void attsProcSignedWrite(attCcb_t *pCcb, const uint8_t *pPdu, uint16_t len)
{
    attsCcb_t &srv = pCcb->srv;
    if (len < kWriteHdrLen + ATT_SIGNATURE_LEN || len > pCcb->mtu || !srv.csrkSet ||
        srv.signQueued >= ATTS_SIGN_QUEUE_MAX)
    {
        return;
    }
    const uint16_t signedLen = static_cast<uint16_t>(len - ATT_SIGN_MAC_LEN);
    const uint32_t counter = ByteReader(pPdu + len - ATT_SIGNATURE_LEN, ATT_SIGN_COUNTER_LEN).u32();
    if (counter < srv.signCounter || counter == kCounterUsedUp || signedLen > SEC_CMAC_MAX_LEN)
    {
        return;
    }
    // The CMAC takes its key and text most significant byte first; the key
    // and the PDU come least significant byte first.
    uint8_t key[ATT_CSRK_LEN];
    uint8_t text[SEC_CMAC_MAX_LEN];
    WStrReverseCpy(key, srv.csrk, ATT_CSRK_LEN);
    WStrReverseCpy(text, pPdu, signedLen);
    auto *pHeld = static_cast<uint8_t *>(WsfMsgAlloc(static_cast<uint16_t>(kHeldHdrLen + len)));
    if (pHeld == nullptr)
    {
        return;
    }
    const uint16_t seq = static_cast<uint16_t>((attCb.signSeq + 1) & (0xFFFF >> kParamIdBits));
    ByteWriter w(pHeld, kHeldHdrLen + len);
    w.u16(len);
    w.u16(seq);
    w.bytes(pPdu, len);
    if (!SecCmac(key, text, signedLen, attCb.handlerId,
                 static_cast<uint16_t>(pCcb->connId | (seq << kParamIdBits)), ATT_MSG_SIGN_CMAC))
    {
        WsfMsgFree(pHeld);
        return;
    }
    attCb.signSeq = seq;
    WsfMsgEnq(&srv.signQueue, 0, pHeld);
    srv.signQueued++;
}

void attsSignCmacResult(wsfMsgHdr_t *pMsg)
{
    attCcb_t *pCcb = attCcbByConnId(static_cast<dmConnId_t>(pMsg->param & kParamIdMask));
    const uint16_t seq = static_cast<uint16_t>(pMsg->param >> kParamIdBits);
    // Only the result of the oldest waiting write of this link.
    const auto *pHead =
        pCcb != nullptr ? static_cast<const uint8_t *>(pCcb->srv.signQueue.pHead) : nullptr;
    ByteReader head(pHead, kHeldHdrLen);
    const uint16_t len = head.u16();
    if (pHead == nullptr || head.u16() != seq)
    {
        return;
    }
    uint8_t *pHeld = takePending(pCcb);
    // The PDU as received: opcode, handle, value, sign counter, MAC.
    ByteReader r(pHeld + kHeldHdrLen, len);
    r.skip(1);
    const uint16_t handle = r.u16();
    const uint16_t valueLen = static_cast<uint16_t>(len - kWriteHdrLen - ATT_SIGNATURE_LEN);
    const uint8_t *pValue = r.bytes(valueLen);
    const uint32_t counter = r.u32();
    const uint8_t *pMac = r.bytes(ATT_SIGN_MAC_LEN);

    // The MAC is the CMAC's 8 most significant bytes, least significant
    // first on the air.
    const auto *pCmac = reinterpret_cast<secCmacMsg_t *>(pMsg);
    bool match = r.done() && pMsg->status == 0 && pCcb->srv.csrkSet &&
                 counter >= pCcb->srv.signCounter && counter != kCounterUsedUp;
    for (uint8_t i = 0; match && i < ATT_SIGN_MAC_LEN; i++)
    {
        match = pMac[i] == pCmac->result[ATT_SIGN_MAC_LEN - 1 - i];
    }
    if (match)
    {
        pCcb->srv.signCounter = counter + 1;
        attsGroup_t *pGroup;
        attsAttr_t *pAttr = attsFindAttr(handle, &pGroup);
        if (pAttr != nullptr && attsWritePermitted(pCcb, handle, pAttr) == ATT_SUCCESS &&
            attsWriteCheck(pAttr, pGroup, handle, 0, valueLen, pValue,
                           pAttr->pLen != nullptr ? *pAttr->pLen : pAttr->maxLen,
                           TRUE) == ATT_SUCCESS)
        {
            attsWritePerform(pCcb, ATT_PDU_SIGNED_WRITE_CMD, handle, pAttr, pGroup, 0, valueLen,
                             pValue);
        }
    }
    WsfMsgFree(pHeld);
}

void attsSignConnClosed(attCcb_t *pCcb)
{
    while (uint8_t *pHeld = takePending(pCcb))
    {
        WsfMsgFree(pHeld);
    }
}

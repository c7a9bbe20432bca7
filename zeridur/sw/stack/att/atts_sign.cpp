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
// The CMAC comes from the security service through the controller, so the
// write waits for it in a pool buffer of the link; one signed write per
// link is checked at a time, and one that arrives meanwhile is dropped.

#include <cstring>

#include "att_pdu.h"
#include "atts_main.h"
#include "sec_api.h"
#include "wsf_buf.h"
#include "wstr.h"

namespace
{

constexpr uint16_t kWriteHdrLen = 3; // opcode, handle

// Held PDU: its length (2 bytes) then the PDU.
constexpr uint16_t kHeldHdrLen = 2;

void dropPending(attCcb_t *pCcb)
{
    if (pCcb->srv.pSignPdu != nullptr)
    {
        WsfBufFree(pCcb->srv.pSignPdu);
        pCcb->srv.pSignPdu = nullptr;
    }
}

} // namespace

void AttsSetCsrk(dmConnId_t connId, uint8_t *pCsrk)
{
    attCcb_t *pCcb = attCcbByConnId(connId);
    if (pCcb == nullptr)
    {
        return;
    }
    pCcb->srv.csrkSet = pCsrk != nullptr;
    if (pCsrk != nullptr)
    {
        std::memcpy(pCcb->srv.csrk, pCsrk, ATT_CSRK_LEN);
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
        srv.pSignPdu != nullptr)
    {
        return;
    }
    const uint16_t signedLen = static_cast<uint16_t>(len - ATT_SIGN_MAC_LEN);
    const uint32_t counter =
        attReader(pPdu + len - ATT_SIGNATURE_LEN, ATT_SIGN_COUNTER_LEN).u32();
    if (counter < srv.signCounter || signedLen > SEC_CMAC_MAX_LEN)
    {
        return;
    }
    // The CMAC takes its key and text most significant byte first; the key
    // and the PDU come least significant byte first.
    uint8_t key[ATT_CSRK_LEN];
    uint8_t text[SEC_CMAC_MAX_LEN];
    WStrReverseCpy(key, srv.csrk, ATT_CSRK_LEN);
    WStrReverseCpy(text, pPdu, signedLen);
    auto *pHeld = static_cast<uint8_t *>(WsfBufAlloc(static_cast<uint16_t>(kHeldHdrLen + len)));
    if (pHeld == nullptr)
    {
        return;
    }
    pHeld[0] = static_cast<uint8_t>(len);
    pHeld[1] = static_cast<uint8_t>(len >> 8);
    std::memcpy(pHeld + kHeldHdrLen, pPdu, len);
    if (!SecCmac(key, text, signedLen, attCb.handlerId, pCcb->connId, ATT_MSG_SIGN_CMAC))
    {
        WsfBufFree(pHeld);
        return;
    }
    srv.pSignPdu = pHeld;
}

void attsSignCmacResult(wsfMsgHdr_t *pMsg)
{
    attCcb_t *pCcb = attCcbByConnId(static_cast<dmConnId_t>(pMsg->param));
    if (pCcb == nullptr || pCcb->srv.pSignPdu == nullptr)
    {
        return;
    }
    const uint8_t *pHeld = pCcb->srv.pSignPdu;
    const uint16_t len = attGet16(pHeld);
    const uint8_t *pPdu = pHeld + kHeldHdrLen;
    const uint8_t *pMac = pPdu + len - ATT_SIGN_MAC_LEN;
    const uint32_t counter =
        attReader(pPdu + len - ATT_SIGNATURE_LEN, ATT_SIGN_COUNTER_LEN).u32();

    // The MAC is the CMAC's 8 most significant bytes, least significant
    // first on the air.
    const auto *pCmac = reinterpret_cast<secCmacMsg_t *>(pMsg);
    bool match = pMsg->status == 0 && counter >= pCcb->srv.signCounter;
    for (uint8_t i = 0; match && i < ATT_SIGN_MAC_LEN; i++)
    {
        match = pMac[i] == pCmac->result[ATT_SIGN_MAC_LEN - 1 - i];
    }
    if (match)
    {
        pCcb->srv.signCounter = counter + 1;
        const uint16_t handle = attGet16(pPdu + 1);
        const uint16_t valueLen = static_cast<uint16_t>(len - kWriteHdrLen - ATT_SIGNATURE_LEN);
        attsGroup_t *pGroup;
        attsAttr_t *pAttr = attsFindAttr(handle, &pGroup);
        if (pAttr != nullptr && attsWritePermitted(pCcb, handle, pAttr) == ATT_SUCCESS &&
            attsWriteCheck(pAttr, pGroup, handle, 0, valueLen, pPdu + kWriteHdrLen,
                           pAttr->pLen != nullptr ? *pAttr->pLen : pAttr->maxLen,
                           TRUE) == ATT_SUCCESS)
        {
            attsWritePerform(pCcb, ATT_PDU_SIGNED_WRITE_CMD, handle, pAttr, pGroup, 0, valueLen,
                             pPdu + kWriteHdrLen);
        }
    }
    dropPending(pCcb);
}

void attsSignConnClosed(attCcb_t *pCcb)
{
    dropPending(pCcb);
}

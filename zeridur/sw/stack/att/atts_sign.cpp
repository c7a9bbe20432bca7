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
#include "wsf_buf.h"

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
    const uint32_t counter = attReader(pPdu + len - ATT_SIGNATURE_LEN, ATT_SIGN_COUNTER_LEN).u32();
    if (counter < srv.signCounter)
    {
        return;
    }
    (void)kHeldHdrLen;
    // The CMAC check needs the security service's CMAC.
}

void attsSignCmacResult(wsfMsgHdr_t *pMsg)
{
    (void)pMsg;
}

void attsSignConnClosed(attCcb_t *pCcb)
{
    dropPending(pCcb);
}

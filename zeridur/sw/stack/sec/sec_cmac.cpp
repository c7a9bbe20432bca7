// AES-CMAC (RFC 4493) on top of the controller's AES: the subkey block
// AES(K, 0) first, then one AES per 16-byte block of the message, each
// started from the answer to the one before. The whole calculation is one
// buffer (secCmacJob_t followed by the caller's data), queued again for
// every block, so n message blocks cost n + 1 LE Encrypt round trips and
// never more than one buffer.

#include <cstring>

#include "sec_main.h"
#include "wsf_msg.h"

namespace
{

constexpr uint8_t kRb = 0x87;

void xorInto(uint8_t *pDst, const uint8_t *pSrc, unsigned len)
{
    for (unsigned i = 0; i < len; i++)
    {
        pDst[i] ^= pSrc[i];
    }
}

// out = in << 1 as a 128-bit string, with the RFC 4493 reduction.
void doubled(uint8_t *pOut, const uint8_t *pIn)
{
    const bool carry = (pIn[0] & 0x80) != 0;
    for (unsigned i = 0; i < SEC_BLOCK_LEN; i++)
    {
        const uint8_t next = i + 1 < SEC_BLOCK_LEN ? pIn[i + 1] : 0;
        pOut[i] = static_cast<uint8_t>((pIn[i] << 1) | (next >> 7));
    }
    if (carry)
    {
        pOut[SEC_BLOCK_LEN - 1] ^= kRb;
    }
}

void step(secQueueBuf_t *pBuf, wsfHandlerId_t handlerId, uint8_t status, const uint8_t *pOut)
{
    secCmac_t &c = reinterpret_cast<secCmacJob_t *>(pBuf)->cmac;
    if (status != HCI_SUCCESS)
    {
        c.done(pBuf, handlerId, status, nullptr);
        return;
    }
    if (!c.haveSubkey)
    {
        std::memcpy(c.l, pOut, SEC_BLOCK_LEN);
        c.haveSubkey = TRUE;
        std::memset(c.x, 0, SEC_BLOCK_LEN);
    }
    else
    {
        std::memcpy(c.x, pOut, SEC_BLOCK_LEN);
        if (c.lastSent)
        {
            uint8_t mac[SEC_BLOCK_LEN];
            std::memcpy(mac, c.x, SEC_BLOCK_LEN);
            c.done(pBuf, handlerId, HCI_SUCCESS, mac);
            return;
        }
    }

    uint8_t block[SEC_BLOCK_LEN];
    std::memcpy(block, c.x, SEC_BLOCK_LEN);
    const uint16_t remaining = static_cast<uint16_t>(c.len - c.pos);
    if (remaining > SEC_BLOCK_LEN)
    {
        xorInto(block, c.pMsg + c.pos, SEC_BLOCK_LEN);
        c.pos = static_cast<uint16_t>(c.pos + SEC_BLOCK_LEN);
    }
    else
    {
        // The last block: a whole one takes K1, a short (or empty) one is
        // padded with 10...0 and takes K2.
        uint8_t k1[SEC_BLOCK_LEN];
        doubled(k1, c.l);
        uint8_t last[SEC_BLOCK_LEN] = {};
        std::memcpy(last, c.pMsg + c.pos, remaining);
        if (remaining == SEC_BLOCK_LEN)
        {
            xorInto(last, k1, SEC_BLOCK_LEN);
        }
        else
        {
            uint8_t k2[SEC_BLOCK_LEN];
            doubled(k2, k1);
            last[remaining] = 0x80;
            xorInto(last, k2, SEC_BLOCK_LEN);
        }
        xorInto(block, last, SEC_BLOCK_LEN);
        c.pos = c.len;
        c.lastSent = TRUE;
    }
    if (!secAesReq(pBuf, handlerId, c.key, block, step))
    {
        c.done(pBuf, handlerId, HCI_ERR_MEMORY_EXCEEDED, nullptr);
    }
}

// SecCmac: the job buffer becomes the result message.
void cmacDone(secQueueBuf_t *pBuf, wsfHandlerId_t handlerId, uint8_t status, const uint8_t *pMac)
{
    secCalcSend(pBuf, handlerId, status, pMac, SEC_BLOCK_LEN);
}

} // namespace

void SecCmacInit(void)
{
    // CMAC runs on the AES service; nothing of its own to enable.
}

bool_t secCmacStart(secCmacJob_t *pJob, wsfHandlerId_t handlerId, const uint8_t *pKey,
                    const uint8_t *pMsg, uint16_t len, secCmacDone_t done)
{
    secCmac_t &c = pJob->cmac;
    std::memcpy(c.key, pKey, SEC_BLOCK_LEN);
    c.pMsg = pMsg;
    c.len = len;
    c.pos = 0;
    c.haveSubkey = FALSE;
    c.lastSent = FALSE;
    c.done = done;
    const uint8_t zero[SEC_BLOCK_LEN] = {};
    return secAesReq(&pJob->q, handlerId, c.key, zero, step);
}

bool_t SecCmac(const uint8_t *pKey, const uint8_t *pText, uint16_t textLen,
               wsfHandlerId_t handlerId, uint16_t param, uint8_t event)
{
    if (textLen > SEC_CMAC_MAX_LEN)
    {
        return FALSE;
    }
    static_assert(sizeof(secCmacJob_t) >= sizeof(secCmacMsg_t), "the job holds its result");
    auto *pJob = static_cast<secCmacJob_t *>(
        WsfMsgAlloc(static_cast<uint16_t>(sizeof(secCmacJob_t) + textLen)));
    if (pJob == nullptr)
    {
        return FALSE;
    }
    uint8_t *pCopy = reinterpret_cast<uint8_t *>(pJob + 1);
    if (textLen != 0)
    {
        std::memcpy(pCopy, pText, textLen);
    }
    pJob->q.hdr.param = param;
    pJob->q.hdr.event = event;
    pJob->q.hdr.status = HCI_SUCCESS;
    if (!secCmacStart(pJob, handlerId, pKey, pCopy, textLen, cmacDone))
    {
        WsfMsgFree(pJob);
        return FALSE;
    }
    return TRUE;
}

// SMP's crypto toolbox on the security service: c1 and s1 of legacy
// pairing (AES-128), f4, f5, f6 and g2 of LE Secure Connections (AES-CMAC),
// with the inputs laid out as the Core specification writes them (most
// significant byte first; "a || b" puts a in front).
//
// Each function is one buffer: the inputs are copied into it, the
// security service runs its AES or CMAC steps on it, and it becomes the
// result message at the end. f5 runs three CMACs in the same buffer: the
// key T from the DH key, then MacKey and LTK under T.

#include <cstring>

#include "smp_main.h"
#include "wsf_msg.h"

namespace
{

constexpr unsigned kBlock = SEC_BLOCK_LEN;
constexpr unsigned kAddrLen = 7; // address type || address

// ---- c1: two chained AES blocks ----

struct C1Job
{
    secQueueBuf_t q;
    uint8_t k[kBlock];
    uint8_t p2[kBlock];
    bool_t second;
};

void xorInto(uint8_t *pDst, const uint8_t *pSrc)
{
    for (unsigned i = 0; i < kBlock; i++)
    {
        pDst[i] ^= pSrc[i];
    }
}

void c1Step(secQueueBuf_t *pBuf, wsfHandlerId_t handlerId, uint8_t status, const uint8_t *pOut)
{
    auto *pJob = reinterpret_cast<C1Job *>(pBuf);
    if (status != HCI_SUCCESS || pJob->second)
    {
        secCalcSend(pBuf, handlerId, status, pOut, kBlock);
        return;
    }
    uint8_t x[kBlock];
    std::memcpy(x, pOut, kBlock);
    xorInto(x, pJob->p2);
    pJob->second = TRUE;
    if (!secAesReq(pBuf, handlerId, pJob->k, x, c1Step))
    {
        secCalcSend(pBuf, handlerId, HCI_ERR_MEMORY_EXCEEDED, nullptr, kBlock);
    }
}

// A job buffer of type T, big enough to become its result message.
template <typename T> T *allocJob(uint16_t resultLen, uint16_t param, uint8_t event)
{
    const uint16_t resultMsg = static_cast<uint16_t>(sizeof(wsfMsgHdr_t) + resultLen);
    auto *pJob = static_cast<T *>(
        WsfMsgAlloc(sizeof(T) > resultMsg ? static_cast<uint16_t>(sizeof(T)) : resultMsg));
    if (pJob != nullptr)
    {
        std::memset(pJob, 0, sizeof(T));
        secQueueBuf_t *pQ = reinterpret_cast<secQueueBuf_t *>(pJob);
        pQ->hdr.param = param;
        pQ->hdr.event = event;
    }
    return pJob;
}

// ---- One CMAC over a message built from pieces: f4, f6, g2 ----

constexpr unsigned kMaxMsg = 80; // g2: U || V || Y

struct CmacJob
{
    secCmacJob_t base;
    uint8_t msg[kMaxMsg];
};

struct Piece
{
    const uint8_t *p;
    unsigned len;
};

void cmacDone(secQueueBuf_t *pBuf, wsfHandlerId_t handlerId, uint8_t status, const uint8_t *pMac)
{
    secCalcSend(pBuf, handlerId, status, pMac, kBlock);
}

template <size_t N>
bool_t cmacOf(const uint8_t *pKey, const Piece (&pieces)[N], wsfHandlerId_t handlerId,
              uint16_t param, uint8_t event)
{
    auto *pJob = allocJob<CmacJob>(kBlock, param, event);
    if (pJob == nullptr)
    {
        return FALSE;
    }
    unsigned len = 0;
    for (const Piece &piece : pieces)
    {
        std::memcpy(pJob->msg + len, piece.p, piece.len);
        len += piece.len;
    }
    if (!secCmacStart(&pJob->base, handlerId, pKey, pJob->msg, static_cast<uint16_t>(len),
                      cmacDone))
    {
        WsfMsgFree(pJob);
        return FALSE;
    }
    return TRUE;
}

// ---- f5: T = CMAC_SALT(W), then MacKey and LTK under T ----

constexpr uint8_t kSalt[kBlock] = {0x6C, 0x88, 0x83, 0x91, 0xAA, 0xF5, 0xA5, 0x38,
                                   0x60, 0x37, 0x0B, 0xDB, 0x5A, 0x60, 0x83, 0xBE};
constexpr uint8_t kKeyId[4] = {0x62, 0x74, 0x6C, 0x65}; // "btle"
constexpr unsigned kF5MsgLen = 1 + 4 + 2 * kBlock + 2 * kAddrLen + 2;

struct F5Job
{
    secCmacJob_t base;
    uint8_t w[SEC_ECC_KEY_LEN];
    uint8_t msg[kF5MsgLen]; // Counter || keyID || N1 || N2 || A1 || A2 || Length
    uint8_t t[kBlock];
    uint8_t out[2 * kBlock]; // MacKey, LTK
    uint8_t step;            // 0: T, 1: MacKey, 2: LTK
};

void f5Step(secQueueBuf_t *pBuf, wsfHandlerId_t handlerId, uint8_t status, const uint8_t *pMac)
{
    auto *pJob = reinterpret_cast<F5Job *>(pBuf);
    if (status != HCI_SUCCESS)
    {
        secCalcSend(pBuf, handlerId, status, nullptr, 2 * kBlock);
        return;
    }
    switch (pJob->step)
    {
        case 0:
            std::memcpy(pJob->t, pMac, kBlock);
            pJob->msg[0] = 0; // Counter 0: MacKey
            break;
        case 1:
            std::memcpy(pJob->out, pMac, kBlock);
            pJob->msg[0] = 1; // Counter 1: LTK
            break;
        default:
            std::memcpy(pJob->out + kBlock, pMac, kBlock);
            secCalcSend(pBuf, handlerId, HCI_SUCCESS, pJob->out, 2 * kBlock);
            return;
    }
    pJob->step++;
    if (!secCmacStart(&pJob->base, handlerId, pJob->t, pJob->msg, kF5MsgLen, f5Step))
    {
        secCalcSend(pBuf, handlerId, HCI_ERR_MEMORY_EXCEEDED, nullptr, 2 * kBlock);
    }
}

} // namespace

bool_t smpCalcC1(const uint8_t *pK, const uint8_t *pR, const uint8_t *pPreq, const uint8_t *pPres,
                 uint8_t iat, const uint8_t *pIa, uint8_t rat, const uint8_t *pRa,
                 wsfHandlerId_t handlerId, uint16_t param, uint8_t event)
{
    auto *pJob = allocJob<C1Job>(kBlock, param, event);
    if (pJob == nullptr)
    {
        return FALSE;
    }
    // p1 = pres || preq || rat' || iat'; p2 = padding || ia || ra.
    uint8_t p1[kBlock];
    std::memcpy(p1, pPres, SMP_PAIR_PDU_LEN);
    std::memcpy(p1 + SMP_PAIR_PDU_LEN, pPreq, SMP_PAIR_PDU_LEN);
    p1[14] = rat;
    p1[15] = iat;
    std::memcpy(pJob->p2 + 4, pIa, BDA_ADDR_LEN);
    std::memcpy(pJob->p2 + 4 + BDA_ADDR_LEN, pRa, BDA_ADDR_LEN);
    std::memcpy(pJob->k, pK, kBlock);
    uint8_t x[kBlock];
    std::memcpy(x, pR, kBlock);
    xorInto(x, p1);
    if (!secAesReq(&pJob->q, handlerId, pJob->k, x, c1Step))
    {
        WsfMsgFree(pJob);
        return FALSE;
    }
    return TRUE;
}

bool_t smpCalcS1(const uint8_t *pK, const uint8_t *pR1, const uint8_t *pR2,
                 wsfHandlerId_t handlerId, uint16_t param, uint8_t event)
{
    // r' = the least significant 64 bits of r1 || those of r2.
    uint8_t r[kBlock];
    std::memcpy(r, pR1 + 8, 8);
    std::memcpy(r + 8, pR2 + 8, 8);
    return SecAes(pK, r, handlerId, param, event);
}

bool_t smpCalcF4(const uint8_t *pU, const uint8_t *pV, const uint8_t *pX, uint8_t z,
                 wsfHandlerId_t handlerId, uint16_t param, uint8_t event)
{
    const Piece pieces[] = {{pU, SEC_ECC_KEY_LEN}, {pV, SEC_ECC_KEY_LEN}, {&z, 1}};
    return cmacOf(pX, pieces, handlerId, param, event);
}

bool_t smpCalcF5(const uint8_t *pW, const uint8_t *pN1, const uint8_t *pN2, const uint8_t *pA1,
                 const uint8_t *pA2, wsfHandlerId_t handlerId, uint16_t param, uint8_t event)
{
    auto *pJob = allocJob<F5Job>(2 * kBlock, param, event);
    if (pJob == nullptr)
    {
        return FALSE;
    }
    std::memcpy(pJob->w, pW, SEC_ECC_KEY_LEN);
    uint8_t *p = pJob->msg + 1;
    std::memcpy(p, kKeyId, sizeof(kKeyId));
    p += sizeof(kKeyId);
    std::memcpy(p, pN1, kBlock);
    p += kBlock;
    std::memcpy(p, pN2, kBlock);
    p += kBlock;
    std::memcpy(p, pA1, kAddrLen);
    p += kAddrLen;
    std::memcpy(p, pA2, kAddrLen);
    p += kAddrLen;
    p[0] = 0x01; // Length: 256 bits
    p[1] = 0x00;
    if (!secCmacStart(&pJob->base, handlerId, kSalt, pJob->w, SEC_ECC_KEY_LEN, f5Step))
    {
        WsfMsgFree(pJob);
        return FALSE;
    }
    return TRUE;
}

bool_t smpCalcF6(const uint8_t *pW, const uint8_t *pN1, const uint8_t *pN2, const uint8_t *pR,
                 const uint8_t *pIoCap, const uint8_t *pA1, const uint8_t *pA2,
                 wsfHandlerId_t handlerId, uint16_t param, uint8_t event)
{
    const Piece pieces[] = {{pN1, kBlock}, {pN2, kBlock},   {pR, kBlock},
                            {pIoCap, 3},   {pA1, kAddrLen}, {pA2, kAddrLen}};
    return cmacOf(pW, pieces, handlerId, param, event);
}

bool_t smpCalcG2(const uint8_t *pU, const uint8_t *pV, const uint8_t *pX, const uint8_t *pY,
                 wsfHandlerId_t handlerId, uint16_t param, uint8_t event)
{
    const Piece pieces[] = {{pU, SEC_ECC_KEY_LEN}, {pV, SEC_ECC_KEY_LEN}, {pY, kBlock}};
    return cmacOf(pX, pieces, handlerId, param, event);
}

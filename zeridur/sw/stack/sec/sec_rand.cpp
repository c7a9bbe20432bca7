// Random numbers: CTR_DRBG on AES-256 (sec_ctr_drbg.h), fed with the
// controller's LE Rand results.
//
// Every controller reset ends with four LE Rand commands (the HCI layer's
// reset sequence); their 32 bytes seed the generator the first time and
// reseed it after every later reset, so each reset brings fresh entropy on
// top of what the generator already holds. Other LE Rand results are pooled
// the same way: every 32 bytes reseed. The pool starts empty at each reset
// so that a seed is always one reset's own numbers.

#include <cstring>

#include "sec_ctr_drbg.h"
#include "sec_main.h"

namespace
{

constexpr size_t kSeedLen = 32; // four LE Rand results
constexpr size_t kRandLen = 8;  // one LE Rand result
// A name of our own mixed into the seed, as a personalisation string.
constexpr uint8_t kPersonal[] = "zeridur SecRand";

struct SecRandCb
{
    secCtrDrbg_t drbg;
    uint8_t pool[kSeedLen];
    size_t poolLen;
};

SecRandCb secRandCb;

// A seed is always one reset's own numbers: the pool starts empty.
void emptyPool()
{
    std::memset(secRandCb.pool, 0, sizeof(secRandCb.pool));
    secRandCb.poolLen = 0;
}

void feed()
{
    if (!secRandCb.drbg.instantiated)
    {
        (void)secCtrDrbgInstantiate(&secRandCb.drbg, secRandCb.pool, kSeedLen, kPersonal,
                                    sizeof(kPersonal) - 1);
    }
    else
    {
        (void)secCtrDrbgReseed(&secRandCb.drbg, secRandCb.pool, kSeedLen);
    }
    emptyPool();
}

} // namespace

void secRandHciEvt(hciEvt_t *pEvt)
{
    if (pEvt->hdr.status != HCI_SUCCESS)
    {
        return;
    }
    std::memcpy(secRandCb.pool + secRandCb.poolLen, pEvt->leRandCmdCmpl.randNum, kRandLen);
    secRandCb.poolLen += kRandLen;
    if (secRandCb.poolLen == kSeedLen)
    {
        feed();
    }
}

void secRandResetStarted(void)
{
    emptyPool();
}

bool_t SecRand(uint8_t *pRand, uint8_t randLen)
{
    if (!secCtrDrbgGenerate(&secRandCb.drbg, pRand, randLen))
    {
        std::memset(pRand, 0, randLen);
        return FALSE;
    }
    return TRUE;
}

void SecRandResetState(void)
{
    secCtrDrbgClear(&secRandCb.drbg);
    emptyPool();
}

// Random numbers: Mbed TLS's CTR_DRBG (AES-256), fed with the controller's
// LE Rand results.
//
// Every controller reset ends with four LE Rand commands (the HCI layer's
// reset sequence); their 32 bytes seed the generator the first time and
// reseed it after every later reset, so each reset brings fresh entropy on
// top of what the generator already holds. Other LE Rand results are pooled
// the same way: every 32 bytes reseed. The pool starts empty at each reset
// so that a seed is always one reset's own numbers.
//
// The generator is never asked for entropy by itself: its reseed interval
// is set beyond any use, and the entropy callback only hands over the pool
// at the moments chosen here.

#include <climits>
#include <cstring>

#include "mbedtls/ctr_drbg.h"
#include "sec_main.h"

namespace
{

constexpr size_t kSeedLen = 32; // four LE Rand results
constexpr size_t kRandLen = 8;  // one LE Rand result
// A name of our own mixed into the seed, as the generator's documentation
// asks for a personalisation string.
constexpr unsigned char kPersonal[] = "zeridur SecRand";

struct SecRandCb
{
    mbedtls_ctr_drbg_context drbg;
    bool seeded;
    uint8_t pool[kSeedLen];
    size_t poolLen;
};

SecRandCb secRandCb;
bool drbgInitialised;

int takePool(void *, unsigned char *pOut, size_t len)
{
    if (len > secRandCb.poolLen)
    {
        return MBEDTLS_ERR_CTR_DRBG_ENTROPY_SOURCE_FAILED;
    }
    std::memcpy(pOut, secRandCb.pool, len);
    return 0;
}

void init()
{
    if (!drbgInitialised)
    {
        mbedtls_ctr_drbg_init(&secRandCb.drbg);
        drbgInitialised = true;
    }
}

void feed()
{
    init();
    int rc;
    if (!secRandCb.seeded)
    {
        mbedtls_ctr_drbg_set_entropy_len(&secRandCb.drbg, kSeedLen);
        mbedtls_ctr_drbg_set_nonce_len(&secRandCb.drbg, 0);
        rc = mbedtls_ctr_drbg_seed(&secRandCb.drbg, takePool, nullptr, kPersonal,
                                   sizeof(kPersonal) - 1);
        if (rc == 0)
        {
            mbedtls_ctr_drbg_set_reseed_interval(&secRandCb.drbg, INT_MAX);
            secRandCb.seeded = true;
        }
    }
    else
    {
        rc = mbedtls_ctr_drbg_reseed(&secRandCb.drbg, nullptr, 0);
    }
    (void)rc;
    std::memset(secRandCb.pool, 0, sizeof(secRandCb.pool));
    secRandCb.poolLen = 0;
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
    std::memset(secRandCb.pool, 0, sizeof(secRandCb.pool));
    secRandCb.poolLen = 0;
}

bool_t SecRand(uint8_t *pRand, uint8_t randLen)
{
    if (!secRandCb.seeded || mbedtls_ctr_drbg_random(&secRandCb.drbg, pRand, randLen) != 0)
    {
        std::memset(pRand, 0, randLen);
        return FALSE;
    }
    return TRUE;
}

void SecRandResetState(void)
{
    if (drbgInitialised)
    {
        mbedtls_ctr_drbg_free(&secRandCb.drbg);
        drbgInitialised = false;
    }
    secRandCb.seeded = false;
    std::memset(secRandCb.pool, 0, sizeof(secRandCb.pool));
    secRandCb.poolLen = 0;
}

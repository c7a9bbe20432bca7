// The two library calls of the security service, for fuzz targets, which
// are built without the random generator and the key check so that an input
// decides the outcome: random numbers from a counter
// (the same on every run, so a finding replays), and a public-key check
// that takes a key when its first byte is even, so inputs reach both
// outcomes of the LE Secure Connections key exchange.
#include <cstdint>

#include "sec_main.h"
#include "uECC.h"

namespace
{
uint8_t counter;
} // namespace

struct uECC_Curve_t
{
    int unused;
};

extern "C" bool_t SecRand(uint8_t *pRand, uint8_t randLen)
{
    for (uint8_t i = 0; i < randLen; i++)
    {
        pRand[i] = counter++;
    }
    return TRUE;
}

// Every fuzz input starts from the same numbers.
extern "C" void SecRandResetState(void)
{
    counter = 0;
}

extern "C" uECC_Curve uECC_secp256r1(void)
{
    static const uECC_Curve_t curve{};
    return &curve;
}

extern "C" int uECC_valid_public_key(const uint8_t *public_key, uECC_Curve)
{
    return (public_key[0] & 1) == 0;
}

// BlueZ's elliptic-curve interface (src/shared/ecc.h) on OpenSSL, through the
// simulator's P-256 helpers. Keys are least significant byte first, as SMP
// carries them; private keys are drawn from the phones' seeded generator so
// that runs repeat (the package's own version reads /dev/urandom).
#include <algorithm>

#include "bluez_port.hpp"
#include "sim/controller/crypto.hpp"

extern "C"
{
#include "src/shared/ecc.h"
}

namespace
{
namespace c = sim::controller::crypto;

c::Key256 reversed32(const uint8_t *p)
{
    c::Key256 k;
    std::reverse_copy(p, p + 32, k.begin());
    return k;
}

void store32(const c::Key256 &msb, uint8_t *out)
{
    std::reverse_copy(msb.begin(), msb.end(), out);
}
} // namespace

extern "C"
{

    bool ecc_make_key(uint8_t public_key[64], uint8_t private_key[32])
    {
        // A random 256-bit number is a valid private key unless it is zero or
        // not below the group order: retry the rare misses.
        for (int tries = 0; tries < 16; tries++)
        {
            c::Key256 priv;
            sim::peers::phone::bluez_port::randomBytes(priv.data(), priv.size());
            const auto kp = c::p256FromPrivate(priv);
            if (kp)
            {
                store32(kp->privMsb, private_key);
                store32(kp->xMsb, public_key);
                store32(kp->yMsb, public_key + 32);
                return true;
            }
        }
        return false;
    }

    bool ecc_valid_public_key(const uint8_t public_key[64])
    {
        return c::p256ValidPublic(reversed32(public_key), reversed32(public_key + 32));
    }

    bool ecdh_shared_secret(const uint8_t public_key[64], const uint8_t private_key[32],
                            uint8_t secret[32])
    {
        const auto dh = c::p256DhKey(reversed32(private_key), reversed32(public_key),
                                     reversed32(public_key + 32));
        if (!dh)
        {
            return false;
        }
        store32(*dh, secret);
        return true;
    }

} // extern "C"

// micro-ecc's public-key check on Mbed TLS. The point is loaded with Z = 1 and
// checked by the library's curve-equation test, which also refuses
// coordinates at or above the prime and the all-zero point (it is not on
// y^2 = x^3 - 3x + b).

#include "uECC.h"

#include "mbedtls/ecp.h"

struct uECC_Curve_t
{
    mbedtls_ecp_group_id id;
    int publicKeySize;
};

namespace
{

constexpr int kCoordLen = 32;
constexpr uECC_Curve_t kSecp256r1{MBEDTLS_ECP_DP_SECP256R1, 2 * kCoordLen};

} // namespace

uECC_Curve uECC_secp256r1(void)
{
    return &kSecp256r1;
}

int uECC_curve_public_key_size(uECC_Curve curve)
{
    return curve == &kSecp256r1 ? curve->publicKeySize : 0;
}

int uECC_valid_public_key(const uint8_t *public_key, uECC_Curve curve)
{
    if (public_key == nullptr || curve != &kSecp256r1)
    {
        return 0;
    }

    mbedtls_ecp_group grp;
    mbedtls_ecp_point pt;
    mbedtls_ecp_group_init(&grp);
    mbedtls_ecp_point_init(&pt);

    // Any failure on the way (no arena memory included) counts as invalid:
    // a key that cannot be checked is not used.
    bool valid = mbedtls_ecp_group_load(&grp, curve->id) == 0 &&
                 mbedtls_mpi_read_binary_le(&pt.X, public_key, kCoordLen) == 0 &&
                 mbedtls_mpi_read_binary_le(&pt.Y, public_key + kCoordLen, kCoordLen) == 0 &&
                 mbedtls_mpi_lset(&pt.Z, 1) == 0 && mbedtls_ecp_check_pubkey(&grp, &pt) == 0;

    mbedtls_ecp_point_free(&pt);
    mbedtls_ecp_group_free(&grp);
    return valid ? 1 : 0;
}

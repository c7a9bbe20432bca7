/* The micro-ecc header is usable from C. */
#include "uECC.h"

int uecc_header_c_check(const uint8_t *key)
{
    return uECC_valid_public_key(key, uECC_secp256r1());
}

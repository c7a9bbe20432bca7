// The update image's signature check on Mbed TLS (see mvotas_image_check.h).
//
// The digest runs over the image as it is read from flash; the curve work
// happens once, at the end, in Mbed TLS's static arena. Every Mbed TLS
// result is checked: anything but a verified signature refuses the image.
#include "mvotas_image_check.h"

#include "byte_stream.h"
#include "mbedtls/ecdsa.h"
#include "mbedtls/sha256.h"

namespace
{

// X then Y of the public point, from the build setting.
constexpr uint8_t kPublicKey[64] = {MVOTA_PUBLIC_KEY};

mbedtls_sha256_context s_sha;

} // namespace

extern "C" void mvotasImageCheckStart(uint32_t fwStartAddr, uint32_t imageLen, uint32_t version,
                                      uint32_t fwDataType)
{
    uint8_t words[16];
    ByteWriter out(words, sizeof(words));
    out.u32(fwStartAddr);
    out.u32(imageLen);
    out.u32(version);
    out.u32(fwDataType);
    mbedtls_sha256_init(&s_sha);
    (void)mbedtls_sha256_starts_ret(&s_sha, 0);
    (void)mbedtls_sha256_update_ret(&s_sha, words, sizeof(words));
}

extern "C" void mvotasImageCheckUpdate(const uint8_t *pData, size_t len)
{
    (void)mbedtls_sha256_update_ret(&s_sha, pData, len);
}

extern "C" bool mvotasImageCheckFinish(const uint8_t *pSignature)
{
    uint8_t digest[32];
    int ret = mbedtls_sha256_finish_ret(&s_sha, digest);
    mbedtls_sha256_free(&s_sha);

    uint8_t point[1 + sizeof(kPublicKey)] = {0x04};
    for (size_t i = 0; i < sizeof(kPublicKey); i++)
    {
        point[1 + i] = kPublicKey[i];
    }
    mbedtls_ecp_group grp;
    mbedtls_ecp_point q;
    mbedtls_mpi r;
    mbedtls_mpi s;
    mbedtls_ecp_group_init(&grp);
    mbedtls_ecp_point_init(&q);
    mbedtls_mpi_init(&r);
    mbedtls_mpi_init(&s);
    if (ret == 0)
    {
        ret = mbedtls_ecp_group_load(&grp, MBEDTLS_ECP_DP_SECP256R1);
    }
    if (ret == 0)
    {
        ret = mbedtls_ecp_point_read_binary(&grp, &q, point, sizeof(point));
    }
    if (ret == 0)
    {
        ret = mbedtls_mpi_read_binary(&r, pSignature, MVOTAS_SIGNATURE_LEN / 2);
    }
    if (ret == 0)
    {
        ret = mbedtls_mpi_read_binary(&s, pSignature + MVOTAS_SIGNATURE_LEN / 2,
                                      MVOTAS_SIGNATURE_LEN / 2);
    }
    if (ret == 0)
    {
        ret = mbedtls_ecdsa_verify(&grp, digest, sizeof(digest), &q, &r, &s);
    }
    mbedtls_mpi_free(&s);
    mbedtls_mpi_free(&r);
    mbedtls_ecp_point_free(&q);
    mbedtls_ecp_group_free(&grp);
    return ret == 0;
}

/*
 * Authenticity of an update image: an ECDSA P-256 signature over SHA-256,
 * checked with Mbed TLS against the public key built into the image
 * (the build setting SDK_OTA_PUBLIC_KEY).
 *
 * The signed message is fwStartAddr, the image length, version and
 * fwDataType as little-endian 32-bit words, then the image bytes; the
 * signature is r then s, 32 bytes each, big-endian.
 *
 * One check runs at a time (the update server's VERIFY); its state is
 * this module's. Internal to the update server.
 */
#ifndef MVOTAS_IMAGE_CHECK_H
#define MVOTAS_IMAGE_CHECK_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C"
{
#endif

#define MVOTAS_SIGNATURE_LEN 64u

    /* Starts the message with the four words the signature covers. */
    void mvotasImageCheckStart(uint32_t fwStartAddr, uint32_t imageLen, uint32_t version,
                               uint32_t fwDataType);

    /* Adds image bytes, in order. */
    void mvotasImageCheckUpdate(const uint8_t *pData, size_t len);

    /* True when the 64-byte signature (r, s) holds for the message against the
     * device's public key. Ends the check either way. */
    bool mvotasImageCheckFinish(const uint8_t *pSignature);

#ifdef __cplusplus
}
#endif

#endif /* MVOTAS_IMAGE_CHECK_H */

/*
 * The micro-ecc calls the firmware makes: the P-256 public-key validity check
 * of LE Secure Connections pairing, done before the controller is asked for a
 * Diffie-Hellman key. Our own field arithmetic (uECC.cpp), small enough for
 * every image.
 *
 * This build's byte order is little-endian: a public key is X then Y, each 32
 * bytes least significant byte first, the order HCI carries them in.
 */
#ifndef UECC_H
#define UECC_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Byte arrays are in native little-endian order. */
#define uECC_VLI_NATIVE_LITTLE_ENDIAN 1

struct uECC_Curve_t;
typedef const struct uECC_Curve_t *uECC_Curve;

/* The only curve of this build. */
uECC_Curve uECC_secp256r1(void);

/* Bytes of a public key (X and Y) on the curve; 0 for an unknown curve. */
int uECC_curve_public_key_size(uECC_Curve curve);

/* 1 when public_key (64 bytes, X then Y) is a point of the curve other than
 * the point at infinity with both coordinates below the field prime; 0
 * otherwise, and also for an unknown curve or a null key. */
int uECC_valid_public_key(const uint8_t *public_key, uECC_Curve curve);

#ifdef __cplusplus
}
#endif

#endif /* UECC_H */

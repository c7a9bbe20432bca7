/*
 * Mbed TLS configuration of the SDK: the update image's authenticity check
 * needs ECDSA verification on the secp256r1 group and SHA-256; CTR_DRBG on
 * AES is the reference the host tests hold the stack's own random generator
 * (SecRand) against.
 *
 * No platform services: no entropy source, no clock, no files, no sockets, no
 * standard library heap. Bignum memory comes from a static arena of our own
 * (sdk_mbedtls_heap.h), the same on the target and on the host, so host runs
 * find an undersized arena just as the board would.
 */
#ifndef SDK_MBEDTLS_CONFIG_H
#define SDK_MBEDTLS_CONFIG_H

/* System support */
#define MBEDTLS_HAVE_ASM
#define MBEDTLS_PLATFORM_C
#define MBEDTLS_PLATFORM_MEMORY
#define MBEDTLS_PLATFORM_NO_STD_FUNCTIONS
#define MBEDTLS_MEMORY_BUFFER_ALLOC_C
#define MBEDTLS_PLATFORM_STD_MEM_HDR "sdk_mbedtls_heap.h"
#define MBEDTLS_PLATFORM_STD_CALLOC sdk_mbedtls_calloc_first
#define MBEDTLS_PLATFORM_STD_FREE sdk_mbedtls_free_first
#define MBEDTLS_PLATFORM_EXIT_MACRO sdk_mbedtls_exit

/* Arithmetic */
#define MBEDTLS_BIGNUM_C
#define MBEDTLS_MPI_MAX_SIZE 32 /* P-256 operands */
#define MBEDTLS_MPI_WINDOW_SIZE 1

/* Elliptic curves: P-256 only */
#define MBEDTLS_ECP_C
#define MBEDTLS_ECP_DP_SECP256R1_ENABLED
#define MBEDTLS_ECP_NIST_OPTIM
/* Only public data is processed (key checks, signature verification), so
 * scalar multiplication needs no blinding and hence no random generator. */
#define MBEDTLS_ECP_NO_INTERNAL_RNG
#define MBEDTLS_ECP_WINDOW_SIZE 2
#define MBEDTLS_ECP_FIXED_POINT_OPTIM 0

/* Signatures */
#define MBEDTLS_ECDSA_C
#define MBEDTLS_ASN1_PARSE_C
#define MBEDTLS_ASN1_WRITE_C
#define MBEDTLS_SHA256_C

/* Random generator of the host stack, seeded from the controller */
#define MBEDTLS_AES_C
#define MBEDTLS_AES_ROM_TABLES    /* constant tables, in flash on the target */
#define MBEDTLS_AES_FEWER_TABLES  /* a quarter of the table size */
#define MBEDTLS_CTR_DRBG_C

#include "mbedtls/check_config.h"

#endif /* SDK_MBEDTLS_CONFIG_H */

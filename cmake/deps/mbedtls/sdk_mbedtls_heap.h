/*
 * Memory of the SDK's Mbed TLS build: a static arena run by Mbed TLS's own
 * buffer allocator. The arena takes over on the library's first allocation,
 * so no caller has to set it up.
 */
#ifndef SDK_MBEDTLS_HEAP_H
#define SDK_MBEDTLS_HEAP_H

#include <stddef.h>

#ifdef __cplusplus
extern "C" {
#endif

/* Bytes of the arena: an ECDSA P-256 verification with the window size of
 * sdk_mbedtls_config.h peaks near 2 KiB of data in some 35 blocks (under
 * 4 KiB with the block headers on the 64-bit host); a public-key check needs
 * under 1 KiB. */
#define SDK_MBEDTLS_HEAP_SIZE 6144u

/* Library defaults before the arena is set up; not for direct use. */
void *sdk_mbedtls_calloc_first(size_t n, size_t size);
void sdk_mbedtls_free_first(void *ptr);

/* A corrupted arena stops the device (named stop on the virtual board). */
void sdk_mbedtls_exit(int status);

#ifdef __cplusplus
}
#endif

#endif /* SDK_MBEDTLS_HEAP_H */

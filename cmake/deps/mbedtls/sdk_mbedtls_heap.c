/*
 * The static arena behind mbedtls_calloc()/mbedtls_free(). Mbed TLS starts
 * with these functions as its allocator; the first allocation hands the arena
 * to the library's buffer allocator, which replaces them, and is then served
 * from it. Everything runs in the scheduler's one task, so the hand-over needs
 * no lock.
 */
#include "sdk_mbedtls_heap.h"

#include "hw/hw_reg.h"
#include "mbedtls/memory_buffer_alloc.h"
#include "mbedtls/platform.h"

static unsigned char sdkMbedtlsHeap[SDK_MBEDTLS_HEAP_SIZE] __attribute__((aligned(8)));

void *sdk_mbedtls_calloc_first(size_t n, size_t size)
{
    mbedtls_memory_buffer_alloc_init(sdkMbedtlsHeap, sizeof(sdkMbedtlsHeap));
    return mbedtls_calloc(n, size);
}

void sdk_mbedtls_free_first(void *ptr)
{
    /* Nothing was handed out before the arena took over. */
    (void)ptr;
}

void sdk_mbedtls_exit(int status)
{
    (void)status;
    hw_endless_loop("mbedtls heap corrupted");
}

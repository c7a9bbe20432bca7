/*
 * The kernel heap (scheme 2). The kernel takes its memory from `ucHeap`;
 * an image that needs another size than configTOTAL_HEAP_SIZE defines the
 * heap once, at file scope:
 *
 *     FREERTOS_HEAP_DEFINE(163840);
 *
 * Without it the kernel library's default of configTOTAL_HEAP_SIZE bytes is
 * used.
 */
#ifndef FREERTOS_HEAP_H
#define FREERTOS_HEAP_H

#include <stddef.h>
#include <stdint.h>

/* Both symbols together: the kernel takes the size from the second, so the
 * two must never come from different places. */
#ifdef __cplusplus
#define FREERTOS_HEAP_DEFINE(bytes)                                                                \
    extern "C"                                                                                     \
    {                                                                                              \
        __attribute__((aligned(8))) uint8_t ucHeap[(bytes)];                                       \
        extern const size_t uxFreeRTOSHeapSize = (bytes);                                          \
    }                                                                                              \
    static_assert((bytes) > 0, "the kernel heap needs a size")
#else
#define FREERTOS_HEAP_DEFINE(bytes)                                                                \
    __attribute__((aligned(8))) uint8_t ucHeap[(bytes)];                                           \
    const size_t uxFreeRTOSHeapSize = (bytes)
#endif

#ifdef __cplusplus
extern "C"
{
#endif

    /* The heap and its size in bytes. */
    extern uint8_t ucHeap[];
    extern const size_t uxFreeRTOSHeapSize;

#ifdef __cplusplus
}
#endif

#endif /* FREERTOS_HEAP_H */

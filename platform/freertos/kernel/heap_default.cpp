// The heap of an image that does not define its own (freertos_heap.h).
// Weak, and alone in its file, so an image's definitions replace both.
#include "FreeRTOS.h"
#include "freertos_heap.h"

extern "C"
{
    __attribute__((weak, aligned(portBYTE_ALIGNMENT))) uint8_t ucHeap[configTOTAL_HEAP_SIZE];
    __attribute__((weak)) extern const size_t uxFreeRTOSHeapSize = configTOTAL_HEAP_SIZE;
}

// The heap of an image that does not define its own (freertos_heap.h).
// Alone in its archive (freertos_heap_default), so the linker loads it only
// when nothing else defines the heap; weak as well, for links that name it.
#include "FreeRTOS.h"
#include "freertos_heap.h"

extern "C"
{
    __attribute__((weak, aligned(portBYTE_ALIGNMENT))) uint8_t ucHeap[configTOTAL_HEAP_SIZE];
    __attribute__((weak)) extern const size_t uxFreeRTOSHeapSize = configTOTAL_HEAP_SIZE;
}

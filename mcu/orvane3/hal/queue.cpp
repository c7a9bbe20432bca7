// Byte ring queue of fixed-size items, all-or-nothing, interrupt safe.

#include "hal_internal.hpp"
#include "mv_hal_queue.h"

namespace
{
// Bytes of `items` items, in 64 bits: a count that would wrap a 32-bit
// product must not shrink into one that fits.
uint64_t bytesOf(const mv_hal_queue_t *q, uint32_t items)
{
    // Example: 0x40000000 items of 8 bytes are 0x200000000 bytes; a 32-bit product would wrap to 0
    // and pass the space check.
    return uint64_t{items} * q->ui32ItemSize;
}
} // namespace

extern "C"
{

    void mv_hal_queue_init(mv_hal_queue_t *psQueue, void *pvData, uint32_t ui32ItemSize,
                           uint32_t ui32Capacity)
    {
        if (psQueue == nullptr)
        {
            return;
        }
        psQueue->ui32WriteIndex = 0;
        psQueue->ui32ReadIndex = 0;
        psQueue->ui32Length = 0;
        // Capacity is counted in bytes, and the indices wrap per byte at ui32Capacity, so pvData
        // must hold ui32Capacity bytes.
        psQueue->ui32Capacity = ui32Capacity;
        psQueue->ui32ItemSize = ui32ItemSize;
        psQueue->pui8Data = static_cast<uint8_t *>(pvData);
    }

    bool mv_hal_queue_item_add(mv_hal_queue_t *psQueue, const void *pvSource, uint32_t ui32NumItems)
    {
        if (psQueue == nullptr)
        {
            return false;
        }
        // The CriticalSection is held for the whole space check and copy, so the length tested is
        // the length updated.
        mv_hal::CriticalSection cs;
        const uint64_t n = bytesOf(psQueue, ui32NumItems);
        // Free space is capacity minus length, compared in 64 bits; zero items succeed with no
        // change.
        if (n > uint64_t{psQueue->ui32Capacity} - psQueue->ui32Length)
        {
            return false;
        }
        const auto *src = static_cast<const uint8_t *>(pvSource);
        uint32_t at = psQueue->ui32WriteIndex;
        for (uint32_t i = 0; i < n; i++)
        {
            // With a null source the bytes are still reserved and the write index advances,
            // leaving the buffer contents as they were.
            if (src != nullptr)
            {
                psQueue->pui8Data[at] = src[i];
            }
            at = at + 1u == psQueue->ui32Capacity ? 0u : at + 1u;
        }
        psQueue->ui32WriteIndex = at;
        psQueue->ui32Length += static_cast<uint32_t>(n);
        return true;
    }

    bool mv_hal_queue_item_get(mv_hal_queue_t *psQueue, void *pvDest, uint32_t ui32NumItems)
    {
        if (psQueue == nullptr)
        {
            return false;
        }
        mv_hal::CriticalSection cs;
        const uint64_t n = bytesOf(psQueue, ui32NumItems);
        if (n > psQueue->ui32Length)
        {
            return false;
        }
        auto *dst = static_cast<uint8_t *>(pvDest);
        uint32_t at = psQueue->ui32ReadIndex;
        for (uint32_t i = 0; i < n; i++)
        {
            // A null destination discards the items, still advancing the read index and shrinking
            // the length.
            if (dst != nullptr)
            {
                dst[i] = psQueue->pui8Data[at];
            }
            at = at + 1u == psQueue->ui32Capacity ? 0u : at + 1u;
        }
        psQueue->ui32ReadIndex = at;
        psQueue->ui32Length -= static_cast<uint32_t>(n);
        return true;
    }

} // extern "C"

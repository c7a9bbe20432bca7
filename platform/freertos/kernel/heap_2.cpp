// Kernel heap, scheme 2: best fit over a list of free blocks kept in order
// of size; freed blocks go back to the list and are not merged with their
// neighbours. Suits the images, which allocate their tasks, event group and
// timer once and never free them.
//
// Each block starts with a header holding its size (the top bit marks it as
// allocated) and, while free, the link to the next free block.
#include <cstdint>

#include "FreeRTOS.h"
#include "freertos_heap.h"
#include "freertos_kernel_reset.h"
#include "task.h"

namespace
{

struct BlockLink
{
    BlockLink *pxNextFreeBlock;
    size_t xBlockSize;
};

constexpr size_t kAlignMask = portBYTE_ALIGNMENT_MASK;
constexpr size_t kStructSize = (sizeof(BlockLink) + kAlignMask) & ~kAlignMask;
constexpr size_t kMinimumBlockSize = kStructSize * 2;
constexpr size_t kAllocatedBit = static_cast<size_t>(1) << (sizeof(size_t) * 8 - 1);

BlockLink xStart;
BlockLink xEnd;
size_t xFreeBytesRemaining = 0;
bool xHeapHasBeenInitialised = false;

// Keeps the free list ordered by size, so the first fit is the best fit.
void prvInsertBlockIntoFreeList(BlockLink *pxBlockToInsert)
{
    const size_t xBlockSize = pxBlockToInsert->xBlockSize;
    BlockLink *pxIterator = &xStart;
    while (pxIterator->pxNextFreeBlock->xBlockSize < xBlockSize)
    {
        pxIterator = pxIterator->pxNextFreeBlock;
    }
    pxBlockToInsert->pxNextFreeBlock = pxIterator->pxNextFreeBlock;
    pxIterator->pxNextFreeBlock = pxBlockToInsert;
}

void prvHeapInit()
{
    // The usable area starts at the first aligned address of the heap.
    const auto uxStart = reinterpret_cast<uintptr_t>(ucHeap);
    const uintptr_t uxAligned = (uxStart + kAlignMask) & ~static_cast<uintptr_t>(kAlignMask);
    const size_t xUsable = (uxFreeRTOSHeapSize - (uxAligned - uxStart)) & ~kAlignMask;

    auto *const pxFirstFreeBlock = reinterpret_cast<BlockLink *>(uxAligned);
    xStart.pxNextFreeBlock = pxFirstFreeBlock;
    xStart.xBlockSize = 0;
    // The end marker is larger than any block, so every walk stops there.
    xEnd.xBlockSize = xUsable + 1;
    xEnd.pxNextFreeBlock = nullptr;
    pxFirstFreeBlock->xBlockSize = xUsable;
    pxFirstFreeBlock->pxNextFreeBlock = &xEnd;
    xFreeBytesRemaining = xUsable;
}

} // namespace

extern "C" void *pvPortMalloc(size_t xWantedSize)
{
    void *pvReturn = nullptr;
    vTaskSuspendAll();
    {
        if (!xHeapHasBeenInitialised)
        {
            prvHeapInit();
            xHeapHasBeenInitialised = true;
        }
        // Room for the header and the alignment, without wrapping around.
        if (xWantedSize > 0 && xWantedSize <= (kAllocatedBit - 1) - kStructSize - kAlignMask)
        {
            xWantedSize = (xWantedSize + kStructSize + kAlignMask) & ~kAlignMask;
            if (xWantedSize <= xFreeBytesRemaining)
            {
                BlockLink *pxPreviousBlock = &xStart;
                BlockLink *pxBlock = xStart.pxNextFreeBlock;
                while (pxBlock->xBlockSize < xWantedSize && pxBlock->pxNextFreeBlock != nullptr)
                {
                    pxPreviousBlock = pxBlock;
                    pxBlock = pxBlock->pxNextFreeBlock;
                }
                if (pxBlock != &xEnd)
                {
                    pvReturn = reinterpret_cast<uint8_t *>(pxBlock) + kStructSize;
                    pxPreviousBlock->pxNextFreeBlock = pxBlock->pxNextFreeBlock;
                    if (pxBlock->xBlockSize - xWantedSize > kMinimumBlockSize)
                    {
                        auto *const pxNewBlockLink = reinterpret_cast<BlockLink *>(
                            reinterpret_cast<uint8_t *>(pxBlock) + xWantedSize);
                        pxNewBlockLink->xBlockSize = pxBlock->xBlockSize - xWantedSize;
                        pxBlock->xBlockSize = xWantedSize;
                        prvInsertBlockIntoFreeList(pxNewBlockLink);
                    }
                    xFreeBytesRemaining -= pxBlock->xBlockSize;
                    pxBlock->xBlockSize |= kAllocatedBit;
                    pxBlock->pxNextFreeBlock = nullptr;
                }
            }
        }
    }
    (void)xTaskResumeAll();

    if (pvReturn == nullptr)
    {
        vApplicationMallocFailedHook();
    }
    return pvReturn;
}

extern "C" void vPortFree(void *pv)
{
    if (pv == nullptr)
    {
        return;
    }
    auto *const pxLink = reinterpret_cast<BlockLink *>(static_cast<uint8_t *>(pv) - kStructSize);
    // Freeing what was not allocated here, or twice, would corrupt the list.
    configASSERT((pxLink->xBlockSize & kAllocatedBit) != 0 && pxLink->pxNextFreeBlock == nullptr);
    if ((pxLink->xBlockSize & kAllocatedBit) == 0 || pxLink->pxNextFreeBlock != nullptr)
    {
        return;
    }
    pxLink->xBlockSize &= ~kAllocatedBit;
    vTaskSuspendAll();
    {
        prvInsertBlockIntoFreeList(pxLink);
        xFreeBytesRemaining += pxLink->xBlockSize;
    }
    (void)xTaskResumeAll();
}

extern "C" size_t xPortGetFreeHeapSize(void)
{
    return xFreeBytesRemaining;
}

extern "C" void vPortHeapResetState(void)
{
    xHeapHasBeenInitialised = false;
    xFreeBytesRemaining = 0;
}

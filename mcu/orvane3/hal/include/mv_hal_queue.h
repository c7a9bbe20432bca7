/*
 * Byte ring queue of fixed-size items. Adds and gets are all-or-nothing and
 * each runs inside a critical section, so one producer and one consumer in
 * different contexts (thread and interrupt) can share a queue.
 *
 * The caller owns the record and its storage. Indexes wrap byte by byte, so
 * the capacity need not be a multiple of the item size.
 */
#ifndef MV_HAL_QUEUE_H
#define MV_HAL_QUEUE_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C"
{
#endif

typedef struct
{
    uint32_t ui32WriteIndex;
    uint32_t ui32ReadIndex;
    uint32_t ui32Length;   /* bytes held */
    uint32_t ui32Capacity; /* storage size in bytes */
    uint32_t ui32ItemSize;
    uint8_t *pui8Data;
} mv_hal_queue_t;

void mv_hal_queue_init(mv_hal_queue_t *psQueue, void *pvData, uint32_t ui32ItemSize,
                       uint32_t ui32Capacity);
/* Adds count items, or nothing when they do not all fit. A null source
 * commits bytes the caller already wrote into the storage at the write index. */
bool mv_hal_queue_item_add(mv_hal_queue_t *psQueue, const void *pvSource, uint32_t ui32NumItems);
/* Takes count items, or nothing when fewer are held. A null destination
 * discards them. */
bool mv_hal_queue_item_get(mv_hal_queue_t *psQueue, void *pvDest, uint32_t ui32NumItems);

#ifdef __cplusplus
}
#endif

#endif /* MV_HAL_QUEUE_H */

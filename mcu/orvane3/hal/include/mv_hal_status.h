/*
 * Status codes and the handle prefix shared by every Orvane3 chip support
 * module.
 *
 * A handle-based module keeps one static state record whose first word is
 * the prefix below; the handle given to the application is that record's
 * address. The helpers here do the open/check/close bookkeeping so that each
 * module treats handles the same way.
 */
#ifndef MV_HAL_STATUS_H
#define MV_HAL_STATUS_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C"
{
#endif

typedef uint32_t mv_hal_status_t;

#define MV_HAL_STATUS_SUCCESS 0u
#define MV_HAL_STATUS_FAIL 1u
#define MV_HAL_STATUS_INVALID_HANDLE 2u
#define MV_HAL_STATUS_IN_USE 3u
#define MV_HAL_STATUS_TIMEOUT 4u
#define MV_HAL_STATUS_OUT_OF_RANGE 5u
#define MV_HAL_STATUS_INVALID_ARG 6u
#define MV_HAL_STATUS_INVALID_OPERATION 7u
#define MV_HAL_STATUS_MEM_ERR 8u
#define MV_HAL_STATUS_HW_ERR 9u
#define MV_HAL_STATUS_MODULE_SPECIFIC_START 0x08000000u

/* First word of every handle-based module's state record. */
typedef union
{
    uint32_t u32;
    struct
    {
        uint32_t ui32Magic : 24;
        uint32_t bInit : 1;
        uint32_t : 7;
    } s;
} mv_hal_handle_prefix_t;

#define MV_HAL_HANDLE_MAGIC_MASK 0x00FFFFFFu
#define MV_HAL_HANDLE_INIT_BIT 0x01000000u

/* True when `handle` is non-null, stamped with `magic` and open. */
bool mv_hal_handle_valid(const void *handle, uint32_t magic);

/*
 * Opens a module's single instance: `state` is its static record of
 * `stateSize` bytes, starting with the prefix. Module 0 is the only one.
 * Returns OUT_OF_RANGE for another module index, INVALID_ARG for a null
 * ppHandle, INVALID_OPERATION when already open; otherwise clears the record
 * (prefix bits 25..31 kept), stamps the prefix and stores the handle.
 */
uint32_t mv_hal_handle_open(uint32_t module, void **ppHandle, void *state, size_t stateSize,
                            uint32_t magic);

/* Clears the magic and the open bit, so every later check fails. */
void mv_hal_handle_close(void *handle);

#ifdef __cplusplus
}
#endif

#endif /* MV_HAL_STATUS_H */

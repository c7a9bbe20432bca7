/*
 * Whether memory may be written: the check a module makes before it writes
 * through a pointer that a table or a caller gave it and that may name
 * constant data (an attribute value kept in flash, for example).
 *
 * On the Cortex-M4F, constant data lives in flash and everything writable
 * in RAM, which starts at 0x10000000. On the host the firmware's constants
 * sit in the process's read-only mappings and its variables in writable
 * ones, so the same question has the same answer for the same code.
 */
#ifndef HW_MEM_H
#define HW_MEM_H

#include <stdbool.h>
#include <stddef.h>
#include <stdint.h>

#include "hw/hw_reg.h"

#ifdef __cplusplus
extern "C"
{
#endif

#if HW_TARGET

/* RAM of both chips: from 0x10000000, below the peripherals' and the
 * core's address ranges. */
#define HW_RAM_BASE 0x10000000u
#define HW_RAM_LIMIT 0x40000000u

    static inline bool hw_mem_writable(const void *p, size_t len)
    {
        const uintptr_t a = (uintptr_t)p;
        return p != NULL && a >= HW_RAM_BASE && a < HW_RAM_LIMIT && len <= HW_RAM_LIMIT - a;
    }

#else

/* True when all len bytes at p (len 0: the byte at p) are writable. */
bool hw_mem_writable(const void *p, size_t len);

#endif

#ifdef __cplusplus
}
#endif

#endif /* HW_MEM_H */

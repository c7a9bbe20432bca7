/*
 * Core services of the Orvane3 chip support: interrupt master control and
 * critical sections, the boot-ROM delay and the bounded register poll built
 * on it, word load/store helpers for flash-timing changes, and the
 * interrupt-safe triple read.
 *
 * A critical section is
 *     uint32_t saved = mv_hal_interrupt_master_disable();
 *     ...
 *     mv_hal_interrupt_master_set(saved);
 * Each section restores what it found, so sections nest.
 */
#ifndef MV_HAL_CORE_H
#define MV_HAL_CORE_H

#include <stdbool.h>
#include <stdint.h>

#include "mv_hal_interrupt_master.h"
#include "mv_hal_status.h"

#ifdef __cplusplus
extern "C"
{
#endif

/* Boot-ROM delay: 16 counts make one microsecond at 48 MHz (and in burst
 * mode too: the count is doubled for the doubled clock). */
void mv_hal_flash_delay(uint32_t count);

/* Tests (word at address AND mask) == value (or !=) up to maxPolls + 1 times,
 * one microsecond apart. SUCCESS when the condition holds, else TIMEOUT. */
uint32_t mv_hal_flash_delay_status_check(uint32_t maxPolls, uint32_t address, uint32_t mask,
                                         uint32_t value, bool waitForEqual);

/* Word read by the boot-ROM loader, safe while flash timing changes. */
uint32_t mv_hal_flash_load_ui32(uint32_t address);
/* Stores value and returns the word read back. */
uint32_t mv_hal_flash_store_ui32(uint32_t address, uint32_t value);

/* Three back-to-back reads with interrupts masked. */
void mv_hal_triple_read(uint32_t address, uint32_t values[3]);

#ifdef __cplusplus
}
#endif

#endif /* MV_HAL_CORE_H */

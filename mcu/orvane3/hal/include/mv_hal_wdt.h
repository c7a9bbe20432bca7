/*
 * Watchdog timer.
 */
#ifndef MV_HAL_WDT_H
#define MV_HAL_WDT_H

#include <stdbool.h>
#include <stdint.h>

#include "mv_hal_status.h"

#ifdef __cplusplus
extern "C"
{
#endif

typedef struct
{
    uint32_t ui32Config; /* bit 1 interrupt, bit 2 reset, bits 24..26 clock select */
    uint16_t ui16CountA; /* reset count, to bits 16..23 */
    uint16_t ui16CountB; /* interrupt count, to bits 8..15 */
} mv_hal_wdt_config_t;

#define MV_HAL_WDT_ENABLE_INTERRUPT (1u << 1)
#define MV_HAL_WDT_ENABLE_RESET (1u << 2)
#define MV_HAL_WDT_LFRC_CLK_128HZ (1u << 24)
#define MV_HAL_WDT_LFRC_CLK_16HZ (2u << 24)
#define MV_HAL_WDT_LFRC_CLK_1HZ (3u << 24)
#define MV_HAL_WDT_LFRC_CLK_1_16HZ (4u << 24)

/* INVALID_ARG for a null record. */
uint32_t mv_hal_wdt_init(const mv_hal_wdt_config_t *pConfig);
void mv_hal_wdt_start(void);
void mv_hal_wdt_halt(void);
void mv_hal_wdt_lock_and_start(void);
uint32_t mv_hal_wdt_counter_get(void);
void mv_hal_wdt_int_enable(void);
void mv_hal_wdt_int_disable(void);
uint32_t mv_hal_wdt_int_enable_get(void);
void mv_hal_wdt_int_clear(void);
void mv_hal_wdt_int_set(void);
uint32_t mv_hal_wdt_int_status_get(bool enabledOnly);

#ifdef __cplusplus
}
#endif

#endif /* MV_HAL_WDT_H */

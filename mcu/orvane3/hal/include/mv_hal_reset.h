/*
 * Reset generator: reset sources, software resets, reset status and the
 * reset generator's interrupts.
 */
#ifndef MV_HAL_RESET_H
#define MV_HAL_RESET_H

#include <stdbool.h>
#include <stdint.h>

#include "mv_hal_status.h"

#ifdef __cplusplus
extern "C"
{
#endif

#define MV_HAL_RESET_BROWNOUT_HIGH_ENABLE 0u
#define MV_HAL_RESET_WDT_RESET_ENABLE 1u
#define MV_HAL_RESET_BROWNOUT_HIGH_DISABLE 2u
#define MV_HAL_RESET_WDT_RESET_DISABLE 3u

#define MV_HAL_RESET_CONTROL_SWPOR 0u
#define MV_HAL_RESET_CONTROL_SWPOI 1u
#define MV_HAL_RESET_CONTROL_STATUSCLEAR 2u
#define MV_HAL_RESET_CONTROL_TPIU_RESET 3u

typedef struct
{
    uint16_t eStatus; /* low 16 bits of the captured reset status */
    bool bEXTStat;
    bool bPORStat;
    bool bBODStat;
    bool bSWPORStat;
    bool bSWPOIStat;
    bool bDBGRStat;
    bool bWDTStat;
    bool bBOUnregStat;
    bool bBOCOREStat;
    bool bBOMEMStat;
    bool bBOBLEStat;
} mv_hal_reset_status_t;

/* Reset status as found at the first capture after boot; 0 until then. */
extern uint32_t gMvHalResetStatus;
/* Nothing captured yet, as at reset (for host programs that run the firmware
 * many times in one process). */
void mv_hal_reset_reset_state(void);

/* Copies the reset status register into gMvHalResetStatus while that is 0. */
void mv_hal_reset_status_capture(void);

uint32_t mv_hal_reset_configure(uint32_t request);
uint32_t mv_hal_reset_control(uint32_t request);
uint32_t mv_hal_reset_status_get(mv_hal_reset_status_t *pStatus);

void mv_hal_reset_interrupt_enable(uint32_t mask);
void mv_hal_reset_interrupt_disable(uint32_t mask);
void mv_hal_reset_interrupt_clear(uint32_t mask);
uint32_t mv_hal_reset_interrupt_status_get(bool enabledOnly, uint32_t *pStatus);

#ifdef __cplusplus
}
#endif

#endif /* MV_HAL_RESET_H */

/*
 * Burst mode: the doubled processor clock.
 *
 * Initialise once (the SKU must allow it and the feature handshake must
 * grant it), then switch between burst and normal mode.
 */
#ifndef MV_HAL_BURST_H
#define MV_HAL_BURST_H

#include <stdint.h>

#include "mv_hal_status.h"

#ifdef __cplusplus
extern "C"
{
#endif

#define MV_HAL_BURST_AVAIL 0u
#define MV_HAL_BURST_NOTAVAIL 1u

#define MV_HAL_BURST_MODE 0u
#define MV_HAL_NORMAL_MODE 1u

uint32_t mv_hal_burst_mode_initialize(uint8_t *pAvail);
uint32_t mv_hal_burst_mode_enable(uint8_t *pMode);
uint32_t mv_hal_burst_mode_disable(uint8_t *pMode);
/* Burst mode not known to be available, as at reset (for host programs that
 * run the firmware many times in one process). */
void mv_hal_burst_reset_state(void);

#ifdef __cplusplus
}
#endif

#endif /* MV_HAL_BURST_H */

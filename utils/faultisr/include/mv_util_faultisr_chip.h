/*
 * The chip's part of the fault capture. The chip support library the image
 * links (Orvane2 or Orvane3) provides mv_hal_mcuctrl.h and its bus-fault
 * record; the two chips' records have the same fields.
 */
#ifndef MV_UTIL_FAULTISR_CHIP_H
#define MV_UTIL_FAULTISR_CHIP_H

#include "mv_hal_mcuctrl.h"

#ifdef __cplusplus
extern "C"
{
#endif

    /* Clears the record, then fills it from the chip support's captured bus
     * faults (Orvane2 mv_hal_mcuctrl_fault_status, Orvane3
     * mv_hal_mcuctrl_info_get with MV_HAL_MCUCTRL_INFO_FAULT). */
    void mv_util_faultisr_chip_record(volatile mv_hal_mcuctrl_fault_t *psRecord);

#ifdef __cplusplus
}
#endif

#endif /* MV_UTIL_FAULTISR_CHIP_H */

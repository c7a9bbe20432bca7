/*
 * Power controller: peripheral power domains, memory power, buck converters
 * and the start-up low-power defaults.
 */
#ifndef MV_HAL_PWRCTRL_H
#define MV_HAL_PWRCTRL_H

#include <stdint.h>

#include "orvane2_regs.h"

#ifdef __cplusplus
extern "C"
{
#endif

/* Peripheral selectors: one-hot masks of the peripheral enable register. */
#define MV_HAL_PWRCTRL_IOS ORVANE2_PWRCTRL_DEV_IOS
#define MV_HAL_PWRCTRL_IOM0 ORVANE2_PWRCTRL_DEV_IOM(0)
#define MV_HAL_PWRCTRL_IOM1 ORVANE2_PWRCTRL_DEV_IOM(1)
#define MV_HAL_PWRCTRL_IOM2 ORVANE2_PWRCTRL_DEV_IOM(2)
#define MV_HAL_PWRCTRL_IOM3 ORVANE2_PWRCTRL_DEV_IOM(3)
#define MV_HAL_PWRCTRL_IOM4 ORVANE2_PWRCTRL_DEV_IOM(4)
#define MV_HAL_PWRCTRL_IOM5 ORVANE2_PWRCTRL_DEV_IOM(5)
#define MV_HAL_PWRCTRL_UART0 ORVANE2_PWRCTRL_DEV_UART(0)
#define MV_HAL_PWRCTRL_UART1 ORVANE2_PWRCTRL_DEV_UART(1)
#define MV_HAL_PWRCTRL_ADC ORVANE2_PWRCTRL_DEV_ADC
#define MV_HAL_PWRCTRL_PDM ORVANE2_PWRCTRL_DEV_PDM

    /* Memory selectors: each names the memories to keep powered. */
    typedef uint32_t mv_hal_pwrctrl_mem_t;
#define MV_HAL_PWRCTRL_MEMEN_SRAM16K 0x00000001u
#define MV_HAL_PWRCTRL_MEMEN_SRAM32K 0x00000003u
#define MV_HAL_PWRCTRL_MEMEN_SRAM64K 0x00000007u
#define MV_HAL_PWRCTRL_MEMEN_SRAM96K 0x0000000Fu
#define MV_HAL_PWRCTRL_MEMEN_SRAM128K 0x0000001Fu
#define MV_HAL_PWRCTRL_MEMEN_SRAM160K 0x0000003Fu
#define MV_HAL_PWRCTRL_MEMEN_SRAM192K 0x0000007Fu
#define MV_HAL_PWRCTRL_MEMEN_SRAM224K 0x000000FFu
#define MV_HAL_PWRCTRL_MEMEN_SRAM256K 0x000001FFu
#define MV_HAL_PWRCTRL_MEMEN_SRAM288K 0x000003FFu
#define MV_HAL_PWRCTRL_MEMEN_SRAM_ALL 0x000007FFu
#define MV_HAL_PWRCTRL_MEMEN_FLASH512K 0x00000800u
#define MV_HAL_PWRCTRL_MEMEN_FLASH1M 0x00001800u
#define MV_HAL_PWRCTRL_MEMEN_CACHE 0xA0000000u
#define MV_HAL_PWRCTRL_MEMEN_CACHE_DIS 0x5FFFFFFFu
#define MV_HAL_PWRCTRL_MEMEN_ALL 0xA0001FFFu

    void mv_hal_pwrctrl_periph_enable(uint32_t ui32Peripheral);
    void mv_hal_pwrctrl_periph_disable(uint32_t ui32Peripheral);
    /* 1 when the memories reached the wanted state, 0 on time-out or an
     * unknown selector. */
    uint32_t mv_hal_pwrctrl_memory_enable(mv_hal_pwrctrl_mem_t eMemConfig);
    void mv_hal_pwrctrl_bucks_enable(void);
    void mv_hal_pwrctrl_bucks_init(void);
    void mv_hal_pwrctrl_low_power_init(void);

#ifdef __cplusplus
}
#endif

#endif /* MV_HAL_PWRCTRL_H */

// Delays on the Orvane2 chip: its clock generator reports the system clock,
// its boot-ROM delay burns three cycles per count.
#include "mv_util_delay.h"

#include "mv_hal_clkgen.h"
#include "mv_hal_flash.h"

extern "C" void mv_util_delay_ms(uint32_t ui32MilliSeconds)
{
    mv_hal_flash_delay(ui32MilliSeconds * MV_UTIL_DELAY_COUNTS_PER_MS(mv_hal_clkgen_sysclk_get()));
}

extern "C" void mv_util_delay_us(uint32_t ui32MicroSeconds)
{
    mv_hal_flash_delay(ui32MicroSeconds * MV_UTIL_DELAY_COUNTS_PER_US(mv_hal_clkgen_sysclk_get()));
}

// Delays on the Orvane3 chip: the system clock comes from the clock
// generator's status; the chip support's delay takes counts at that clock
// and adjusts them itself in burst mode.
#include "mv_util_delay.h"

#include "mv_hal_clkgen.h"
#include "mv_hal_core.h"

namespace
{
uint32_t sysclkHz()
{
    mv_hal_clkgen_status_t status = {};
    (void)mv_hal_clkgen_status_get(&status); // fails only for a null record
    return status.ui32SysclkFreq;
}
} // namespace

extern "C" void mv_util_delay_ms(uint32_t ui32MilliSeconds)
{
    mv_hal_flash_delay(ui32MilliSeconds * MV_UTIL_DELAY_COUNTS_PER_MS(sysclkHz()));
}

extern "C" void mv_util_delay_us(uint32_t ui32MicroSeconds)
{
    mv_hal_flash_delay(ui32MicroSeconds * MV_UTIL_DELAY_COUNTS_PER_US(sysclkHz()));
}

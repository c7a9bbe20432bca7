/* The chip support headers compile as C, and their names link from C. */
#include "mv_hal_orvane3.h"
#include "mv_hal_orvane3_regs.h"

uint32_t o3_headers_c_link_check(void);

uint32_t o3_headers_c_link_check(void)
{
    mv_hal_handle_prefix_t prefix;
    mv_hal_reset_status_t reset;
    mv_hal_wdt_config_t wdt = {MV_HAL_WDT_ENABLE_INTERRUPT, 0u, 0u};
    prefix.u32 = 0u;
    reset.eStatus = 0u;
    (void)wdt;
    return prefix.u32 + reset.eStatus + (uint32_t)sizeof(mv_hal_mcuctrl_device_t) +
           (uint32_t)(uintptr_t)&mv_hal_ctimer_int_service + MV_HAL_STATUS_MODULE_SPECIFIC_START;
}

/* The pad, queue, trace, smart-card and secure-boot headers compile as C, and
 * their names link from C. */
#include "mv_hal_orvane3.h"

/* The prototype gives the function a prior external declaration when the file compiles as C. */
uint32_t o3_peripherals_c_link_check(void);

uint32_t o3_peripherals_c_link_check(void)
{
    mv_hal_queue_t queue = {0u, 0u, 0u, 0u, 0u, 0};
    mv_hal_scard_transfer_t transfer = {MV_HAL_SCARD_READ, 0, 0u, 0u, 0};
    mv_hal_ota_status_t status = {MV_HAL_OTA_END_MARKER, 0u};
    mv_hal_tpiu_config_t tpiu = {MV_HAL_TPIU_BAUD_1M, 0u, 0u, 0u, 0u};
    mv_hal_vcomp_config_t vcomp = {0u, 0u, 0u};
    /* Taking each function's address makes the link need every one of these names. The sum only
       enters the result as a 0 or 1 test. */
    uintptr_t entries = (uintptr_t)&mv_hal_gpio_pinconfig + (uintptr_t)&mv_hal_queue_item_add +
                        (uintptr_t)&mv_hal_itm_print + (uintptr_t)&mv_hal_tpiu_enable +
                        (uintptr_t)&mv_hal_scard_transfer + (uintptr_t)&mv_hal_crc32 +
                        (uintptr_t)&mv_hal_ota_add + (uintptr_t)&mv_hal_vcomp_read;
    /* Every initialised record is read, so each type and field name must exist in C, and sizeof
       requires the smart-card state type to be complete there. */
    return queue.ui32Length + transfer.ui32NumBytes + status.pImage + tpiu.ui32BaudRate +
           vcomp.ui32LevelSelect + g_MV_HAL_GPIO_OUTPUT + (uint32_t)(entries != 0u) +
           (uint32_t)sizeof(mv_hal_scard_state_t);
}

// Board support of orvane3_evb.
#include "mv_bsp.h"

#include "mv_hal_orvane3.h"
#include "mv_util_stdio.h"

// Three buttons on pads 16, 18 and 19, all with the same polarity.
mv_devices_button_t mv_bsp_psButtons[MV_BSP_NUM_BUTTONS] = {
    MV_DEVICES_BUTTON(MV_BSP_GPIO_BUTTON0, MV_BSP_BUTTON_POLARITY),
    MV_DEVICES_BUTTON(MV_BSP_GPIO_BUTTON1, MV_BSP_BUTTON_POLARITY),
    MV_DEVICES_BUTTON(MV_BSP_GPIO_BUTTON2, MV_BSP_BUTTON_POLARITY),
};

mv_devices_led_t mv_bsp_psLEDs[MV_BSP_NUM_LEDS] = {
    {MV_BSP_GPIO_LED0, MV_BSP_LED_POLARITY}, {MV_BSP_GPIO_LED1, MV_BSP_LED_POLARITY},
    {MV_BSP_GPIO_LED2, MV_BSP_LED_POLARITY}, {MV_BSP_GPIO_LED3, MV_BSP_LED_POLARITY},
    {MV_BSP_GPIO_LED4, MV_BSP_LED_POLARITY},
};

const mv_hal_gpio_pincfg_t g_MV_BSP_GPIO_ITM_SWO = 0x00000002u;

namespace
{
// The print engine hands its buffer over as char *; the chip support's
// printer only reads it.
void itmPrint(char *pcString)
{
    // Adapts the print engine's char * callback to the chip printer.
    mv_hal_itm_print(pcString);
}
} // namespace

extern "C" void mv_bsp_low_power_init(void)
{
    (void)mv_hal_pwrctrl_low_power_init();
    mv_hal_rtc_osc_disable();
    // Each LED pad is configured as an output and then has its output enable and its level
    // cleared, so no LED is driven after start-up.
    for (const mv_devices_led_t &led : mv_bsp_psLEDs)
    {
        (void)mv_hal_gpio_pinconfig(led.ui32GPIONumber, g_MV_HAL_GPIO_OUTPUT);
        (void)mv_hal_gpio_state_write(led.ui32GPIONumber, MV_HAL_GPIO_WRITE_ENABLE_CLEAR);
        (void)mv_hal_gpio_state_write(led.ui32GPIONumber, MV_HAL_GPIO_WRITE_CLEAR);
    }
}

extern "C" void mv_bsp_itm_printf_enable(void)
{
    mv_hal_itm_enable();
    // The baud rate goes in the first field; all other TPIU fields are zero.
    const mv_hal_tpiu_config_t swo = {MV_BSP_ITM_SWO_BAUD, 0u, 0u, 0u, 0u};
    mv_hal_tpiu_enable(&swo);
    (void)mv_hal_gpio_pinconfig(MV_BSP_GPIO_ITM_SWO, g_MV_BSP_GPIO_ITM_SWO);
    // The printer is registered last, so the first print finds the ITM, TPIU and pad already set
    // up.
    mv_util_stdio_printf_init(itmPrint);
}

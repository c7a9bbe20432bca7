/*
 * Board support of orvane3_evb: the Orvane3 MCU with its on-chip BLE core.
 *
 * Start-up calls mv_bsp_low_power_init() (which also parks the five LED pads
 * as undriven outputs) and mv_bsp_itm_printf_enable(), after which the print
 * engine writes to the serial-wire output (pad 41, 1000000 baud).
 */
#ifndef MV_BSP_H
#define MV_BSP_H

#include <stdint.h>

#include "mv_devices_button.h"
#include "mv_devices_led.h"
#include "mv_hal_gpio.h"

#ifdef __cplusplus
extern "C"
{
#endif

#define MV_BSP_NUM_BUTTONS 3u
#define MV_BSP_GPIO_BUTTON0 16u
#define MV_BSP_GPIO_BUTTON1 18u
#define MV_BSP_GPIO_BUTTON2 19u
/* Buttons pull their pad low while pressed. */
#define MV_BSP_BUTTON_POLARITY 1u

#define MV_BSP_NUM_LEDS 5u
#define MV_BSP_GPIO_LED0 10u
#define MV_BSP_GPIO_LED1 30u
#define MV_BSP_GPIO_LED2 15u
#define MV_BSP_GPIO_LED3 14u
#define MV_BSP_GPIO_LED4 17u
#define MV_BSP_LED_POLARITY 3u

/* The serial-wire trace output. */
#define MV_BSP_GPIO_ITM_SWO 41u
#define MV_BSP_ITM_SWO_BAUD 1000000u

    extern mv_devices_button_t mv_bsp_psButtons[MV_BSP_NUM_BUTTONS];
    extern mv_devices_led_t mv_bsp_psLEDs[MV_BSP_NUM_LEDS];

    /* Pad configuration of the trace pad: function 2. */
    extern const mv_hal_gpio_pincfg_t g_MV_BSP_GPIO_ITM_SWO;

    /* Power-controller low-power defaults, RTC oscillator stopped, then each LED
     * pad in table order: output configuration, output enable cleared, output
     * cleared. */
    void mv_bsp_low_power_init(void);

    /* ITM on, TPIU at 1000000 baud, pad 41 to the trace output, and the ITM
     * print routine registered with the print engine. */
    void mv_bsp_itm_printf_enable(void);

#ifdef __cplusplus
}
#endif

#endif /* MV_BSP_H */

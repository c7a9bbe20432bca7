/*
 * Board support of orvane2_blue_evb: the Orvane2 MCU with the EM9304 BLE
 * controller on SPI master 5.
 *
 * Start-up calls mv_bsp_low_power_init() and, for trace text on the
 * serial-wire output (pad 41, 1000000 baud), mv_hal_itm_enable() then
 * mv_bsp_debug_printf_enable(); mv_bsp_itm_string_print() is the print
 * routine to register with the print engine. The SPI pads of a master are
 * switched to it at start-up and after every SPI wake-up.
 */
#ifndef MV_BSP_H
#define MV_BSP_H

#include <stdint.h>

#include "mv_devices_button.h"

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

/* The serial-wire trace output. */
#define MV_BSP_GPIO_ITM_SWO 41u
#define MV_BSP_ITM_SWO_BAUD 1000000u

    extern mv_devices_button_t mv_bsp_psButtons[MV_BSP_NUM_BUTTONS];

    /* SPI pads of IOM 0, 2, 4 or 5 to their interface function; any other master
     * number stops in an endless loop. */
    void mv_bsp_iom_spi_pins_enable(uint32_t ui32Module);

    /* Buck converters on, power-controller low-power defaults, comparator
     * powered down, RTC oscillator select 1, oscillator stop bit 0 set, RTC
     * oscillator stopped. */
    void mv_bsp_low_power_init(void);

    /* Routes the ITM to the serial-wire output: ITM trace control, TPIU at
     * 1000000 baud, pad 41 to its trace function. */
    void mv_bsp_debug_printf_enable(void);

    /* Print routine for the print engine: the text to ITM stimulus port 0. */
    void mv_bsp_itm_string_print(char *pcString);

#ifdef __cplusplus
}
#endif

#endif /* MV_BSP_H */

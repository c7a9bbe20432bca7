// The LED of ota_blinky_demo; see led_blinker.h.
#include "led_blinker.h"

#include <cstring>

#include "mv_hal_gpio.h"

wsfTimer_t LEDTimer;
wsfHandlerId_t LEDHandlerId;

extern "C" void setup_leds(void)
{
    mv_hal_gpio_out_bit_set(LED_BLINKER_PAD);
    mv_hal_gpio_pad_edit(LED_BLINKER_PAD, MV_HAL_GPIO_CFG_PUSHPULL,
                         MV_HAL_GPIO_PAD_FUNC(MV_HAL_GPIO_FUNC_GPIO), 0);
    LEDTimer.handlerId = LEDHandlerId;
    WsfTimerStartMs(&LEDTimer, LED_BLINKER_FIRST_MS);
}

extern "C" void led_handler(wsfEventMask_t, wsfMsgHdr_t *)
{
    WsfTimerStartMs(&LEDTimer, LED_BLINKER_PERIOD_MS);
    // A read-modify-write of the pads' output register, with interrupts
    // masked.
    mv_hal_gpio_out_bit_toggle(LED_BLINKER_PAD);
}

extern "C" void led_blinker_reset_state(void)
{
    std::memset(&LEDTimer, 0, sizeof(LEDTimer));
    LEDHandlerId = 0;
}

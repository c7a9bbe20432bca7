// Button pads on Orvane3: the chip support's pin configuration and state
// read.
#include "button_pad.hpp"

#include "mv_hal_gpio.h"

namespace mv_devices
{

void buttonPadInput(uint32_t pad, bool enable)
{
    // A pad the chip does not have is refused by the chip support and left alone.
    (void)mv_hal_gpio_pinconfig(pad, enable ? g_MV_HAL_GPIO_INPUT : g_MV_HAL_GPIO_DISABLE);
}

uint32_t buttonPadLevel(uint32_t pad)
{
    uint32_t level = 0u;
    (void)mv_hal_gpio_state_read(pad, MV_HAL_GPIO_READ_INPUT, &level);
    return level;
}

} // namespace mv_devices

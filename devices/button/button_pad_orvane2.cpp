// Button pads on Orvane2: pad edits through the pad key, levels from the
// input registers.
#include "button_pad.hpp"

#include "hw/hw_reg.h"
#include "mv_hal_gpio.h"
#include "orvane2_regs.h"

namespace
{
// Pad byte: GPIO function, with or without the input enable.
constexpr uint32_t kPadGpio = MV_HAL_GPIO_PAD_FUNC(MV_HAL_GPIO_FUNC_GPIO); // 0x18
constexpr uint32_t kPadGpioInput = kPadGpio | MV_HAL_GPIO_PAD_INPEN;       // 0x1A
static_assert(kPadGpio == 0x18u && kPadGpioInput == 0x1Au, "button pad bytes");
} // namespace

namespace mv_devices
{

void buttonPadInput(uint32_t pad, bool enable)
{
    // Pads beyond the chip's 50 are never edited.
    if (pad < ORVANE2_GPIO_PADS)
    {
        mv_hal_gpio_pad_edit(pad, 0u, enable ? kPadGpioInput : kPadGpio, 0u);
    }
}

uint32_t buttonPadLevel(uint32_t pad)
{
    // Pads 0..31 are in the first input register, the rest in the second.
    const uintptr_t reg = pad < 32u ? ORVANE2_GPIO_RD(0u) : ORVANE2_GPIO_RD(32u);
    return (hw_read32(reg) >> (pad & 31u)) & 1u;
}

} // namespace mv_devices

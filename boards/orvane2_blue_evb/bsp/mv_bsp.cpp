// Board support of orvane2_blue_evb.
#include "mv_bsp.h"

#include <array>

#include "cmsis_cm4.h"
#include "hw/hw_reg.h"
#include "mv_hal.h"

mv_devices_button_t mv_bsp_psButtons[MV_BSP_NUM_BUTTONS] = {
    MV_DEVICES_BUTTON(MV_BSP_GPIO_BUTTON0, MV_BSP_BUTTON_POLARITY),
    MV_DEVICES_BUTTON(MV_BSP_GPIO_BUTTON1, MV_BSP_BUTTON_POLARITY),
    MV_DEVICES_BUTTON(MV_BSP_GPIO_BUTTON2, MV_BSP_BUTTON_POLARITY),
};

namespace
{
struct SpiPad
{
    uint8_t pad;
    uint8_t config; // configuration field
    uint8_t padByte;
};

struct SpiPins
{
    uint32_t module;
    // Clock, data in, data out.
    std::array<SpiPad, 3> pads;
};

constexpr std::array<SpiPins, 4> kSpiPins = {{
    {0u, {{{5u, 2u, 0x0Eu}, {6u, 0u, 0x0Au}, {7u, 0u, 0x08u}}}},
    {2u, {{{0u, 0u, 0x2Eu}, {1u, 0u, 0x2Au}, {2u, 0u, 0x28u}}}},
    {4u, {{{39u, 2u, 0x2Eu}, {40u, 0u, 0x2Au}, {44u, 0u, 0x28u}}}},
    {5u, {{{48u, 0u, 0x2Eu}, {49u, 0u, 0x2Au}, {47u, 0u, 0x28u}}}},
}};

// ITM on, time stamps and synchronisation packets, trace bus id 0x15.
constexpr uint32_t kItmTraceControl = 0x00150511u;
// Pad 41's byte for the serial-wire output: function 2.
constexpr uint32_t kSwoPadByte = 0x10u;
} // namespace

extern "C" void mv_bsp_iom_spi_pins_enable(uint32_t ui32Module)
{
    for (const SpiPins &pins : kSpiPins)
    {
        if (pins.module == ui32Module)
        {
            // One critical section per pad: the pad edit opens its own.
            for (const SpiPad &p : pins.pads)
            {
                mv_hal_gpio_pad_edit(p.pad, p.config, p.padByte, 0u);
            }
            return;
        }
    }
    hw_endless_loop("mv_bsp_iom_spi_pins_enable");
}

extern "C" void mv_bsp_low_power_init(void)
{
    mv_hal_pwrctrl_bucks_init();
    mv_hal_pwrctrl_low_power_init();
    mv_hal_vcomp_disable();
    mv_hal_rtc_osc_select(true);
    mv_hal_clkgen_osc_stop(MV_HAL_CLKGEN_OSC_XT);
    mv_hal_rtc_osc_disable();
}

extern "C" void mv_bsp_debug_printf_enable(void)
{
    hw_write32(CM4_ITM_TCR, kItmTraceControl);
    const mv_hal_tpiu_config_t swo = {MV_BSP_ITM_SWO_BAUD, 0u, 0u, 0u, 0u};
    mv_hal_tpiu_enable(&swo);
    mv_hal_gpio_pad_edit(MV_BSP_GPIO_ITM_SWO, 0u, kSwoPadByte, 0u);
}

extern "C" void mv_bsp_itm_string_print(char *pcString)
{
    mv_hal_itm_print(pcString);
}

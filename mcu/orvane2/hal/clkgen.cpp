// Clock generator: system clock, oscillators, clock output, UART clocks and
// the RTC oscillator.
#include "mv_hal_clkgen.h"

#include "hw/hw_reg.h"
#include "mv_hal_debug.h"
#include "mv_hal_interrupt.h"
#include "mv_hal_rtc.h"

extern "C" void mv_hal_clkgen_sysclk_select(uint32_t ui32ClockSetting)
{
    // Only the 48 MHz setting is accepted. Any other value reports through the debug hook and
    // returns with no register written.
    if (ui32ClockSetting != MV_HAL_CLKGEN_SYSCLK_48MHZ)
    {
        MV_HAL_DEBUG_FAIL("mv_hal_clkgen_sysclk_select(): invalid clock setting.");
        return;
    }
    // The key write comes first so that CCTRL accepts the write. Writing 0 afterwards removes the
    // key again.
    hw_write32(ORVANE2_CLKGEN_CLKKEY_REG, ORVANE2_CLKGEN_CLKKEY);
    hw_write32(ORVANE2_CLKGEN_CCTRL, ui32ClockSetting);
    hw_write32(ORVANE2_CLKGEN_CLKKEY_REG, 0u);
}

extern "C" uint32_t mv_hal_clkgen_sysclk_get(void)
{
    // A set 24 MHz bit means 24 MHz, and anything else reads as 48 MHz.
    return (hw_read32(ORVANE2_CLKGEN_CCTRL) & ORVANE2_CLKGEN_CCTRL_SYSCLK_24MHZ)
               ? ORVANE2_SYSCLK_24MHZ
               : ORVANE2_SYSCLK_48MHZ;
}

extern "C" void mv_hal_clkgen_osc_start(uint32_t ui32OscFlags)
{
    // Nothing is written unless the flags include at least one stop-mask bit. If one is present,
    // every bit passed is cleared, so a set bit stops the oscillator and a clear bit runs it.
    if (ui32OscFlags & ORVANE2_CLKGEN_OCTRL_STOP_MASK)
    {
        hw_clear_bits32(ORVANE2_CLKGEN_OCTRL, ui32OscFlags);
    }
}

extern "C" void mv_hal_clkgen_osc_stop(uint32_t ui32OscFlags)
{
    if (ui32OscFlags & ORVANE2_CLKGEN_OCTRL_STOP_MASK)
    {
        hw_set_bits32(ORVANE2_CLKGEN_OCTRL, ui32OscFlags);
    }
}

extern "C" void mv_hal_clkgen_clkout_enable(uint32_t ui32Signal)
{
    // The whole register is written, so the new signal replaces any earlier selection.
    hw_write32(ORVANE2_CLKGEN_CLKOUT, ui32Signal | ORVANE2_CLKGEN_CLKOUT_CKEN);
}

extern "C" void mv_hal_clkgen_clkout_disable(void)
{
    hw_write32(ORVANE2_CLKGEN_CLKOUT, 0u);
}

extern "C" void mv_hal_clkgen_uarten_set(uint32_t ui32Module, uint32_t ui32UartEn)
{
    // The enable value must fit the two-bit field, so 0..3.
    if (ui32Module >= ORVANE2_UART_COUNT || ui32UartEn > 3u)
    {
        return;
    }
    // Interrupts are masked around the read-modify-write so that a concurrent change to another
    // module's field is not overwritten.
    const uint32_t state = mv_hal_interrupt_master_disable();
    hw_modify32(ORVANE2_CLKGEN_UARTEN, ORVANE2_CLKGEN_UARTEN_FIELD(ui32Module),
                ui32UartEn << ORVANE2_CLKGEN_UARTEN_SHIFT(ui32Module));
    mv_hal_interrupt_master_set(state);
}

extern "C" void mv_hal_rtc_osc_select(bool bOscSel)
{
    if (bOscSel)
    {
        hw_set_bits32(ORVANE2_CLKGEN_OCTRL, ORVANE2_CLKGEN_OCTRL_OSEL);
    }
    else
    {
        hw_clear_bits32(ORVANE2_CLKGEN_OCTRL, ORVANE2_CLKGEN_OCTRL_OSEL);
    }
}

extern "C" void mv_hal_rtc_osc_disable(void)
{
    hw_set_bits32(ORVANE2_CLKGEN_RTCCTRL, ORVANE2_CLKGEN_RTCCTRL_RSTOP);
}

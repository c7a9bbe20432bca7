// System timer: configuration with the clock request, counter, compare
// deltas and interrupt control.
#include "mv_hal_stimer.h"

#include "hw/hw_reg.h"
#include "mv_hal_interrupt.h"

extern "C" uint32_t mv_hal_stimer_config(mv_hal_stimer_config_t ui32STimerConfig)
{
    const uint32_t previous = hw_read32(ORVANE2_STIMER_CFG);
    hw_write32(ORVANE2_STIMER_CFG, ui32STimerConfig);

    const uint32_t select = ui32STimerConfig & ORVANE2_STIMER_CFG_CLKSEL_MASK;
    const uint32_t state = mv_hal_interrupt_master_disable();
    if (select == ORVANE2_STIMER_CLK_HFRC_DIV16 || select == ORVANE2_STIMER_CLK_HFRC_DIV256)
    {
        hw_clear_bits32(ORVANE2_PWRCTRL_CLKREQ, ORVANE2_PWRCTRL_CLKREQ_NO_HFRC);
    }
    else
    {
        hw_set_bits32(ORVANE2_PWRCTRL_CLKREQ, ORVANE2_PWRCTRL_CLKREQ_NO_HFRC);
    }
    mv_hal_interrupt_master_set(state);
    return previous;
}

extern "C" uint32_t mv_hal_stimer_counter_get(void)
{
    return hw_read32(ORVANE2_STIMER_COUNTER);
}

extern "C" void mv_hal_stimer_compare_delta_set(uint32_t ui32CmprInstance, uint32_t ui32Delta)
{
    if (ui32CmprInstance >= ORVANE2_STIMER_COMPARES)
    {
        return;
    }
    // The compare is off while its value changes, so that a match against a
    // half-written value cannot fire; it comes back only if it was on.
    const uint32_t enableBit = ORVANE2_STIMER_CFG_COMPARE_EN(ui32CmprInstance);
    const uint32_t config = hw_read32(ORVANE2_STIMER_CFG);
    hw_write32(ORVANE2_STIMER_CFG, config & ~enableBit);

    const uint32_t state = mv_hal_interrupt_master_disable();
    hw_write32(ORVANE2_STIMER_CMPR(ui32CmprInstance), ui32Delta);
    hw_set_bits32(ORVANE2_STIMER_CFG, config & enableBit);
    mv_hal_interrupt_master_set(state);
}

extern "C" void mv_hal_stimer_int_enable(uint32_t ui32Interrupt)
{
    hw_set_bits32(ORVANE2_STIMER_INTEN, ui32Interrupt);
}

extern "C" void mv_hal_stimer_int_clear(uint32_t ui32Interrupt)
{
    hw_write32(ORVANE2_STIMER_INTCLR, ui32Interrupt);
}

extern "C" uint32_t mv_hal_stimer_int_status_get(bool bEnabledOnly)
{
    uint32_t status = hw_read32(ORVANE2_STIMER_INTSTAT);
    if (bEnabledOnly)
    {
        status &= hw_read32(ORVANE2_STIMER_INTEN);
    }
    return status;
}

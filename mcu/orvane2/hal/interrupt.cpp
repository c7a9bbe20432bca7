// Interrupt enables and priorities by exception number. The interrupt master
// (critical sections) is the one all chip libraries share (mcu/common/hal).
#include "mv_hal_interrupt.h"

#include "cmsis_cm4.h"
#include "orvane2_regs.h"

namespace
{
constexpr uint32_t kFirstExternal = CM4_EXC_IRQ0;
constexpr uint32_t kLastExternal = CM4_EXC_IRQ0 + ORVANE2_IRQ_COUNT - 1u;
} // namespace

extern "C" void mv_hal_interrupt_enable(uint32_t ui32Interrupt)
{
    switch (ui32Interrupt)
    {
        case MV_HAL_INTERRUPT_MEMMANAGE:
            hw_set_bits32(CM4_SCB_SHCSR, CM4_SHCSR_MEMFAULTENA);
            return;
        case MV_HAL_INTERRUPT_BUSFAULT:
            hw_set_bits32(CM4_SCB_SHCSR, CM4_SHCSR_BUSFAULTENA);
            return;
        case MV_HAL_INTERRUPT_USAGEFAULT:
            hw_set_bits32(CM4_SCB_SHCSR, CM4_SHCSR_USGFAULTENA);
            return;
        default:
            break;
    }
    // The chip has 32 external interrupts; a larger number has no enable bit
    // in the first set-enable word and would shift out of range.
    if (ui32Interrupt >= kFirstExternal && ui32Interrupt <= kLastExternal)
    {
        hw_write32(CM4_NVIC_ISER(0), 1u << (ui32Interrupt - kFirstExternal));
    }
}

extern "C" void mv_hal_interrupt_priority_set(uint32_t ui32Interrupt, uint32_t ui32Priority)
{
    // Below 16 the address would fall into the active-bit registers.
    if (ui32Interrupt < kFirstExternal || ui32Interrupt > kLastExternal)
    {
        return;
    }
    // A byte store replaces this interrupt's priority and leaves its three
    // neighbours in the same word untouched, without a read-modify-write race.
    hw_write8(CM4_NVIC_IPR(ui32Interrupt - kFirstExternal), static_cast<uint8_t>(ui32Priority));
}

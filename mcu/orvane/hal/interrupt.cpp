// First-generation interrupt control: fault enables, NVIC enable, pending
// and priority registers. The interrupt master is the one all chip libraries
// share (mcu/common/hal).

#include "cmsis_cm4.h"
#include "hw/hw_reg.h"
#include "mv_hal_interrupt.h"

namespace
{
constexpr uint32_t kPendLast =
    31u; // the pending calls reach set-pending register 0's low half only

constexpr bool isExternal(uint32_t vector)
{
    return vector >= MV_HAL_INTERRUPT_EXTERNAL_FIRST && vector <= MV_HAL_INTERRUPT_EXTERNAL_LAST;
}

constexpr uint32_t externalBit(uint32_t vector)
{
    // Bit of the vector in register 0, which holds all 32 external interrupts: vector 16 gives bit
    // 0 and 47 gives bit 31. The & 31u keeps the shift below 32 for any input.
    return 1u << ((vector - MV_HAL_INTERRUPT_EXTERNAL_FIRST) & 31u);
}

// System-handler enable bit of fault vectors 4..6, or 0.
constexpr uint32_t faultEnableBit(uint32_t vector)
{
    switch (vector)
    {
        case MV_HAL_INTERRUPT_MEMMANAGE:
            return CM4_SHCSR_MEMFAULTENA;
        case MV_HAL_INTERRUPT_BUSFAULT:
            return CM4_SHCSR_BUSFAULTENA;
        case MV_HAL_INTERRUPT_USAGEFAULT:
            return CM4_SHCSR_USGFAULTENA;
        default:
            return 0u;
    }
}
} // namespace

extern "C"
{

    void mv_hal_interrupt_enable(uint32_t vector)
    {
        // Fault vectors are tested first. A vector that is neither 4..6 nor 16..47 falls through
        // both branches and is ignored.
        if (const uint32_t bit = faultEnableBit(vector); bit != 0u)
        {
            hw_set_bits32(CM4_SCB_SHCSR, bit);
        }
        else if (isExternal(vector))
        {
            // Zero bits written to ISER have no effect, so a plain write enables only this
            // interrupt and needs no read-modify-write. ICER in disable works the same way.
            hw_write32(CM4_NVIC_ISER(0), externalBit(vector));
        }
    }

    void mv_hal_interrupt_disable(uint32_t vector)
    {
        if (const uint32_t bit = faultEnableBit(vector); bit != 0u)
        {
            hw_clear_bits32(CM4_SCB_SHCSR, bit);
        }
        else if (isExternal(vector))
        {
            hw_write32(CM4_NVIC_ICER(0), externalBit(vector));
        }
    }

    void mv_hal_interrupt_pend_set(uint32_t vector)
    {
        if (vector >= MV_HAL_INTERRUPT_EXTERNAL_FIRST && vector <= kPendLast)
        {
            hw_write32(CM4_NVIC_ISPR(0), externalBit(vector));
        }
    }

    void mv_hal_interrupt_pend_clear(uint32_t vector)
    {
        if (vector >= MV_HAL_INTERRUPT_EXTERNAL_FIRST && vector <= kPendLast)
        {
            hw_write32(CM4_NVIC_ICPR(0), externalBit(vector));
        }
    }

    void mv_hal_interrupt_priority_set(uint32_t vector, uint32_t priority)
    {
        if (!isExternal(vector))
        {
            return;
        }
        const uint32_t reg =
            CM4_NVIC_IPR(0) + ((vector - MV_HAL_INTERRUPT_EXTERNAL_FIRST) / 4u) * 4u;
        // A vector and vector - 16 share their low two bits, so vector & 3 gives the byte lane.
        // Example: vector 21 is external 5, which gives register IPR(0) + 4 and shift 8.
        const uint32_t shift = (vector & 3u) * 8u;
        // Only this byte changes, so the other three interrupts sharing the register keep their
        // priorities.
        hw_modify32(reg, 0xFFu << shift, (priority & 0xFFu) << shift);
    }

} // extern "C"

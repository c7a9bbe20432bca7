// Interrupt master control; see mv_hal_interrupt_master.h.
#include "mv_hal_interrupt_master.h"

#include "cmsis_cm4.h"

extern "C"
{

    uint32_t mv_hal_interrupt_master_disable(void)
    {
        // PRIMASK is read before masking, so a nested section gets 1 back and its restore leaves
        // the interrupts masked that the outer section masked.
        const uint32_t previous = __get_PRIMASK();
        __disable_irq();
        return previous;
    }

    uint32_t mv_hal_interrupt_master_enable(void)
    {
        const uint32_t previous = __get_PRIMASK();
        // The returned PRIMASK lets a caller mask again afterwards with
        // mv_hal_interrupt_master_set.
        __enable_irq();
        return previous;
    }

    void mv_hal_interrupt_master_set(uint32_t mask)
    {
        __set_PRIMASK(mask);
    }

} // extern "C"

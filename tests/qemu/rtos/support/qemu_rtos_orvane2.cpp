// The Orvane2 form of the port on the emulated machine: its exception
// entries, counted on the way in, and the chip-support calls that route its
// tick interrupt (vector 35) to the tick source's line.
#include "cmsis_cm4.h"
#include "hw/hw_reg.h"
#include "mv_hal_interrupt.h"
#include "qemu_rtos.hpp"

using namespace qemu_rtos;

extern "C"
{

    // Vector 35 of the Orvane2 is the tick source's line here.
    void mv_hal_interrupt_priority_set(uint32_t interrupt, uint32_t priority)
    {
        if (interrupt == MV_HAL_INTERRUPT_STIMER_CMPR0)
        {
            hw_write8(CM4_NVIC_IPR(kTickSourceIrq), static_cast<uint8_t>(priority));
        }
    }

    void mv_hal_interrupt_enable(uint32_t interrupt)
    {
        if (interrupt == MV_HAL_INTERRUPT_STIMER_CMPR0)
        {
            NVIC_EnableIRQ(kTickSourceIrq);
        }
    }

    // The port's entries (Orvane2 names), counted on the way in: PendSV also
    // counts the entries from a task with floating-point state (bit 4 of the
    // exception return value clear). R0 and R1 are free: the core stacked them.
    HW_ASM_USES(mv_pendsv_isr);
    HW_ASM_USES(mv_svcall_isr);

    __attribute__((naked)) void PendSV_Handler(void)
    {
        __asm volatile("  ldr r0, 1f                  \n"
                       "  ldr r1, [r0]                \n"
                       "  adds r1, r1, #1             \n"
                       "  str r1, [r0]                \n"
                       "  tst lr, #0x10               \n"
                       "  bne 3f                      \n"
                       "  ldr r0, 2f                  \n"
                       "  ldr r1, [r0]                \n"
                       "  adds r1, r1, #1             \n"
                       "  str r1, [r0]                \n"
                       "3:                            \n"
                       "  b mv_pendsv_isr             \n"
                       "  .align 2                    \n"
                       "1: .word qemu_rtos_pendsv_entries \n"
                       "2: .word qemu_rtos_pendsv_fp_entries \n");
    }

    __attribute__((naked)) void SVC_Handler(void)
    {
        __asm volatile("  ldr r0, 1f                  \n"
                       "  ldr r1, [r0]                \n"
                       "  adds r1, r1, #1             \n"
                       "  str r1, [r0]                \n"
                       "  b mv_svcall_isr             \n"
                       "  .align 2                    \n"
                       "1: .word qemu_rtos_svc_entries \n");
    }

} // extern "C"

/*
 * The part of the start-up unit that both chips share: the main stack, the
 * low-level initialiser and the reset sequence.
 */
#include "cmsis_cm4.h"
#include "hw/hw_reg.h"
#include "mv_startup.h"

_Static_assert(MV_STARTUP_STACK_BYTES % 8u == 0u,
               "the initial stack pointer must be 8-byte aligned");

/* First in RAM (the linker script places .stack there), so that an overflow
 * runs off the bottom of RAM into a bus fault instead of through data. */
__attribute__((section(".stack"), aligned(8))) uint32_t pui32Stack[MV_STARTUP_STACK_BYTES / 4u];

int main(void);

int __low_level_init(void)
{
    hw_write32(CM4_SCB_VTOR, hw_vector_table_address(__vector_table, MV_VECTOR_TABLE_WORDS));
    return 1;
}

void mv_startup_sequence(void)
{
    /* Floating point before anything else: hard-float code may touch the
     * FPU registers anywhere after this point. Nothing above uses them. */
    hw_set_bits32(CM4_SCB_CPACR, CM4_CPACR_CP10_CP11_FULL);
    __DSB();
    __ISB();
    __set_FPSCR(MV_STARTUP_FPSCR);

    if (__low_level_init() != 0)
    {
        hw_init_ram_sections();
    }

    (void)main();
    hw_endless_loop(MV_STARTUP_HALT_MAIN_RETURNED);
}

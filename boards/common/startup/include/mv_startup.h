/*
 * The start-up unit every image carries: its vector table at the link base,
 * the main stack first in RAM, the reset path into main and the default,
 * NMI and fault handlers. One unit per chip (startup_orvane2.c,
 * startup_orvane3.c), each in a bare-metal and an RTOS flavour
 * (MV_STARTUP_RTOS); the image build adds it to every image (image.cmake).
 *
 * Reset path: the core loads the stack pointer from word 0 and jumps to the
 * reset handler, which gives the FPU full access and sets FPSCR to
 * default-NaN mode, calls __low_level_init() (the vector table base to this
 * image's table, so that an image started by a bootloader takes its
 * interrupts from its own table), brings up .data and .bss, and calls main.
 */
#ifndef MV_STARTUP_H
#define MV_STARTUP_H

#include <stdint.h>

#include "hw/hw_reg.h"

#ifdef __cplusplus
extern "C"
{
#endif

/* Word 0 the initial stack pointer, 1..15 the system exceptions, 16..47
 * interrupts 0..31. */
#define MV_VECTOR_TABLE_WORDS 48u

/* The main stack: 11008 bytes unless the image asks for another size
 * (MV_STARTUP_STACK_BYTES, given to the whole start-up unit). */
#define MV_STARTUP_STACK_BYTES_DEFAULT 11008u
#ifndef MV_STARTUP_STACK_BYTES
#define MV_STARTUP_STACK_BYTES MV_STARTUP_STACK_BYTES_DEFAULT
#endif

/* Halt names of the endless stops of the start-up unit. */
#define MV_STARTUP_HALT_DEFAULT "mv_default_isr"
#define MV_STARTUP_HALT_MAIN_RETURNED "main returned"

/* The FPSCR value set at reset: default-NaN mode. */
#define MV_STARTUP_FPSCR 0x02000000u

    extern const hw_vector_t __vector_table[MV_VECTOR_TABLE_WORDS];
    extern uint32_t pui32Stack[];

    /* Points the core at __vector_table; returns 1 (initialise data). */
    int __low_level_init(void);

    /* Every interrupt without a handler of its own ends here, for good. */
    void mv_default_isr(void);

    /* The reset path after the core's own steps (FPU, __low_level_init, RAM,
     * main); the reset handler of each chip calls it. Never returns. */
    void mv_startup_sequence(void);

#ifdef __cplusplus
}
#endif

#endif /* MV_STARTUP_H */

/*
 * Stand-in for a bootloader on the emulated Cortex-M4F: the only thing at
 * address 0. It fills the first RAM_FILL_BYTES of RAM with 0xA5 (so that an
 * image whose start-up skipped .data or .bss would read the pattern), then
 * loads the image's initial stack pointer and reset vector from the image's
 * link base and jumps, as a bootloader does. VTOR stays 0: the image's own
 * start-up must move it. Any exception that still reaches this table fails
 * the run.
 */
    .syntax unified
    .cpu cortex-m4
    .thumb

#ifndef IMAGE_BASE
#error IMAGE_BASE is the link base of the image to start
#endif
#define RAM_BASE 0x20000000
#define RAM_FILL_BYTES 0x40000
#define STUB_STACK_TOP 0x20400000

    .section .boot_vectors, "a"
    .word STUB_STACK_TOP
    .word stub_reset
    .rept 14
    .word stub_unexpected
    .endr
    .rept 32
    .word stub_unexpected
    .endr

    .text
    .thumb_func
    .global stub_reset
stub_reset:
    ldr r0, =RAM_BASE
    ldr r1, =RAM_BASE + RAM_FILL_BYTES
    ldr r2, =0xA5A5A5A5
1:  str r2, [r0], #4
    cmp r0, r1
    blo 1b
    ldr r0, =IMAGE_BASE
    ldr r1, [r0]
    ldr r2, [r0, #4]
    msr msp, r1
    isb
    bx r2

    .thumb_func
stub_unexpected:
    movs r0, #4             /* SYS_WRITE0 */
    ldr r1, =stub_message
    bkpt 0xAB
    movs r0, #0x18          /* SYS_EXIT */
    ldr r1, =0x20023        /* run-time error: qemu exits with status 1 */
    bkpt 0xAB
2:  b 2b

    .ltorg

    .section .rodata
stub_message:
    .asciz "\nFAIL: an exception was taken through the boot stub's vector table\n"

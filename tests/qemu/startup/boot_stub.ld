/* The boot stub: its vector table at 0, its code right after, below every
 * image's link base. */
MEMORY
{
    BOOT (rx) : ORIGIN = 0x00000000, LENGTH = 0x1000
}

ENTRY(stub_reset)

SECTIONS
{
    .boot_vectors : { KEEP(*(.boot_vectors)) } > BOOT
    .text : { *(.text .text.*) *(.rodata .rodata.*) } > BOOT
    /DISCARD/ : { *(.ARM.attributes) *(.note.GNU-stack) }
}

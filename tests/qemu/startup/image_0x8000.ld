/* Test images on mps2-an386 linked at 0x8000, above the boot stub: the
 * board images' section layout with the emulator's memory (SSRAM1 as flash,
 * SSRAM2/3 as RAM). */
MEMORY
{
    FLASH (rx) : ORIGIN = 0x8000, LENGTH = 0x400000 - 0x8000
    RAM (rwx)  : ORIGIN = 0x20000000, LENGTH = 0x400000
}

INCLUDE image_sections.ld

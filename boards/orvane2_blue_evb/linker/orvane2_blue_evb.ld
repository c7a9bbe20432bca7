/* orvane2_blue_evb images linked at 0x0: 1 MB flash, 256 KB SRAM. */
MEMORY
{
    FLASH (rx) : ORIGIN = 0x00000000, LENGTH = 1024K
    RAM (rwx)  : ORIGIN = 0x10000000, LENGTH = 256K
}

ENTRY(mv_reset_isr)

INCLUDE image_sections.ld

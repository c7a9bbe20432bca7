/* orvane2_blue_evb images updated over the air: linked at 0x8000, above the
 * multiboot bootloader (0x0..0x3FFF) and its flag page (0x6000). */
MEMORY
{
    FLASH (rx) : ORIGIN = 0x00008000, LENGTH = 1024K - 0x8000
    RAM (rwx)  : ORIGIN = 0x10000000, LENGTH = 256K
}

ENTRY(mv_reset_isr)

INCLUDE image_sections.ld

/* orvane3_evb images: linked at 0xC000, above the secure bootloader; 1 MB
 * flash, 384 KB SRAM. */
MEMORY
{
    FLASH (rx) : ORIGIN = 0x0000C000, LENGTH = 1024K - 0xC000
    RAM (rwx)  : ORIGIN = 0x10000000, LENGTH = 384K
}

ENTRY(Reset_Handler)

INCLUDE image_sections.ld

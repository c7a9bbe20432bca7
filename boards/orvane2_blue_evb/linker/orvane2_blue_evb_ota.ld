/* orvane2_blue_evb images updated over the air: linked at 0x8000, above the
 * multiboot bootloader (0x0..0x3FFF) and its flag page (0x6000), and ending
 * below the storage area of new images (from 0x30000). The update server
 * counts on that end when the flag page has lost the image record. */
MEMORY
{
    FLASH (rx) : ORIGIN = 0x00008000, LENGTH = 0x30000 - 0x8000
    RAM (rwx)  : ORIGIN = 0x10000000, LENGTH = 256K
}

ENTRY(mv_reset_isr)

INCLUDE image_sections.ld

/*
 * Section layout shared by every firmware image. The including script
 * defines the memory regions FLASH (starting at the image's link base) and
 * RAM, and the entry symbol.
 *
 * FLASH: the 48-word vector table first, at the link base, then code,
 * read-only data, the C++ init arrays and the load image of .data.
 * RAM: the main stack array first (its overflow runs off the bottom of RAM
 * into a bus fault rather than through data), then .data and .bss.
 * The start-up seam copies .data from _sidata and clears _sbss.._ebss.
 */
SECTIONS
{
    .vectors ORIGIN(FLASH) :
    {
        KEEP(*(.vectors))
    } > FLASH

    .text :
    {
        *(.text .text.* .gnu.linkonce.t.*)
        *(.glue_7 .glue_7t .vfp11_veneer .v4_bx)
        KEEP(*(.init))
        KEEP(*(.fini))
        *(.rodata .rodata.* .gnu.linkonce.r.*)
        . = ALIGN(4);
    } > FLASH

    .ARM.extab :
    {
        *(.ARM.extab* .gnu.linkonce.armextab.*)
    } > FLASH

    .ARM.exidx :
    {
        __exidx_start = .;
        *(.ARM.exidx* .gnu.linkonce.armexidx.*)
        __exidx_end = .;
    } > FLASH

    .preinit_array :
    {
        PROVIDE_HIDDEN(__preinit_array_start = .);
        KEEP(*(.preinit_array))
        PROVIDE_HIDDEN(__preinit_array_end = .);
    } > FLASH

    .init_array :
    {
        PROVIDE_HIDDEN(__init_array_start = .);
        KEEP(*(SORT(.init_array.*)))
        KEEP(*(.init_array))
        PROVIDE_HIDDEN(__init_array_end = .);
    } > FLASH

    .fini_array :
    {
        PROVIDE_HIDDEN(__fini_array_start = .);
        KEEP(*(SORT(.fini_array.*)))
        KEEP(*(.fini_array))
        PROVIDE_HIDDEN(__fini_array_end = .);
    } > FLASH

    .stack (NOLOAD) : ALIGN(8)
    {
        KEEP(*(.stack))
    } > RAM

    .data : ALIGN(4)
    {
        _sdata = .;
        *(.data .data.* .gnu.linkonce.d.*)
        . = ALIGN(4);
        _edata = .;
    } > RAM AT > FLASH
    _sidata = LOADADDR(.data);
    /* First flash byte past the image: the OTA descriptor list must not be
     * placed below it. */
    __mv_image_end = LOADADDR(.data) + SIZEOF(.data);

    .bss (NOLOAD) : ALIGN(4)
    {
        _sbss = .;
        *(.bss .bss.* .gnu.linkonce.b.*)
        *(COMMON)
        . = ALIGN(4);
        _ebss = .;
    } > RAM

    /* The firmware has no heap; newlib's _sbrk is never given memory. */
    PROVIDE(end = _ebss);
    PROVIDE(_end = _ebss);

    ASSERT(ADDR(.vectors) == ORIGIN(FLASH), "the vector table must sit at the link base")
    ASSERT(SIZEOF(.vectors) == 48 * 4, "the vector table must be 48 words")
    ASSERT(ADDR(.stack) == ORIGIN(RAM), "the main stack must come first in RAM")

    /DISCARD/ :
    {
        *(.note.GNU-stack)
    }

    .ARM.attributes 0 : { *(.ARM.attributes) }
}

/*
 * Layout of the flash algorithm image.
 *
 * Linked at 0; the debugger copies PrgCode and the initialised PrgData into
 * RAM at an address of its choosing, clears the uninitialised PrgData and
 * sets r9 to the address of PrgData. __static_base marks that point, so data
 * offsets are taken from it. DevDscr is read from the file, never loaded.
 */
ENTRY(Init)

SECTIONS
{
    PrgCode 0x00000000 :
    {
        KEEP(*(PrgCode))
        *(.text .text.*)
    }

    PrgData ALIGN(4) :
    {
        __static_base = .;
        KEEP(*(PrgData))
        *(.data .data.*)
    }

    /* Same name, no contents in the file: the staging buffer. */
    PrgData (NOLOAD) : ALIGN(4)
    {
        *(.bss .bss.*)
        *(COMMON)
    }

    DevDscr ALIGN(4) :
    {
        KEEP(*(DevDscr))
    }

    /* No unwinding in the algorithm. */
    /DISCARD/ :
    {
        *(.ARM.exidx*)
        *(.ARM.extab*)
    }
}

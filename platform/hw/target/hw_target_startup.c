/* Target side of the start-up seam: what the program loader does on the
 * host, done here from the image's linker-script symbols. Kept apart from
 * hw_target.c so that images with layouts of their own (the flash
 * algorithm) never pull these symbols in. */
#include <stdint.h>

#include "hw/hw_reg.h"

extern uint32_t _sidata[], _sdata[], _edata[], _sbss[], _ebss[];
extern void (*__preinit_array_start[])(void);
extern void (*__preinit_array_end[])(void);
extern void (*__init_array_start[])(void);
extern void (*__init_array_end[])(void);

void hw_init_ram_sections(void)
{
    const uint32_t *src = _sidata;
    for (uint32_t *dst = _sdata; dst < _edata;)
    {
        *dst++ = *src++;
    }
    for (uint32_t *dst = _sbss; dst < _ebss;)
    {
        *dst++ = 0u;
    }
    /* C++ objects with a run-time initialiser: the host runs them before
     * main, so the target does too, or the two builds would differ. */
    for (void (**fn)(void) = __preinit_array_start; fn < __preinit_array_end; fn++)
    {
        (*fn)();
    }
    for (void (**fn)(void) = __init_array_start; fn < __init_array_end; fn++)
    {
        (*fn)();
    }
}

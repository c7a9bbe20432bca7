/* Target implementation of the parts of the hardware seam that are not
 * single instructions. */
#include "hw/hw_bootrom.h"
#include "hw/hw_reg.h"

/* Both stops stay functions of their own, never inlined or analysed into
 * their callers: a debugger (and the target tests) recognise a stop by its
 * address, with the name in R0 as the call left it. */
__attribute__((noinline, noipa)) void hw_endless_loop(const char *name)
{
    (void)name; /* kept in a register for the debugger */
    for (;;)
    {
    }
}

__attribute__((noinline, noipa)) void hw_debug_stop(const char *name)
{
    (void)name;
    /* The debugger writes a non-zero value to leave the stop. */
    volatile uint32_t release = 0;
    while (release == 0u)
    {
    }
}

__attribute__((noinline, noipa)) void hw_breakpoint(const char *name)
{
    (void)name; /* kept in a register for the debugger */
    __asm volatile("bkpt #0" ::: "memory");
}

uint32_t hw_store32_from_ram(uintptr_t addr, uint32_t value)
{
    /* str r1, [r0]; ldr r0, [r0]; bx lr  (Thumb), padded to whole words. */
    volatile uint16_t code[4] = {0x6001u, 0x6800u, 0x4770u, 0xBF00u};
    /* The instructions were written as data: make them visible to fetches. */
    __asm volatile("dsb 0xF\n isb 0xF" ::: "memory");
    uint32_t (*routine)(uintptr_t, uint32_t) =
        (uint32_t(*)(uintptr_t, uint32_t))((uintptr_t)code | 1u);
    return routine(addr, value);
}

uint32_t hw_vector_table_address(const hw_vector_t *table, size_t entries)
{
    (void)entries;
    return (uint32_t)(uintptr_t)table;
}

static const hw_bootrom_t g_hw_bootrom = {
    .delay = (void (*)(uint32_t))HW_BOOTROM_DELAY,
    .flash_mass_erase = (int (*)(uint32_t, uint32_t))HW_BOOTROM_FLASH_MASS_ERASE,
    .flash_page_erase = (int (*)(uint32_t, uint32_t, uint32_t))HW_BOOTROM_FLASH_PAGE_ERASE,
    .flash_program_main =
        (int (*)(uint32_t, uint32_t *, uint32_t *, uint32_t))HW_BOOTROM_FLASH_PROGRAM_MAIN,
    .flash_program_otp = (int (*)(uint32_t, uint32_t, uint32_t *, uint32_t,
                                  uint32_t))HW_BOOTROM_FLASH_PROGRAM_OTP,
    .load_word = (uint32_t(*)(uint32_t))HW_BOOTROM_LOAD_WORD,
    .sbl_version = (uint32_t(*)(uint32_t *))HW_BOOTROM_SBL_VERSION,
};

const hw_bootrom_t *hw_bootrom(void) { return &g_hw_bootrom; }

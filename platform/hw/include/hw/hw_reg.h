/*
 * Register access: the one place where firmware touches hardware addresses.
 *
 * On the Cortex-M4F each call is a single volatile access. On the host the
 * same call goes to the virtual board's bus, which routes the address to a
 * peripheral model and lets virtual time advance a little, so that polling
 * loops make progress and pending interrupts are taken.
 *
 * Drivers never dereference a register address themselves.
 */
#ifndef HW_REG_H
#define HW_REG_H

#include <stddef.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

#if defined(__arm__)
#define HW_TARGET 1

static inline uint32_t hw_read32(uintptr_t addr) { return *(volatile uint32_t *)addr; }
static inline uint16_t hw_read16(uintptr_t addr) { return *(volatile uint16_t *)addr; }
static inline uint8_t hw_read8(uintptr_t addr) { return *(volatile uint8_t *)addr; }
static inline void hw_write32(uintptr_t addr, uint32_t value) { *(volatile uint32_t *)addr = value; }
static inline void hw_write16(uintptr_t addr, uint16_t value) { *(volatile uint16_t *)addr = value; }
static inline void hw_write8(uintptr_t addr, uint8_t value) { *(volatile uint8_t *)addr = value; }

/* Flash is memory-mapped from address 0 on the target. */
static inline uint32_t hw_flash_read32(uint32_t addr) { return *(const volatile uint32_t *)(uintptr_t)addr; }
static inline void hw_flash_read(uint32_t addr, void *dst, size_t len)
{
    const volatile uint8_t *src = (const volatile uint8_t *)(uintptr_t)addr;
    uint8_t *out = (uint8_t *)dst;
    for (size_t i = 0; i < len; i++)
    {
        out[i] = src[i];
    }
}

/* Busy-wait loops on RAM set by an interrupt: nothing to do on silicon. */
static inline void hw_spin_hint(void) {}

#else
#define HW_TARGET 0

uint32_t hw_read32(uintptr_t addr);
uint16_t hw_read16(uintptr_t addr);
uint8_t hw_read8(uintptr_t addr);
void hw_write32(uintptr_t addr, uint32_t value);
void hw_write16(uintptr_t addr, uint16_t value);
void hw_write8(uintptr_t addr, uint8_t value);

uint32_t hw_flash_read32(uint32_t addr);
void hw_flash_read(uint32_t addr, void *dst, size_t len);

/* Lets virtual time run to the next hardware event so that an interrupt can
 * arrive and change the RAM the caller is waiting on. */
void hw_spin_hint(void);

#endif

/* Read-modify-write helpers. Callers that share a register with interrupt
 * code wrap these in a critical section. */
static inline void hw_modify32(uintptr_t addr, uint32_t clear_mask, uint32_t set_mask)
{
    hw_write32(addr, (hw_read32(addr) & ~clear_mask) | set_mask);
}
static inline void hw_set_bits32(uintptr_t addr, uint32_t mask) { hw_modify32(addr, 0u, mask); }
static inline void hw_clear_bits32(uintptr_t addr, uint32_t mask) { hw_modify32(addr, mask, 0u); }

/* Field helpers: mask is the field in place, e.g. 0x0000FF00. */
static inline uint32_t hw_field_get(uint32_t reg, uint32_t mask)
{
    return mask ? (reg & mask) >> __builtin_ctz(mask) : 0u;
}
static inline uint32_t hw_field_put(uint32_t value, uint32_t mask)
{
    return mask ? (value << __builtin_ctz(mask)) & mask : 0u;
}
static inline void hw_write_field32(uintptr_t addr, uint32_t mask, uint32_t value)
{
    hw_modify32(addr, mask, hw_field_put(value, mask));
}

/*
 * Stores `value` at `addr` and reads the word back, from a three-instruction
 * routine executed in RAM (on the caller's stack), not from flash. Used for
 * writes that change flash timing or the core clock while the code that
 * makes them could be fetched from flash. Returns the word read back.
 */
uint32_t hw_store32_from_ram(uintptr_t addr, uint32_t value);

/*
 * Endless stops. The firmware's fatal paths (default handlers, fault loops,
 * RTOS hooks, the assertion sinks) end here. On silicon this is the loop a
 * debugger or a reset leaves; on the virtual board it ends the run with the
 * given name as its outcome.
 */
#if defined(__GNUC__)
__attribute__((noreturn))
#endif
void hw_endless_loop(const char *name);

/*
 * A stop that a debugger can release: on silicon, a spin on a volatile flag
 * that the debugger writes; on the virtual board the run ends with the given
 * name as its outcome, and the call returns if the run is resumed.
 */
void hw_debug_stop(const char *name);

/*
 * A breakpoint instruction: on silicon a debugger halts there (without one
 * the core takes a hard fault); on the virtual board, which stands in for
 * the debugger, the run ends with the given name as its outcome (as
 * hw_debug_stop) and the call returns if the run is resumed.
 */
void hw_breakpoint(const char *name);

/*
 * The value to write into VTOR for a vector table. On silicon it is the
 * table's address; on the host the virtual board registers the table and
 * hands back the address under which its CPU model finds it.
 */
typedef void (*hw_vector_t)(void);
uint32_t hw_vector_table_address(const hw_vector_t *table, size_t entries);

/*
 * Start-up: brings the program's RAM image up before main runs. On silicon it
 * copies initialised data from its load address in flash, clears the
 * zero-initialised data and runs the C++ initialisers, using the section
 * bounds of the image's linker script (_sidata, _sdata, _edata, _sbss,
 * _ebss and the init arrays). On the host the program loader has already
 * done all of this, so the call does nothing.
 */
void hw_init_ram_sections(void);

/*
 * HW_ASM_USES(symbol): for code that names `symbol` only inside assembly (a
 * naked handler branching to a C function). The linker's link-time optimiser
 * does not read assembly text, so it would drop the symbol or leave its
 * archive member unloaded; this keeps a reference it can see. (The firmware
 * is optimised as one partition, so the symbol also keeps its name.)
 */
#define HW_ASM_USES(symbol)                                                                        \
    __attribute__((used)) static __typeof__(&(symbol)) const hw_asm_uses_##symbol = &(symbol)

/*
 * Fault entry. HW_FAULT_ENTRY(name, handler) defines the exception handler
 * `name`; it calls
 *
 *     void handler(uint32_t exc_return, uintptr_t msp_frame, uintptr_t psp);
 *
 * with the exception return value, the main stack pointer as it was when the
 * exception was taken (the address of the frame the core stacked, when the
 * interrupted code ran on the main stack) and the process stack pointer.
 * The handler must not return.
 *
 * On silicon the entry is a few instructions that run before any compiled
 * code can touch the stack: it pushes r0 and lr, and hands over MSP + 8 so
 * that the two pushed words are skipped. On the host the virtual CPU stacks
 * nothing; the values come from hw_fault_context(), which the virtual board
 * (or a test) sets to describe the frame the core would have stacked.
 */
#if defined(__arm__)
#define HW_FAULT_ENTRY(name, handler)                                                              \
    HW_ASM_USES(handler);                                                                          \
    __attribute__((naked)) void name(void)                                                         \
    {                                                                                              \
        __asm volatile("push {r0, lr}\n\t"                                                         \
                       "mov r0, lr\n\t"                                                            \
                       "add r1, sp, #8\n\t"                                                        \
                       "mrs r2, psp\n\t"                                                           \
                       "b " #handler "\n\t");                                                      \
    }
#else
void hw_fault_context(uint32_t *exc_return, uintptr_t *msp_frame, uintptr_t *psp);
#define HW_FAULT_ENTRY(name, handler)                                                              \
    void name(void)                                                                                \
    {                                                                                              \
        uint32_t hw_exc_return_;                                                                   \
        uintptr_t hw_msp_frame_;                                                                   \
        uintptr_t hw_psp_;                                                                         \
        hw_fault_context(&hw_exc_return_, &hw_msp_frame_, &hw_psp_);                               \
        handler(hw_exc_return_, hw_msp_frame_, hw_psp_);                                           \
    }
#endif

#ifdef __cplusplus
}
#endif

#endif /* HW_REG_H */

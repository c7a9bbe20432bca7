// Host implementation of the hardware seam: forwards to the virtual board.
#include "hw_host_backend.hpp"

#include <cstdio>
#include <cstdlib>

#include "cmsis_cm4.h"

namespace hw
{
namespace
{
// The installed virtual board. It stays null until installHostBackend runs, and every hardware
// call below reaches it only through backend().
HostBackend *g_backend = nullptr;

HostBackend &backend()
{
    if (g_backend == nullptr)
    {
        // Firmware code touched hardware with no virtual board in the process:
        // a test set-up mistake, not something the firmware can recover from.
        std::fputs("hw: hardware access without a virtual board\n", stderr);
        std::abort();
    }
    return *g_backend;
}

// Narrows a host pointer-width address to a 32-bit bus address. On a 64-bit host, 0x100000000
// aborts instead of wrapping to 0.
uint32_t addr32(uintptr_t addr)
{
    if (addr > 0xFFFFFFFFu)
    {
        std::fprintf(stderr, "hw: address 0x%llx is not a 32-bit bus address\n",
                     static_cast<unsigned long long>(addr));
        std::abort();
    }
    return static_cast<uint32_t>(addr);
}
} // namespace

// Replaces any board without a check. Passing nullptr removes it, so the next hardware call
// aborts.
void installHostBackend(HostBackend *b) { g_backend = b; }
HostBackend *hostBackend() { return g_backend; }

} // namespace hw

using hw::addr32;
using hw::backend;

extern "C" {

uint32_t hw_read32(uintptr_t addr) { return backend().busRead(addr32(addr), 4); }
// Sub-word reads keep only the low bits of the backend's 32-bit result.
uint16_t hw_read16(uintptr_t addr) { return static_cast<uint16_t>(backend().busRead(addr32(addr), 2)); }
uint8_t hw_read8(uintptr_t addr) { return static_cast<uint8_t>(backend().busRead(addr32(addr), 1)); }
void hw_write32(uintptr_t addr, uint32_t value) { backend().busWrite(addr32(addr), value, 4); }
void hw_write16(uintptr_t addr, uint16_t value) { backend().busWrite(addr32(addr), value, 2); }
void hw_write8(uintptr_t addr, uint8_t value) { backend().busWrite(addr32(addr), value, 1); }

uint32_t hw_flash_read32(uint32_t addr) { return backend().flashRead(addr, 4); }
void hw_flash_read(uint32_t addr, void *dst, size_t len)
{
    auto *out = static_cast<uint8_t *>(dst);
    // Copies one byte per flashRead call. A len of 0 copies nothing.
    for (size_t i = 0; i < len; i++)
    {
        out[i] = static_cast<uint8_t>(backend().flashRead(addr + static_cast<uint32_t>(i), 1));
    }
}

void hw_spin_hint(void) { backend().spinHint(); }
uint32_t hw_store32_from_ram(uintptr_t addr, uint32_t value)
{
    // Where the routine runs makes no difference to the models.
    hw_write32(addr, value);
    // Returns the word read back after the write, as the target routine does.
    return hw_read32(addr);
}
void hw_endless_loop(const char *name)
{
    backend().endlessLoop(name);
    // endlessLoop is declared noreturn, so this tells the compiler that the noreturn promise of
    // hw_endless_loop holds.
    __builtin_unreachable();
}
void hw_debug_stop(const char *name) { backend().debugStop(name); }
// Shares debugStop with hw_debug_stop, so the virtual board treats a breakpoint as a releasable
// stop.
void hw_breakpoint(const char *name) { backend().debugStop(name); }
uint32_t hw_vector_table_address(const hw_vector_t *table, size_t entries)
{
    return backend().vectorTableAddress(table, entries);
}
const hw_bootrom_t *hw_bootrom(void) { return backend().bootrom(); }

uint32_t __get_PRIMASK(void) { return backend().primask(); }
void __set_PRIMASK(uint32_t v) { backend().setPrimask(v); }
// Writes PRIMASK 1, and __enable_irq writes 0, into the same backend state that __get_PRIMASK
// reads.
void __disable_irq(void) { backend().setPrimask(1); }
void __enable_irq(void) { backend().setPrimask(0); }
uint32_t __get_BASEPRI(void) { return backend().basepri(); }
void __set_BASEPRI(uint32_t v) { backend().setBasepri(v); }
uint32_t __get_IPSR(void) { return backend().ipsr(); }
void __WFI(void) { backend().wfi(); }
// DSB, ISB and NOP all reach barrier(), the board's one hook for them.
void __DSB(void) { backend().barrier(); }
void __ISB(void) { backend().barrier(); }
void __NOP(void) { backend().barrier(); }

} // extern "C"

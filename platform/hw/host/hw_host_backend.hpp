// The host side of the hardware seam: every platform/hw and platform/cmsis
// call of the firmware lands on the installed backend (the virtual board).
#pragma once

#include <cstddef>
#include <cstdint>

#include "hw/hw_bootrom.h"
#include "hw/hw_reg.h"

namespace hw
{

class HostBackend
{
  public:
    virtual uint32_t busRead(uint32_t addr, unsigned size) = 0;
    virtual void busWrite(uint32_t addr, uint32_t value, unsigned size) = 0;
    // Flash contents as the CPU reads them, without access cost side effects.
    virtual uint32_t flashRead(uint32_t addr, unsigned size) = 0;

    virtual uint32_t primask() = 0;
    virtual void setPrimask(uint32_t v) = 0;
    virtual uint32_t basepri() = 0;
    virtual void setBasepri(uint32_t v) = 0;
    virtual uint32_t ipsr() = 0;
    virtual void wfi() = 0;
    virtual void barrier() = 0;
    virtual void spinHint() = 0;

    [[noreturn]] virtual void endlessLoop(const char *name) = 0;
    virtual void debugStop(const char *name) = 0;
    virtual uint32_t vectorTableAddress(const hw_vector_t *table, std::size_t entries) = 0;
    virtual const hw_bootrom_t *bootrom() = 0;

  protected:
    ~HostBackend() = default;
};

// The exception context a fault entry (HW_FAULT_ENTRY) reports on the host.
// The virtual CPU stacks no frames, so whoever injects a fault describes what
// the core would have stacked: the exception return value, the main-stack
// frame and the process stack pointer.
struct FaultContext
{
    uint32_t excReturn;
    uintptr_t mspFrame;
    uintptr_t psp;
};
constexpr uint32_t kExcReturnThreadMsp = 0xFFFFFFF9u;
constexpr uint32_t kExcReturnThreadPsp = 0xFFFFFFFDu;
constexpr uint32_t kExcReturnHandler = 0xFFFFFFF1u;
void setFaultContext(const FaultContext &context);
// Back to the default: thread mode on the main stack, a frame of zeros.
void clearFaultContext();

// Installs `backend` (nullptr to remove). Only one board is live at a time.
void installHostBackend(HostBackend *backend);
HostBackend *hostBackend();

} // namespace hw

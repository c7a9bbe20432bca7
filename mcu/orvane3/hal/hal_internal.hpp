// Helpers shared by the Orvane3 chip support sources (not installed).
#pragma once

#include <cstdint>

#include "hw/hw_reg.h"
#include "mv_hal_core.h"
#include "mv_hal_orvane3_regs.h"

namespace mv_hal
{

// Masks interrupts for the lifetime of the object and restores the mask the
// caller had, so sections nest.
class CriticalSection
{
  public:
    CriticalSection() : saved_(mv_hal_interrupt_master_disable()) {}
    ~CriticalSection() { mv_hal_interrupt_master_set(saved_); }
    CriticalSection(const CriticalSection &) = delete;
    CriticalSection &operator=(const CriticalSection &) = delete;

  private:
    uint32_t saved_;
};

// Read-modify-write of a register shared with interrupt code.
inline void modifyLocked(uint32_t addr, uint32_t clear, uint32_t set)
{
    CriticalSection cs;
    hw_modify32(addr, clear, set);
}
inline void setLocked(uint32_t addr, uint32_t bits)
{
    modifyLocked(addr, 0u, bits);
}
inline void clearLocked(uint32_t addr, uint32_t bits)
{
    modifyLocked(addr, bits, 0u);
}

inline uint32_t chipRevision()
{
    return hw_read32(O3_MCUCTRL_CHIPREV) & O3_MCUCTRL_CHIPREV_MASK;
}

// Boot-ROM delay counts of the common waits (16 counts per microsecond).
constexpr uint32_t kDelay1us = 16u;
constexpr uint32_t kDelay10us = 160u;
constexpr uint32_t kDelay1ms = 16000u;

// Poll bound of the feature and burst handshakes.
constexpr uint32_t kHandshakePolls = 10000u;

} // namespace mv_hal

// Orvane3 cache and flash controller (0x40018000): cache configuration,
// flash timing, the command register and the two non-cacheable regions.
//
// Approximations: no cache is modelled (flash reads cost what any bus
// access costs); the command register records each command word written and
// reads as 0; configuration, timing and region registers are storage.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/word_model.hpp"

namespace sim::orvane3
{

class CachectrlModel final : public WordModel
{
  public:
    // Timing after reset: wait 3, delay 7, mode 0 (the slowest, safe at any clock).
    static constexpr uint32_t kResetFlashTiming = 0x00000773u;

    CachectrlModel() { reset(); }
    const char *name() const override { return "orvane3.cachectrl"; }
    void reset() override;

    uint32_t cacheConfig() const { return storageRead(0x0); }
    uint32_t flashTiming() const { return storageRead(0x4); }
    // Every write to the flash-timing register, in order.
    const std::vector<uint32_t> &flashTimingWrites() const { return timingWrites_; }
    const std::vector<uint32_t> &commands() const { return commands_; }
    void clearLog();

  protected:
    uint32_t readWord(uint32_t offset) override;
    void writeWord(uint32_t offset, uint32_t value, uint32_t lanes) override;

  private:
    std::vector<uint32_t> commands_;
    std::vector<uint32_t> timingWrites_;
};

} // namespace sim::orvane3

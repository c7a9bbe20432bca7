// Orvane2 flash cache controller (0x40018000).
//
// What it models: the cache configuration register is storage whose every
// write is logged for tests; cache-control bit 2 (ready) reads 1 while the
// configuration's enable bit is set and both cache memories report power in
// the power controller; cache-control bit 0 is the enable.
//
// What it approximates: the cache holds no data and costs no time; ready
// follows power without a start-up delay.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/word_model.hpp"

namespace sim::orvane2
{

class PwrctrlModel;

class CachectrlModel final : public WordModel
{
  public:
    explicit CachectrlModel(PwrctrlModel &pwrctrl);
    const char *name() const override { return "CACHECTRL"; }
    void reset() override;

    uint32_t config() const { return config_; }
    const std::vector<uint32_t> &configWrites() const { return configWrites_; }
    bool enabled() const { return (control_ & 1u) != 0; }
    bool ready() const;

    // Test hook: the ready bit stays clear, as a cache that never comes up.
    void holdNotReady(bool hold) { holdNotReady_ = hold; }

  private:
    uint32_t readWord(uint32_t offset) override;
    void writeWord(uint32_t offset, uint32_t value, uint32_t lanes) override;

    PwrctrlModel &pwrctrl_;
    uint32_t config_ = 0;
    uint32_t control_ = 0;
    bool holdNotReady_ = false;
    std::vector<uint32_t> configWrites_;
};

} // namespace sim::orvane2

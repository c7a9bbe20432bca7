// Orvane2 power controller (0x40021000): buck converters, peripheral power
// domains and memory power.
//
// What it models: the supply-source bits switch the two buck converters and
// the power status follows them; the peripheral enable bits switch the power
// domains (IO slave and UARTs, IOM 0..2, IOM 3..5, PDM, ADC) and the memory
// enable bits the SRAM banks, the flash instances and the cache memories, and
// the power-on status follows those enables. A change settles after a fixed
// latency (power-on status 1 us, bucks 5 us): until then a status read
// returns the previous state, from then on the new one; there are no events.
// At power-on all SRAM banks and both flash instances are on, the bucks and
// every peripheral domain off, and supply-source bit 2 is set.
//
// What it approximates: every bit of a change settles at the same instant;
// a domain drops as soon as its last enable clears (after the same latency);
// the miscellaneous and clock-request registers are storage.
#pragma once

#include <cstdint>

#include "sim/clock.hpp"
#include "sim/word_model.hpp"

namespace sim
{
class Board;
}

namespace sim::orvane2
{

class PwrctrlModel final : public WordModel
{
  public:
    static constexpr Time kPowerOnSettleNs = 1 * kNsPerUs;
    static constexpr Time kBuckSettleNs = 5 * kNsPerUs;

    explicit PwrctrlModel(Board &board);
    const char *name() const override { return "PWRCTRL"; }
    void reset() override;

    // ---- State, for tests and other models ----
    uint32_t supplySource() const { return supply_; }
    uint32_t deviceEnable() const { return deviceEn_; }
    uint32_t memoryEnable() const { return memEn_; }
    uint32_t misc() const { return misc_; }
    // The clock-request word (0x40021020) that the timer drivers maintain.
    uint32_t clockRequest() const;
    uint32_t powerOnStatus() const;
    uint32_t powerStatus() const;
    // A peripheral (one-hot enable bit) is usable: its enable bit is set and
    // its domain reports power.
    bool peripheralPowered(uint32_t enableBit) const;

    // ---- Test hooks ----
    // Power-on status bits under `mask` keep the value they have now until
    // released with holdPowerOnStatus(0), as a memory that fails to switch.
    void holdPowerOnStatus(uint32_t mask);
    // The same for the buck status bits, as converters that fail to start.
    void holdPowerStatus(uint32_t mask);

  private:
    struct Settling
    {
        uint32_t from = 0;
        uint32_t to = 0;
        Time at = 0;
        uint32_t value(Time now) const { return now >= at ? to : from; }
    };

    uint32_t readWord(uint32_t offset) override;
    void writeWord(uint32_t offset, uint32_t value, uint32_t lanes) override;

    void writeSupplySource(uint32_t value);
    void writeDeviceEnable(uint32_t value);
    void writeMemoryEnable(uint32_t value);
    void settle(Settling &s, uint32_t target, Time latency);
    uint32_t targetPowerOnStatus() const;

    Board &board_;
    uint32_t supply_ = 0;
    uint32_t deviceEn_ = 0;
    uint32_t memEn_ = 0;
    uint32_t misc_ = 0;
    Settling pwrOn_;
    Settling bucks_;
    uint32_t heldMask_ = 0;
    uint32_t heldValue_ = 0;
    uint32_t heldBuckMask_ = 0;
    uint32_t heldBuckValue_ = 0;
};

} // namespace sim::orvane2

// Orvane3 power controller (0x40021000): peripheral power domains and memory
// banks whose status follows their enables.
//
// Approximations: every domain and bank settles after the same switching
// latency; a new switch restarts the settling of any change still pending,
// so a burst of switches settles together at the last one's latency. A test
// can hold domains off (a regulator that never comes up) or on (one that
// never goes down). Supply-source, supply-status and the other words are
// plain storage; supply status is what the test sets.
#pragma once

#include <cstdint>

#include "sim/clock.hpp"
#include "sim/word_model.hpp"

namespace sim
{
class Board;
}

namespace sim::orvane3
{

class PwrctrlModel final : public WordModel
{
  public:
    static constexpr Time kDefaultSwitchLatencyNs = 2 * kNsPerUs;
    // Banks that are on after reset: all SRAM and flash, and both caches.
    static constexpr uint32_t kResetMemoryEnable = 0xC0007FFFu;

    explicit PwrctrlModel(Board &board);
    ~PwrctrlModel() override;
    const char *name() const override { return "orvane3.pwrctrl"; }
    void reset() override;

    void setSwitchLatency(Time ns) { latency_ = ns; }
    // Domains whose status stays off / on whatever their enables say, from
    // now on.
    void holdDomainsOff(uint32_t statusMask);
    void holdDomainsOn(uint32_t statusMask);
    void setSupplyStatus(uint32_t value);

    uint32_t deviceEnable() const { return devEnable_; }
    uint32_t deviceStatus() const { return devStatus_; }
    uint32_t memoryEnable() const { return memEnable_; }
    uint32_t memoryStatus() const { return memStatus_; }
    // Writes that reached the memory enable register since reset.
    unsigned memoryEnableWrites() const { return memWrites_; }

    // Domain status bits powered by a set of device enables.
    static uint32_t domainsFor(uint32_t deviceEnable);

  protected:
    uint32_t readWord(uint32_t offset) override;
    void writeWord(uint32_t offset, uint32_t value, uint32_t lanes) override;

  private:
    void scheduleSettle();

    Board &board_;
    uint32_t devEnable_ = 0;
    uint32_t devStatus_ = 0;
    uint32_t memEnable_ = kResetMemoryEnable;
    uint32_t memStatus_ = 0;
    unsigned memWrites_ = 0;
    uint32_t heldOff_ = 0;
    uint32_t heldOn_ = 0;
    Time latency_ = kDefaultSwitchLatencyNs;
    EventId settle_ = 0;
};

} // namespace sim::orvane3

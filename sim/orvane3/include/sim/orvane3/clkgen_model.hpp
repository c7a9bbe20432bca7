// Orvane3 clock generator (0x40004000): the key-guarded clock control that
// selects 48 or 24 MHz, the oscillator control and status, high-frequency
// adjust, the burst request/acknowledge pair, and the RTC oscillator stop.
//
// It sets the CPU model's core clock: 48 MHz, 24 MHz with the divider, and
// twice that while burst is active.
//
// Approximations: a burst switch completes after a fixed latency and only
// when the MCU control's feature handshake granted burst (otherwise the
// request is never acknowledged); a test can make the switch happen without
// the acknowledge bit. Oscillators start and stop at once; crystal failure
// and the RTC oscillator status are what the test sets.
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

class McuctrlModel;

class ClkgenModel final : public WordModel
{
  public:
    static constexpr uint32_t kCoreClockHz = 48'000'000;
    static constexpr Time kDefaultBurstLatencyNs = 3 * kNsPerUs;

    ClkgenModel(Board &board, McuctrlModel &mcuctrl);
    ~ClkgenModel() override;
    const char *name() const override { return "orvane3.clkgen"; }
    void reset() override;

    void setBurstLatency(Time ns) { burstLatency_ = ns; }
    // The next burst switches raise the status bit but not the acknowledge.
    void setBurstAckBroken(bool broken) { ackBroken_ = broken; }
    void setXtalFailed(bool failed);
    void setRtcOscillatorStatus(bool rc);

    bool burstActive() const;
    uint32_t coreClockHz() const;
    uint32_t clockControl() const { return cctrl_; }
    uint32_t oscillatorControl() const { return octrl_; }
    uint32_t hfAdjust() const;
    // Writes to the clock control register dropped because the key was not
    // in place.
    unsigned refusedClockWrites() const { return refused_; }

  protected:
    uint32_t readWord(uint32_t offset) override;
    void writeWord(uint32_t offset, uint32_t value, uint32_t lanes) override;

  private:
    void writeClockControl(uint32_t value, uint32_t lanes);
    void writeFreqCtrl(uint32_t value, uint32_t lanes);
    void applyCoreClock();

    Board &board_;
    McuctrlModel &mcuctrl_;
    uint32_t key_ = 0;
    uint32_t cctrl_ = 0;
    uint32_t octrl_ = 0;
    uint32_t status_ = 0;
    uint32_t freq_ = 0;
    unsigned refused_ = 0;
    bool ackBroken_ = false;
    Time burstLatency_ = kDefaultBurstLatencyNs;
    EventId burstEvent_ = 0;
};

} // namespace sim::orvane3

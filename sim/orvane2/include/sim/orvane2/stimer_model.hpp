// Orvane2 system timer: a free-running 32-bit counter with eight compare
// channels. Part of the timer block (timer_block_model.hpp), which maps it
// at 0x40008000 (configuration at +0x100, interrupts at +0x300).
//
// What it models:
// - The counter counts the edges of its clock select (1: 3 MHz and 2:
//   187.5 kHz from the high-frequency oscillator, 3: 32768 Hz, 4: 16384 Hz,
//   5 and 6: 1024 Hz) while the freeze bit (configuration bit 31) is clear,
//   whatever the core does (it keeps running in deep sleep). The counter
//   register is read-only.
// - A compare write is a delta: the compare becomes the count at the write
//   plus the value written and reads back as that absolute count. The
//   counter reaching a compare sets its status bit while the compare's
//   enable (configuration bit 8 + n) is set; status is sticky, cleared by
//   writing 1s to the clear register. Compare n drives IRQ 19 + n (status
//   AND interrupt enable).
// - Event-driven: one event at the earliest enabled compare match,
//   recomputed at every configuration or compare write.
//
// What it approximates: edges are ideal and aligned to time zero; the write
// of a compare lands on the count seen at the write; a delta of 0 matches
// only after a full wrap; selects 7 and above do not count; the overflow
// and capture events are not modelled.
#pragma once

#include <array>
#include <cstdint>

#include "sim/clock.hpp"
#include "sim/timebase.hpp"

namespace sim
{
class Board;
}

namespace sim::orvane2
{

class StimerModel
{
  public:
    static constexpr unsigned kCompares = 8;

    StimerModel(Board &board, unsigned firstIrq);
    ~StimerModel();
    StimerModel(const StimerModel &) = delete;
    StimerModel &operator=(const StimerModel &) = delete;

    // Offsets from the timer block base; word-aligned.
    uint32_t readWord(uint32_t offset);
    void writeWord(uint32_t offset, uint32_t value, uint32_t lanes);
    void reset();

    uint32_t counter() const;
    uint32_t config() const { return config_; }
    uint32_t compare(unsigned n) const { return compare_[n]; }
    uint32_t status() const { return status_; }
    uint32_t interruptEnable() const { return inten_; }
    unsigned compareWrites(unsigned n) const { return writes_[n]; }

    static Rate clockOf(unsigned select);

  private:
    bool running() const;
    uint64_t edgesSinceAnchor() const;
    void sync();
    void reanchor();
    void reschedule();
    void updateLines();

    Board &board_;
    unsigned firstIrq_;
    uint32_t config_ = 0, inten_ = 0, status_ = 0;
    std::array<uint32_t, kCompares> compare_{};
    std::array<unsigned, kCompares> writes_{};
    std::array<bool, kCompares> lines_{};
    uint32_t anchorValue_ = 0;
    uint64_t anchorEdge_ = 0;
    uint64_t checked_ = 0;
    Rate clock_;
    EventId event_ = 0;
};

} // namespace sim::orvane2

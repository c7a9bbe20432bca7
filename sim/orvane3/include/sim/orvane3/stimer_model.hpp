// Orvane3 system timer: a free-running 32-bit counter with eight compare
// channels, part of the timer block (timer_block_model.hpp).
//
// A compare write is a delta: the compare becomes the count at the write
// plus the delta, and reads back as that absolute count. A match sets the
// compare's status bit while its enable (configuration bit 8 + n) is set;
// compare n drives IRQ 23 + n (status AND interrupt enable); IRQ 22 carries
// status bits 8 and 9.
//
// Counting is event-driven: one event at the earliest enabled match.
// Approximations: the write of a compare lands exactly on the count seen at
// the write (a test hook can make the next writes land late, as a write
// that straddles a counter update can); a delta of 0 matches after a full
// wrap; clock select 7 and above and the overflow and capture events are
// not modelled.
#pragma once

#include <array>
#include <cstdint>

#include "sim/clock.hpp"
#include "sim/irq_line.hpp"
#include "sim/timebase.hpp"
#include "sim/word_model.hpp"

namespace sim
{
class Board;
}

namespace sim::orvane3
{

class STimerModel
{
  public:
    static constexpr unsigned kCompares = 8;

    explicit STimerModel(Board &board);
    ~STimerModel();
    STimerModel(const STimerModel &) = delete;
    STimerModel &operator=(const STimerModel &) = delete;

    // Offsets from the timer block base; word-aligned.
    uint32_t readWord(uint32_t offset);
    void writeWord(uint32_t offset, uint32_t value, uint32_t lanes);
    void reset();

    uint32_t counter() const;
    uint32_t config() const { return config_; }
    uint32_t compare(unsigned n) const { return compare_[n]; }
    uint32_t status() const { return status_; }
    // Compare writes since reset, per channel.
    unsigned compareWrites(unsigned n) const { return writes_[n]; }

    // The next `writes` compare writes land `counts` later than asked.
    void setCompareWriteSkew(int32_t counts, unsigned writes);

    static Rate clockRate(unsigned select);

  private:
    bool running() const;
    void anchor();
    void reanchor();
    void reschedule();
    void match();
    void updateLines();

    Board &board_;
    std::array<IrqLine, kCompares> compareLines_;
    IrqLine overflowLine_;
    uint32_t config_ = 0;
    uint32_t value_ = 0;
    uint64_t anchorTick_ = 0;
    Rate rate_{};
    std::array<uint32_t, kCompares> compare_{};
    std::array<unsigned, kCompares> writes_{};
    uint32_t enable_ = 0;
    uint32_t status_ = 0;
    int32_t skew_ = 0;
    unsigned skewWrites_ = 0;
    EventId event_ = 0;
};

} // namespace sim::orvane3

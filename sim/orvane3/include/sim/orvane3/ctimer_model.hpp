// Orvane3 counter/timers: eight timers of two 16-bit segments (A in the low
// half, B in the high half) that the link bit joins into one 32-bit timer,
// and their shared interrupt registers. Part of the timer block
// (timer_block_model.hpp), which maps it at 0x40008000.
//
// Counters are event-driven: each segment keeps the value it had at its
// last re-anchoring and counts the edges of its clock since; one event is
// scheduled at the next compare match whose interrupt is enabled.
//
// Functions: 0 counts to compare 0 and holds; 1 counts to compare 0 and
// restarts from 0; 2 counts to compare 1 and holds; 3 counts to compare 1
// and restarts; 6 (and the unmodelled others) runs free and wraps. Compare
// matches set status bits while the segment's compare-interrupt enables
// (control bits 9 and 10) are set; the line (IRQ 14) is status AND enable.
//
// Approximations: clock edges are ideal and aligned to time zero; the pin,
// other-timer and reserved clock sources do not count; HCLK/4 counts at
// 12 MHz whatever the core clock; no output pins; a segment whose value is
// above its period end counts to the wrap first. Tests can queue raw counter
// readings to simulate a read that catches a counter mid-update.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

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

class CTimerModel
{
  public:
    static constexpr unsigned kTimers = 8;

    explicit CTimerModel(Board &board);
    ~CTimerModel();
    CTimerModel(const CTimerModel &) = delete;
    CTimerModel &operator=(const CTimerModel &) = delete;

    // Offsets from the timer block base; word-aligned.
    uint32_t readWord(uint32_t offset);
    void writeWord(uint32_t offset, uint32_t value, uint32_t lanes);
    void reset();

    // Segment value now (segment 0 = A or the linked timer, 1 = B).
    uint32_t value(unsigned timer, unsigned segment) const;
    uint32_t control(unsigned timer) const { return timers_[timer].ctrl; }
    uint32_t compareA(unsigned timer) const { return timers_[timer].cmpa; }
    uint32_t compareB(unsigned timer) const { return timers_[timer].cmpb; }
    uint32_t status() const { return status_; }
    uint32_t enable() const { return enable_; }
    bool lineHigh() const { return line_.level(); }

    // The next reads of timer `timer`'s counter register return these raw
    // words, in order, instead of the counter.
    void injectCounterReads(unsigned timer, std::vector<uint32_t> words);
    // Counter-register reads of `timer` since reset.
    unsigned counterReads(unsigned timer) const { return timers_[timer].reads; }

    static Rate clockRate(unsigned source);

  private:
    struct Segment
    {
        uint32_t value = 0;      // at the anchor
        uint64_t anchorTick = 0; // clock edges counted up to the anchor
        Rate rate{};
        EventId event = 0;
    };
    struct Timer
    {
        uint32_t ctrl = 0;
        uint32_t cmpa = 0;
        uint32_t cmpb = 0;
        std::array<Segment, 2> seg{};
        std::deque<uint32_t> injected;
        unsigned reads = 0;
    };
    struct Setup
    {
        bool active;
        bool running;
        bool ie0, ie1;
        unsigned fn;
        uint32_t c0, c1, mask;
        Rate rate;
    };

    Setup setup(unsigned t, unsigned s) const;
    uint32_t valueAt(unsigned t, unsigned s, Time now) const;
    void anchor(unsigned t);
    void reanchor(unsigned t);
    void reschedule(unsigned t, unsigned s);
    void match(unsigned t, unsigned s);
    void writeControl(unsigned t, uint32_t value);
    void updateLine();

    Board &board_;
    IrqLine line_;
    std::array<Timer, kTimers> timers_{};
    uint32_t enable_ = 0;
    uint32_t status_ = 0;
};

} // namespace sim::orvane3

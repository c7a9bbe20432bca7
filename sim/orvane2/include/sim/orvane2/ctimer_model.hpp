// Orvane2 counter/timers: four timers of two 16-bit segments (A in the low
// half of each register, B in the high half) that the link bit joins into
// one 32-bit timer (segment A's control governs it), and their shared
// interrupt registers. Part of the timer block (timer_block_model.hpp), which
// maps it at 0x40008000.
//
// What it models:
// - Counting is event-driven: each segment keeps the value it had when it
//   was last re-anchored (any write to its timer's control or compare
//   registers) and counts the edges of its clock since; one event is
//   scheduled at the earliest compare match whose interrupt is on.
// - Control per segment: enable (bit 0), clock select (bits 5..1: 0x01..0x05
//   12 MHz to 11.7 kHz from the high-frequency oscillator, 0x06..0x09 32768
//   to 128 Hz from the crystal, 0x0A 512 Hz, 0x0B 32 Hz, 0x0C 1 Hz),
//   function (bits 8..6), compare 0 and compare 1 interrupts (bits 9, 10),
//   clear (bit 11: held at 0 while set).
// - Functions: 0 counts to compare 0 and holds; 1 counts to compare 0 and
//   restarts from 0 at the next edge; 2 counts to compare 1 and holds; 3
//   counts to compare 1 and restarts; 4 (and 5..7) run free and wrap.
// - A count reaching compare 0 (1) sets status bit 2n + s (8 + 2n + s) for
//   timer n, segment s (A = 0), while the segment's compare interrupt is on;
//   a linked timer uses segment A's bits. Status is sticky, cleared by
//   writing 1s to the clear register; the line (IRQ 13) is status AND
//   enable.
// - Linked compares: compare 0 = compare B low half : compare A low half,
//   compare 1 = compare B high half : compare A high half.
// - Test hook: raw words that the next reads of a count register return, as
//   a read that catches a counter in the middle of an update.
//
// What it approximates: clock edges are ideal and aligned to time zero;
// the pin source and selects above 0x0C do not count; all sources keep
// counting in deep sleep; a segment above its end value counts on to the
// wrap first; the count registers are read-only; no output pins.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <vector>

#include "sim/clock.hpp"
#include "sim/timebase.hpp"

namespace sim
{
class Board;
}

namespace sim::orvane2
{

class CtimerModel
{
  public:
    static constexpr unsigned kTimers = 4;

    CtimerModel(Board &board, unsigned irq);
    ~CtimerModel();
    CtimerModel(const CtimerModel &) = delete;
    CtimerModel &operator=(const CtimerModel &) = delete;

    // Offsets from the timer block base; word-aligned.
    uint32_t readWord(uint32_t offset);
    void writeWord(uint32_t offset, uint32_t value, uint32_t lanes);
    void reset();

    // The count register of `timer` now (without injected readings).
    uint32_t count(unsigned timer) const;
    uint32_t control(unsigned timer) const { return timers_[timer].ctrl; }
    uint32_t compareA(unsigned timer) const { return timers_[timer].cmpa; }
    uint32_t compareB(unsigned timer) const { return timers_[timer].cmpb; }
    uint32_t status() const { return status_; }
    uint32_t interruptEnable() const { return inten_; }
    bool lineHigh() const { return line_; }

    // The next reads of `timer`'s count register return these words, in
    // order, instead of the count.
    void injectCountReads(unsigned timer, std::vector<uint32_t> words);
    unsigned countReads(unsigned timer) const { return timers_[timer].reads; }

    static Rate clockOf(unsigned select);

  private:
    enum class Mode
    {
        Once,
        Repeat,
        Free
    };
    struct Counter
    {
        uint32_t anchorValue = 0;
        uint64_t anchorEdge = 0;
        uint64_t checked = 0; // edges since the anchor whose matches are done
    };
    struct Params
    {
        bool active = false;
        bool running = false;
        bool held = false; // clear bit
        unsigned width = 16;
        Mode mode = Mode::Free;
        uint32_t end = 0;
        uint32_t compare[2] = {0, 0};
        bool interrupt[2] = {false, false};
        uint32_t statusBit[2] = {0, 0};
        Rate clock;
    };
    struct Timer
    {
        uint32_t ctrl = 0, cmpa = 0, cmpb = 0;
        std::array<Counter, 2> seg{};
        std::deque<uint32_t> injected;
        unsigned reads = 0;
    };

    Params params(unsigned timer, unsigned seg) const;
    uint32_t valueAt(const Params &p, const Counter &c, uint64_t edges) const;
    uint32_t valueNow(unsigned timer, unsigned seg) const;
    uint64_t edgesNow(const Params &p, const Counter &c) const;
    // Edges since the anchor of the first change to `target` after `after`
    // edges, or UINT64_MAX.
    static uint64_t nextMatch(const Params &p, uint32_t anchorValue, uint32_t target,
                              uint64_t after);

    void sync();
    void writeTimerRegister(unsigned timer, unsigned reg, uint32_t value, uint32_t lanes);
    void reschedule();
    void updateLine();

    Board &board_;
    unsigned irq_;
    std::array<Timer, kTimers> timers_{};
    uint32_t inten_ = 0, status_ = 0;
    bool line_ = false;
    EventId event_ = 0;
};

} // namespace sim::orvane2

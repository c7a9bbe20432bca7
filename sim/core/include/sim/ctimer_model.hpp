// Counter/timers of the Orvane2 and Orvane3 chips: timers of two 16-bit
// segments (A in the low half of each register, B in the high half) that the
// link bit joins into one 32-bit timer (segment A's control governs it), and
// their shared interrupt registers. The chip's timer block
// (timer_block_model.hpp) maps them; each chip supplies the number of
// timers, their register stride, the interrupt registers, the status bit of
// compare 1, the interrupt line and the rates of its clock selects.
//
// What it models:
// - Counting is event-driven: each segment keeps the value it had when it was
//   last re-anchored (any write to its timer's control or compare registers,
//   and each match) and counts the edges of its clock since; one event per
//   segment is scheduled at its next compare match whose interrupt is on.
// - Control per segment, the same on both chips: enable (bit 0), clock select
//   (bits 5..1), function (bits 8..6), compare 0 and compare 1 interrupts
//   (bits 9, 10), clear (bit 11: held at 0 while set); link (bit 31).
// - Functions: 0 counts to compare 0 and holds; 1 counts to compare 0 and
//   restarts from 0 at the next edge; 2 counts to compare 1 and holds; 3
//   counts to compare 1 and restarts; the others run free and wrap.
// - A count reaching compare 0 sets status bit 2n + s for timer n, segment s
//   (A = 0), compare 1 the chip's compare-1 bit, while the segment's compare
//   interrupt is on; a linked timer uses segment A's bits. Status is sticky,
//   cleared by writing 1s to the clear register (and set by the set register
//   where the chip has one); the line is status AND enable.
// - Linked compares: compare 0 = compare B low half : compare A low half,
//   compare 1 = compare B high half : compare A high half.
// - Test hook: raw words that the next reads of a count register return, as a
//   read that catches a counter in the middle of an update.
//
// What it approximates: clock edges are ideal and aligned to time zero;
// selects without a rate (the pin, other timers, reserved ones) do not
// count; every source keeps counting in deep sleep; a segment above its end
// value counts on to the wrap first; the count registers are read-only; no
// output pins.
#pragma once

#include <array>
#include <cstdint>
#include <deque>
#include <optional>
#include <vector>

#include "sim/clock.hpp"
#include "sim/irq_line.hpp"
#include "sim/timebase.hpp"

namespace sim
{

class Board;

class CtimerModel
{
  public:
    static constexpr unsigned kMaxTimers = 8;
    static constexpr unsigned kClockSelects = 32;

    // One segment's control half.
    static constexpr uint32_t kCtrlEnable = 1u << 0;
    static constexpr unsigned kCtrlClockShift = 1;
    static constexpr uint32_t kCtrlClockMask = 0x1Fu << kCtrlClockShift;
    static constexpr unsigned kCtrlFunctionShift = 6;
    static constexpr uint32_t kCtrlFunctionMask = 0x7u << kCtrlFunctionShift;
    static constexpr uint32_t kCtrlInterrupt0 = 1u << 9;
    static constexpr uint32_t kCtrlInterrupt1 = 1u << 10;
    static constexpr uint32_t kCtrlClear = 1u << 11;
    static constexpr uint32_t kCtrlLink = 1u << 31;
    // Functions.
    static constexpr unsigned kCountOnce = 0;
    static constexpr unsigned kCountRepeat = 1;
    static constexpr unsigned kPulseOnce = 2;
    static constexpr unsigned kPulseRepeat = 3;
    // Registers of a timer, from its first word.
    static constexpr uint32_t kCount = 0x0, kCompareA = 0x4, kCompareB = 0x8, kControl = 0xC;

    // The chip's differences. Offsets are from the timer block base.
    struct Config
    {
        unsigned timers; // at most kMaxTimers
        uint32_t stride; // from one timer's registers to the next
        uint32_t intEn, intStatus, intClear;
        std::optional<uint32_t> intSet;
        unsigned compare1StatusShift; // compare 1 of timer n, segment s: bit shift + 2n + s
        unsigned irq;
        std::array<Rate, kClockSelects> clocks; // by clock select; no rate: no counting
    };

    // The control word and functions as a chip's register header encodes
    // them; the chip asserts they are this model's.
    struct Encoding
    {
        uint32_t enable, clockMask, functionMask, interrupt0, interrupt1, clear, link;
        unsigned countOnce, countRepeat, pulseOnce, pulseRepeat;
    };
    static constexpr bool sameEncoding(const Encoding &e)
    {
        return e.enable == kCtrlEnable && e.clockMask == kCtrlClockMask &&
               e.functionMask == kCtrlFunctionMask && e.interrupt0 == kCtrlInterrupt0 &&
               e.interrupt1 == kCtrlInterrupt1 && e.clear == kCtrlClear && e.link == kCtrlLink &&
               e.countOnce == kCountOnce && e.countRepeat == kCountRepeat &&
               e.pulseOnce == kPulseOnce && e.pulseRepeat == kPulseRepeat;
    }

    CtimerModel(Board &board, const Config &config);
    ~CtimerModel();
    CtimerModel(const CtimerModel &) = delete;
    CtimerModel &operator=(const CtimerModel &) = delete;

    // Offsets from the timer block base; word-aligned. decodes() says which
    // offsets are this model's registers.
    bool decodes(uint32_t offset) const;
    uint32_t readWord(uint32_t offset);
    void writeWord(uint32_t offset, uint32_t value, uint32_t lanes);
    void reset();

    // The count register of `timer` now (without injected readings).
    uint32_t count(unsigned timer) const;
    uint32_t control(unsigned timer) const { return timers_[timer].ctrl; }
    uint32_t compareA(unsigned timer) const { return timers_[timer].cmpa; }
    uint32_t compareB(unsigned timer) const { return timers_[timer].cmpb; }
    uint32_t status() const { return status_; }
    uint32_t interruptEnable() const { return enable_; }
    bool lineHigh() const { return line_.level(); }

    // The next reads of `timer`'s count register return these words, in
    // order, instead of the count.
    void injectCountReads(unsigned timer, std::vector<uint32_t> words);
    // Count-register reads of `timer` since reset.
    unsigned countReads(unsigned timer) const { return timers_[timer].reads; }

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
        bool running;
        bool interrupt[2];
        unsigned function;
        uint32_t compare[2];
        uint32_t mask;
        Rate rate;
    };

    Setup setup(unsigned t, unsigned s) const;
    uint32_t valueAt(unsigned t, unsigned s, Time now) const;
    uint32_t statusBit(unsigned t, unsigned s, unsigned compare) const;
    void anchor(unsigned t);
    void reanchor(unsigned t);
    void reschedule(unsigned t, unsigned s);
    void match(unsigned t, unsigned s);
    void writeTimerRegister(unsigned t, uint32_t reg, uint32_t value, uint32_t lanes);
    void cancelEvents();
    void updateLine();

    Board &board_;
    Config config_;
    IrqLine line_;
    std::array<Timer, kMaxTimers> timers_{};
    uint32_t enable_ = 0;
    uint32_t status_ = 0;
};

} // namespace sim

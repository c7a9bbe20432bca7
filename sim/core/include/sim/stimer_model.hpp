// System timer of the Orvane2 and Orvane3 chips: a free-running 32-bit
// counter with eight compare channels. The chip's timer block
// (timer_block_model.hpp) maps it; each chip supplies the register offsets,
// whether it has a clear bit and an interrupt-set register, the interrupt
// lines and the rates of its clock selects.
//
// What it models:
// - The counter counts the edges of its clock select (configuration bits
//   3..0) while the freeze bit (configuration bit 31) and the chip's clear
//   bit are clear, whatever the core does (it keeps running in deep sleep);
//   the clear bit also holds it at 0. The counter register is read-only.
// - A compare write is a delta: the compare becomes the count at the write
//   plus the value written and reads back as that absolute count. The
//   counter reaching a compare sets its status bit while the compare's enable
//   (configuration bit 8 + n) is set; status is sticky, cleared by writing 1s
//   to the clear register (and set by the set register where the chip has
//   one). Compare n drives the chip's first compare line + n (status AND
//   interrupt enable); on a chip with an overflow line, that line carries the
//   chip's overflow and capture status bits.
// - Event-driven: one event at the earliest enabled compare match,
//   recomputed at every configuration or compare write.
// - Test hook: the next compare writes can land some counts late, as a write
//   that straddles a counter update can.
//
// What it approximates: edges are ideal and aligned to time zero; the write
// of a compare lands on the count seen at the write; a delta of 0 matches
// only after a full wrap; selects without a rate do not count; the overflow
// and capture events are not modelled (their status bits are set only by
// the set register).
#pragma once

#include <array>
#include <cstdint>
#include <optional>

#include "sim/clock.hpp"
#include "sim/irq_line.hpp"
#include "sim/timebase.hpp"

namespace sim
{

class Board;

class StimerModel
{
  public:
    static constexpr unsigned kCompares = 8;
    static constexpr unsigned kClockSelects = 16;

    static constexpr uint32_t kCfgClockMask = 0xFu;
    static constexpr uint32_t kCfgFreeze = 1u << 31;
    static constexpr uint32_t compareEnable(unsigned n) { return 1u << (8 + n); }
    static constexpr uint32_t compareStatus(unsigned n) { return 1u << n; }

    // The chip's differences. Offsets are from the timer block base.
    struct Config
    {
        uint32_t cfg, counter;
        uint32_t compare; // compare 0; compare n at +4n
        uint32_t intEn, intStatus, intClear;
        std::optional<uint32_t> intSet;
        uint32_t clearBit; // configuration bit holding the counter at 0, or 0
        unsigned firstCompareIrq;
        std::optional<unsigned> overflowIrq;
        uint32_t overflowStatus;                // status bits on the overflow line
        std::array<Rate, kClockSelects> clocks; // by clock select; no rate: no counting
    };

    // The configuration word and status bits as a chip's register header
    // encodes them (compare enables and status of compares 0 and 7); the chip
    // asserts they are this model's.
    static constexpr bool sameEncoding(uint32_t clockMask, uint32_t freeze, uint32_t enable0,
                                       uint32_t enable7, uint32_t status0, uint32_t status7)
    {
        return clockMask == kCfgClockMask && freeze == kCfgFreeze && enable0 == compareEnable(0) &&
               enable7 == compareEnable(7) && status0 == compareStatus(0) &&
               status7 == compareStatus(7);
    }

    StimerModel(Board &board, const Config &config);
    ~StimerModel();
    StimerModel(const StimerModel &) = delete;
    StimerModel &operator=(const StimerModel &) = delete;

    // Offsets from the timer block base; word-aligned. decodes() says which
    // offsets are this model's registers.
    bool decodes(uint32_t offset) const;
    uint32_t readWord(uint32_t offset);
    void writeWord(uint32_t offset, uint32_t value, uint32_t lanes);
    void reset();

    uint32_t counter() const;
    uint32_t config() const { return config_; }
    uint32_t compare(unsigned n) const { return compare_[n]; }
    uint32_t status() const { return status_; }
    uint32_t interruptEnable() const { return enable_; }
    // Compare writes since reset, per channel.
    unsigned compareWrites(unsigned n) const { return writes_[n]; }

    // The next `writes` compare writes land `counts` later than asked.
    void setCompareWriteSkew(int32_t counts, unsigned writes);

  private:
    bool running() const;
    void anchor();
    void reanchor();
    void reschedule();
    void match();
    void updateLines();

    Board &board_;
    Config chip_;
    std::array<IrqLine, kCompares> compareLines_;
    std::optional<IrqLine> overflowLine_;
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

} // namespace sim

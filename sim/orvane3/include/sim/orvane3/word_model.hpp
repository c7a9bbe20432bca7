// Base of the Orvane3 peripheral models whose registers are 32-bit words,
// and the clock arithmetic their counters share.
//
// The bus hands a model byte, halfword and word accesses. This base turns
// each into a word access: a read returns the lanes asked for from the
// containing word; a write passes the value in place together with the mask
// of the byte lanes it touches, so that a storage register merges it and an
// action register (write-1-to-clear, keys, commands) acts only on the lanes
// written.
#pragma once

#include <cstdint>
#include <map>

#include "sim/clock.hpp"
#include "sim/model.hpp"

namespace sim::orvane3
{

// A register after a write: the written byte lanes replaced, the others kept.
inline uint32_t mergeLanes(uint32_t old, uint32_t value, uint32_t lanes)
{
    return (old & ~lanes) | (value & lanes);
}

class WordModel : public Model
{
  public:
    uint32_t read(uint32_t offset, unsigned size) final;
    void write(uint32_t offset, uint32_t value, unsigned size) final;

    // Back to the state after a chip reset.
    virtual void reset() = 0;

  protected:
    // `offset` is word-aligned. `value` is in place; `lanes` has 0xFF in each
    // byte that the access wrote.
    virtual uint32_t readWord(uint32_t offset) = 0;
    virtual void writeWord(uint32_t offset, uint32_t value, uint32_t lanes) = 0;

    static uint32_t merge(uint32_t old, uint32_t value, uint32_t lanes)
    {
        return mergeLanes(old, value, lanes);
    }

    // Registers a model does not decode: plain storage, zero after reset.
    uint32_t storageRead(uint32_t offset) const;
    void storageWrite(uint32_t offset, uint32_t value, uint32_t lanes);
    void storageClear() { storage_.clear(); }

  private:
    std::map<uint32_t, uint32_t> storage_;
};

// A clock of num/den Hz (den > 1 for the divided RC clocks that are not whole
// hertz). Its edges are aligned to time zero, as a free-running oscillator's
// are: every counter on the same clock ticks at the same instants.
struct Rate
{
    uint64_t num = 0;
    uint64_t den = 1;
    bool running() const { return num != 0; }
};

constexpr Rate hz(uint64_t f, uint64_t divider = 1)
{
    return Rate{f, divider};
}

// Edges of `r` in (0, t].
uint64_t ticksAt(Rate r, Time t);
// The time of edge number `k` (the first time at which ticksAt() >= k).
Time timeOfTick(Rate r, uint64_t k);

} // namespace sim::orvane3

namespace sim
{
class Board;
}

namespace sim::orvane3
{

// A level interrupt line of a model: drives the CPU's line only on changes.
class IrqLine
{
  public:
    IrqLine(Board &board, unsigned irq) : board_(board), irq_(irq) {}
    void set(bool high);
    bool level() const { return level_; }
    unsigned irq() const { return irq_; }

  private:
    Board &board_;
    unsigned irq_;
    bool level_ = false;
};

} // namespace sim::orvane3

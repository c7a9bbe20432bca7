// Orvane3 security block (0x40030000): the CRC-32 engine.
//
// What it models: control (bit 0 starts and reads 1 while busy, bits 4..7
// the function), source address, length (bits 2..19, whole words) and result
// registers. Starting function 0 reads the range from the bus (flash, SRAM or
// any model), runs the reflected CRC-32 from the seed in the result
// register and, one core cycle per word later, leaves the inverted value in
// the result register and clears the busy bit.
//
// What it approximates: the range is read at the start, not while the
// engine runs; other functions are not modelled and finish at once with the
// result unchanged; writes while busy are ignored. A test can make the next
// start never finish.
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

class SecurityModel final : public WordModel
{
  public:
    explicit SecurityModel(Board &board) : board_(board) { reset(); }
    ~SecurityModel() override;
    const char *name() const override { return "orvane3.security"; }
    void reset() override;

    void stallNextStart() { stallNext_ = true; }
    bool busy() const { return (ctrl_ & 1u) != 0; }
    unsigned starts() const { return starts_; }
    uint32_t lastSource() const { return lastSource_; }
    uint32_t lastLength() const { return lastLength_; }

    // The engine's CRC-32 over bytes from a seed (for the model's own use).
    static uint32_t crc32(uint32_t seed, const uint8_t *data, std::size_t length);

  protected:
    uint32_t readWord(uint32_t offset) override;
    void writeWord(uint32_t offset, uint32_t value, uint32_t lanes) override;

  private:
    void start();

    Board &board_;
    uint32_t ctrl_ = 0;
    uint32_t source_ = 0;
    uint32_t length_ = 0;
    uint32_t result_ = 0;
    EventId done_ = 0;
    bool stallNext_ = false;
    unsigned starts_ = 0;
    uint32_t lastSource_ = 0;
    uint32_t lastLength_ = 0;
};

} // namespace sim::orvane3

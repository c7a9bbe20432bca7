// Base of the chip peripheral models whose registers are 32-bit words.
//
// The bus hands a model byte, halfword and word accesses. This base turns
// each into a word access: a read returns the lanes asked for from the
// containing word; a write passes the value in place together with the mask
// of the byte lanes it touches, so that a storage register merges it and an
// action register (write-1-to-set/clear, keys, commands) acts only on the
// lanes written.
#pragma once

#include <cstdint>
#include <map>

#include "sim/model.hpp"

namespace sim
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

    // Back to the state after a chip reset (power-on or system reset, as the
    // chip defines it).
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

} // namespace sim

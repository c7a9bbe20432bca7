// A memory-mapped peripheral model.
//
// The bus hands a model the offset from the base it was mapped at and the
// access size in bytes (1, 2 or 4). Sub-word accesses that a model does not
// handle itself can use readSub()/writeSub() over its 32-bit registers.
#pragma once

#include <cstdint>

namespace sim
{

class Model
{
  public:
    virtual ~Model() = default;
    virtual const char *name() const = 0;
    virtual uint32_t read(uint32_t offset, unsigned size) = 0;
    virtual void write(uint32_t offset, uint32_t value, unsigned size) = 0;
};

// Helpers for models whose registers are 32-bit words: a byte or halfword
// access reads the containing word, or merges into it before writing.
uint32_t subwordExtract(uint32_t word, uint32_t offset, unsigned size);
uint32_t subwordMerge(uint32_t word, uint32_t offset, uint32_t value, unsigned size);

} // namespace sim

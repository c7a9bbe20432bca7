// Sub-word access handling shared by the Orvane2 word-register models.
#include "sim/orvane2/word_model.hpp"

namespace sim::orvane2
{

uint32_t WordModel::read(uint32_t offset, unsigned size)
{
    // Reads the aligned word that holds the offset, then extracts the addressed bytes.
    return subwordExtract(readWord(offset & ~3u), offset, size);
}

void WordModel::write(uint32_t offset, uint32_t value, unsigned size)
{
    const unsigned shift = (offset & 3u) * 8u;
    // For a 2-byte write at offset 0x102 the shift is 16 and the lanes are 0xFFFF0000, so 0xABCD
    // is placed as 0xABCD0000. Word writes skip the shift, since 1u << 32 is undefined.
    const uint32_t lanes = size >= 4 ? 0xFFFFFFFFu : (((1u << (size * 8u)) - 1u) << shift);
    const uint32_t placed = size >= 4 ? value : ((value << shift) & lanes);
    writeWord(offset & ~3u, placed, lanes);
}

uint32_t WordModel::storageRead(uint32_t offset) const
{
    auto it = storage_.find(offset);
    // Offsets that were never written read 0.
    return it == storage_.end() ? 0u : it->second;
}

void WordModel::storageWrite(uint32_t offset, uint32_t value, uint32_t lanes)
{
    storage_[offset] = merge(storageRead(offset), value, lanes);
}

} // namespace sim::orvane2

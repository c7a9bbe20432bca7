// Sub-word access handling shared by the word-register models.
#include "sim/word_model.hpp"

namespace sim
{

namespace
{
// Ones in each byte lane the access covers. For example, a halfword at offset 2 gives 0xFFFF0000
// and a byte at offset 1 gives 0x0000FF00.
uint32_t laneMask(uint32_t offset, unsigned size)
{
    if (size >= 4)
    {
        return 0xFFFFFFFFu;
    }
    return ((1u << (size * 8u)) - 1u) << ((offset & 3u) * 8u);
}
} // namespace

uint32_t WordModel::read(uint32_t offset, unsigned size)
{
    return subwordExtract(readWord(offset & ~3u), offset, size);
}

void WordModel::write(uint32_t offset, uint32_t value, unsigned size)
{
    const uint32_t lanes = laneMask(offset, size);
    // Shifts a sub-word value into its lanes and drops bits above its size. For example, byte
    // 0x1AB at offset 3 becomes 0xAB000000.
    const uint32_t inPlace = size >= 4 ? value : (value << ((offset & 3u) * 8u)) & lanes;
    writeWord(offset & ~3u, inPlace, lanes);
}

uint32_t WordModel::storageRead(uint32_t offset) const
{
    // A lookup that misses reads 0 without adding an entry.
    const auto it = storage_.find(offset);
    return it == storage_.end() ? 0u : it->second;
}

void WordModel::storageWrite(uint32_t offset, uint32_t value, uint32_t lanes)
{
    storage_[offset] = merge(storageRead(offset), value, lanes);
}

} // namespace sim

// Word-register base and clock arithmetic of the Orvane3 models.
#include "sim/orvane3/word_model.hpp"

#include "sim/board.hpp"

namespace sim::orvane3
{

namespace
{
// Lane mask for an access of size bytes at offset: a 2-byte access at offset 6 gives 0xFFFF
// shifted 16 bits, or 0xFFFF0000.
uint32_t laneMask(uint32_t offset, unsigned size)
{
    // Full-word accesses take every lane; this also avoids shifting 1u by 32.
    if (size >= 4)
    {
        return 0xFFFFFFFFu;
    }
    return ((1u << (size * 8u)) - 1u) << ((offset & 3u) * 8u);
}
} // namespace

uint32_t WordModel::read(uint32_t offset, unsigned size)
{
    // Sub-word reads fetch the aligned word, and subwordExtract selects the addressed bytes.
    return subwordExtract(readWord(offset & ~3u), offset, size);
}

void WordModel::write(uint32_t offset, uint32_t value, unsigned size)
{
    const uint32_t lanes = laneMask(offset, size);
    // The value is shifted into its lanes: byte 0xAB written at offset 3 becomes 0xAB000000.
    const uint32_t inPlace = size >= 4 ? value : (value << ((offset & 3u) * 8u)) & lanes;
    writeWord(offset & ~3u, inPlace, lanes);
}

uint32_t WordModel::storageRead(uint32_t offset) const
{
    const auto it = storage_.find(offset);
    // Never-written offsets read as zero.
    return it == storage_.end() ? 0u : it->second;
}

void WordModel::storageWrite(uint32_t offset, uint32_t value, uint32_t lanes)
{
    // Merging with the stored word keeps bytes outside the written lanes.
    storage_[offset] = merge(storageRead(offset), value, lanes);
}

uint64_t ticksAt(Rate r, Time t)
{
    if (!r.running())
    {
        return 0;
    }
    // The 128-bit product avoids overflow; ticks are floor(t * num / (den * kNsPerSec)), so a
    // 32768/1 rate at t of 1e9 gives 32768.
    const unsigned __int128 n = static_cast<unsigned __int128>(t) * r.num;
    return static_cast<uint64_t>(n / (static_cast<unsigned __int128>(r.den) * kNsPerSec));
}

Time timeOfTick(Rate r, uint64_t k)
{
    if (!r.running())
    {
        return kNever;
    }
    const unsigned __int128 d = static_cast<unsigned __int128>(k) * r.den * kNsPerSec;
    // Rounding up returns the first instant at which ticksAt reaches k.
    const unsigned __int128 t = (d + r.num - 1) / r.num;
    // Times past the representable range clamp to kNever.
    return t > static_cast<unsigned __int128>(kNever) ? kNever : static_cast<Time>(t);
}

} // namespace sim::orvane3

namespace sim::orvane3
{

void IrqLine::set(bool high)
{
    // Only level changes are forwarded to the CPU.
    if (high != level_)
    {
        level_ = high;
        board_.cpu().setIrqLine(irq_, high);
    }
}

} // namespace sim::orvane3

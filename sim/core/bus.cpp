// The address bus. Mapped ranges go to their model; every other address is
// plain little-endian byte storage that reads zero until written, which is
// how registers nobody models (TPIU, unused blocks) behave for the firmware.
#include "sim/bus.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>

namespace sim
{

// Picks the byte lanes of an access out of its containing word: the low two bits of offset give
// the lane. For offset 0x6 and size 2, shift is 16 and mask 0xFFFF, so bits 16 to 31 come back.
uint32_t subwordExtract(uint32_t word, uint32_t offset, unsigned size)
{
    const unsigned shift = (offset & 3u) * 8u;
    // A size of 4 or more takes the full mask, since shifting 1u by 32 is undefined.
    const uint32_t mask = size >= 4 ? 0xFFFFFFFFu : ((1u << (size * 8u)) - 1u);
    return (word >> shift) & mask;
}

// Replaces only the accessed lanes. For word 0x11223344, offset 1, value 0xAB and size 1, shift is
// 8 and mask 0xFF00, giving 0x1122AB44.
uint32_t subwordMerge(uint32_t word, uint32_t offset, uint32_t value, unsigned size)
{
    if (size >= 4)
    {
        return value;
    }
    const unsigned shift = (offset & 3u) * 8u;
    const uint32_t mask = ((1u << (size * 8u)) - 1u) << shift;
    return (word & ~mask) | ((value << shift) & mask);
}

void Bus::map(uint32_t base, uint32_t size, Model &model)
{
    // Computed in 64 bits, so a range ending at the top of the 32-bit space does not wrap to zero.
    const uint64_t end = uint64_t{base} + size;
    for (const Range &r : ranges_)
    {
        const uint64_t rend = uint64_t{r.base} + r.size;
        // Half-open overlap test: a range may start exactly where another ends.
        if (base < rend && r.base < end)
        {
            std::fprintf(stderr, "bus: %s at 0x%08x overlaps %s\n", model.name(), base, r.model->name());
            std::abort();
        }
    }
    ranges_.push_back({base, size, &model});
    // Kept sorted by base, because find relies on upper_bound.
    std::sort(ranges_.begin(), ranges_.end(), [](const Range &a, const Range &b) { return a.base < b.base; });
}

void Bus::unmap(Model &model)
{
    ranges_.erase(std::remove_if(ranges_.begin(), ranges_.end(), [&](const Range &r) { return r.model == &model; }),
                  ranges_.end());
}

const Bus::Range *Bus::find(uint32_t addr) const
{
    // Ranges are few and sorted; find the last one starting at or below addr.
    auto it = std::upper_bound(ranges_.begin(), ranges_.end(), addr,
                               [](uint32_t a, const Range &r) { return a < r.base; });
    if (it == ranges_.begin())
    {
        return nullptr;
    }
    --it;
    // Unsigned difference, so an address in a gap after a range gives null.
    return (addr - it->base) < it->size ? &*it : nullptr;
}

Model *Bus::modelAt(uint32_t addr) const
{
    const Range *r = find(addr);
    return r ? r->model : nullptr;
}

uint32_t Bus::read(uint32_t addr, unsigned size)
{
    if (const Range *r = find(addr))
    {
        return r->model->read(addr - r->base, size);
    }
    uint32_t value = 0;
    for (unsigned i = 0; i < size; i++)
    {
        // Bytes never written are absent and contribute zero; byte i lands in bits 8i.
        auto it = storage_.find(addr + i);
        if (it != storage_.end())
        {
            value |= uint32_t{it->second} << (8u * i);
        }
    }
    // Only accesses that reach no model are logged.
    if (logUnmapped_)
    {
        log_.push_back({false, addr, value, size});
    }
    return value;
}

void Bus::write(uint32_t addr, uint32_t value, unsigned size)
{
    if (const Range *r = find(addr))
    {
        r->model->write(addr - r->base, value, size);
        return;
    }
    for (unsigned i = 0; i < size; i++)
    {
        storage_[addr + i] = static_cast<uint8_t>(value >> (8u * i));
    }
    if (logUnmapped_)
    {
        log_.push_back({true, addr, value, size});
    }
}

} // namespace sim

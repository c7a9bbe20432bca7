/*
 * Models the flash as a byte vector that starts erased. Erase and program calls first check the
 * key, then the arguments, then the target instance's failing flag, and each refusal counts in
 * counters_.rejected. Programming ANDs the new bits in, so it can only clear bits, while erasing
 * restores kErased; successful operations are counted per kind. preset and fill are test helpers
 * that skip the key, the failing flags and the counters.
 */
#include "sim/orvane/flash_array.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sim::orvane
{

FlashArray::FlashArray(uint32_t programKey) : key_(programKey), mem_(kBytes, kErased) {}

int FlashArray::reject(int code)
{
    counters_.rejected++;
    return code;
}

bool FlashArray::failing(uint32_t first, uint32_t last) const
{
    // Checks every instance from the one holding byte offset first through the one holding last.
    for (uint32_t i = first / kInstanceBytes; i <= last / kInstanceBytes; i++)
    {
        if (failing_[i])
        {
            return true;
        }
    }
    return false;
}

int FlashArray::massErase(uint32_t key, uint32_t instance)
{
    if (key != key_)
    {
        return reject(kErrKey);
    }
    if (instance >= kInstances)
    {
        return reject(kErrArgument);
    }
    if (failing_[instance])
    {
        return reject(kErrFailed);
    }
    const auto begin = mem_.begin() + static_cast<std::ptrdiff_t>(instance * kInstanceBytes);
    std::fill(begin, begin + kInstanceBytes, kErased);
    counters_.massErases++;
    return kOk;
}

int FlashArray::pageErase(uint32_t key, uint32_t instance, uint32_t page)
{
    if (key != key_)
    {
        return reject(kErrKey);
    }
    if (instance >= kInstances || page >= kPagesPerInstance)
    {
        return reject(kErrArgument);
    }
    if (failing_[instance])
    {
        return reject(kErrFailed);
    }
    const auto begin =
        mem_.begin() + static_cast<std::ptrdiff_t>(instance * kInstanceBytes + page * kPageBytes);
    std::fill(begin, begin + kPageBytes, kErased);
    counters_.pageErases++;
    return kOk;
}

int FlashArray::programMain(uint32_t key, const uint32_t *src, uint32_t dst, uint32_t words)
{
    if (key != key_)
    {
        return reject(kErrKey);
    }
    // Below the base the 32-bit difference wraps far past the end.
    const uint64_t offset = uint32_t{dst - kBase};
    // The bound is computed in 64 bits, so offset plus words*4 cannot wrap. For example, dst =
    // kBase-4 gives offset 0xFFFFFFFC, which is past kBytes.
    if ((dst & 3u) != 0 || offset + uint64_t{words} * 4u > kBytes || (words != 0 && src == nullptr))
    {
        return reject(kErrArgument);
    }
    if (words == 0)
    {
        return kOk;
    }
    const auto first = static_cast<uint32_t>(offset);
    // words is nonzero here, so the last byte offset is well defined.
    if (failing(first, first + words * 4u - 1u))
    {
        return reject(kErrFailed);
    }
    for (uint32_t i = 0; i < words; i++)
    {
        uint32_t value;
        // memcpy reads source words that may be unaligned.
        std::memcpy(&value, src + i, sizeof value);
        for (uint32_t b = 0; b < 4; b++)
        {
            // Bytes are stored low byte first. A bit can only go from 1 to 0; for example, 0xF0
            // programmed with 0x0F becomes 0x00.
            mem_[first + i * 4u + b] &= static_cast<uint8_t>(value >> (8 * b));
        }
    }
    counters_.programs++;
    return kOk;
}

uint32_t FlashArray::word(uint32_t addr) const
{
    uint32_t value = 0;
    for (uint32_t b = 0; b < 4; b++)
    {
        value |= uint32_t{byte(addr + b)} << (8 * b);
    }
    return value;
}

void FlashArray::setInstanceFailing(uint32_t instance, bool isFailing)
{
    // at() throws for an instance past the array.
    failing_.at(instance) = isFailing;
}

void FlashArray::preset(uint32_t addr, std::span<const uint8_t> bytes)
{
    // This uses the same wrap as programMain: an address below kBase fails the bound and aborts.
    const uint64_t offset = uint32_t{addr - kBase};
    if (offset + bytes.size() > kBytes)
    {
        // A test set-up mistake, not a firmware behaviour.
        std::fprintf(stderr, "flash array: preset outside the array\n");
        std::abort();
    }
    std::copy(bytes.begin(), bytes.end(), mem_.begin() + static_cast<std::ptrdiff_t>(offset));
}

void FlashArray::fill(uint8_t value)
{
    std::fill(mem_.begin(), mem_.end(), value);
}

} // namespace sim::orvane

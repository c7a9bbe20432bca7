// Flash array rules; see flash_array.hpp.
#include "sim/flash_array.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sim
{

// The array starts fully erased: instances × instanceBytes bytes, all kErased, and no instance is
// marked failing. For example, 2 instances of 0x20000 bytes give 0x40000 erased bytes.
FlashArray::FlashArray(const Geometry &geometry)
    : geometry_(geometry), mem_(size_t{geometry.instances} * geometry.instanceBytes, kErased),
      failing_(geometry.instances, false)
{
}

// Each refusal passes through here, so counters_.rejected counts bad keys and arguments, failing
// instances, and calls cut by a power loss alike.
int FlashArray::reject(int code)
{
    counters_.rejected++;
    return code;
}

// The range is inclusive and is mapped to instances by division. With 0x20000-byte instances,
// bytes 0x1FFFC..0x20003 check instances 0 and 1. Lost power fails every range, and callers bound
// `last` to the array before asking.
bool FlashArray::failing(uint32_t first, uint32_t last) const
{
    if (powerLost_)
    {
        return true;
    }
    for (uint32_t i = first / geometry_.instanceBytes; i <= last / geometry_.instanceBytes; i++)
    {
        if (failing_[i])
        {
            return true;
        }
    }
    return false;
}

// The order of the tests decides which error wins. A wrong key is reported before a bad instance
// or page, and a bad argument before a failing instance or lost power. With 0x20000-byte instances
// and 0x800-byte pages there are 64 pages, so page 64 is refused.
int FlashArray::eraseCheck(uint32_t key, uint32_t instance, uint32_t page) const
{
    if (key != geometry_.programKey)
    {
        return kErrKey;
    }
    if (instance >= geometry_.instances || page >= geometry_.instanceBytes / geometry_.pageBytes)
    {
        return kErrArgument;
    }
    return failing_[instance] || powerLost_ ? kErrFailed : kOk;
}

// Counts calls down. After cutPowerAfter(2, n), the first two calls pass. The third latches
// powerLost_, disarms the countdown and reports the cut, so later checks fail until
// restorePower().
bool FlashArray::powerGoesNow()
{
    if (!callsBeforeCut_)
    {
        return false;
    }
    if (*callsBeforeCut_ > 0)
    {
        --*callsBeforeCut_;
        return false;
    }
    callsBeforeCut_.reset();
    powerLost_ = true;
    return true;
}

// Re-arming replaces any countdown already pending. tornWords_ is how many words a program call
// cut by the power loss still writes.
void FlashArray::cutPowerAfter(unsigned calls, uint32_t tornWords)
{
    callsBeforeCut_ = calls;
    tornWords_ = tornWords;
}

// Clears both a pending cut and a lost state. The memory keeps whatever a torn write left in it.
void FlashArray::restorePower()
{
    callsBeforeCut_.reset();
    powerLost_ = false;
}

int FlashArray::massErase(uint32_t key, uint32_t instance)
{
    if (const int result = eraseCheck(key, instance, 0); result != kOk)
    {
        return reject(result);
    }
    // The cut comes before the fill, so an erase cut by a power loss changes no byte.
    if (powerGoesNow())
    {
        return reject(kErrFailed);
    }
    const auto begin =
        mem_.begin() + static_cast<std::ptrdiff_t>(instance) * geometry_.instanceBytes;
    std::fill(begin, begin + geometry_.instanceBytes, kErased);
    counters_.massErases++;
    // A mass erase is logged with the first address of its instance and zero words.
    operations_.push_back({Operation::Kind::MassErase, instance * geometry_.instanceBytes, 0});
    return kOk;
}

int FlashArray::pageErase(uint32_t key, uint32_t instance, uint32_t page)
{
    if (const int result = eraseCheck(key, instance, page); result != kOk)
    {
        return reject(result);
    }
    if (powerGoesNow())
    {
        return reject(kErrFailed);
    }
    const uint32_t address = instance * geometry_.instanceBytes + page * geometry_.pageBytes;
    const auto begin = mem_.begin() + address;
    std::fill(begin, begin + geometry_.pageBytes, kErased);
    counters_.pageErases++;
    operations_.push_back({Operation::Kind::PageErase, address, 0});
    return kOk;
}

// With programAcrossInstances off, the limit is the end of the instance holding dst. For dst
// 0x1FFF8 in 0x20000-byte instances, 2 words pass and 3 are refused. The 64-bit sums keep dst +
// words*4 from wrapping past the limit.
int FlashArray::programCheck(uint32_t key, uint32_t dst, uint32_t words) const
{
    if (key != geometry_.programKey)
    {
        return kErrKey;
    }
    uint64_t limit = size();
    if (!geometry_.programAcrossInstances)
    {
        if (dst >= size())
        {
            return kErrArgument;
        }
        limit = uint64_t{dst / geometry_.instanceBytes + 1} * geometry_.instanceBytes;
    }
    if ((dst & 3u) != 0 || uint64_t{dst} + uint64_t{words} * 4u > limit)
    {
        return kErrArgument;
    }
    // Zero words skip the failing check, because dst + 0 - 1 would name a byte before dst.
    if (words != 0 && failing(dst, dst + words * 4u - 1u))
    {
        return kErrFailed;
    }
    return kOk;
}

int FlashArray::programMain(uint32_t key, const uint32_t *src, uint32_t dst, uint32_t words)
{
    int result = programCheck(key, dst, words);
    // A null source is only a bad argument once the key is right, so a wrong key still reports
    // kErrKey.
    if (result != kErrKey && words != 0 && src == nullptr)
    {
        result = kErrArgument;
    }
    if (result != kOk)
    {
        return reject(result);
    }
    // A zero-word call succeeds without taking a step of the power-cut countdown and without being
    // counted or logged.
    if (words == 0)
    {
        return kOk;
    }
    if (powerGoesNow())
    {
        // Torn write: only the first min(words, tornWords_) words land. For example, 5 words with
        // tornWords_ 2 write 2 words, and the call is neither counted nor logged.
        programWords(src, dst, std::min(words, tornWords_));
        return reject(kErrFailed);
    }
    programWords(src, dst, words);
    counters_.programs++;
    operations_.push_back({Operation::Kind::Program, dst, words});
    return kOk;
}

// Programming can only clear bits, because it ANDs each byte. Writing 0xFFFF00FF over 0x12345678
// leaves 0x12340078. Byte b of each word takes bits 8b..8b+7, which is little-endian order.
void FlashArray::programWords(const uint32_t *src, uint32_t dst, uint32_t words)
{
    for (uint32_t i = 0; i < words; i++)
    {
        uint32_t value;
        std::memcpy(&value, src + i, sizeof value);
        for (uint32_t b = 0; b < 4; b++)
        {
            mem_[dst + i * 4u + b] &= static_cast<uint8_t>(value >> (8 * b));
        }
    }
}

uint32_t FlashArray::word(uint32_t addr) const
{
    uint32_t value = 0;
    for (uint32_t b = 0; b < 4; b++)
    {
        // Little-endian: the byte at addr becomes the low 8 bits.
        value |= uint32_t{byte(addr + b)} << (8 * b);
    }
    return value;
}

void FlashArray::setInstanceFailing(uint32_t instance, bool isFailing)
{
    // at() throws std::out_of_range for an instance past the end instead of writing outside the
    // vector.
    failing_.at(instance) = isFailing;
}

// Copies bytes as given. It skips the key, the AND rule, the counters and the log, so it can set
// bits back to 1.
void FlashArray::preset(uint32_t addr, std::span<const uint8_t> bytes)
{
    if (uint64_t{addr} + bytes.size() > mem_.size())
    {
        // A test set-up mistake, not a firmware behaviour.
        std::fprintf(stderr, "flash array: preset outside the array\n");
        std::abort();
    }
    std::copy(bytes.begin(), bytes.end(), mem_.begin() + addr);
}

void FlashArray::fill(uint8_t value)
{
    // Like preset, a direct write that neither counts nor logs anything.
    std::fill(mem_.begin(), mem_.end(), value);
}

} // namespace sim

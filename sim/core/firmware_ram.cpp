// The firmware's RAM on the host; see firmware_ram.hpp.
//
// The range also holds the address sanitizer's red zones around the
// firmware's globals, and the buffer pools poison memory of their own, so
// the bytes are copied by a loop the sanitizer does not check (whatever the
// shadow says, the board's RAM is written as a whole); the shadow itself
// stays as it is: the layout of the globals never changes.
#include "sim/firmware_ram.hpp"

#include <cstdint>

extern "C"
{
    __attribute__((weak)) extern unsigned char __sdk_firmware_data_start[];
    __attribute__((weak)) extern unsigned char __sdk_firmware_data_end[];
    __attribute__((weak)) extern unsigned char __sdk_firmware_bss_start[];
    __attribute__((weak)) extern unsigned char __sdk_firmware_bss_end[];
}

namespace sim
{

namespace
{

struct Range
{
    unsigned char *begin;
    std::size_t size;
};

Range range(unsigned char *begin, unsigned char *end)
{
    if (begin == nullptr || end == nullptr || end <= begin)
    {
        return {nullptr, 0};
    }
    return {begin, static_cast<std::size_t>(end - begin)};
}

Range dataRange() { return range(__sdk_firmware_data_start, __sdk_firmware_data_end); }
Range bssRange() { return range(__sdk_firmware_bss_start, __sdk_firmware_bss_end); }

// Byte by byte through volatile pointers, so that the compiler neither
// checks the accesses nor turns the loop into a (checked) memcpy.
__attribute__((no_sanitize("address"))) void rawCopy(unsigned char *to, const unsigned char *from,
                                                     std::size_t n)
{
    volatile unsigned char *d = to;
    const volatile unsigned char *s = from;
    for (std::size_t i = 0; i < n; i++)
    {
        d[i] = s[i];
    }
}

__attribute__((no_sanitize("address"))) bool rawEqual(const unsigned char *a,
                                                      const unsigned char *b, std::size_t n)
{
    const volatile unsigned char *x = a;
    const volatile unsigned char *y = b;
    for (std::size_t i = 0; i < n; i++)
    {
        if (x[i] != y[i])
        {
            return false;
        }
    }
    return true;
}

void keep(const Range &r, std::vector<unsigned char> &into)
{
    into.resize(r.size);
    rawCopy(into.data(), r.begin, r.size);
}

void putBack(const Range &r, const std::vector<unsigned char> &from)
{
    if (from.size() == r.size)
    {
        rawCopy(r.begin, from.data(), r.size);
    }
}

} // namespace

std::size_t FirmwareRam::size() { return dataRange().size + bssRange().size; }

bool FirmwareRam::holds(const void *p, std::size_t bytes)
{
    const auto *b = static_cast<const unsigned char *>(p);
    for (const Range &r : {dataRange(), bssRange()})
    {
        if (r.size != 0 && b >= r.begin && bytes <= r.size &&
            static_cast<std::size_t>(b - r.begin) <= r.size - bytes)
        {
            return true;
        }
    }
    return false;
}

void FirmwareRam::capture()
{
    keep(dataRange(), data_);
    keep(bssRange(), bss_);
    captured_ = true;
}

void FirmwareRam::restore() const
{
    if (!captured_)
    {
        return;
    }
    putBack(dataRange(), data_);
    putBack(bssRange(), bss_);
}

bool FirmwareRam::unchanged() const
{
    const Range d = dataRange();
    const Range b = bssRange();
    return captured_ && data_.size() == d.size && bss_.size() == b.size &&
           rawEqual(d.begin, data_.data(), d.size) && rawEqual(b.begin, bss_.data(), b.size);
}

} // namespace sim

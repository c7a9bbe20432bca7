// Byte access for ATT PDUs. A received PDU is read only through attReader,
// which checks every read against what is left of the PDU: a read past the
// end yields zeros and marks the reader failed, so a handler checks `ok()`
// (or the length up front) and never looks outside the packet. Outgoing
// PDUs are written with attWriter into a buffer sized for them.
#pragma once

#include <cstdint>
#include <cstring>

class attReader
{
  public:
    attReader(const uint8_t *p, uint16_t len) : p_(p), left_(len) {}

    uint8_t u8()
    {
        if (left_ < 1)
        {
            return fail();
        }
        left_--;
        return *p_++;
    }

    uint16_t u16()
    {
        if (left_ < 2)
        {
            return fail();
        }
        const uint16_t v = static_cast<uint16_t>(p_[0] | (p_[1] << 8));
        p_ += 2;
        left_ -= 2;
        return v;
    }

    uint32_t u32()
    {
        const uint32_t lo = u16();
        return lo | (uint32_t(u16()) << 16);
    }

    // n bytes in place, or null (reader failed) when fewer are left.
    const uint8_t *bytes(uint16_t n)
    {
        if (left_ < n)
        {
            fail();
            return nullptr;
        }
        const uint8_t *q = p_;
        p_ += n;
        left_ = static_cast<uint16_t>(left_ - n);
        return q;
    }

    // The rest of the PDU (possibly empty).
    const uint8_t *rest() const { return p_; }
    uint16_t left() const { return left_; }
    bool ok() const { return ok_; }

  private:
    uint8_t fail()
    {
        ok_ = false;
        left_ = 0;
        return 0;
    }

    const uint8_t *p_;
    uint16_t left_;
    bool ok_ = true;
};

class attWriter
{
  public:
    explicit attWriter(uint8_t *p) : start_(p), p_(p) {}

    void u8(uint8_t v) { *p_++ = v; }
    void u16(uint16_t v)
    {
        p_[0] = static_cast<uint8_t>(v);
        p_[1] = static_cast<uint8_t>(v >> 8);
        p_ += 2;
    }
    void bytes(const uint8_t *src, uint16_t n)
    {
        if (n != 0)
        {
            std::memcpy(p_, src, n);
        }
        p_ += n;
    }
    uint16_t len() const { return static_cast<uint16_t>(p_ - start_); }

  private:
    uint8_t *start_;
    uint8_t *p_;
};

inline uint16_t attGet16(const uint8_t *p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

/*
 * Checked byte access for every packet the SDK parses or builds: HCI
 * events and ACL data, L2CAP, ATT and SMP PDUs, profile values, the vendor
 * protocols, controller patches.
 *
 * ByteReader walks a received buffer; ByteWriter fills a buffer being
 * built. Neither can step outside its buffer: a read past the end yields
 * zeros, a write that does not fit writes nothing, and either marks the
 * object failed for good (ok() is false, nothing is left). So a parser
 * reads every field in order and checks ok() once at the end (or done(),
 * which also wants the buffer used up), instead of checking the length
 * before each field; a builder checks ok() before it sends.
 *
 * Multi-byte fields are little-endian, as in every protocol the SDK
 * speaks; the be* calls serve the few big-endian fields (patch
 * containers).
 *
 *   ByteReader r(pPdu, len);
 *   const uint8_t opcode = r.u8();
 *   const uint16_t handle = r.u16();
 *   if (!r.done()) { reject: too short or too long }
 *
 *   uint8_t buf[5];
 *   ByteWriter w(buf, sizeof(buf));
 *   w.u8(opcode); w.u16(handle); w.u16(offset);
 *   send(buf, w.len());
 */
#ifndef BYTE_STREAM_H
#define BYTE_STREAM_H

#include <cstddef>
#include <cstdint>
#include <cstring>

// What the reader and the writer share: a position in a buffer, the bytes
// left, and the failure that sticks.
template <typename Byte> class ByteCursor
{
  public:
    // Bytes left (none once failed).
    size_t left() const { return left_; }
    // Nothing went past the end.
    bool ok() const { return ok_; }

  protected:
    ByteCursor(Byte *p, size_t len) : start_(p), p_(p), left_(p != nullptr ? len : 0) {}

    // Whether n more bytes are there; fails for good when not.
    bool have(size_t n)
    {
        if (!ok_ || left_ < n)
        {
            ok_ = false;
            left_ = 0;
            return false;
        }
        return true;
    }
    Byte *advance(size_t n)
    {
        Byte *q = p_;
        p_ += n;
        left_ -= n;
        return q;
    }
    Byte *take(size_t n) { return have(n) ? advance(n) : nullptr; }

    Byte *start_;
    Byte *p_;

  private:
    size_t left_;
    bool ok_ = true;
};

class ByteReader : public ByteCursor<const uint8_t>
{
  public:
    ByteReader(const uint8_t *p, size_t len) : ByteCursor(p, len) {}

    uint8_t u8()
    {
        const uint8_t *q = take(1);
        return q != nullptr ? q[0] : 0;
    }
    int8_t s8() { return static_cast<int8_t>(u8()); }
    uint16_t u16()
    {
        const uint8_t *q = take(2);
        return q != nullptr ? static_cast<uint16_t>(q[0] | (q[1] << 8)) : 0;
    }
    uint32_t u24()
    {
        const uint8_t *q = take(3);
        return q != nullptr ? uint32_t{q[0]} | (uint32_t{q[1]} << 8) | (uint32_t{q[2]} << 16) : 0;
    }
    uint32_t u32()
    {
        const uint8_t *q = take(4);
        return q != nullptr ? uint32_t{q[0]} | (uint32_t{q[1]} << 8) | (uint32_t{q[2]} << 16) |
                                  (uint32_t{q[3]} << 24)
                            : 0;
    }
    uint16_t be16()
    {
        const uint8_t *q = take(2);
        return q != nullptr ? static_cast<uint16_t>((q[0] << 8) | q[1]) : 0;
    }
    uint32_t be32()
    {
        const uint8_t *q = take(4);
        return q != nullptr ? (uint32_t{q[0]} << 24) | (uint32_t{q[1]} << 16) |
                                  (uint32_t{q[2]} << 8) | uint32_t{q[3]}
                            : 0;
    }

    // n bytes in place, or null (the reader fails) when fewer are left.
    // For n = 0, the position (null for a null buffer).
    const uint8_t *bytes(size_t n) { return take(n); }

    // Copies n bytes to pDst; with fewer left pDst gets zeros and the
    // reader fails.
    bool copy(void *pDst, size_t n)
    {
        if (!have(n))
        {
            std::memset(pDst, 0, n);
            return false;
        }
        if (n != 0)
        {
            std::memcpy(pDst, advance(n), n);
        }
        return true;
    }

    // Passes over n bytes.
    bool skip(size_t n)
    {
        if (!have(n))
        {
            return false;
        }
        advance(n);
        return true;
    }

    // What is left (possibly nothing), not consumed.
    const uint8_t *rest() const { return p_; }

    // No read went past the end and every byte was read: an exact-length
    // parse.
    bool done() const { return ok() && left() == 0; }
};

class ByteWriter : public ByteCursor<uint8_t>
{
  public:
    ByteWriter(uint8_t *p, size_t cap) : ByteCursor(p, cap) {}

    void u8(uint8_t v)
    {
        if (uint8_t *q = take(1))
        {
            q[0] = v;
        }
    }
    void u16(uint16_t v)
    {
        if (uint8_t *q = take(2))
        {
            q[0] = static_cast<uint8_t>(v);
            q[1] = static_cast<uint8_t>(v >> 8);
        }
    }
    void u24(uint32_t v)
    {
        if (uint8_t *q = take(3))
        {
            q[0] = static_cast<uint8_t>(v);
            q[1] = static_cast<uint8_t>(v >> 8);
            q[2] = static_cast<uint8_t>(v >> 16);
        }
    }
    void u32(uint32_t v)
    {
        if (uint8_t *q = take(4))
        {
            q[0] = static_cast<uint8_t>(v);
            q[1] = static_cast<uint8_t>(v >> 8);
            q[2] = static_cast<uint8_t>(v >> 16);
            q[3] = static_cast<uint8_t>(v >> 24);
        }
    }
    void be16(uint16_t v)
    {
        if (uint8_t *q = take(2))
        {
            q[0] = static_cast<uint8_t>(v >> 8);
            q[1] = static_cast<uint8_t>(v);
        }
    }
    void be32(uint32_t v)
    {
        if (uint8_t *q = take(4))
        {
            q[0] = static_cast<uint8_t>(v >> 24);
            q[1] = static_cast<uint8_t>(v >> 16);
            q[2] = static_cast<uint8_t>(v >> 8);
            q[3] = static_cast<uint8_t>(v);
        }
    }

    // n bytes from pSrc (a null pSrc is allowed for n = 0).
    void bytes(const void *pSrc, size_t n)
    {
        if (have(n) && n != 0)
        {
            std::memcpy(advance(n), pSrc, n);
        }
    }
    void zeros(size_t n)
    {
        if (have(n) && n != 0)
        {
            std::memset(advance(n), 0, n);
        }
    }

    // Room for n bytes the caller fills in place, or null (the writer
    // fails) when they do not fit.
    uint8_t *reserve(size_t n) { return take(n); }

    // Bytes written so far (room left: left()).
    size_t len() const { return static_cast<size_t>(p_ - start_); }
    // The position behind what was written.
    uint8_t *end() const { return p_; }
};

#endif /* BYTE_STREAM_H */

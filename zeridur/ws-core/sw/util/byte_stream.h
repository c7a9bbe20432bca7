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
 * speaks; the be* calls serve the few big-endian fields.
 *
 * Size: every field access is a call of one of a few shared functions (a
 * checked access inlined at each of the stack's hundreds of call sites
 * would cost kilobytes of flash).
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

// One out-of-line copy of the functions every call site shares.
#define BYTE_STREAM_SHARED [[gnu::noinline]]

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
    ByteCursor(Byte *p, size_t len) : p_(p), left_(p != nullptr ? len : 0) {}

    // The next n bytes, passed over; null (and failed for good) when fewer
    // are left.
    BYTE_STREAM_SHARED Byte *take(size_t n)
    {
        if (!ok_ || left_ < n)
        {
            ok_ = false;
            left_ = 0;
            return nullptr;
        }
        Byte *q = p_;
        p_ += n;
        left_ -= n;
        return q;
    }

    Byte *p_;

  private:
    size_t left_;
    bool ok_ = true;
};

class ByteReader : public ByteCursor<const uint8_t>
{
  public:
    ByteReader(const uint8_t *p, size_t len) : ByteCursor(p, len) {}

    uint8_t u8() { return static_cast<uint8_t>(le(1)); }
    int8_t s8() { return static_cast<int8_t>(le(1)); }
    uint16_t u16() { return static_cast<uint16_t>(le(2)); }
    uint32_t u24() { return le(3); }
    uint32_t u32() { return le(4); }
    uint16_t be16() { return static_cast<uint16_t>(be(2)); }
    uint32_t be32() { return be(4); }

    // n bytes in place, or null (the reader fails) when fewer are left.
    // For n = 0, the position (null for a null buffer).
    const uint8_t *bytes(size_t n) { return take(n); }

    // Copies n bytes to pDst; with fewer left pDst gets zeros and the
    // reader fails.
    BYTE_STREAM_SHARED bool copy(void *pDst, size_t n)
    {
        const uint8_t *q = take(n);
        if (q == nullptr)
        {
            std::memset(pDst, 0, n);
            return n == 0 && ok();
        }
        if (n != 0)
        {
            std::memcpy(pDst, q, n);
        }
        return true;
    }

    // Passes over n bytes.
    bool skip(size_t n) { return take(n) != nullptr || (n == 0 && ok()); }

    // What is left (possibly nothing), not consumed.
    const uint8_t *rest() const { return p_; }

    // No read went past the end and every byte was read: an exact-length
    // parse.
    bool done() const { return ok() && left() == 0; }

  private:
    // An n-byte field (n up to 4), or 0 when fewer bytes are left.
    BYTE_STREAM_SHARED uint32_t le(size_t n)
    {
        uint32_t v = 0;
        if (const uint8_t *q = take(n))
        {
            for (size_t i = n; i-- != 0;)
            {
                v = (v << 8) | q[i];
            }
        }
        return v;
    }
    BYTE_STREAM_SHARED uint32_t be(size_t n)
    {
        uint32_t v = 0;
        if (const uint8_t *q = take(n))
        {
            for (size_t i = 0; i < n; i++)
            {
                v = (v << 8) | q[i];
            }
        }
        return v;
    }
};

class ByteWriter : public ByteCursor<uint8_t>
{
  public:
    ByteWriter(uint8_t *p, size_t cap) : ByteCursor(p, cap), start_(p) {}

    void u8(uint8_t v) { le(v, 1); }
    void u16(uint16_t v) { le(v, 2); }
    void u24(uint32_t v) { le(v, 3); }
    void u32(uint32_t v) { le(v, 4); }
    void be16(uint16_t v) { be(v, 2); }
    void be32(uint32_t v) { be(v, 4); }

    // n bytes from pSrc (a null pSrc is allowed for n = 0).
    BYTE_STREAM_SHARED void bytes(const void *pSrc, size_t n)
    {
        uint8_t *q = take(n);
        if (q != nullptr && n != 0)
        {
            std::memcpy(q, pSrc, n);
        }
    }
    BYTE_STREAM_SHARED void zeros(size_t n)
    {
        uint8_t *q = take(n);
        if (q != nullptr && n != 0)
        {
            std::memset(q, 0, n);
        }
    }

    // Room for n bytes the caller fills in place, or null (the writer
    // fails) when they do not fit.
    uint8_t *reserve(size_t n) { return take(n); }

    // Bytes written so far (room left: left()).
    size_t len() const { return static_cast<size_t>(p_ - start_); }
    // The position behind what was written.
    uint8_t *end() const { return p_; }

  private:
    uint8_t *start_;

    // v as an n-byte field (n up to 4).
    BYTE_STREAM_SHARED void le(uint32_t v, size_t n)
    {
        if (uint8_t *q = take(n))
        {
            for (size_t i = 0; i < n; i++, v >>= 8)
            {
                q[i] = static_cast<uint8_t>(v);
            }
        }
    }
    BYTE_STREAM_SHARED void be(uint32_t v, size_t n)
    {
        if (uint8_t *q = take(n))
        {
            for (size_t i = n; i-- != 0; v >>= 8)
            {
                q[i] = static_cast<uint8_t>(v);
            }
        }
    }
};

#endif /* BYTE_STREAM_H */

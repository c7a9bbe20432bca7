// micro-ecc's public-key check for P-256: both coordinates below the field
// prime p and y^2 = x^3 - 3x + b (mod p). The all-zero point (which stands
// for infinity) fails the equation since b is not 0.
//
// Field arithmetic on eight 32-bit words, least significant first, with
// Montgomery multiplication (R = 2^256). Only public data is processed, so
// nothing here needs to run in constant time.

#include "uECC.h"

#include <cstddef>

struct uECC_Curve_t
{
    int publicKeySize;
};

namespace
{

constexpr int kCoordLen = 32;
constexpr size_t kWords = 8;
constexpr uECC_Curve_t kSecp256r1{2 * kCoordLen};

struct Fe
{
    uint32_t w[kWords];
};

// p = 2^256 - 2^224 + 2^192 + 2^96 - 1
constexpr Fe kP = {{0xFFFFFFFF, 0xFFFFFFFF, 0xFFFFFFFF, 0x00000000, 0x00000000, 0x00000000,
                    0x00000001, 0xFFFFFFFF}};
// R^2 mod p, which takes a value into Montgomery form.
constexpr Fe kR2 = {{0x00000003, 0x00000000, 0xFFFFFFFF, 0xFFFFFFFB, 0xFFFFFFFE, 0xFFFFFFFF,
                     0xFFFFFFFD, 0x00000004}};
// The curve's b in Montgomery form (b R mod p).
constexpr Fe kBMont = {{0x29C4BDDF, 0xD89CDF62, 0x78843090, 0xACF005CD, 0xF7212ED6, 0xE5A220AB,
                        0x04874834, 0xDC30061D}};

Fe load(const uint8_t *pLe)
{
    Fe a;
    for (size_t i = 0; i < kWords; i++)
    {
        const uint8_t *b = pLe + 4 * i;
        a.w[i] = static_cast<uint32_t>(b[0]) | static_cast<uint32_t>(b[1]) << 8 |
                 static_cast<uint32_t>(b[2]) << 16 | static_cast<uint32_t>(b[3]) << 24;
    }
    return a;
}

bool belowP(const Fe &a)
{
    for (size_t i = kWords; i > 0; i--)
    {
        if (a.w[i - 1] != kP.w[i - 1])
        {
            return a.w[i - 1] < kP.w[i - 1];
        }
    }
    return false; // equal
}

// r = a + b over the eight words; the carry out.
uint32_t addWords(Fe &r, const Fe &a, const Fe &b)
{
    uint64_t carry = 0;
    for (size_t i = 0; i < kWords; i++)
    {
        carry += static_cast<uint64_t>(a.w[i]) + b.w[i];
        r.w[i] = static_cast<uint32_t>(carry);
        carry >>= 32;
    }
    return static_cast<uint32_t>(carry);
}

// r = a - b over the eight words; the borrow out.
uint32_t subWords(Fe &r, const Fe &a, const Fe &b)
{
    uint64_t borrow = 0;
    for (size_t i = 0; i < kWords; i++)
    {
        const uint64_t d = static_cast<uint64_t>(a.w[i]) - b.w[i] - borrow;
        r.w[i] = static_cast<uint32_t>(d);
        borrow = (d >> 32) & 1u;
    }
    return static_cast<uint32_t>(borrow);
}

// a - p in place, for a value known to be p or more (modulo 2^256).
void subtractP(Fe &a)
{
    (void)subWords(a, a, kP);
}

// (a + b) mod p for a, b below p.
Fe addMod(const Fe &a, const Fe &b)
{
    Fe r;
    if (addWords(r, a, b) != 0 || !belowP(r))
    {
        subtractP(r);
    }
    return r;
}

// (a - b) mod p for a, b below p.
Fe subMod(const Fe &a, const Fe &b)
{
    Fe r;
    if (subWords(r, a, b) != 0)
    {
        // Below zero: adding p wraps back into the field.
        (void)addWords(r, r, kP);
    }
    return r;
}

// a b R^-1 mod p (word-by-word Montgomery multiplication). Since
// p = -1 mod 2^32, the factor that clears each low word is that word itself.
Fe montMul(const Fe &a, const Fe &b)
{
    uint32_t t[kWords + 2] = {};
    for (size_t i = 0; i < kWords; i++)
    {
        uint64_t c = 0;
        for (size_t j = 0; j < kWords; j++)
        {
            c += static_cast<uint64_t>(a.w[j]) * b.w[i] + t[j];
            t[j] = static_cast<uint32_t>(c);
            c >>= 32;
        }
        c += t[kWords];
        t[kWords] = static_cast<uint32_t>(c);
        t[kWords + 1] = static_cast<uint32_t>(c >> 32);

        const uint32_t m = t[0];
        c = (static_cast<uint64_t>(m) * kP.w[0] + t[0]) >> 32;
        for (size_t j = 1; j < kWords; j++)
        {
            c += static_cast<uint64_t>(m) * kP.w[j] + t[j];
            t[j - 1] = static_cast<uint32_t>(c);
            c >>= 32;
        }
        c += t[kWords];
        t[kWords - 1] = static_cast<uint32_t>(c);
        t[kWords] = t[kWords + 1] + static_cast<uint32_t>(c >> 32);
    }
    Fe r;
    for (size_t i = 0; i < kWords; i++)
    {
        r.w[i] = t[i];
    }
    // The result is below 2p.
    if (t[kWords] != 0 || !belowP(r))
    {
        subtractP(r);
    }
    return r;
}

bool equal(const Fe &a, const Fe &b)
{
    for (size_t i = 0; i < kWords; i++)
    {
        if (a.w[i] != b.w[i])
        {
            return false;
        }
    }
    return true;
}

} // namespace

uECC_Curve uECC_secp256r1(void)
{
    return &kSecp256r1;
}

int uECC_curve_public_key_size(uECC_Curve curve)
{
    return curve == &kSecp256r1 ? curve->publicKeySize : 0;
}

int uECC_valid_public_key(const uint8_t *public_key, uECC_Curve curve)
{
    if (public_key == nullptr || curve != &kSecp256r1)
    {
        return 0;
    }
    const Fe x = load(public_key);
    const Fe y = load(public_key + kCoordLen);
    if (!belowP(x) || !belowP(y))
    {
        return 0;
    }

    const Fe xm = montMul(x, kR2);
    const Fe ym = montMul(y, kR2);
    const Fe lhs = montMul(ym, ym);
    const Fe x3 = montMul(montMul(xm, xm), xm);
    const Fe threeX = addMod(addMod(xm, xm), xm);
    const Fe rhs = addMod(subMod(x3, threeX), kBMont);
    return equal(lhs, rhs) ? 1 : 0;
}

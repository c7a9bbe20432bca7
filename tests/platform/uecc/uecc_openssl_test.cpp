// The P-256 public-key check agrees with OpenSSL's big-number arithmetic:
// points made from chosen x coordinates (square roots taken by OpenSSL) are
// accepted with either y, spoiled ones and random strings get the answer
// OpenSSL gives, coordinates at the edges of the field included.
#include <gtest/gtest.h>

#include <openssl/bn.h>
#include <openssl/crypto.h>

#include <algorithm>
#include <array>
#include <cstdint>
#include <memory>
#include <random>
#include <string>
#include <vector>

#include "uECC.h"

namespace
{

using Key = std::array<uint8_t, 64>;

struct BnDeleter
{
    void operator()(BIGNUM *b) const { BN_free(b); }
};
using Bn = std::unique_ptr<BIGNUM, BnDeleter>;

Bn hexBn(const char *hex)
{
    BIGNUM *b = nullptr;
    EXPECT_NE(0, BN_hex2bn(&b, hex));
    return Bn(b);
}

// The curve, as the standard gives it, in OpenSSL's numbers.
class Oracle
{
public:
    Oracle()
        : p_(hexBn("FFFFFFFF00000001000000000000000000000000FFFFFFFFFFFFFFFFFFFFFFFF")),
          b_(hexBn("5AC635D8AA3A93E7B3EBBD55769886BC651D06B0CC53B0F63BCE3C3E27D2604B")),
          ctx_(BN_CTX_new())
    {
    }
    ~Oracle() { BN_CTX_free(ctx_); }
    Oracle(const Oracle &) = delete;
    Oracle &operator=(const Oracle &) = delete;

    const BIGNUM *p() const { return p_.get(); }

    // x^3 - 3x + b mod p
    Bn rhs(const BIGNUM *x) const
    {
        Bn r(BN_new()), t(BN_new());
        BN_mod_sqr(t.get(), x, p_.get(), ctx_);
        BN_mod_mul(r.get(), t.get(), x, p_.get(), ctx_);
        BN_set_word(t.get(), 3);
        BN_mod_mul(t.get(), t.get(), x, p_.get(), ctx_);
        BN_mod_sub(r.get(), r.get(), t.get(), p_.get(), ctx_);
        BN_mod_add(r.get(), r.get(), b_.get(), p_.get(), ctx_);
        return r;
    }

    // A y with y^2 = x^3 - 3x + b, or null when there is none.
    Bn sqrtRhs(const BIGNUM *x) const
    {
        Bn r = rhs(x);
        Bn y(BN_new());
        if (BN_mod_sqrt(y.get(), r.get(), p_.get(), ctx_) == nullptr)
        {
            return nullptr;
        }
        return y;
    }

    bool valid(const BIGNUM *x, const BIGNUM *y) const
    {
        if (BN_cmp(x, p_.get()) >= 0 || BN_cmp(y, p_.get()) >= 0)
        {
            return false;
        }
        Bn y2(BN_new());
        BN_mod_sqr(y2.get(), y, p_.get(), ctx_);
        return BN_cmp(y2.get(), rhs(x).get()) == 0;
    }

    Bn addMod(const BIGNUM *a, const BIGNUM *b) const
    {
        Bn r(BN_new());
        BN_mod_add(r.get(), a, b, p_.get(), ctx_);
        return r;
    }

    Bn reduce(const BIGNUM *a) const
    {
        Bn r(BN_new());
        BN_nnmod(r.get(), a, p_.get(), ctx_);
        return r;
    }

    Bn negate(const BIGNUM *y) const
    {
        Bn r(BN_new());
        BN_mod_sub(r.get(), p_.get(), y, p_.get(), ctx_);
        return r;
    }

private:
    Bn p_, b_;
    BN_CTX *ctx_;
};

// A number's hex text for failure messages.
std::string hex(const BIGNUM *b)
{
    char *text = BN_bn2hex(b);
    std::string out = text != nullptr ? text : "?";
    OPENSSL_free(text);
    return out;
}

// The key format: X then Y, each 32 bytes least significant first.
Key keyOf(const BIGNUM *x, const BIGNUM *y)
{
    Key k{};
    EXPECT_EQ(32, BN_bn2lebinpad(x, k.data(), 32));
    EXPECT_EQ(32, BN_bn2lebinpad(y, k.data() + 32, 32));
    return k;
}

Bn fromLe(const uint8_t *p32)
{
    return Bn(BN_lebin2bn(p32, 32, nullptr));
}

int check(const Key &k)
{
    return uECC_valid_public_key(k.data(), uECC_secp256r1());
}

Bn word(unsigned long v)
{
    Bn b(BN_new());
    BN_set_word(b.get(), v);
    return b;
}

} // namespace

TEST(UEccAgainstOpenSsl, PointsOfChosenXAreAcceptedWithBothYAndRefusedWhenSpoiled)
{
    Oracle o;
    std::mt19937_64 rng(20261215);
    // Small x, x just below p (where the field's carries and reductions are
    // busiest) and random x.
    std::vector<Bn> xs;
    for (unsigned long v = 0; v < 40; v++)
    {
        xs.push_back(word(v));
        Bn nearP(BN_new());
        BN_sub(nearP.get(), o.p(), word(v + 1).get());
        xs.push_back(std::move(nearP));
    }
    for (int i = 0; i < 300; i++)
    {
        std::array<uint8_t, 32> bytes;
        for (auto &b : bytes)
        {
            b = static_cast<uint8_t>(rng());
        }
        xs.push_back(o.reduce(fromLe(bytes.data()).get()));
    }

    int points = 0;
    int nearMultiple = 0;
    for (const Bn &x : xs)
    {
        const Bn y = o.sqrtRhs(x.get());
        if (!y)
        {
            EXPECT_FALSE(o.valid(x.get(), word(0).get()));
            EXPECT_EQ(0, check(keyOf(x.get(), word(0).get()))) << hex(x.get());
            continue;
        }
        points++;
        const Bn negY = o.negate(y.get());
        ASSERT_TRUE(o.valid(x.get(), y.get()));
        EXPECT_EQ(1, check(keyOf(x.get(), y.get()))) << hex(x.get());
        EXPECT_EQ(1, check(keyOf(x.get(), negY.get()))) << hex(x.get());

        const Bn yPlus1 = o.addMod(y.get(), word(1).get());
        EXPECT_EQ(o.valid(x.get(), yPlus1.get()) ? 1 : 0, check(keyOf(x.get(), yPlus1.get())));

        // x + p and y + p are the same residues but not coordinates below
        // the prime (they fit in 32 bytes for x, y below 2^256 - p: the small
        // x do; a y that small is rare, see the fixed points in uecc_test).
        Bn xPlusP(BN_new()), yPlusP(BN_new());
        BN_add(xPlusP.get(), x.get(), o.p());
        BN_add(yPlusP.get(), y.get(), o.p());
        if (BN_num_bits(xPlusP.get()) <= 256)
        {
            nearMultiple++;
            EXPECT_EQ(0, check(keyOf(xPlusP.get(), y.get()))) << hex(x.get());
        }
        if (BN_num_bits(yPlusP.get()) <= 256)
        {
            EXPECT_EQ(0, check(keyOf(x.get(), yPlusP.get()))) << hex(x.get());
        }
    }
    EXPECT_GT(points, 150) << "about half of all x have a point";
    EXPECT_GT(nearMultiple, 10) << "the small x give coordinates above the prime";
}

TEST(UEccAgainstOpenSsl, RandomStringsAndFieldEdgesGetOpenSslsAnswer)
{
    Oracle o;
    std::mt19937 rng(7);
    int accepted = 0;
    auto agree = [&](const Key &k)
    {
        const Bn x = fromLe(k.data());
        const Bn y = fromLe(k.data() + 32);
        const int want = o.valid(x.get(), y.get()) ? 1 : 0;
        accepted += want;
        EXPECT_EQ(want, check(k)) << hex(x.get()) << " " << hex(y.get());
    };

    for (int i = 0; i < 2000; i++)
    {
        Key k;
        for (auto &b : k)
        {
            b = static_cast<uint8_t>(rng());
        }
        agree(k);
    }

    // A valid point's coordinates swapped one at a time for the field's edge
    // values: 0, 1, p - 1, p, p + 1 and 2^256 - 1.
    Bn x0 = word(5);
    Bn y0 = o.sqrtRhs(x0.get());
    while (!y0)
    {
        BN_add_word(x0.get(), 1);
        y0 = o.sqrtRhs(x0.get());
    }
    std::vector<Bn> edges;
    edges.push_back(word(0));
    edges.push_back(word(1));
    for (int d : {-1, 0, 1})
    {
        Bn e(BN_dup(o.p()));
        if (d < 0)
        {
            BN_sub_word(e.get(), 1);
        }
        else if (d > 0)
        {
            BN_add_word(e.get(), 1);
        }
        edges.push_back(std::move(e));
    }
    Bn allOnes(BN_new());
    BN_set_bit(allOnes.get(), 256);
    BN_sub_word(allOnes.get(), 1);
    edges.push_back(std::move(allOnes));

    for (const Bn &e : edges)
    {
        agree(keyOf(e.get(), y0.get()));
        agree(keyOf(x0.get(), e.get()));
        for (const Bn &f : edges)
        {
            agree(keyOf(e.get(), f.get()));
        }
    }
    agree(keyOf(x0.get(), y0.get()));
    EXPECT_GE(accepted, 1) << "the chosen point itself";
}

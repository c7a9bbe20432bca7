// The P-256 public-key check: the Bluetooth debug key is accepted, keys that
// are off the curve, at infinity or out of the field are refused.
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdint>

#include "uECC.h"

extern "C" int uecc_header_c_check(const uint8_t *key);

namespace
{

using Coord = std::array<uint8_t, 32>;
using Key = std::array<uint8_t, 64>;

// No heap here: the same source runs on the emulated Cortex-M4F.
constexpr uint8_t nibble(char ch)
{
    return static_cast<uint8_t>(ch <= '9' ? ch - '0' : ch - 'a' + 10);
}

constexpr Coord fromHex(const char *hex)
{
    Coord c{};
    for (size_t i = 0; i < c.size(); i++)
    {
        c[i] = static_cast<uint8_t>(nibble(hex[2 * i]) << 4 | nibble(hex[2 * i + 1]));
    }
    return c;
}

// The reference writes coordinates most significant byte first; the key
// format of this build is least significant byte first.
Key keyOf(const Coord &xMsbFirst, const Coord &yMsbFirst)
{
    Key k{};
    std::reverse_copy(xMsbFirst.begin(), xMsbFirst.end(), k.begin());
    std::reverse_copy(yMsbFirst.begin(), yMsbFirst.end(), k.begin() + 32);
    return k;
}

constexpr Coord kDebugX = fromHex("20b003d2f297be2c5e2c83a7e9f9a5b9eff49111acf4fddbcc0301480e359de6");
constexpr Coord kDebugY = fromHex("dc809c49652aeb6d63329abf5a52155c766345c28fed3024741c8ed01589d28b");
constexpr Coord kPrime = fromHex("ffffffff00000001000000000000000000000000ffffffffffffffffffffffff");

Coord withLastByte(Coord c, uint8_t v)
{
    c.back() = v;
    return c;
}

} // namespace

TEST(UEcc, CurveIsP256WithSixtyFourByteKeys)
{
    ASSERT_NE(nullptr, uECC_secp256r1());
    EXPECT_EQ(uECC_secp256r1(), uECC_secp256r1());
    EXPECT_EQ(64, uECC_curve_public_key_size(uECC_secp256r1()));
    EXPECT_EQ(0, uECC_curve_public_key_size(nullptr));
}

TEST(UEcc, AcceptsTheDebugPublicKey)
{
    const Key k = keyOf(kDebugX, kDebugY);
    EXPECT_EQ(1, uECC_valid_public_key(k.data(), uECC_secp256r1()));
    EXPECT_EQ(1, uecc_header_c_check(k.data()));
}

TEST(UEcc, RefusesKeysThatAreNotValidPoints)
{
    Coord xPlus1 = kDebugX;
    xPlus1.back() ^= 0x01;
    // -y is on the curve as well; any other change of Y is not.
    struct Case
    {
        const char *what;
        Key key;
    };
    const Case cases[] = {
        {"Y with its last byte changed", keyOf(kDebugX, withLastByte(kDebugY, 0x8c))},
        {"Y with its first byte changed", keyOf(kDebugX,
                                                []
                                                {
                                                    Coord y = kDebugY;
                                                    y[0] ^= 0x80;
                                                    return y;
                                                }())},
        {"X changed", keyOf(xPlus1, kDebugY)},
        {"X and Y swapped", keyOf(kDebugY, kDebugX)},
        {"all zero (infinity)", Key{}},
        {"X equal to the prime", keyOf(kPrime, kDebugY)},
        {"Y equal to the prime", keyOf(kDebugX, kPrime)},
        {"all 0xFF",
         []
         {
             Key k;
             k.fill(0xFF);
             return k;
         }()},
        {"coordinates in the wrong byte order",
         []
         {
             Key k{};
             std::copy(kDebugX.begin(), kDebugX.end(), k.begin());
             std::copy(kDebugY.begin(), kDebugY.end(), k.begin() + 32);
             return k;
         }()},
    };
    for (const Case &c : cases)
    {
        EXPECT_EQ(0, uECC_valid_public_key(c.key.data(), uECC_secp256r1())) << c.what;
    }
}

TEST(UEcc, RefusesNullKeyAndUnknownCurve)
{
    const Key k = keyOf(kDebugX, kDebugY);
    EXPECT_EQ(0, uECC_valid_public_key(nullptr, uECC_secp256r1()));
    EXPECT_EQ(0, uECC_valid_public_key(k.data(), nullptr));
}

TEST(UEcc, ReducesResultsThatLandBetweenThePrimeAndTwoToThe256)
{
    // Points chosen so that the last Montgomery product and the last modular
    // addition of the check fall in [p, 2^256) before their final
    // subtraction (y^2 R = 1 mod p), and a y of 1 whose twin 1 + p still
    // fits in 32 bytes; random points reach these corners about once in 2^32.
    struct Case
    {
        const char *what;
        Key key;
        int valid;
    };
    const Coord xA = fromHex("a04a5cf32f3a01bc8aba5d63fa207c7053afd9f49ca101c81924c574f53c1e49");
    const Coord yA = fromHex("00000000ffffffff0000000100000000ffffffff000000020000000000000000");
    const Coord xB = fromHex("6916fac45e568b6b9e2e2ecd611b282e5fcc40a3067d601057f879ce5a8a73cc");
    const Coord one = fromHex("0000000000000000000000000000000000000000000000000000000000000001");
    const Coord onePlusP =
        fromHex("ffffffff00000001000000000000000000000001000000000000000000000000");
    const Case cases[] = {
        {"final subtractions needed", keyOf(xA, yA), 1},
        {"y = 1", keyOf(xB, one), 1},
        {"y = 1 + p, the same residue above the prime", keyOf(xB, onePlusP), 0},
    };
    for (const Case &c : cases)
    {
        EXPECT_EQ(c.valid, uECC_valid_public_key(c.key.data(), uECC_secp256r1())) << c.what;
    }
}

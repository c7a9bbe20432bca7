// The single-precision math that libopus is built with: the inline floor
// gives exactly what the C library's floorf gives, bit for bit.
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>

extern "C" float test_opus_floor(float x);

namespace
{

uint32_t bits(float x)
{
    uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

float fromBits(uint32_t b)
{
    float x;
    std::memcpy(&x, &b, sizeof x);
    return x;
}

// Same float, with -0 told from +0 and any NaN matching any NaN.
::testing::AssertionResult sameFloat(float got, float want)
{
    if ((std::isnan(got) && std::isnan(want)) || bits(got) == bits(want))
    {
        return ::testing::AssertionSuccess();
    }
    return ::testing::AssertionFailure() << "got " << got << " (0x" << std::hex << bits(got)
                                         << "), want " << want << " (0x" << bits(want) << ")";
}

TEST(OpusFloatMath, FloorAtTheEdges)
{
    constexpr float kInf = std::numeric_limits<float>::infinity();
    const float cases[] = {0.0f,           -0.0f,         0.5f,
                           -0.5f,          1.0f,          -1.0f,
                           0.999999940f,   -0.999999940f, 1.5f,
                           -1.5f,          2.5f,          -2.5f,
                           1e-45f,         -1e-45f,       8388607.5f,
                           -8388607.5f,    8388608.0f,    -8388608.0f,
                           8388609.0f,     -8388609.0f,   2147483648.0f,
                           -2147483648.0f, 3.0e38f,       -3.0e38f,
                           kInf,           -kInf,         std::numeric_limits<float>::quiet_NaN()};
    for (const float x : cases)
    {
        EXPECT_TRUE(sameFloat(test_opus_floor(x), std::floor(x))) << "x = " << x;
    }
}

TEST(OpusFloatMath, FloorAcrossAllMagnitudes)
{
    // Every 257th bit pattern: both signs, all exponents, varied fractions.
    int mismatches = 0;
    for (uint64_t b = 0; b <= 0xFFFFFFFFu && mismatches < 5; b += 257)
    {
        const float x = fromBits(static_cast<uint32_t>(b));
        const ::testing::AssertionResult same = sameFloat(test_opus_floor(x), std::floor(x));
        if (!same)
        {
            ADD_FAILURE() << "x bits 0x" << std::hex << b << ": " << same.message();
            mismatches++;
        }
    }
    EXPECT_EQ(mismatches, 0);
}

} // namespace

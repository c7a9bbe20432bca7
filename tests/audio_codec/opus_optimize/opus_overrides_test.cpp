// Our versions of libopus's inner routines against the library's own: the
// pulse vector search gives the same pulses, magnitudes and norm bit for bit,
// and the word copies, moves and clears do what memcpy, memmove and memset
// do. Built for the host (portable versions) and for the Cortex-M4F as
// qemu_opus_overrides (the core's versions).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstring>
#include <limits>

extern "C"
{
#include "opus_overrides.h"
#include "voice_enc_api.h"

    // libopus's own search (vq.c), still built into the library.
    float op_pvq_search_c(float *X, int *iy, int K, int N, int arch);

    // opus_internals_calls.c
    int test_mdct_size(int shift);
    int test_mdct_overlap(void);
    void test_mdct_forward_both(int shift, int stride, float *in, float *out_lib, float *out_ours);
}

namespace
{

constexpr int kMaxN = 176; // widest CELT band at 20 ms

uint32_t bitsOf(float x)
{
    uint32_t b;
    std::memcpy(&b, &x, sizeof b);
    return b;
}

// Deterministic values in [-1, 1).
struct Lcg
{
    uint32_t state;
    float next()
    {
        state = state * 1664525u + 1013904223u;
        return static_cast<float>(static_cast<int32_t>(state)) / 2147483648.0f;
    }
};

enum class Shape
{
    random,
    zeros,
    ties,  // few distinct magnitudes: equal scores everywhere
    spike, // one large value among small ones
    tiny,  // below the projection's threshold
    notANumber,
};

void fill(float *x, int n, Shape shape, Lcg &lcg)
{
    for (int j = 0; j < n; j++)
    {
        switch (shape)
        {
            case Shape::random:
                x[j] = lcg.next();
                break;
            case Shape::zeros:
                x[j] = 0.0f;
                break;
            case Shape::ties:
                x[j] = (j % 3 == 0) ? 0.5f : ((j % 3 == 1) ? -0.5f : 0.25f);
                break;
            case Shape::spike:
                x[j] = (j == n / 2) ? 4.0f : 0.01f * lcg.next();
                break;
            case Shape::tiny:
                x[j] = 1e-20f * lcg.next();
                break;
            case Shape::notANumber:
                x[j] = (j == n - 1) ? std::numeric_limits<float>::quiet_NaN() : lcg.next();
                break;
        }
    }
}

class OpusOverrides : public ::testing::Test
{
  protected:
    void SetUp() override { ASSERT_EQ(spl_stack_init(0), VOICE_ENC_SCRATCH_BYTES); }
};

TEST_F(OpusOverrides, PulseSearchMatchesTheLibrary)
{
    const int widths[] = {2, 3, 4, 5, 6, 7, 8, 9, 11, 12, 16, 18, 22, 24, 32, 36, 44, 64, 88, 176};
    const int pulses[] = {1, 2, 3, 4, 7, 10, 16, 25, 40, 64, 100, 128};
    const Shape shapes[] = {Shape::random, Shape::zeros, Shape::ties,
                            Shape::spike,  Shape::tiny,  Shape::notANumber};
    Lcg lcg{12345u};
    int cases = 0;
    for (const Shape shape : shapes)
    {
        for (const int n : widths)
        {
            for (const int k : pulses)
            {
                float x[kMaxN];
                fill(x, n, shape, lcg);
                float xLib[kMaxN], xOurs[kMaxN];
                int iyLib[kMaxN], iyOurs[kMaxN];
                std::memcpy(xLib, x, sizeof x);
                std::memcpy(xOurs, x, sizeof x);
                const float yyLib = op_pvq_search_c(xLib, iyLib, k, n, 0);
                const float yyOurs = opus_pvq_search_fast(xOurs, iyOurs, k, n);
                const int shapeNo = static_cast<int>(shape);
                ASSERT_EQ(bitsOf(yyOurs), bitsOf(yyLib))
                    << "shape " << shapeNo << " N " << n << " K " << k;
                for (int j = 0; j < n; j++)
                {
                    ASSERT_EQ(iyOurs[j], iyLib[j])
                        << "shape " << shapeNo << " N " << n << " K " << k << " j " << j;
                    ASSERT_EQ(bitsOf(xOurs[j]), bitsOf(xLib[j]))
                        << "shape " << shapeNo << " N " << n << " K " << k << " j " << j;
                }
                cases++;
            }
        }
    }
    EXPECT_EQ(cases, 6 * 20 * 12);
    // The search gives its temporaries back.
    EXPECT_EQ(opus_ram_count, 0);
}

TEST_F(OpusOverrides, ForwardMdctMatchesTheLibrary)
{
    // Long blocks (shift 0, stride 1) and the short blocks of transient
    // frames (8 interleaved MDCTs at shift 3), and the sizes between.
    struct Case
    {
        int shift;
        int stride;
    };
    const Case cases[] = {{0, 1}, {1, 2}, {2, 4}, {3, 8}, {3, 1}};
    constexpr int kMaxIn = 1920 / 2 + 120;
    constexpr int kMaxOut = 1920 / 2 * 8;
    static float in[kMaxIn], outLib[kMaxOut], outOurs[kMaxOut];
    const int overlap = test_mdct_overlap();
    ASSERT_EQ(overlap, 120);
    Lcg lcg{777u};
    for (const Case &c : cases)
    {
        const int n = test_mdct_size(c.shift);
        ASSERT_GT(n, 0);
        const int outCount = n / 2 * c.stride;
        ASSERT_LE(n / 2 + overlap, kMaxIn);
        ASSERT_LE(outCount, kMaxOut);
        for (int round = 0; round < 3; round++)
        {
            for (int i = 0; i < n / 2 + overlap; i++)
            {
                // Full-scale samples, with exact zeros now and then (as the
                // encoder's upsampled input has).
                in[i] = (i % 3 == 2 && round == 1) ? 0.0f : 32768.0f * lcg.next();
            }
            for (int i = 0; i < outCount; i++)
            {
                outLib[i] = outOurs[i] = -1.0f;
            }
            test_mdct_forward_both(c.shift, c.stride, in, outLib, outOurs);
            for (int i = 0; i < outCount; i++)
            {
                ASSERT_EQ(bitsOf(outOurs[i]), bitsOf(outLib[i]))
                    << "shift " << c.shift << " stride " << c.stride << " round " << round
                    << " value " << i;
            }
        }
    }
    EXPECT_EQ(opus_ram_count, 0);
}

// Arrays of 4-byte words with a guard on either side.
constexpr int kWords = 48;
constexpr uint32_t kGuard = 0xA5A5A5A5u;

struct Area
{
    uint32_t w[kWords + 2];
    uint32_t *at(int i) { return &w[1 + i]; }
    void pattern(uint32_t seed)
    {
        for (int i = 0; i < kWords + 2; i++)
        {
            w[i] = seed + 0x01010101u * static_cast<uint32_t>(i);
        }
        w[0] = kGuard;
        w[kWords + 1] = kGuard;
    }
};

TEST_F(OpusOverrides, WordCopiesAndClearsMatchTheCLibrary)
{
    for (int words = 0; words <= 40; words++)
    {
        Area src, ours, lib;
        src.pattern(0x10000000u);
        ours.pattern(0x20000000u);
        lib.pattern(0x20000000u);
        opus_copy_words(ours.at(3), src.at(1), static_cast<unsigned>(words));
        std::memcpy(lib.at(3), src.at(1), static_cast<size_t>(words) * 4u);
        ASSERT_EQ(std::memcmp(ours.w, lib.w, sizeof ours.w), 0) << "copy of " << words;

        ours.pattern(0x30000000u);
        lib.pattern(0x30000000u);
        opus_clear_words(ours.at(2), static_cast<unsigned>(words));
        std::memset(lib.at(2), 0, static_cast<size_t>(words) * 4u);
        ASSERT_EQ(std::memcmp(ours.w, lib.w, sizeof ours.w), 0) << "clear of " << words;
    }
}

TEST_F(OpusOverrides, WordMovesHandleOverlapBothWays)
{
    const int shifts[] = {-9, -8, -7, -1, 0, 1, 7, 8, 9};
    for (int words = 0; words <= 29; words++)
    {
        for (const int shift : shifts)
        {
            // Source at 10, destination shift words away, inside one area.
            Area ours, lib;
            ours.pattern(0x40000000u);
            lib.pattern(0x40000000u);
            opus_move_words(ours.at(10 + shift), ours.at(10), static_cast<unsigned>(words));
            std::memmove(lib.at(10 + shift), lib.at(10), static_cast<size_t>(words) * 4u);
            ASSERT_EQ(std::memcmp(ours.w, lib.w, sizeof ours.w), 0)
                << "move of " << words << " by " << shift;
        }
    }
}

TEST_F(OpusOverrides, CopyMacrosKeepOtherElementSizesOnTheCLibrary)
{
    // Bytes and 16-bit values take the C library's path, whole arrays only.
    unsigned char bytes[7] = {1, 2, 3, 4, 5, 6, 7};
    unsigned char byteCopy[7] = {};
    OPUS_COPY(byteCopy, bytes, 7);
    EXPECT_EQ(std::memcmp(byteCopy, bytes, 7), 0);
    int16_t halves[5] = {1, -2, 3, -4, 5};
    OPUS_MOVE(halves + 1, halves, 4);
    const int16_t moved[5] = {1, 1, -2, 3, -4};
    EXPECT_EQ(std::memcmp(halves, moved, sizeof halves), 0);
    OPUS_CLEAR(halves, 3);
    EXPECT_EQ(halves[2], 0);
    EXPECT_EQ(halves[3], 3);
    // Complex values (two floats) go word by word.
    struct Cpx
    {
        float r, i;
    };
    Cpx a[3] = {{1, 2}, {3, 4}, {5, 6}};
    Cpx b[3] = {};
    OPUS_COPY(b, a, 3);
    EXPECT_EQ(b[2].i, 6.0f);
    OPUS_CLEAR(a, 2);
    EXPECT_EQ(a[1].i, 0.0f);
    EXPECT_EQ(a[2].r, 5.0f);
}

} // namespace

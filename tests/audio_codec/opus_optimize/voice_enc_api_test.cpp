// Voice encoder API: the scratch allocator and its object-module additions,
// and the cycle meter against the virtual board's DWT cycle counter.
#include <gtest/gtest.h>

#include <array>
#include <climits>
#include <cstdint>
#include <cstring>
#include <numeric>
#include <vector>

#include "cmsis_cm4.h"
#include "hw/hw_reg.h"
#include "sim/board.hpp"
#include "voice_enc_api.h"

extern "C" void *test_scratch_alloca(int size);

namespace
{

char *area()
{
    return opus_mem_ram1;
}

class Scratch : public ::testing::Test
{
  protected:
    void SetUp() override { ASSERT_EQ(spl_stack_init(0), VOICE_ENC_SCRATCH_BYTES); }
};

TEST_F(Scratch, TakesSizeRoundedDownPlusFour)
{
    struct Case
    {
        int size;
        int taken;
    };
    const Case cases[] = {{0, 4}, {1, 4}, {3, 4}, {4, 8}, {5, 8}, {7, 8}, {8, 12}, {1280, 1284}};
    for (const Case &c : cases)
    {
        ASSERT_EQ(spl_stack_init(0), VOICE_ENC_SCRATCH_BYTES);
        char *before = opus_ram_ptr;
        EXPECT_EQ(test_scratch_alloca(c.size), before) << "size " << c.size;
        EXPECT_EQ(spl_stack_check(), c.taken) << "size " << c.size;
        EXPECT_EQ(opus_ram_ptr, before + c.taken) << "size " << c.size;
    }
}

TEST_F(Scratch, ConsecutiveBlocksFollowEachOther)
{
    char *a = static_cast<char *>(test_scratch_alloca(1));
    char *b = static_cast<char *>(test_scratch_alloca(4));
    char *c = static_cast<char *>(test_scratch_alloca(5));
    EXPECT_EQ(a, area());
    EXPECT_EQ(b, area() + 4);
    EXPECT_EQ(c, area() + 12);
    EXPECT_EQ(opus_ram_count, 20);
    EXPECT_EQ(reinterpret_cast<uintptr_t>(c) % 4u, 0u);
}

TEST_F(Scratch, ExhaustionReturnsNullAndKeepsCounting)
{
    // 20476 rounds to 20476 + 4: exactly the whole area, which still fits.
    EXPECT_EQ(test_scratch_alloca(VOICE_ENC_SCRATCH_BYTES - 4), area());
    EXPECT_EQ(opus_ram_count, VOICE_ENC_SCRATCH_BYTES);
    EXPECT_EQ(test_scratch_alloca(1), nullptr);
    EXPECT_EQ(opus_ram_count, VOICE_ENC_SCRATCH_BYTES + 4);
    EXPECT_EQ(test_scratch_alloca(100), nullptr);
    EXPECT_EQ(opus_ram_count, VOICE_ENC_SCRATCH_BYTES + 4 + 104);
    EXPECT_EQ(opus_ram_peak, VOICE_ENC_SCRATCH_BYTES + 108);

    // A fresh frame has the whole area again.
    ASSERT_EQ(spl_stack_init(0), VOICE_ENC_SCRATCH_BYTES);
    EXPECT_EQ(test_scratch_alloca(16), area());
    EXPECT_EQ(opus_ram_peak, 20);
}

TEST_F(Scratch, LargestRequestsFailAndTheCountStopsAtIntMax)
{
    test_scratch_alloca(8); // 12
    EXPECT_EQ(test_scratch_alloca(INT_MAX - 16), nullptr);
    EXPECT_EQ(opus_ram_count, 12 + (INT_MAX - 16 - 3) + 4);
    EXPECT_EQ(test_scratch_alloca(INT_MAX), nullptr);
    EXPECT_EQ(opus_ram_count, INT_MAX);
    // Nothing wraps around into a small count that would fit again.
    EXPECT_EQ(test_scratch_alloca(INT_MAX), nullptr);
    EXPECT_EQ(opus_ram_count, INT_MAX);
    EXPECT_EQ(test_scratch_alloca(0), nullptr);
    EXPECT_EQ(opus_ram_count, INT_MAX);
    EXPECT_EQ(opus_ram_peak, INT_MAX);
}

TEST_F(Scratch, NegativeSizeTakesNothing)
{
    test_scratch_alloca(8);
    EXPECT_EQ(test_scratch_alloca(-5), nullptr);
    EXPECT_EQ(opus_ram_count, 12);
    EXPECT_EQ(test_scratch_alloca(0), area() + 12);
}

TEST_F(Scratch, SaveAndRestoreUseOneSlot)
{
    test_scratch_alloca(8); // 12
    save_stack();
    test_scratch_alloca(100); // 104
    restore_stack();
    EXPECT_EQ(opus_ram_count, 12);
    EXPECT_EQ(opus_ram_ptr, area() + 12);

    // Nested pairs: the inner save overwrites the slot, so the outer restore
    // releases only down to the inner save.
    save_stack();            // outer, at 12
    test_scratch_alloca(20); // 24 -> 36
    save_stack();            // inner, at 36
    test_scratch_alloca(40); // 44 -> 80
    restore_stack();
    EXPECT_EQ(opus_ram_count, 36);
    restore_stack();
    EXPECT_EQ(opus_ram_count, 36);
    EXPECT_EQ(alloc_stack(), 0);
}

TEST_F(Scratch, ResetClearsTheSaveSlotToTheStart)
{
    test_scratch_alloca(64);
    save_stack();
    ASSERT_EQ(spl_stack_init(0), VOICE_ENC_SCRATCH_BYTES);
    restore_stack();
    EXPECT_EQ(opus_ram_ptr, area());
    EXPECT_EQ(opus_ram_count, 0);
}

TEST_F(Scratch, StackInitWithOtherOptionsDoesNothing)
{
    test_scratch_alloca(30);
    EXPECT_EQ(spl_stack_init(1), 0);
    EXPECT_EQ(spl_stack_init(-1), 0);
    EXPECT_EQ(spl_stack_check(), 32);
}

TEST_F(Scratch, FreeGivesBackTheLastBlock)
{
    test_scratch_alloca(10);             // 12
    test_scratch_alloca(6);              // 8
    EXPECT_EQ(spl_free(6), area() + 20); // the pointer as it was before the call
    EXPECT_EQ(opus_ram_count, 12);
    EXPECT_EQ(opus_ram_ptr, area() + 12);
    EXPECT_EQ(spl_free(10), nullptr); // nothing remains taken
    EXPECT_EQ(opus_ram_count, 0);
    EXPECT_EQ(opus_ram_ptr, area());
}

TEST_F(Scratch, FreeingMoreThanTakenStopsAtTheStartOfTheArea)
{
    test_scratch_alloca(4); // 8
    EXPECT_EQ(spl_free(100), nullptr);
    EXPECT_EQ(opus_ram_count, 0);
    EXPECT_EQ(opus_ram_ptr, area());
    EXPECT_EQ(test_scratch_alloca(4), area()); // the next block is inside the area
}

TEST(SplMemcpy, CopiesEveryLengthAndAlignment)
{
    std::array<char, 64> src{};
    for (std::size_t i = 0; i < src.size(); i++)
    {
        src[i] = static_cast<char>(0x40 + i);
    }
    for (int n : {1, 3, 8, 9, 12, 13, 15, 16, 31}) // byte-wise, word-wise, with 1-3 tail bytes
    {
        for (int srcOff = 0; srcOff < 4; srcOff++)
        {
            for (int dstOff = 0; dstOff < 4; dstOff++)
            {
                std::array<char, 64> dst{};
                dst.fill('.');
                EXPECT_EQ(spl_memcpy(dst.data() + dstOff, src.data() + srcOff, n), 0);
                for (int i = 0; i < 64; i++)
                {
                    const bool inside = i >= dstOff && i < dstOff + n;
                    const char want =
                        inside ? src[static_cast<std::size_t>(i - dstOff + srcOff)] : '.';
                    ASSERT_EQ(dst[static_cast<std::size_t>(i)], want)
                        << "n " << n << " src+" << srcOff << " dst+" << dstOff << " byte " << i;
                }
            }
        }
    }
}

TEST(SplMemcpy, NothingForZeroOrNegativeLength)
{
    char src[4] = {1, 2, 3, 4};
    char dst[4] = {9, 9, 9, 9};
    EXPECT_EQ(spl_memcpy(dst, src, 0), 0);
    EXPECT_EQ(spl_memcpy(dst, src, -4), 0);
    EXPECT_EQ(std::memcmp(dst, "\x09\x09\x09\x09", 4), 0);
}

TEST(SplMemcpy, AreasCloserThanAWordAreCopiedByteByByte)
{
    // Forward byte copy to one byte further on repeats the first byte, which
    // a word copy would not do.
    char buf[24];
    for (int i = 0; i < 24; i++)
    {
        buf[i] = static_cast<char>('a' + i);
    }
    spl_memcpy(buf + 1, buf, 16);
    for (int i = 0; i <= 16; i++)
    {
        EXPECT_EQ(buf[i], 'a') << i;
    }
    EXPECT_EQ(buf[17], 'a' + 17);
}

// ---- Cycle meter ----------------------------------------------------------------

void resetMeter()
{
    o_mips_info = t_mips_info{};
    o_mips_info.len = VOICE_ENC_MIPS_WINDOW;
    o_mips_info.min = 100000000;
    o_mips_info.stackmin = 10000000;
}

TEST(CycleMeterStart, StartsWithTheDocumentedValues)
{
    // Checked before any other test of this process changes the meter.
    EXPECT_EQ(o_mips_info.len, 50);
    EXPECT_EQ(o_mips_info.min, 100000000);
    EXPECT_EQ(o_mips_info.stackmin, 10000000);
    EXPECT_EQ(o_mips_info.max, 0);
    EXPECT_EQ(o_mips_info.stackmax, 0);
    EXPECT_EQ(o_mips_info.ptr_w, 0);
    EXPECT_EQ(o_mips_info.ave, 0.0f);
}

class CycleMeter : public ::testing::Test
{
  protected:
    // One core cycle per microsecond and free register accesses, so the
    // counter shows exactly the time the test lets pass.
    static sim::BoardConfig config()
    {
        sim::BoardConfig cfg;
        cfg.coreClockHz = 1'000'000;
        cfg.accessCostNs = 0;
        return cfg;
    }

    void SetUp() override { resetMeter(); }

    // A frame that takes `cycles` core cycles between start and stop.
    float frame(uint32_t cycles)
    {
        reset_timer();
        start_timer();
        board_.clock().advanceTo(board_.clock().now() +
                                 static_cast<sim::Time>(cycles) * sim::kNsPerUs);
        stop_timer();
        return mips_update();
    }

    sim::Board board_{config()};
};

TEST_F(CycleMeter, ResetTimerEnablesTraceAndClearsTheCounter)
{
    hw_write32(CM4_DWT_CTRL, CM4_DWT_CTRL_CYCCNTENA);
    hw_write32(CM4_DEMCR, CM4_DEMCR_TRCENA);
    board_.clock().advanceTo(board_.clock().now() + 500 * sim::kNsPerUs);
    ASSERT_EQ(hw_read32(CM4_DWT_CYCCNT), 500u);

    hw_write32(CM4_DEMCR, 0u);
    reset_timer();
    EXPECT_NE(hw_read32(CM4_DEMCR) & CM4_DEMCR_TRCENA, 0u);
    EXPECT_EQ(hw_read32(CM4_DWT_CTRL) & CM4_DWT_CTRL_CYCCNTENA, 0u);
    EXPECT_EQ(getCycles(), 0u);
    board_.clock().advanceTo(board_.clock().now() + 100 * sim::kNsPerUs);
    EXPECT_EQ(getCycles(), 0u); // stopped until started

    start_timer();
    board_.clock().advanceTo(board_.clock().now() + 250 * sim::kNsPerUs);
    EXPECT_EQ(getCycles(), 250u);
}

TEST_F(CycleMeter, AverageChangesOnlyEveryFiftyFrames)
{
    // Window 1: 1000..1049 cycles (average 1024.5); window 2: 3000, 3002, ..
    // 3098 (average 3049); window 3: 500 each.
    for (int k = 0; k < 50; k++)
    {
        const float ave = frame(1000u + static_cast<uint32_t>(k));
        EXPECT_EQ(o_mips_info.mips_mips[k], 1000 + k);
        if (k < 49)
        {
            ASSERT_EQ(ave, 0.0f) << "frame " << k + 1;
        }
        else
        {
            ASSERT_FLOAT_EQ(ave, 1024.5f);
        }
    }
    EXPECT_EQ(o_mips_info.ptr_w, 0);
    for (int k = 0; k < 50; k++)
    {
        const float ave = frame(3000u + 2u * static_cast<uint32_t>(k));
        ASSERT_FLOAT_EQ(ave, k < 49 ? 1024.5f : 3049.0f) << "frame " << 51 + k;
    }
    for (int k = 0; k < 50; k++)
    {
        const float ave = frame(500u);
        ASSERT_FLOAT_EQ(ave, k < 49 ? 3049.0f : 500.0f) << "frame " << 101 + k;
    }
    EXPECT_FLOAT_EQ(o_mips_info.ave, 500.0f);
}

TEST_F(CycleMeter, TracksTheExtremesOfTheCurrentWindow)
{
    frame(700); // first of the window: below the start value, so it is the minimum
    frame(900); // above the minimum: a new maximum
    frame(650); // new minimum
    frame(800); // neither
    EXPECT_EQ(o_mips_info.min, 650);
    EXPECT_EQ(o_mips_info.max, 900);
    EXPECT_EQ(o_mips_info.ptr_w, 4);

    for (int k = 4; k < 50; k++)
    {
        frame(800);
    }
    // A completed window starts the extremes afresh.
    EXPECT_EQ(o_mips_info.min, 100000000);
    EXPECT_EQ(o_mips_info.max, 0);
}

TEST_F(CycleMeter, RecordsTheScratchPeakOfEachFrame)
{
    ASSERT_EQ(spl_stack_init(0), VOICE_ENC_SCRATCH_BYTES);
    test_scratch_alloca(1000); // peak 1004
    save_stack();
    test_scratch_alloca(2000); // peak 3008
    restore_stack();           // count back to 1004, the peak stays
    frame(10);
    EXPECT_EQ(o_mips_info.stackmin, 3008);

    ASSERT_EQ(spl_stack_init(0), VOICE_ENC_SCRATCH_BYTES);
    test_scratch_alloca(5000);
    frame(10);
    EXPECT_EQ(o_mips_info.stackmin, 3008);
    EXPECT_EQ(o_mips_info.stackmax, 5004);
}

TEST(CycleMeterOnFrames, EveryEncodedFrameIsCountedByTheCycleCounter)
{
    sim::Board board; // 48 MHz, register accesses cost virtual time
    resetMeter();
    ASSERT_EQ(audio_enc_init(0), 0);
    ASSERT_NE(p_spl_opus_encoder, nullptr);

    std::vector<short> pcm(320);
    for (std::size_t i = 0; i < pcm.size(); i++)
    {
        pcm[i] = static_cast<short>((i * 97u) % 2000u) - 1000;
    }
    std::array<unsigned char, VOICE_ENC_MAX_PACKET_BYTES> out{};
    for (int f = 0; f < 50; f++)
    {
        ASSERT_EQ(audio_enc_encode_frame(pcm.data(), 320, out.data()), 80);
        EXPECT_GT(o_mips_info.mips_mips[f], 0) << "frame " << f + 1;
        if (f < 49)
        {
            ASSERT_EQ(o_mips_info.ave, 0.0f);
        }
    }
    // The encoding itself costs no virtual time here; what the counter sees
    // is the register accesses between start and read, the same every frame.
    const int64_t sum = std::accumulate(std::begin(o_mips_info.mips_mips),
                                        std::end(o_mips_info.mips_mips), int64_t{0});
    EXPECT_FLOAT_EQ(o_mips_info.ave, static_cast<float>(sum) / 50.0f);
    EXPECT_GT(o_mips_info.ave, 0.0f);
    // The trace enable stays set for the debugger's view of the counter.
    EXPECT_NE(hw_read32(CM4_DEMCR) & CM4_DEMCR_TRCENA, 0u);
}

} // namespace

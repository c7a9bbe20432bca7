// The flash algorithm's entry points against the first-generation flash model,
// called on the virtual board's firmware fibre as a debugger's calls run on
// the core.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <functional>
#include <vector>

#include "flash_loader.h"
#include "sim/board.hpp"
#include "sim/orvane/flash_model.hpp"

namespace
{

using sim::orvane::FlashArray;

constexpr uint32_t kPage = FlashArray::kPageBytes;

class FlashLoaderTest : public ::testing::Test
{
  protected:
    int call(const std::function<int()> &entry)
    {
        int result = -1;
        const auto outcome = board.runFor([&] { result = entry(); }, 10 * sim::kNsPerSec);
        EXPECT_EQ(outcome, sim::Outcome::Returned) << board.haltName();
        return result;
    }

    std::vector<uint8_t> pattern(uint32_t size, uint8_t seed)
    {
        std::vector<uint8_t> bytes(size);
        for (uint32_t i = 0; i < size; i++)
        {
            bytes[i] = static_cast<uint8_t>(seed + i * 7u + (i >> 8));
        }
        return bytes;
    }

    // Addresses in [begin, end) hold `inside`, every other byte `outside`.
    ::testing::AssertionResult holds(uint32_t begin, uint32_t end, uint8_t inside, uint8_t outside)
    {
        const auto mem = flash.array().contents();
        for (uint32_t a = 0; a < mem.size(); a++)
        {
            const uint8_t want = (a >= begin && a < end) ? inside : outside;
            if (mem[a] != want)
            {
                return ::testing::AssertionFailure()
                       << "byte at 0x" << std::hex << a << " is 0x" << unsigned{mem[a]}
                       << ", expected 0x" << unsigned{want};
            }
        }
        return ::testing::AssertionSuccess();
    }

    sim::Board board;
    sim::orvane::FlashModel flash{board};
};

TEST_F(FlashLoaderTest, InitAndUnInitSucceedAndTouchNothing)
{
    flash.array().fill(0x5A);
    EXPECT_EQ(call([] { return Init(0x00000000u, 48000000u, 1u); }), 0);
    EXPECT_EQ(call([] { return UnInit(1u); }), 0);
    EXPECT_EQ(call([] { return Init(0x00000000u, 48000000u, 2u); }), 0);
    EXPECT_EQ(call([] { return UnInit(2u); }), 0);
    EXPECT_TRUE(holds(0, 0, 0, 0x5A));
    EXPECT_EQ(flash.array().counters().rejected, 0u);
}

struct SectorCase
{
    uint32_t adr;
    bool ok;
    uint32_t pageStart; // only when ok
};

TEST_F(FlashLoaderTest, EraseSectorErasesThePageHoldingTheAddress)
{
    const SectorCase cases[] = {
        {0x00040800u, true, 0x00040800u}, // instance 1, page 1
        {0x0003F800u, true, 0x0003F800u}, // instance 0, page 127
        {0x00000000u, true, 0x00000000u}, // instance 0, page 0
        {0x00000FFFu, true, 0x00000800u}, // last byte of page 1
        {0x00040000u, true, 0x00040000u}, // first byte of instance 1
        {0x0007FFFFu, true, 0x0007F800u}, // instance 1, page 127
        {0x00080000u, false, 0},          // just past the device
        {0xFFFFF800u, false, 0},
    };
    for (const auto &c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "adr 0x" << std::hex << c.adr);
        flash.array().fill(0x00);
        const int result = call([&] { return EraseSector(c.adr); });
        if (c.ok)
        {
            EXPECT_EQ(result, 0);
            EXPECT_TRUE(holds(c.pageStart, c.pageStart + kPage, 0xFF, 0x00));
        }
        else
        {
            EXPECT_NE(result, 0);
            EXPECT_TRUE(holds(0, 0, 0, 0x00));
        }
    }
}

TEST_F(FlashLoaderTest, EraseSectorPassesTheHelperResultThrough)
{
    flash.array().fill(0x00);
    flash.array().setInstanceFailing(1, true);
    EXPECT_EQ(call([] { return EraseSector(0x00040800u); }), FlashArray::kErrFailed);
    EXPECT_TRUE(holds(0, 0, 0, 0x00));
    EXPECT_EQ(call([] { return EraseSector(0x00000800u); }), 0);
}

struct ChipCase
{
    bool fail0, fail1;
};

TEST_F(FlashLoaderTest, EraseChipErasesBothInstancesAndFailsWhenEitherFails)
{
    const ChipCase cases[] = {{false, false}, {true, false}, {false, true}, {true, true}};
    for (const auto &c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "failing 0:" << c.fail0 << " 1:" << c.fail1);
        flash.array().fill(0x00);
        flash.array().setInstanceFailing(0, c.fail0);
        flash.array().setInstanceFailing(1, c.fail1);
        const unsigned erasesBefore = flash.array().counters().massErases;
        const unsigned rejectedBefore = flash.array().counters().rejected;
        const int result = call([] { return EraseChip(); });
        if (c.fail0 || c.fail1)
        {
            EXPECT_NE(result, 0);
        }
        else
        {
            EXPECT_EQ(result, 0);
        }
        // The instance that did not fail is erased all the same.
        const uint32_t half = FlashArray::kInstanceBytes;
        EXPECT_EQ(flash.array().byte(0), c.fail0 ? 0x00 : 0xFF);
        EXPECT_EQ(flash.array().byte(half - 1), c.fail0 ? 0x00 : 0xFF);
        EXPECT_EQ(flash.array().byte(half), c.fail1 ? 0x00 : 0xFF);
        EXPECT_EQ(flash.array().byte(2 * half - 1), c.fail1 ? 0x00 : 0xFF);
        // Both instances were asked, whatever the first answered.
        EXPECT_EQ(flash.array().counters().massErases - erasesBefore,
                  (c.fail0 ? 0u : 1u) + (c.fail1 ? 0u : 1u));
        EXPECT_EQ(flash.array().counters().rejected - rejectedBefore,
                  (c.fail0 ? 1u : 0u) + (c.fail1 ? 1u : 0u));
    }
}

TEST_F(FlashLoaderTest, ProgramPageProgramsAWholePageFromTheBuffer)
{
    auto data = pattern(kPage, 0x11);
    EXPECT_EQ(call([&] { return ProgramPage(0x00041000u, kPage, data.data()); }), 0);
    for (uint32_t i = 0; i < kPage; i++)
    {
        ASSERT_EQ(flash.array().byte(0x00041000u + i), data[i]) << "offset " << i;
    }
    EXPECT_EQ(flash.array().byte(0x00040FFFu), 0xFF);
    EXPECT_EQ(flash.array().byte(0x00041800u), 0xFF);
}

TEST_F(FlashLoaderTest, ProgramPageClearsTheLowAddressBits)
{
    // 2048 bytes at 0x802 go to 0x800.
    auto data = pattern(kPage, 0x42);
    EXPECT_EQ(call([&] { return ProgramPage(0x00000802u, kPage, data.data()); }), 0);
    for (uint32_t i = 0; i < kPage; i++)
    {
        ASSERT_EQ(flash.array().byte(0x00000800u + i), data[i]) << "offset " << i;
    }
    EXPECT_EQ(flash.array().byte(0x000007FFu), 0xFF);
    EXPECT_EQ(flash.array().byte(0x00001000u), 0xFF);
}

TEST_F(FlashLoaderTest, ShortProgramLeavesTheRestOfThePageErased)
{
    // An earlier full page leaves zeros in the staging buffer; a later short
    // program must not burn them in after its own bytes.
    std::vector<uint8_t> zeros(kPage, 0x00);
    ASSERT_EQ(call([&] { return ProgramPage(0x00001000u, kPage, zeros.data()); }), 0);

    for (uint32_t sz : {100u, 1u, 0u, 2047u})
    {
        SCOPED_TRACE(::testing::Message() << "sz " << sz);
        flash.array().fill(0xFF);
        auto data = pattern(sz, static_cast<uint8_t>(sz));
        EXPECT_EQ(call([&] { return ProgramPage(0x00002000u, sz, data.data()); }), 0);
        for (uint32_t i = 0; i < kPage; i++)
        {
            ASSERT_EQ(flash.array().byte(0x00002000u + i), i < sz ? data[i] : 0xFF)
                << "offset " << i;
        }
    }
}

struct RejectCase
{
    uint32_t adr;
    uint32_t sz;
};

TEST_F(FlashLoaderTest, ProgramPageRejectsWhatItCannotWriteInsideTheDevice)
{
    const RejectCase cases[] = {
        {0x00000000u, kPage + 1},   // more than the staging buffer holds
        {0x00000000u, 0xFFFFFFFFu}, // a length that would wrap
        {0x00080000u, kPage},       // past the device
        {0xFFFFF800u, 16},          // far past the device
        {0x0007FC00u, 16},          // the page-sized write would run past the end
        {0x0007F804u, kPage},
    };
    std::vector<uint8_t> data(2 * kPage, 0x00);
    for (const auto &c : cases)
    {
        SCOPED_TRACE(::testing::Message() << "adr 0x" << std::hex << c.adr << " sz 0x" << c.sz);
        // The algorithm refuses on its own (1): the boot ROM, which would
        // refuse some of these too with a code of its own, is never asked.
        EXPECT_EQ(call([&] { return ProgramPage(c.adr, c.sz, data.data()); }), 1);
        EXPECT_TRUE(holds(0, 0, 0, 0xFF));
        EXPECT_EQ(flash.array().counters().programs, 0u);
        EXPECT_EQ(flash.array().counters().rejected, 0u);
    }
    // The last page itself is fine.
    EXPECT_EQ(call([&] { return ProgramPage(0x0007F800u, kPage, data.data()); }), 0);
    EXPECT_TRUE(holds(0x0007F800u, 0x00080000u, 0x00, 0xFF));
}

TEST_F(FlashLoaderTest, ProgramPagePassesTheHelperResultThrough)
{
    flash.array().setInstanceFailing(0, true);
    auto data = pattern(kPage, 1);
    EXPECT_EQ(call([&] { return ProgramPage(0x00000000u, kPage, data.data()); }),
              FlashArray::kErrFailed);
    EXPECT_TRUE(holds(0, 0, 0, 0xFF));
    EXPECT_EQ(call([&] { return ProgramPage(0x00040000u, kPage, data.data()); }), 0);
}

TEST_F(FlashLoaderTest, HelperTableReachesTheBoardsRomRoutines)
{
    // The algorithm's own table, not the seam's: on the host its members
    // forward to the routines the flash model installed.
    flash.array().fill(0x00);
    EXPECT_EQ(
        call([]
             { return g_mv_hal_flash.mv_hal_flash_page_erase(MV_HAL_FLASH_PROGRAM_KEY, 1u, 2u); }),
        0);
    EXPECT_TRUE(holds(0x00041000u, 0x00041800u, 0xFF, 0x00));
    EXPECT_EQ(call([] { return g_mv_hal_flash.mv_hal_flash_mass_erase(MV_HAL_FLASH_OTP_KEY, 0u); }),
              FlashArray::kErrKey);
    EXPECT_EQ(flash.array().byte(0), 0x00);
}

TEST_F(FlashLoaderTest, CallsFinishWithinTheDeviceTimeouts)
{
    // The debugger gives up on a call after FlashDevice's time-outs.
    auto data = pattern(kPage, 3);
    const struct
    {
        std::function<int()> entry;
        uint32_t timeoutMs;
    } calls[] = {
        {[] { return EraseSector(0x00000000u); }, FlashDevice.toErase},
        {[] { return EraseChip(); }, FlashDevice.toErase},
        {[&] { return ProgramPage(0x00000000u, kPage, data.data()); }, FlashDevice.toProg},
    };
    for (const auto &c : calls)
    {
        const sim::Time start = board.clock().now();
        EXPECT_EQ(call(c.entry), 0);
        const sim::Time spent = board.clock().now() - start;
        EXPECT_GT(spent, 0u);
        EXPECT_LT(spent, sim::Time{c.timeoutMs} * sim::kNsPerMs);
    }
}

} // namespace

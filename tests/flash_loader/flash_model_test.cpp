// The first-generation flash model: the rules the algorithm's tests rely on.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "hw/hw_bootrom.h"
#include "hw/hw_reg.h"
#include "mv_hal_flash_helper.h"
#include "sim/board.hpp"
#include "sim/orvane/flash_model.hpp"

namespace
{

using sim::orvane::FlashArray;

// Tests flip one bit (kKey ^ 1u) to make a wrong key.
constexpr uint32_t kKey = MV_HAL_FLASH_PROGRAM_KEY;

class FlashModelTest : public ::testing::Test
{
  protected:
    sim::Board board;
    sim::orvane::FlashModel flash{board};
    // A reference into the model's array, so direct calls and the boot ROM routines act on the
    // same bytes.
    sim::FlashArray &array = flash.array();
};

TEST_F(FlashModelTest, StartsErasedAndReadsThroughTheFlashAccessor)
{
    // Erased flash reads all ones.
    EXPECT_EQ(hw_flash_read32(0x00000000u), 0xFFFFFFFFu);
    std::array<uint32_t, 2> words{0x11223344u, 0xA5A55A5Au};
    ASSERT_EQ(array.programMain(kKey, words.data(), 0x00040800u, 2), FlashArray::kOk);
    EXPECT_EQ(hw_flash_read32(0x00040800u), 0x11223344u);
    EXPECT_EQ(hw_flash_read32(0x00040804u), 0xA5A55A5Au);
    // The byte read gives 0x44, the low byte of the first word, so words are stored little-endian.
    EXPECT_EQ(hw_read8(0x00040800u), 0x44u);
}

TEST_F(FlashModelTest, StoresDoNotChangeFlash)
{
    // The store is counted in ignoredStores, and the flash keeps reading erased.
    hw_write32(0x00000100u, 0x00000000u);
    EXPECT_EQ(hw_flash_read32(0x00000100u), 0xFFFFFFFFu);
    EXPECT_EQ(flash.ignoredStores(), 1u);
}

TEST_F(FlashModelTest, ProgrammingOnlyClearsBits)
{
    // Programming ANDs into the cell: 0xF0F0FF00 & 0x0F0FFFFF = 0x0000FF00. Only the page erase of
    // instance 0, page 0 brings the word back to all ones.
    std::array<uint32_t, 1> first{0xF0F0FF00u}, second{0x0F0FFFFFu};
    ASSERT_EQ(array.programMain(kKey, first.data(), 0x00000010u, 1), FlashArray::kOk);
    ASSERT_EQ(array.programMain(kKey, second.data(), 0x00000010u, 1), FlashArray::kOk);
    EXPECT_EQ(array.word(0x00000010u), 0x0000FF00u);
    ASSERT_EQ(array.pageErase(kKey, 0, 0), FlashArray::kOk);
    EXPECT_EQ(array.word(0x00000010u), 0xFFFFFFFFu);
}

TEST_F(FlashModelTest, RejectedCallsChangeNothing)
{
    // Filling with zeros makes any erase that slipped through show up as 0xFF bytes.
    array.fill(0x00);
    std::array<uint32_t, 4> zeros{};
    // Each call runs while the array is built, so every case has run before any check; the
    // rejected counter must then equal the 8 cases.
    const struct
    {
        const char *what;
        int expected;
        int got;
    } cases[] = {
        {"mass erase, wrong key", FlashArray::kErrKey, array.massErase(kKey ^ 1u, 0)},
        {"page erase, wrong key", FlashArray::kErrKey, array.pageErase(MV_HAL_FLASH_OTP_KEY, 0, 0)},
        {"program, wrong key", FlashArray::kErrKey, array.programMain(0, zeros.data(), 0, 4)},
        {"mass erase, instance 2", FlashArray::kErrArgument, array.massErase(kKey, 2)},
        {"page erase, page 128", FlashArray::kErrArgument, array.pageErase(kKey, 0, 128)},
        {"program, unaligned", FlashArray::kErrArgument,
         array.programMain(kKey, zeros.data(), 2, 1)},
        {"program, past the end", FlashArray::kErrArgument,
         array.programMain(kKey, zeros.data(), FlashArray::kBytes - 8u, 4)},
        {"program, wrapping length", FlashArray::kErrArgument,
         array.programMain(kKey, zeros.data(), 0x00000100u, 0x40000000u)},
    };
    for (const auto &c : cases)
    {
        EXPECT_EQ(c.got, c.expected) << c.what;
    }
    for (uint8_t b : array.contents())
    {
        ASSERT_EQ(b, 0x00);
    }
    EXPECT_EQ(array.counters().rejected, std::size(cases));
}

TEST_F(FlashModelTest, FailingInstanceRejectsEverythingTouchingIt)
{
    array.setInstanceFailing(1, true);
    std::array<uint32_t, 4> zeros{};
    // A program that spans the instance boundary touches the failing one.
    EXPECT_EQ(array.programMain(kKey, zeros.data(), FlashArray::kInstanceBytes - 8u, 4),
              FlashArray::kErrFailed);
    EXPECT_EQ(array.word(FlashArray::kInstanceBytes - 8u), 0xFFFFFFFFu);
    EXPECT_EQ(array.massErase(kKey, 1), FlashArray::kErrFailed);
    EXPECT_EQ(array.pageErase(kKey, 1, 0), FlashArray::kErrFailed);
    // Only the failing instance refuses; instance 0 still programs.
    EXPECT_EQ(array.programMain(kKey, zeros.data(), 0, 4), FlashArray::kOk);
    array.setInstanceFailing(1, false);
    EXPECT_EQ(array.massErase(kKey, 1), FlashArray::kOk);
}

TEST_F(FlashModelTest, RomRoutinesActAndSpendVirtualTime)
{
    const hw_bootrom_t *rom = hw_bootrom();
    std::array<uint32_t, 512> words{};
    sim::Time t0 = board.clock().now();
    // The address goes in as a pointer, 0x800, the first byte of instance 0, page 1. The clock
    // must advance by exactly one word-time per word.
    EXPECT_EQ(rom->flash_program_main(kKey, words.data(), reinterpret_cast<uint32_t *>(0x800), 512),
              0);
    EXPECT_EQ(board.clock().now() - t0, 512 * sim::orvane::FlashModel::kProgramWordNs);
    EXPECT_EQ(array.word(0x800), 0u);

    t0 = board.clock().now();
    // Page 1 of instance 0 covers 0x800, so the word programmed above reads erased again.
    EXPECT_EQ(rom->flash_page_erase(kKey, 0, 1), 0);
    EXPECT_EQ(board.clock().now() - t0, sim::orvane::FlashModel::kPageEraseNs);
    EXPECT_EQ(array.word(0x800), 0xFFFFFFFFu);

    t0 = board.clock().now();
    EXPECT_EQ(rom->flash_mass_erase(kKey ^ 1u, 0), FlashArray::kErrKey);
    // A rejected call spends no virtual time.
    EXPECT_EQ(board.clock().now(), t0);
    EXPECT_EQ(rom->flash_mass_erase(kKey, 0), 0);
    EXPECT_EQ(board.clock().now() - t0, sim::orvane::FlashModel::kMassEraseNs);
}

TEST(FlashModelLifetime, PutsBackTheBoardsRoutines)
{
    sim::Board board;
    // The model swaps its own routines into the board's boot ROM table and must put the old ones
    // back when it is destroyed.
    const auto before = board.bootrom().flash_page_erase;
    {
        sim::orvane::FlashModel flash{board};
        EXPECT_NE(board.bootrom().flash_page_erase, before);
    }
    EXPECT_EQ(board.bootrom().flash_page_erase, before);
    // The address range is free again for another model.
    sim::orvane::FlashModel again{board};
    // The new model claims the same address range and starts erased.
    EXPECT_EQ(hw_flash_read32(0), 0xFFFFFFFFu);
}

} // namespace

// Boot-ROM delay, bounded polls, page erase and main-flash programming,
// against the flash model and its boot-ROM routines.
#include <gtest/gtest.h>

#include <vector>

#include "hw/hw_bootrom.h"
#include "mv_hal_clkgen.h"
#include "mv_hal_flash.h"
#include "support/orvane2_test_support.hpp"

namespace
{
using namespace orvane2_test;
using sim::orvane2::FlashModel;

// This key is passed to every boot-ROM call; WrongKeyChangesNothing flips bit 0 to make a key that
// must be refused.
constexpr uint32_t kKey = MV_HAL_FLASH_PROGRAM_KEY;
// kDest / MV_HAL_FLASH_PAGE_SIZE gives the page that the erase test removes.
constexpr uint32_t kDest = 0x00004000u;

// Turns a chip address into a pointer without touching memory, so the HAL receives the SRAM
// address itself; the host never dereferences it here.
uint32_t *sramPointer(uint32_t address)
{
    return reinterpret_cast<uint32_t *>(static_cast<uintptr_t>(address));
}

class Orvane2Flash : public Orvane2Test
{
  protected:
    // Words in the chip's SRAM (bus storage) at `address`.
    void putSram(uint32_t address, const std::vector<uint32_t> &words)
    {
        for (size_t i = 0; i < words.size(); i++)
        {
            // Consecutive words go 4 bytes apart, so three words put at ORVANE2_SRAM_TOP - 12 fill
            // TOP-12, TOP-8 and TOP-4.
            board.bus().write(address + 4u * static_cast<uint32_t>(i), words[i], 4);
        }
    }
    // Measures only the simulated time spent inside fn, taken from the board clock within the
    // firmware run, so runFirmware's own overhead is left out.
    sim::Time timed(const std::function<void()> &fn)
    {
        sim::Time elapsed = 0;
        runFirmware(
            [&]
            {
                const sim::Time start = board.clock().now();
                fn();
                elapsed = board.clock().now() - start;
            });
        return elapsed;
    }
};

TEST_F(Orvane2Flash, DelayCostsThreeCoreCyclesPerCount)
{
    // 16000 counts times 3 core cycles is 48000 cycles, which takes 1 ms at 48 MHz.
    EXPECT_EQ(timed([] { mv_hal_flash_delay(16000); }), sim::kNsPerMs);

    // At 24 MHz the same count takes twice as long.
    runFirmware(
        []
        {
            // The clock key must be written before CCTRL will take the 24 MHz selection; writing 0
            // afterwards clears the key again.
            hw_write32(ORVANE2_CLKGEN_CLKKEY_REG, ORVANE2_CLKGEN_CLKKEY);
            hw_write32(ORVANE2_CLKGEN_CCTRL, ORVANE2_CLKGEN_CCTRL_SYSCLK_24MHZ);
            hw_write32(ORVANE2_CLKGEN_CLKKEY_REG, 0);
        });
    // The same 48000 cycles at 24 MHz take 2 ms.
    EXPECT_EQ(timed([] { mv_hal_flash_delay(16000); }), 2 * sim::kNsPerMs);
}

TEST_F(Orvane2Flash, BoundedPoll)
{
    // This is plain storage, so the test can set the polled value directly through the bus.
    const uint32_t reg = ORVANE2_MCUCTRL_BASE + 0x100u; // a storage register
    const sim::Time access = board.config().accessCostNs;
    // Each failed check waits 12 delay counts: 12 times 3 cycles is 36 cycles at 48 MHz.
    const sim::Time pollDelay = 12 * 3 * sim::kNsPerSec / 48'000'000; // 750 ns
    uint32_t result = 99;

    // Already matching: one read, no delay.
    board.bus().write(reg, 0x1, 4);
    // The masked value already equals the target, so the cost is exactly one bus read and the
    // result is 1.
    EXPECT_EQ(timed([&] { result = mv_hal_flash_delay_status_change(5, reg, 0x1, 0x1); }), access);
    EXPECT_EQ(result, 1u);

    // Never matching: every check is followed by a delay.
    board.bus().write(reg, 0x0, 4);
    // Five iterations each cost one read plus one 750 ns delay, and the result 0 reports a
    // timeout.
    EXPECT_EQ(timed([&] { result = mv_hal_flash_delay_status_change(5, reg, 0x1, 0x1); }),
              5 * (access + pollDelay));
    EXPECT_EQ(result, 0u);

    // No iterations: no check at all.
    EXPECT_EQ(timed([&] { result = mv_hal_flash_delay_status_change(0, reg, 0x1, 0x0); }), 0u);
    EXPECT_EQ(result, 0u);

    // A value that arrives while polling, with enough and with too few checks.
    for (const auto &[iterations, expected] : {std::pair{10u, 1u}, std::pair{2u, 0u}})
    {
        board.bus().write(reg, 0x0, 4);
        // The write is scheduled relative to the current simulated time, just before timed starts
        // the poll.
        board.clock().scheduleIn(2 * sim::kNsPerUs, [&] { board.bus().write(reg, 0x30, 4); });
        timed([&] { result = mv_hal_flash_delay_status_change(iterations, reg, 0xF0, 0x30); });
        EXPECT_EQ(result, expected) << iterations << " iterations";
    }
}

TEST_F(Orvane2Flash, EraseAndProgramThroughTheBootRom)
{
    const std::vector<uint32_t> data = {0x11111111u, 0x0FF00FF0u, 0xCAFEF00Du};
    int program = -1;
    int erase = -1;
    runFirmware(
        [&]
        {
            // A local copy is handed to the HAL, so data stays unchanged for the later comparison
            // with the program log.
            std::vector<uint32_t> copy = data;
            program = mv_hal_flash_program_main(kKey, copy.data(), kDest, 3);
        });
    EXPECT_EQ(program, 0);
    EXPECT_EQ(chip.flash().word(kDest + 4), 0x0FF00FF0u);
    // A three-word source away from the top of SRAM is programmed in one boot-ROM call, without a
    // split.
    ASSERT_EQ(chip.flash().programLog().size(), 1u);
    EXPECT_EQ(chip.flash().programLog()[0].data, data);

    // The firmware's flash reads see the programmed words.
    uint32_t seen = 0;
    runFirmware([&] { seen = hw_flash_read32(kDest + 8); });
    EXPECT_EQ(seen, 0xCAFEF00Du);

    // Programming only clears bits.
    runFirmware(
        [&]
        {
            // Flash keeps the AND of the old and new words: 0x0FF00FF0 & 0xF0F0F0F0 = 0x00F000F0.
            uint32_t w = 0xF0F0F0F0u;
            program = mv_hal_flash_program_main(kKey, &w, kDest + 4, 1);
        });
    EXPECT_EQ(chip.flash().word(kDest + 4), 0x00F000F0u);

    // Page 2 of instance 0 holds kDest; the erase gives 0xFF back.
    runFirmware([&] { erase = mv_hal_flash_page_erase(kKey, 0, kDest / MV_HAL_FLASH_PAGE_SIZE); });
    EXPECT_EQ(erase, 0);
    EXPECT_EQ(chip.flash().word(kDest), 0xFFFFFFFFu);
    EXPECT_EQ(chip.flash().word(kDest + 8), 0xFFFFFFFFu);
}

TEST_F(Orvane2Flash, WrongKeyChangesNothing)
{
    // Zeros are preloaded at kDest, so a wrongly accepted erase would show as 0xFFFFFFFF there.
    chip.flash().load(kDest, {0x00, 0x00, 0x00, 0x00});
    int erase = 0;
    int program = 0;
    runFirmware(
        [&]
        {
            uint32_t w = 0;
            // Both calls use a key that differs from kKey only in bit 0.
            erase = mv_hal_flash_page_erase(kKey ^ 1u, 0, kDest / MV_HAL_FLASH_PAGE_SIZE);
            program = mv_hal_flash_program_main(kKey ^ 1u, &w, kDest + 4, 1);
        });
    EXPECT_NE(erase, 0);
    EXPECT_NE(program, 0);
    EXPECT_EQ(chip.flash().word(kDest), 0u);
    // The refused program leaves kDest+4 in its erased all-ones state.
    EXPECT_EQ(chip.flash().word(kDest + 4), 0xFFFFFFFFu);
}

TEST_F(Orvane2Flash, SourceEndingAtTopOfSramIsSplit)
{
    struct Case
    {
        const char *what;
        uint32_t words;
    };
    for (const Case c : {Case{"one word", 1u}, Case{"three words", 3u}, Case{"five words", 5u}})
    {
        SCOPED_TRACE(c.what);
        // Flash contents and logs are reset on every pass, so the log size checks count only this
        // case's calls.
        chip.flash().eraseAll();
        chip.flash().clearLogs();
        // The source ends exactly at the top of SRAM; for three words it starts at TOP-12.
        const uint32_t source = ORVANE2_SRAM_TOP - 4u * c.words;
        std::vector<uint32_t> words;
        for (uint32_t i = 0; i < c.words; i++)
        {
            words.push_back(0xA5000000u + i);
        }
        putSram(source, words);

        int result = -1;
        runFirmware(
            [&] { result = mv_hal_flash_program_main(kKey, sramPointer(source), kDest, c.words); });
        EXPECT_EQ(result, 0);

        const auto &log = chip.flash().programLog();
        // With more than one word, the first call programs words-1 directly from the source and a
        // second call programs the last word from a copy. For five words that is 4 words to kDest,
        // then 1 word to kDest+16; a single word needs only the copy call.
        const size_t expectedCalls = c.words > 1 ? 2u : 1u;
        ASSERT_EQ(log.size(), expectedCalls);
        if (c.words > 1)
        {
            EXPECT_EQ(log[0].source, source);
            EXPECT_EQ(log[0].destination, kDest);
            EXPECT_EQ(log[0].words, c.words - 1);
        }
        // The last word goes from a copy, never from the top word of SRAM.
        const auto &last = log.back();
        EXPECT_NE(last.source, ORVANE2_SRAM_TOP - 4u);
        EXPECT_EQ(last.destination, kDest + 4u * (c.words - 1));
        EXPECT_EQ(last.words, 1u);
        EXPECT_EQ(last.data, std::vector<uint32_t>{words.back()});
        for (uint32_t i = 0; i < c.words; i++)
        {
            EXPECT_EQ(chip.flash().word(kDest + 4 * i), words[i]);
        }
    }
}

TEST_F(Orvane2Flash, FirstStepFailureIsReturnedWithoutTheLastWord)
{
    const uint32_t source = ORVANE2_SRAM_TOP - 12u;
    putSram(source, {1, 2, 3});
    // The first boot-ROM program call returns 7, and the HAL must return that code without
    // programming the last word, so kDest+8 stays erased.
    chip.flash().failNextProgram(7);
    int result = 0;
    runFirmware([&] { result = mv_hal_flash_program_main(kKey, sramPointer(source), kDest, 3); });
    EXPECT_EQ(result, 7);
    EXPECT_EQ(chip.flash().programLog().size(), 1u);
    EXPECT_EQ(chip.flash().word(kDest + 8), 0xFFFFFFFFu);
}

TEST_F(Orvane2Flash, ZeroWordsProgramNothing)
{
    // At the top of SRAM the split would otherwise program the word below the
    // source to the word below the destination.
    putSram(ORVANE2_SRAM_TOP - 4u, {0x12345678u});
    int atTop = -1;
    int elsewhere = -1;
    runFirmware(
        [&]
        {
            // The source pointer is the top of SRAM itself and the count is zero; both calls must
            // return 0 and leave the log empty.
            atTop = mv_hal_flash_program_main(kKey, sramPointer(ORVANE2_SRAM_TOP), kDest + 4, 0);
            uint32_t w = 0;
            elsewhere = mv_hal_flash_program_main(kKey, &w, kDest, 0);
        });
    EXPECT_EQ(atTop, 0);
    EXPECT_EQ(elsewhere, 0);
    EXPECT_TRUE(chip.flash().programLog().empty());
    EXPECT_EQ(chip.flash().word(kDest), 0xFFFFFFFFu);
}

TEST_F(Orvane2Flash, RomRoutineRefusesASourceEndingAtTopOfSram)
{
    // What the split avoids: the routine itself cannot take such a range.
    int result = 0;
    runFirmware(
        [&]
        {
            // Two words from TOP-8 end exactly at the top of SRAM, which the ROM routine rejects
            // with kErrSourceAtSramTop.
            result = hw_bootrom()->flash_program_main(kKey, sramPointer(ORVANE2_SRAM_TOP - 8u),
                                                      sramPointer(kDest), 2);
        });
    EXPECT_EQ(result, FlashModel::kErrSourceAtSramTop);
}

} // namespace

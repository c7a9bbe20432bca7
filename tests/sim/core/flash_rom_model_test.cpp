// The shared flash model under the chip differences its configuration
// carries: whether a program may span instances, and the SRAM-top refusal.
#include <gtest/gtest.h>

#include <array>
#include <cstdint>

#include "hw/hw_bootrom.h"
#include "sim/board.hpp"
#include "sim/flash_rom_model.hpp"

namespace
{

// The same key goes into the configuration and into every routine call. Flipping one bit of it, as
// the power test does, yields kErrKey.
constexpr uint32_t kKey = 0x12344321u;
// The two instances span 0x8000 bytes. Four words (16 bytes) at kInstanceBytes - 8 cross into
// instance 1, and at 2 * kInstanceBytes - 8 they run 8 bytes past the end of the array.
constexpr uint32_t kInstanceBytes = 0x4000;
// A source at kSramTop - 16 holding four words ends exactly at this address.
constexpr uint32_t kSramTop = 0x10000100u;

class TestFlash final : public sim::FlashRomModel
{
  public:
    // Only the two chip rules under test vary. Timing and geometry are fixed, so the expected
    // durations in the tests follow from programWordNs.
    TestFlash(sim::Board &board, bool acrossInstances, bool refuseAtSramTop)
        : FlashRomModel(board, {.name = "test flash",
                                .geometry = {.instances = 2,
                                             .instanceBytes = kInstanceBytes,
                                             .pageBytes = 0x400,
                                             .programKey = kKey,
                                             .programAcrossInstances = acrossInstances},
                                .massEraseNs = 7 * sim::kNsPerMs,
                                .pageEraseNs = 1 * sim::kNsPerMs,
                                .programWordNs = 10 * sim::kNsPerUs,
                                .sramBase = 0x10000000u,
                                .sramTop = kSramTop,
                                .refuseSourceAtSramTop = refuseAtSramTop})
    {
        // The tests reach the model only through board.bootrom(), so the routines must be
        // installed before the first call.
        installFlashRoutines();
    }
};

TEST(FlashRomModel, ChipRulesDecideWhatAProgramCallMayDo)
{
    const std::array<uint32_t, 4> zeros{};
    // The refusal is expected before anything is read from this address.
    const uint32_t *atSramTop = reinterpret_cast<const uint32_t *>(uintptr_t{kSramTop} - 16u);
    struct Case
    {
        const char *what;
        bool across, refuseAtTop;
        const uint32_t *source;
        uint32_t destination;
        int result;
    };
    const Case cases[] = {
        {"across the instance boundary, refused", false, false, zeros.data(), kInstanceBytes - 8u,
         sim::FlashArray::kErrArgument},
        {"across the instance boundary, allowed", true, false, zeros.data(), kInstanceBytes - 8u,
         sim::FlashArray::kOk},
        {"past the end of the array", true, false, zeros.data(), 2 * kInstanceBytes - 8u,
         sim::FlashArray::kErrArgument},
        {"no source", false, false, nullptr, 0x100, sim::FlashArray::kErrArgument},
        {"source ending at the top of SRAM, refused", false, true, atSramTop, 0x100,
         sim::FlashRomModel::kErrSourceAtSramTop},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        // Each case gets a fresh board, so the clock, counters, logs and erased contents start
        // from their initial state.
        sim::Board board;
        TestFlash flash(board, c.across, c.refuseAtTop);
        const sim::Time t0 = board.clock().now();
        const int result = board.bootrom().flash_program_main(
            kKey, const_cast<uint32_t *>(c.source),
            reinterpret_cast<uint32_t *>(uintptr_t{c.destination}), 4);
        EXPECT_EQ(result, c.result);
        // Every call is logged once, refused or not, while the array counters below count only
        // calls that acted.
        ASSERT_EQ(flash.programLog().size(), 1u);
        EXPECT_EQ(flash.programLog()[0].result, c.result);
        const bool acted = c.result == sim::FlashArray::kOk;
        // Erased flash reads 0xFFFFFFFF, so a word of 0 at the destination shows that the program
        // of zeros took effect.
        EXPECT_EQ(flash.word(c.destination), acted ? 0u : 0xFFFFFFFFu);
        EXPECT_EQ(flash.array().counters().programs, acted ? 1u : 0u);
        // A call that acts takes 4 words × 10 µs = 40 µs of virtual time; a refused call takes
        // none.
        EXPECT_EQ(board.clock().now() - t0, acted ? 4 * 10 * sim::kNsPerUs : 0u);
    }
}

TEST(FlashRomModel, AFailingInstanceAndAOneShotFailureReachTheRoutines)
{
    sim::Board board;
    TestFlash flash(board, false, false);
    flash.array().setInstanceFailing(1, true);
    EXPECT_EQ(board.bootrom().flash_page_erase(kKey, 1, 0), sim::FlashArray::kErrFailed);
    EXPECT_EQ(board.bootrom().flash_mass_erase(kKey, 1), sim::FlashArray::kErrFailed);
    EXPECT_EQ(board.bootrom().flash_page_erase(kKey, 0, 0), sim::FlashArray::kOk);

    // Only the next erase returns the injected code 9; the one after it succeeds again.
    flash.failNextErase(9);
    EXPECT_EQ(board.bootrom().flash_page_erase(kKey, 0, 0), 9);
    EXPECT_EQ(board.bootrom().flash_page_erase(kKey, 0, 0), sim::FlashArray::kOk);
    EXPECT_EQ(flash.eraseLog().size(), 4u);
    // Of the five erase calls, the array counts two acted page erases and two rejections, so one
    // call appears in neither counter.
    EXPECT_EQ(flash.array().counters().pageErases, 2u);
    EXPECT_EQ(flash.array().counters().rejected, 2u);
}

// Power lost after a number of calls that acted: that call and every later
// one fail and change nothing (a program it meets may be torn), whichever
// way they come, until power is back. Acting calls are logged in order.
TEST(FlashRomModel, PowerLostAfterSomeCallsFreezesTheFlash)
{
    sim::Board board;
    TestFlash flash(board, false, false);
    sim::FlashArray &array = flash.array();
    const std::array<uint32_t, 4> zeros{};
    auto *rom = &board.bootrom();
    const auto program = [&](uint32_t destination)
    {
        return rom->flash_program_main(kKey, const_cast<uint32_t *>(zeros.data()),
                                       reinterpret_cast<uint32_t *>(uintptr_t{destination}), 4);
    };

    // The erase refused for a wrong key does not count toward the two acting calls.
    array.cutPowerAfter(2, 3);
    EXPECT_EQ(rom->flash_page_erase(kKey, 0, 1), sim::FlashArray::kOk);
    EXPECT_EQ(rom->flash_page_erase(kKey ^ 1u, 1, 2), sim::FlashArray::kErrKey); // does not act
    EXPECT_EQ(program(0x100), sim::FlashArray::kOk);
    EXPECT_FALSE(array.powerLost());
    // The third acting call is torn after 3 of its 4 words.
    EXPECT_EQ(program(0x200), sim::FlashArray::kErrFailed);
    EXPECT_TRUE(array.powerLost());
    // The torn program wrote the words at 0x200, 0x204 and 0x208 but not the fourth.
    EXPECT_EQ(flash.word(0x208), 0u);
    EXPECT_EQ(flash.word(0x20C), 0xFFFFFFFFu);
    EXPECT_EQ(rom->flash_page_erase(kKey, 0, 0), sim::FlashArray::kErrFailed);
    // Data programmed before the power loss survives the refused erase.
    EXPECT_EQ(flash.word(0x100), 0u);
    // Calling the array directly, without going through the boot ROM routines, is refused as well.
    EXPECT_EQ(array.massErase(kKey, 0), sim::FlashArray::kErrFailed);
    EXPECT_EQ(program(0x300), sim::FlashArray::kErrFailed);
    EXPECT_EQ(flash.word(0x300), 0xFFFFFFFFu);

    array.restorePower();
    EXPECT_EQ(program(0x300), sim::FlashArray::kOk);
    using Kind = sim::FlashArray::Operation::Kind;
    const auto &ops = array.operations();
    // Only calls that acted are recorded. The torn program and all refused calls are absent, and
    // the program made after power returns is recorded.
    ASSERT_EQ(ops.size(), 3u);
    EXPECT_EQ(ops[0].kind, Kind::PageErase);
    // Page 1 of instance 0 with 0x400-byte pages starts at 0x400.
    EXPECT_EQ(ops[0].address, 0x400u);
    EXPECT_EQ(ops[1].kind, Kind::Program);
    EXPECT_EQ(ops[1].address, 0x100u);
    EXPECT_EQ(ops[1].words, 4u);
    EXPECT_EQ(ops[2].address, 0x300u);
}

} // namespace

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

constexpr uint32_t kKey = 0x12344321u;
constexpr uint32_t kInstanceBytes = 0x4000;
constexpr uint32_t kSramTop = 0x10000100u;

class TestFlash final : public sim::FlashRomModel
{
  public:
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
        installFlashRoutines();
    }
};

TEST(FlashRomModel, ChipRulesDecideWhatAProgramCallMayDo)
{
    const std::array<uint32_t, 4> zeros{};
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
        sim::Board board;
        TestFlash flash(board, c.across, c.refuseAtTop);
        const sim::Time t0 = board.clock().now();
        const int result = board.bootrom().flash_program_main(
            kKey, const_cast<uint32_t *>(c.source),
            reinterpret_cast<uint32_t *>(uintptr_t{c.destination}), 4);
        EXPECT_EQ(result, c.result);
        ASSERT_EQ(flash.programLog().size(), 1u);
        EXPECT_EQ(flash.programLog()[0].result, c.result);
        const bool acted = c.result == sim::FlashArray::kOk;
        EXPECT_EQ(flash.word(c.destination), acted ? 0u : 0xFFFFFFFFu);
        EXPECT_EQ(flash.array().counters().programs, acted ? 1u : 0u);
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

    flash.failNextErase(9);
    EXPECT_EQ(board.bootrom().flash_page_erase(kKey, 0, 0), 9);
    EXPECT_EQ(board.bootrom().flash_page_erase(kKey, 0, 0), sim::FlashArray::kOk);
    EXPECT_EQ(flash.eraseLog().size(), 4u);
    EXPECT_EQ(flash.array().counters().pageErases, 2u);
    EXPECT_EQ(flash.array().counters().rejected, 2u);
}

} // namespace

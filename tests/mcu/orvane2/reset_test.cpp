// Software power-on reset against the reset generator model.
#include <gtest/gtest.h>

#include "hw/hw_reg.h"
#include "mv_hal_pwrctrl.h"
#include "mv_hal_reset.h"
#include "support/orvane2_test_support.hpp"

namespace
{
using namespace orvane2_test;

// Namespace-scope, so it keeps its value across tests; the test sets it to 0 before its run.
int g_starts = 0;

void imageThatResetsOnce()
{
    g_starts++;
    // Only the first start asks for the reset, so the second start returns and the run ends after
    // exactly two boots.
    if (g_starts == 1)
    {
        // Powering UART0 first makes the device-enable word non-zero, so reading 0 at the second
        // start shows that the reset cleared it.
        mv_hal_pwrctrl_periph_enable(MV_HAL_PWRCTRL_UART0);
        mv_hal_reset_poi();
        ADD_FAILURE() << "the image ran on after the reset request";
    }
}

TEST(Orvane2Reset, ResetKeyRestartsTheImageOnAFreshChip)
{
    sim::Board board;
    sim::orvane2::Chip chip(board);
    g_starts = 0;

    // All ones, so a value that was never captured cannot pass the check for 0.
    uint32_t enabledBeforeSecondStart = 0xFFFFFFFFu;
    const sim::Outcome o = chip.run(
        [&]
        {
            if (g_starts == 1)
            {
                enabledBeforeSecondStart = chip.pwrctrl().deviceEnable();
            }
            imageThatResetsOnce();
        },
        10 * sim::kNsPerMs);

    EXPECT_EQ(o, sim::Outcome::Returned);
    EXPECT_EQ(g_starts, 2);
    EXPECT_EQ(chip.boots(), 2u);
    EXPECT_EQ(chip.resetGenerator().poiRequests(), 1u);
    // The second start found the power controller at its power-on state.
    EXPECT_EQ(enabledBeforeSecondStart, 0u);
}

TEST(Orvane2Reset, WithoutTheKeyNothingHappens)
{
    sim::Board board;
    sim::orvane2::Chip chip(board);
    // The key with one bit flipped must count as a rejected write and raise no reset request.
    const sim::Outcome o = board.runFor(
        [] { hw_write32(ORVANE2_RSTGEN_SWPOI, ORVANE2_RSTGEN_POI_KEY ^ 0x80u); }, sim::kNsPerMs);
    EXPECT_EQ(o, sim::Outcome::Returned);
    EXPECT_EQ(chip.resetGenerator().poiRequests(), 0u);
    EXPECT_EQ(chip.resetGenerator().rejectedWrites(), 1u);
}

TEST(Orvane2Reset, ARunWithoutTheChipHelperEndsWithTheResetOutcome)
{
    sim::Board board;
    sim::orvane2::Chip chip(board);
    // With no chip.run around it to restart the image, the reset request ends the board run with
    // Outcome::Reset.
    EXPECT_EQ(board.runFor([] { mv_hal_reset_poi(); }, sim::kNsPerMs), sim::Outcome::Reset);
}

} // namespace

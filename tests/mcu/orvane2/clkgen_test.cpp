// Clock generator, RTC oscillator and comparator calls against their models.
#include <gtest/gtest.h>

#include "mv_hal_clkgen.h"
#include "mv_hal_rtc.h"
#include "mv_hal_vcomp.h"
#include "support/orvane2_test_support.hpp"

namespace
{
using namespace orvane2_test;

class Orvane2Clkgen : public Orvane2Test
{
};

// The first run writes 1 into clock control between unlocking and relocking the key, which gives
// 24 MHz. The second run reads the clock, selects 48 MHz and reads it again, and the core model
// must follow.
TEST_F(Orvane2Clkgen, SystemClockSelectAndGet)
{
    // Start from 24 MHz so that the select visibly writes clock control.
    runFirmware(
        []
        {
            hw_write32(ORVANE2_CLKGEN_CLKKEY_REG, ORVANE2_CLKGEN_CLKKEY);
            hw_write32(ORVANE2_CLKGEN_CCTRL, 1);
            hw_write32(ORVANE2_CLKGEN_CLKKEY_REG, 0);
        });
    uint32_t before = 0;
    uint32_t after = 0;
    runFirmware(
        [&]
        {
            before = mv_hal_clkgen_sysclk_get();
            mv_hal_clkgen_sysclk_select(MV_HAL_CLKGEN_SYSCLK_48MHZ);
            after = mv_hal_clkgen_sysclk_get();
        });
    EXPECT_EQ(before, 24000000u);
    EXPECT_EQ(after, 48000000u);
    EXPECT_EQ(board.cpu().coreClockHz(), 48000000u);
    // No write was refused by the lock, so the select unlocked around its own write.
    EXPECT_FALSE(chip.clkgen().unlocked()); // locked again
    EXPECT_EQ(chip.clkgen().lockedWrites(), 0u);
}

TEST_F(Orvane2Clkgen, OnlyFortyEightMegahertzIsAccepted)
{
    // 24 MHz is refused with this message, and clock control stays at 0.
    expectSinkStop([] { mv_hal_clkgen_sysclk_select(MV_HAL_CLKGEN_SYSCLK_24MHZ); },
                   "mv_hal_clkgen_sysclk_select(): invalid clock setting.");
    EXPECT_EQ(chip.clkgen().clockControl(), 0u);
}

TEST_F(Orvane2Clkgen, ClockControlIsWriteGuarded)
{
    // A write without the key is dropped and counted as a locked write.
    runFirmware([] { hw_write32(ORVANE2_CLKGEN_CCTRL, 1); });
    EXPECT_EQ(chip.clkgen().clockControl(), 0u);
    EXPECT_EQ(chip.clkgen().lockedWrites(), 1u);
}

TEST_F(Orvane2Clkgen, UartClockFields)
{
    struct Case
    {
        uint32_t module;
        uint32_t value;
        uint32_t expected;
    };
    // Module 0 holds its field in the low bits and module 1 from bit 8. Value 4 and module 2 both
    // leave the register at 0.
    const Case cases[] = {
        {1, 1, 0x100u}, {0, 3, 0x003u}, {1, 4, 0x000u}, {2, 1, 0x000u}, {0, 2, 0x002u},
    };
    for (const Case &c : cases)
    {
        // The register is cleared over the bus before each case, so each expected value holds only
        // that case's field.
        board.bus().write(ORVANE2_CLKGEN_UARTEN, 0, 4);
        runFirmware([&] { mv_hal_clkgen_uarten_set(c.module, c.value); });
        EXPECT_EQ(board.bus().read(ORVANE2_CLKGEN_UARTEN, 4), c.expected)
            << c.module << "/" << c.value;
    }
    // The field is replaced, and the other UART's field kept.
    board.bus().write(ORVANE2_CLKGEN_UARTEN, 0x0303u, 4);
    runFirmware([] { mv_hal_clkgen_uarten_set(1, 1); });
    EXPECT_EQ(board.bus().read(ORVANE2_CLKGEN_UARTEN, 4), 0x0103u);
}

// Stopping XT sets bit 0 and 0x80 is ignored, giving 0x1. Stopping LFRC, starting XT and selecting
// the RTC oscillator gives 0x82, and deselecting it clears 0x80. Clock output 0x1A reads back as
// 0x9A. Disabling the RTC oscillator gives 0x10, and disabling the comparator powers it down.
TEST_F(Orvane2Clkgen, OscillatorsClockOutputRtcAndComparator)
{
    runFirmware(
        []
        {
            mv_hal_clkgen_osc_stop(MV_HAL_CLKGEN_OSC_XT);
            mv_hal_clkgen_osc_stop(0x80u); // not a stop bit: ignored
        });
    EXPECT_EQ(chip.clkgen().oscillatorControl(), 0x1u);
    runFirmware(
        []
        {
            mv_hal_clkgen_osc_stop(MV_HAL_CLKGEN_OSC_LFRC);
            mv_hal_clkgen_osc_start(MV_HAL_CLKGEN_OSC_XT);
            mv_hal_rtc_osc_select(true);
        });
    EXPECT_EQ(chip.clkgen().oscillatorControl(), 0x82u);
    runFirmware([] { mv_hal_rtc_osc_select(false); });
    EXPECT_EQ(chip.clkgen().oscillatorControl(), 0x02u);

    runFirmware([] { mv_hal_clkgen_clkout_enable(0x1A); });
    EXPECT_EQ(chip.clkgen().clockOutput(), 0x9Au);
    runFirmware([] { mv_hal_clkgen_clkout_disable(); });
    EXPECT_EQ(chip.clkgen().clockOutput(), 0u);

    runFirmware([] { mv_hal_rtc_osc_disable(); });
    EXPECT_EQ(chip.clkgen().rtcControl(), 0x10u);

    EXPECT_FALSE(chip.vcomp().poweredDown());
    runFirmware([] { mv_hal_vcomp_disable(); });
    EXPECT_TRUE(chip.vcomp().poweredDown());
}

} // namespace

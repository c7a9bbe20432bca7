// A start-up sequence as the example images run it, end to end on the
// virtual board: clocks, cache, FPU, power, trace port and a banner.
#include <gtest/gtest.h>

#include "mv_hal.h"
#include "support/orvane2_test_support.hpp"

namespace
{
using namespace orvane2_test;

void startupImage()
{
    mv_hal_clkgen_sysclk_select(MV_HAL_CLKGEN_SYSCLK_48MHZ);
    mv_hal_cachectrl_enable(&mv_hal_cachectrl_defaults);
    mv_hal_sysctrl_fpu_enable();
    mv_hal_sysctrl_fpu_stacking_enable(true);
    mv_hal_pwrctrl_bucks_init();
    mv_hal_pwrctrl_low_power_init();
    mv_hal_vcomp_disable();
    if (mv_hal_pwrctrl_memory_enable(MV_HAL_PWRCTRL_MEMEN_SRAM128K) != 1u)
    {
        hw_endless_loop("memory power");
    }
    mv_hal_pwrctrl_periph_enable(MV_HAL_PWRCTRL_IOM5);
    mv_hal_uart_pwrctrl_enable(0);

    // Trace routing: ITM on, serial-wire output at 1 MHz on pad 41.
    mv_hal_itm_enable();
    const mv_hal_tpiu_config_t swo = {1000000, 0, 0, 0, 0};
    mv_hal_tpiu_enable(&swo);
    mv_hal_gpio_pad_edit(41, 0, 0x10, 0);

    char banner[] = "Orvane2 virtual board up\n";
    mv_hal_itm_print(banner);
}

TEST(Orvane2Startup, BannerAppearsInTheTraceStream)
{
    sim::Board board;
    sim::orvane2::Chip chip(board);
    ASSERT_EQ(chip.runFor(startupImage, 100 * sim::kNsPerMs), sim::Outcome::Returned)
        << board.haltName();

    EXPECT_EQ(board.console().text(), "Orvane2 virtual board up\n");
    EXPECT_EQ(chip.boots(), 1u);
    EXPECT_TRUE(chip.pwrctrl().peripheralPowered(MV_HAL_PWRCTRL_IOM5));
    EXPECT_TRUE(chip.pwrctrl().peripheralPowered(MV_HAL_PWRCTRL_UART0));
    EXPECT_EQ(chip.pwrctrl().powerStatus(), 0x3u);
    EXPECT_EQ(chip.pwrctrl().memoryEnable(), 0xA000181Fu);
    EXPECT_TRUE(chip.cachectrl().ready());
    EXPECT_TRUE(chip.vcomp().poweredDown());
    EXPECT_TRUE(chip.mcuctrl().traceportEnabled());
    EXPECT_EQ(chip.gpio().padByte(41), 0x10u);
    EXPECT_FALSE(chip.gpio().keyUnlocked());
    EXPECT_EQ(board.cpu().coreClockHz(), 48000000u);
}

} // namespace

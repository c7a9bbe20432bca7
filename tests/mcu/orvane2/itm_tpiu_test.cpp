// Trace output: ITM enable and print, TPIU set-up, against the core model's
// ITM, the TPIU registers and the trace-port control register.
#include <gtest/gtest.h>

#include "cmsis_cm4.h"
#include "mv_hal_itm.h"
#include "mv_hal_tpiu.h"
#include "support/orvane2_test_support.hpp"

namespace
{
using namespace orvane2_test;

class Orvane2Trace : public Orvane2Test
{
  protected:
    // Reads a 32-bit register through the board bus.
    uint32_t reg(uint32_t address) { return board.bus().read(address, 4); }
};

TEST_F(Orvane2Trace, SerialWireSetUpByRate)
{
    struct Case
    {
        uint32_t rate;
        uint32_t prescaler;
    };
    // Prescaler = (48 MHz / 8) / rate - 1; rates outside 57600..2000000 use 1 MHz.
    const Case cases[] = {
        {1000000, 5}, {3000000, 5}, {2000000, 2}, {2000001, 5},
        {57600, 103}, {57599, 5},   {115200, 51},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.rate);
        // FFCR and ITCTRL start non-zero, so the checks below see the enable clear them.
        board.bus().write(ORVANE2_TPIU_FFCR, 0x102, 4);
        board.bus().write(ORVANE2_TPIU_ITCTRL, 0x1, 4);
        // With a non-zero rate the four 0x77 fields do not show in any register checked.
        const mv_hal_tpiu_config_t config = {c.rate, 0x77, 0x77, 0x77, 0x77};
        runFirmware([&] { mv_hal_tpiu_enable(&config); });
        EXPECT_EQ(reg(ORVANE2_TPIU_ACPR), c.prescaler);
        EXPECT_EQ(reg(ORVANE2_TPIU_CSPSR), 1u);
        EXPECT_EQ(reg(ORVANE2_TPIU_SPPR), 2u);
        EXPECT_EQ(reg(ORVANE2_TPIU_FFCR), 0u);
        EXPECT_EQ(reg(ORVANE2_TPIU_ITCTRL), 0u);
        EXPECT_EQ(chip.mcuctrl().traceportControl(), 0x201u);
    }
}

TEST_F(Orvane2Trace, PrescalerFollowsTheSystemClock)
{
    runFirmware(
        []
        {
            hw_write32(ORVANE2_CLKGEN_CLKKEY_REG, ORVANE2_CLKGEN_CLKKEY);
            hw_write32(ORVANE2_CLKGEN_CCTRL, ORVANE2_CLKGEN_CCTRL_SYSCLK_24MHZ);
            const mv_hal_tpiu_config_t config = {1000000, 0, 0, 0, 0};
            mv_hal_tpiu_enable(&config);
        });
    // At 24 MHz: 24 MHz / 8 = 3 MHz, divided by 1 MHz is 3, minus 1 gives 2.
    EXPECT_EQ(reg(ORVANE2_TPIU_ACPR), 2u);
}

TEST_F(Orvane2Trace, ExplicitPortSettingsAndSettlingTime)
{
    // A zero rate takes the prescaler (7), protocol (1) and width (4) from the config; width 4
    // gives port-size bit 1 << 3, read back as 8.
    const mv_hal_tpiu_config_t config = {0, 0x5, 1, 4, 7};
    sim::Time took = 0;
    runFirmware(
        [&]
        {
            const sim::Time start = board.clock().now();
            mv_hal_tpiu_enable(&config);
            took = board.clock().now() - start;
        });
    EXPECT_EQ(reg(ORVANE2_TPIU_ACPR), 7u);
    EXPECT_EQ(reg(ORVANE2_TPIU_SPPR), 1u);
    EXPECT_EQ(reg(ORVANE2_TPIU_CSPSR), 8u);
    EXPECT_EQ(chip.mcuctrl().traceportControl(), 0x5u);
    // 796 * 3 = 2388 cycles at 48 MHz is 49750 ns.
    EXPECT_GE(took, 796u * 3u * sim::kNsPerSec / 48'000'000u);

    // A port width outside 1..32 has no port-size bit.
    for (const uint32_t width : {0u, 33u})
    {
        const mv_hal_tpiu_config_t bad = {0, 0x5, 1, width, 7};
        expectSinkStop([&] { mv_hal_tpiu_enable(&bad); }, "Invalid TPIU port width.");
    }
}

TEST_F(Orvane2Trace, ItmEnableAndPrint)
{
    // Before the ITM is on the port never reports ready: print waits a
    // bounded time per character, drops it, and returns.
    char early[] = "lost";
    // Returning inside the one-second bound shows each character's wait is bounded.
    EXPECT_EQ(board.runFor([&] { mv_hal_itm_print(early); }, sim::kNsPerSec), sim::Outcome::Returned);
    EXPECT_EQ(board.console().text(), "");

    char text[] = "trace: 42\n";
    char empty[] = "";
    uint32_t tcr = 0, ter = 0, tpr = 0;
    runFirmware(
        [&]
        {
            mv_hal_itm_enable();
            tcr = hw_read32(CM4_ITM_TCR);
            ter = hw_read32(CM4_ITM_TER);
            tpr = hw_read32(CM4_ITM_TPR);
            // An empty string prints nothing and returns.
            mv_hal_itm_print(empty);
            mv_hal_itm_print(text);
        });
    EXPECT_EQ(tcr, 0x00150511u);
    EXPECT_EQ(ter, 0xFFFFFFFFu);
    EXPECT_EQ(tpr, 0xFu);
    EXPECT_EQ(board.console().text(), "trace: 42\n");
}

} // namespace

// Board support of orvane3_evb against the Orvane3 models: the button and
// LED tables, the low-power start-up settings with the LED pads, and the
// trace routing with the print engine.
#include <gtest/gtest.h>

#include "cmsis_cm4.h"
#include "hw/hw_reg.h"
#include "mv_bsp.h"
#include "mv_hal_orvane3.h"
#include "mv_hal_orvane3_regs.h"
#include "mv_util_stdio.h"
#include "sim/boards/orvane3_evb.hpp"

namespace
{

// A fresh board per test; gpio refers into the chip model owned by evb, so it is declared after
// evb.
class Orvane3Bsp : public ::testing::Test
{
  protected:
    sim::Board board;
    sim::boards::Orvane3Evb evb{board};
    sim::orvane3::GpioModel &gpio = evb.chip().gpio();
};

TEST_F(Orvane3Bsp, TablesAreTheBoards)
{
    const unsigned buttons[3] = {16, 18, 19};
    for (unsigned i = 0; i < MV_BSP_NUM_BUTTONS; i++)
    {
        EXPECT_EQ(mv_bsp_psButtons[i].ui32GPIONumber, buttons[i]);
        EXPECT_EQ(mv_bsp_psButtons[i].ui32Polarity, 1u);
        EXPECT_EQ(mv_bsp_psButtons[i].ui32Count, 0u);
        EXPECT_FALSE(mv_bsp_psButtons[i].bPressed);
        EXPECT_FALSE(mv_bsp_psButtons[i].bChanged);
    }
    // Five LEDs on pads 10, 30, 15, 14 and 17, each with polarity 3, in the same order as the
    // virtual board's LED pad list.
    const unsigned leds[5] = {10, 30, 15, 14, 17};
    for (unsigned i = 0; i < MV_BSP_NUM_LEDS; i++)
    {
        EXPECT_EQ(mv_bsp_psLEDs[i].ui32GPIONumber, leds[i]);
        EXPECT_EQ(mv_bsp_psLEDs[i].ui32Polarity, 3u);
        EXPECT_EQ(sim::boards::Orvane3Evb::kLedPads[i], leds[i]);
    }
    EXPECT_EQ(g_MV_BSP_GPIO_ITM_SWO, 0x00000002u);
}

TEST_F(Orvane3Bsp, LowPowerInitParksEveryLedAndStopsTheRtcOscillator)
{
    // LEDs lit and driven, as a previous run might have left them.
    for (const mv_devices_led_t &led : mv_bsp_psLEDs)
    {
        // Each LED pad is made an output, its output enable is set and it is driven high, so the
        // init has something to undo.
        ASSERT_EQ(mv_hal_gpio_pinconfig(led.ui32GPIONumber, g_MV_HAL_GPIO_OUTPUT),
                  MV_HAL_STATUS_SUCCESS);
        ASSERT_EQ(mv_hal_gpio_state_write(led.ui32GPIONumber, MV_HAL_GPIO_WRITE_ENABLE_SET),
                  MV_HAL_STATUS_SUCCESS);
        ASSERT_EQ(mv_hal_gpio_state_write(led.ui32GPIONumber, MV_HAL_GPIO_WRITE_SET),
                  MV_HAL_STATUS_SUCCESS);
    }
    for (unsigned i = 0; i < 5; i++)
    {
        // The virtual board must see every LED driven and lit before the call, or the parked state
        // checked afterwards would prove nothing.
        ASSERT_TRUE(evb.ledDriven(i));
        ASSERT_TRUE(evb.ledLevel(i));
    }
    // Records how many flash-timing writes have happened so far; the init must add at least one.
    const size_t timingWrites = evb.chip().cachectrl().flashTimingWrites().size();

    const sim::Outcome o = board.runFor([] { mv_bsp_low_power_init(); }, 10 * sim::kNsPerMs);
    ASSERT_EQ(o, sim::Outcome::Returned) << board.haltName();

    for (unsigned i = 0; i < 5; i++)
    {
        const unsigned pad = sim::boards::Orvane3Evb::kLedPads[i];
        // After the init, every LED pad is in function 3 with output enable and output both clear,
        // and the LED reads dark.
        EXPECT_EQ(gpio.padFunction(pad), 3u) << "LED " << i;
        EXPECT_FALSE(gpio.outputEnableBit(pad)) << "LED " << i;
        EXPECT_FALSE(gpio.outputBit(pad)) << "LED " << i;
        EXPECT_FALSE(evb.ledLevel(i)) << "LED " << i;
    }
    EXPECT_FALSE(gpio.keyUnlocked());
    EXPECT_NE(hw_read32(O3_CLKGEN_RTC_CTRL) & O3_CLKGEN_RTC_CTRL_RSTOP, 0u);
    // The power controller's defaults ran: they set the flash timing.
    EXPECT_GT(evb.chip().cachectrl().flashTimingWrites().size(), timingWrites);
}

TEST_F(Orvane3Bsp, ItmPrintfEnableRoutesThePrintEngineToTheTracePad)
{
    EXPECT_FALSE(evb.traceRouted());
    // This single call does all the routing: the pad 41 function, the 1 Mbaud SWO rate and the ITM
    // control value are all checked after it without any other setup.
    mv_bsp_itm_printf_enable();
    EXPECT_EQ(evb.traceRoutingProblem(), "");
    EXPECT_EQ(gpio.padFunction(41), 2u);
    EXPECT_EQ(evb.chip().tpiu().swoBaud(), 1'000'000u);
    EXPECT_EQ(hw_read32(CM4_ITM_TCR), 0x00150511u);

    mv_util_stdio_printf("Dozara Tag Example\n");
    mv_util_stdio_printf("%d%%\n", 42);
    mv_util_stdio_printf_init(nullptr);
    // Both printf calls reach the trace in order, and %% is rendered as a single percent sign.
    EXPECT_EQ(evb.trace(), "Dozara Tag Example\n42%\n");
}

TEST_F(Orvane3Bsp, VirtualButtonsPullTheirPadLowWhilePressed)
{
    for (unsigned i = 0; i < 3; i++)
    {
        const unsigned pad = sim::boards::EvaluationBoard::kButtonPads[i];
        // At power-on the pads read high with the buttons released.
        EXPECT_TRUE(gpio.padLevel(pad)) << "released at power-on";
        evb.setButton(i, true);
        EXPECT_FALSE(gpio.padLevel(pad));
        evb.setButton(i, false);
        EXPECT_TRUE(gpio.padLevel(pad));
    }
}

} // namespace

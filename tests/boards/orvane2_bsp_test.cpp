// Board support of orvane2_blue_evb against the Orvane2 models: the SPI pad
// table, the low-power start-up settings and the trace routing.
#include <gtest/gtest.h>

#include <array>
#include <string>

#include "cmsis_cm4.h"
#include "hw/hw_reg.h"
#include "mv_bsp.h"
#include "mv_hal.h"
#include "mv_util_stdio.h"
#include "orvane2_regs.h"
#include "sim/boards/orvane2_blue_evb.hpp"

namespace
{

// Expected state of one pad after its master's pins are enabled: the pad byte and the low three
// bits of the configuration field; the alternate byte is always expected to be zero.
struct SpiPad
{
    unsigned pad;
    unsigned config;
    unsigned padByte;
};

struct SpiCase
{
    uint32_t module;
    std::array<SpiPad, 3> pads; // clock, data in, data out
};

// Lets gtest describe a failing parameter by its module number rather than by the struct's raw
// bytes.
void PrintTo(const SpiCase &c, std::ostream *os)
{
    *os << "IOM " << c.module;
}

// One row per master the board support accepts; modules 1, 3 and 6 have no row, and
// AnyOtherMasterStopsForGood expects them to halt.
const SpiCase kSpiCases[] = {
    {0, {{{5, 2, 0x0E}, {6, 0, 0x0A}, {7, 0, 0x08}}}},
    {2, {{{0, 0, 0x2E}, {1, 0, 0x2A}, {2, 0, 0x28}}}},
    {4, {{{39, 2, 0x2E}, {40, 0, 0x2A}, {44, 0, 0x28}}}},
    {5, {{{48, 0, 0x2E}, {49, 0, 0x2A}, {47, 0, 0x28}}}},
};

// Each test gets a fresh board and evaluation board, so pad state never carries over between
// tests.
class Orvane2Bsp : public ::testing::Test
{
  protected:
    // Every SPI pad of every master starts dirty, so that the pads a call
    // leaves alone are seen to be left alone.
    void dirtyAllSpiPads()
    {
        for (const SpiCase &c : kSpiCases)
        {
            for (const SpiPad &p : c.pads)
            {
                // Writes 0xC1 into every listed pad byte, a value no row expects, so a pad the
                // call must leave alone still reads 0xC1 afterwards.
                mv_hal_gpio_pad_edit(p.pad, 7, 0xC1, 0x5A);
            }
        }
    }

    sim::Board board;
    sim::boards::Orvane2BlueEvb evb{board};
    // A reference into the chip model that evb owns, so it must be declared after evb to be bound
    // to a constructed object.
    sim::orvane2::GpioModel &gpio = evb.chip().gpio();
};

class Orvane2BspSpi : public Orvane2Bsp, public ::testing::WithParamInterface<SpiCase>
{
};

TEST_P(Orvane2BspSpi, SwitchesTheThreePadsOfTheMasterAndLocksTheKey)
{
    dirtyAllSpiPads();
    const SpiCase &c = GetParam();
    mv_bsp_iom_spi_pins_enable(c.module);
    for (const SpiPad &p : c.pads)
    {
        EXPECT_EQ(gpio.padByte(p.pad), p.padByte) << "pad " << p.pad;
        EXPECT_EQ(gpio.configField(p.pad) & 0x7u, p.config) << "pad " << p.pad;
        EXPECT_EQ(gpio.altByte(p.pad), 0u) << "pad " << p.pad;
    }
    // The other masters' pads must keep the dirty byte, which shows the call touched only its own
    // three pads.
    for (const SpiCase &other : kSpiCases)
    {
        if (other.module == c.module)
        {
            continue;
        }
        for (const SpiPad &p : other.pads)
        {
            EXPECT_EQ(gpio.padByte(p.pad), 0xC1u) << "pad " << p.pad << " of IOM " << other.module;
        }
    }
    // After the call the pad key must be locked again, and the model must have counted no locked
    // writes.
    EXPECT_FALSE(gpio.keyUnlocked());
    EXPECT_EQ(gpio.lockedWrites(), 0u);
}

// Names each instance after its module, for example Iom4, instead of a bare index.
INSTANTIATE_TEST_SUITE_P(Masters, Orvane2BspSpi, ::testing::ValuesIn(kSpiCases),
                         [](const ::testing::TestParamInfo<SpiCase> &info)
                         { return "Iom" + std::to_string(info.param.module); });

// Checks IOM 5's data-out pad 47 and clock pad 48 on pads that were not dirtied first, against the
// same bytes its row expects.
TEST_F(Orvane2Bsp, Iom5LeavesItsDataOutAndClockPadBytes)
{
    mv_bsp_iom_spi_pins_enable(5);
    EXPECT_EQ(gpio.padByte(47), 0x28u);
    EXPECT_EQ(gpio.padByte(48), 0x2Eu);
}

TEST_F(Orvane2Bsp, AnyOtherMasterStopsForGood)
{
    // Covers the three module numbers missing from kSpiCases plus the largest uint32_t.
    for (uint32_t module : {1u, 3u, 6u, 0xFFFFFFFFu})
    {
        // The pads are dirtied again each round, so a pad changed while checking an earlier module
        // cannot hide a change made by this one.
        dirtyAllSpiPads();
        // runFor runs the call with a 1 ms limit; Halted together with this haltName means the BSP
        // function itself stopped, and the loop below shows that it touched no SPI pad first.
        const sim::Outcome o =
            board.runFor([module] { mv_bsp_iom_spi_pins_enable(module); }, sim::kNsPerMs);
        EXPECT_EQ(o, sim::Outcome::Halted) << "IOM " << module;
        EXPECT_EQ(board.haltName(), "mv_bsp_iom_spi_pins_enable") << "IOM " << module;
        for (const SpiCase &c : kSpiCases)
        {
            for (const SpiPad &p : c.pads)
            {
                EXPECT_EQ(gpio.padByte(p.pad), 0xC1u) << "pad " << p.pad;
            }
        }
    }
}

TEST_F(Orvane2Bsp, LowPowerInitAppliesTheStartUpSettings)
{
    // Returned means the call finished within the 10 ms of simulated time it is given; the power
    // checks that follow would mean nothing otherwise.
    const sim::Outcome o = board.runFor([] { mv_bsp_low_power_init(); }, 10 * sim::kNsPerMs);
    ASSERT_EQ(o, sim::Outcome::Returned) << board.haltName();
    auto &chip = evb.chip();
    // Both buck converters on and settled.
    EXPECT_EQ(chip.pwrctrl().supplySource() & 0x3u, 0x3u);
    EXPECT_EQ(chip.pwrctrl().powerStatus(), 0x3u);
    // Power-controller low-power defaults.
    EXPECT_EQ(chip.pwrctrl().supplySource() & 0x4u, 0u);
    EXPECT_EQ(chip.pwrctrl().misc() & 0x6u, 0x6u);
    EXPECT_TRUE(chip.vcomp().poweredDown());
    EXPECT_NE(chip.clkgen().oscillatorControl() & ORVANE2_CLKGEN_OCTRL_OSEL, 0u)
        << "RTC oscillator select 1";
    EXPECT_EQ(chip.clkgen().oscillatorControl() & ORVANE2_CLKGEN_OCTRL_STOP_MASK,
              MV_HAL_CLKGEN_OSC_XT);
    EXPECT_NE(chip.clkgen().rtcControl() & ORVANE2_CLKGEN_RTCCTRL_RSTOP, 0u)
        << "RTC oscillator stopped";
}

TEST_F(Orvane2Bsp, DebugPrintfEnableRoutesTheItmToTheTracePad)
{
    EXPECT_FALSE(evb.traceRouted());
    // Pad 41 starts in another state, so the checks below show what debug printf enable itself
    // writes to it.
    mv_hal_gpio_pad_edit(MV_BSP_GPIO_ITM_SWO, 5, 0xFF, 0x33);
    mv_hal_itm_enable();
    mv_bsp_debug_printf_enable();

    EXPECT_EQ(hw_read32(CM4_ITM_TCR), 0x00150511u);
    EXPECT_EQ(gpio.padByte(41), 0x10u);
    EXPECT_EQ(gpio.configField(41) & 0x7u, 0u);
    EXPECT_EQ(gpio.altByte(41), 0u);
    EXPECT_FALSE(gpio.keyUnlocked());
    EXPECT_EQ(evb.chip().mcuctrl().traceportControl(), ORVANE2_MCUCTRL_TPIUCTRL_SWO);
    EXPECT_EQ(hw_read32(ORVANE2_TPIU_ACPR), 5u) << "1000000 baud from 48 MHz";
    EXPECT_EQ(evb.traceBaud(), 1'000'000u);
    // An empty problem string means the virtual board found nothing missing from the trace
    // routing.
    EXPECT_EQ(evb.traceRoutingProblem(), "");

    mv_util_stdio_printf_init(mv_bsp_itm_string_print);
    mv_util_stdio_printf("Got Button %d Press\n", 2);
    char direct[] = "direct\n";
    mv_bsp_itm_string_print(direct);
    mv_util_stdio_printf_init(nullptr);
    // The formatted printf and the direct string print both arrive on the trace, in call order.
    EXPECT_EQ(evb.trace(), "Got Button 2 Press\ndirect\n");
}

TEST_F(Orvane2Bsp, VirtualBoardNamesWhatIsMissingFromTheTraceRouting)
{
    mv_hal_itm_enable();
    mv_bsp_debug_printf_enable();
    ASSERT_TRUE(evb.traceRouted());
    // Each part of the routing is broken on its own: first the pad goes back to GPIO and the
    // problem names pad 41, then the pad is restored so that only the baud rate is wrong.
    mv_hal_gpio_pad_edit(MV_BSP_GPIO_ITM_SWO, 0, 0x18, 0); // pad 41 back to GPIO
    EXPECT_NE(evb.traceRoutingProblem().find("pad 41"), std::string::npos);
    mv_hal_gpio_pad_edit(MV_BSP_GPIO_ITM_SWO, 0, 0x10, 0);
    // 57600 baud differs from the 1000000 the board expects, and the problem text must say so.
    const mv_hal_tpiu_config_t slow = {57600, 0, 0, 0, 0};
    mv_hal_tpiu_enable(&slow);
    EXPECT_NE(evb.traceRoutingProblem().find("not 1000000"), std::string::npos);
}

// The BSP button table and the virtual board's button pads agree on pads 16, 18 and 19, each with
// polarity 1 and a cleared count and flags.
TEST_F(Orvane2Bsp, ButtonTableIsTheBoardsThreeButtons)
{
    const unsigned pads[3] = {16, 18, 19};
    for (unsigned i = 0; i < MV_BSP_NUM_BUTTONS; i++)
    {
        EXPECT_EQ(mv_bsp_psButtons[i].ui32GPIONumber, pads[i]);
        EXPECT_EQ(mv_bsp_psButtons[i].ui32Polarity, 1u);
        EXPECT_EQ(mv_bsp_psButtons[i].ui32Count, 0u);
        EXPECT_FALSE(mv_bsp_psButtons[i].bPressed);
        EXPECT_FALSE(mv_bsp_psButtons[i].bChanged);
        EXPECT_EQ(sim::boards::EvaluationBoard::kButtonPads[i], pads[i]);
    }
}

// For each of the three buttons in turn, the pad reads high while released and low only while the
// button is pressed.
TEST_F(Orvane2Bsp, VirtualButtonsPullTheirPadLowWhilePressed)
{
    for (unsigned i = 0; i < 3; i++)
    {
        const unsigned pad = sim::boards::EvaluationBoard::kButtonPads[i];
        EXPECT_TRUE(gpio.externalLevel(pad)) << "released at power-on";
        evb.setButton(i, true);
        EXPECT_FALSE(gpio.externalLevel(pad));
        EXPECT_TRUE(evb.buttonPressed(i));
        evb.setButton(i, false);
        EXPECT_TRUE(gpio.externalLevel(pad));
    }
}

} // namespace

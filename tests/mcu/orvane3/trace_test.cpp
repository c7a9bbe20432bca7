// ITM and TPIU: the debug print path into the board's trace console.
#include <string>

#include "orvane3_test_support.hpp"

namespace
{
using o3test::Orvane3Test;

// The serial-wire output pad's function.
constexpr uint32_t kSwoPad = 41;
constexpr uint32_t kSwoFunction = 0x00000002u;

class TraceTest : public Orvane3Test
{
  protected:
    // Config fields other than baud are zero, which selects baud-driven set-up. A failed ASSERT in
    // this void helper returns only from the helper, not from the calling case.
    void enableSwo(uint32_t baud)
    {
        const mv_hal_tpiu_config_t config = {baud, 0, 0, 0, 0};
        mv_hal_itm_enable();
        mv_hal_tpiu_enable(&config);
        ASSERT_EQ(mv_hal_gpio_pinconfig(kSwoPad, kSwoFunction), MV_HAL_STATUS_SUCCESS);
    }
    // All text that has reached the board's trace console so far.
    const std::string &console() { return board.console().text(); }
};

TEST_F(TraceTest, BannerReachesTheTraceStream)
{
    enableSwo(MV_HAL_TPIU_BAUD_1M);
    EXPECT_EQ(hw_read32(CM4_DEMCR) & CM4_DEMCR_TRCENA, CM4_DEMCR_TRCENA);
    EXPECT_EQ(hw_read32(CM4_ITM_TCR), O3_ITM_TCR_VALUE);
    // Enabling opens all 32 stimulus ports and sets all four privilege bits.
    EXPECT_EQ(hw_read32(CM4_ITM_TER), 0xFFFFFFFFu);
    EXPECT_EQ(hw_read32(CM4_ITM_TPR), 0xFu);
    EXPECT_TRUE(chip.tpiu().serialWire());
    EXPECT_EQ(chip.tpiu().swoBaud(), 1000000u);
    EXPECT_EQ(chip.gpio().padFunction(kSwoPad), 2u);

    mv_hal_itm_print("Orvane3 trace up\n");
    mv_hal_itm_print("");
    // An empty string and a null pointer both print nothing and return normally.
    mv_hal_itm_print(nullptr);
    EXPECT_EQ(console(), "Orvane3 trace up\n");
}

TEST_F(TraceTest, PrintWithTraceOffGivesUpWithinItsBound)
{
    // Port 0 never comes ready: the print returns and the text is dropped.
    const sim::Time before = board.clock().now();
    // ITM was never enabled, so port 0 never comes ready; the print gives up in under 10 ms of
    // simulated time.
    mv_hal_itm_print("lost");
    EXPECT_EQ(console(), "");
    EXPECT_LT(board.clock().now() - before, 10 * sim::kNsPerMs);
}

TEST_F(TraceTest, StimulusWritesOfEachWidth)
{
    mv_hal_itm_enable();
    mv_hal_itm_stimulus_reg_byte_write(0, 'A');
    // The halfword reaches the console low byte first, so 'B' comes before 'C'; the word likewise
    // gives "DEFG".
    mv_hal_itm_stimulus_reg_short_write(0, static_cast<uint16_t>('B' | ('C' << 8)));
    mv_hal_itm_stimulus_reg_word_write(0, 'D' | ('E' << 8) | ('F' << 16) | ('G' << 24));
    mv_hal_itm_stimulus_reg_byte_write(5, 'x');  // another port: not the console
    mv_hal_itm_stimulus_reg_byte_write(32, 'y'); // no such port
    mv_hal_itm_sync_send();
    mv_hal_itm_print_not_busy();
    // The sync packet and the not-busy waits add nothing to the console.
    mv_hal_itm_stimulus_not_busy(7);
    EXPECT_EQ(console(), "ABCDEFG");
}

TEST_F(TraceTest, PrivilegeGroups)
{
    mv_hal_itm_enable();
    hw_write32(CM4_ITM_TPR, 0);
    // Each TPR bit covers eight ports: port 9 sets bit 1 (0x2) and port 31 sets bit 3 (0x8),
    // giving 0xA.
    mv_hal_itm_trace_port_enable(9);
    mv_hal_itm_trace_port_enable(31);
    EXPECT_EQ(hw_read32(CM4_ITM_TPR), 0xAu);
    // Port 15 shares bit 1 with port 9, so disabling it clears that whole group, leaving 0x8.
    mv_hal_itm_trace_port_disable(15);
    EXPECT_EQ(hw_read32(CM4_ITM_TPR), 0x8u);
    mv_hal_itm_trace_port_enable(32); // no such port
    EXPECT_EQ(hw_read32(CM4_ITM_TPR), 0x8u);
}

TEST_F(TraceTest, DisableShutsTraceDown)
{
    enableSwo(MV_HAL_TPIU_BAUD_1M);
    mv_hal_itm_print("before ");
    // Waiting for ITM to drain first means "before " is out before tracing stops; text printed
    // afterwards never arrives.
    mv_hal_itm_not_busy();
    mv_hal_itm_disable();
    EXPECT_EQ(hw_read32(CM4_ITM_TCR) & CM4_ITM_TCR_ITMENA, 0u);
    EXPECT_EQ(hw_read32(CM4_DEMCR) & CM4_DEMCR_TRCENA, 0u);
    EXPECT_FALSE(chip.mcuctrl().tracePortEnabled());
    mv_hal_itm_print("after");
    EXPECT_EQ(console(), "before ");
}

TEST_F(TraceTest, TpiuPrescalerFromBaudAndClock)
{
    struct Case
    {
        uint32_t baud;
        bool halfClock;
        uint32_t prescaler;
    };
    // The expected values fit prescaler = trace clock / baud − 1, with a 6 MHz clock at 48 MHz
    // (6000000 / 57600 = 104, less 1 = 103) and 3 MHz at 24 MHz. Bauds off the supported list get
    // 5, the 1 Mbaud value.
    const Case cases[] = {
        {1000000, false, 5}, {57600, false, 103},    {2000000, false, 2}, {3000000, false, 5},
        {57599, false, 5},   {0x7FFFFFFF, false, 5}, {115200, false, 51}, {1000000, true, 2},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.baud);
        mv_hal_clkgen_control(c.halfClock ? MV_HAL_CLKGEN_CONTROL_SYSCLK_24MHZ
                                          : MV_HAL_CLKGEN_CONTROL_SYSCLK_48MHZ,
                              nullptr);
        // The registers are given non-default contents so that each enable must rewrite them.
        hw_write32(O3_TPIU_CSPSR, 0x8);
        hw_write32(O3_TPIU_FFCR, 0x102);
        hw_write32(O3_MCUCTRL_DEBUG_CTRL, 0);
        chip.bootrom().clearLog();
        const mv_hal_tpiu_config_t config = {c.baud, 0, 0, 0, 0};
        mv_hal_tpiu_enable(&config);
        EXPECT_EQ(chip.tpiu().prescaler(), c.prescaler);
        EXPECT_EQ(chip.tpiu().portSize(), 1u);
        EXPECT_EQ(chip.tpiu().protocol(), O3_TPIU_SPPR_SWO_NRZ);
        EXPECT_EQ(chip.tpiu().formatterControl(), 0u);
        EXPECT_EQ(chip.tpiu().integrationMode(), 0u);
        EXPECT_EQ(hw_read32(O3_MCUCTRL_DEBUG_CTRL), O3_MCUCTRL_DEBUG_CTRL_SWO);
        // 50 microseconds to settle, less the delay helper's overhead.
        ASSERT_FALSE(chip.bootrom().delayCalls().empty());
        // The settle delay argument is the same at both system clocks.
        EXPECT_EQ(chip.bootrom().delayCalls().back(), 800u - 11u);
    }
}

TEST_F(TraceTest, TpiuRawSettings)
{
    // With baud 0 the raw fields are used: 0x3 for the debug control, 1 for protocol, width 4 and
    // prescaler 17. Width n sets port-size bit n − 1, so 4 becomes 0x8.
    const mv_hal_tpiu_config_t config = {0, 0x3, 1, 4, 17};
    mv_hal_tpiu_enable(&config);
    EXPECT_EQ(chip.tpiu().prescaler(), 17u);
    EXPECT_EQ(chip.tpiu().protocol(), 1u);
    EXPECT_EQ(chip.tpiu().portSize(), 0x8u);
    EXPECT_EQ(hw_read32(O3_MCUCTRL_DEBUG_CTRL), 0x3u);
    EXPECT_EQ(mv_hal_tpiu_port_width_get(), 4u);

    // A width the register cannot express leaves it alone.
    const mv_hal_tpiu_config_t bad = {0, 0x1, 2, 0, 5};
    // Width 0, like 33, has no port-size bit, so the port size stays at 0x8.
    mv_hal_tpiu_enable(&bad);
    EXPECT_EQ(chip.tpiu().portSize(), 0x8u);
    mv_hal_tpiu_port_width_set(33);
    EXPECT_EQ(chip.tpiu().portSize(), 0x8u);
    mv_hal_tpiu_port_width_set(32);
    EXPECT_EQ(chip.tpiu().portSize(), 0x80000000u);
    EXPECT_EQ(mv_hal_tpiu_port_width_get(), 32u);
}

TEST_F(TraceTest, TpiuConfigureClockAndWidths)
{
    hw_write32(O3_MCUCTRL_DEBUG_CTRL, 0x200);
    const mv_hal_tpiu_config_t config = {0, 0x1, 2, 1, 5};
    mv_hal_tpiu_configure(&config);
    // Configure ORs its control value into the existing 0x200 rather than replacing it.
    EXPECT_EQ(hw_read32(O3_MCUCTRL_DEBUG_CTRL), 0x201u); // ORed in
    EXPECT_EQ(chip.tpiu().swoBaud(), 1000000u);

    mv_hal_tpiu_clock_disable();
    // Clock disable clears only the bit configure added; full disable clears the whole register.
    EXPECT_EQ(hw_read32(O3_MCUCTRL_DEBUG_CTRL), 0x200u);
    mv_hal_tpiu_clock_enable();
    EXPECT_EQ(hw_read32(O3_MCUCTRL_DEBUG_CTRL), 0x201u);
    mv_hal_tpiu_disable();
    EXPECT_EQ(hw_read32(O3_MCUCTRL_DEBUG_CTRL), 0u);

    hw_write32(O3_TPIU_CSPSR, 0);
    EXPECT_EQ(mv_hal_tpiu_port_width_get(), 0u);
    // 0x18 has bits 3 and 4 set and reads as width 4, from the lower bit.
    hw_write32(O3_TPIU_CSPSR, 0x18);
    EXPECT_EQ(mv_hal_tpiu_port_width_get(), 4u);

    struct Supported
    {
        uint32_t sizes;
        uint32_t width;
    };
    // The supported width is taken from the lowest set bit, so 0xF gives 1. With no bits set it
    // still reports 1.
    for (const Supported &s : {Supported{0x1, 1}, Supported{0x8, 4}, Supported{0x80000000u, 32},
                               Supported{0xF, 1}, Supported{0, 1}})
    {
        chip.tpiu().setSupportedPortSizes(s.sizes);
        EXPECT_EQ(mv_hal_tpiu_supported_port_width_get(), s.width) << s.sizes;
    }
}

} // namespace

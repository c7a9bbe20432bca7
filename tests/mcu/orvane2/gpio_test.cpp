// GPIO driver against the GPIO model.
#include <gtest/gtest.h>

#include <vector>

#include "mv_hal_gpio.h"
#include "mv_hal_interrupt.h"
#include "support/orvane2_test_support.hpp"

namespace
{
using namespace orvane2_test;

// Records the order in which handlers run. Each record<N> is a separate no-argument function, so
// every slot gets its own handler pointer.
std::vector<int> g_order;
template <int N> void record()
{
    g_order.push_back(N);
}

// Simulated time at each run of edgeHandler, read from whichever board is current.
std::vector<sim::Time> g_edgeTimes;
void edgeHandler()
{
    g_edgeTimes.push_back(sim::Board::current()->clock().now());
}

// The example images' GPIO interrupt handler.
void gpioIsr()
{
    // Only enabled interrupts are read (true). They are cleared before the handlers run, so an
    // edge latched while servicing stays pending rather than being wiped.
    const uint64_t status = mv_hal_gpio_int_status_get(true);
    mv_hal_gpio_int_clear(status);
    mv_hal_gpio_int_service(status);
}

class Orvane2Gpio : public Orvane2Test
{
  protected:
    // These globals outlive each test, so they are emptied before every test.
    void SetUp() override
    {
        Orvane2Test::SetUp();
        g_order.clear();
        g_edgeTimes.clear();
    }

    // Pad as a GPIO input with an edge interrupt routed to edgeHandler, then
    // idles (interrupts taken) until 5 ms.
    void watchEdges(unsigned pad, uint32_t edgeConfig)
    {
        // The handler is put in the vector table before firmware starts; install then activates
        // the table inside the firmware run.
        vectors::set(MV_HAL_INTERRUPT_GPIO, gpioIsr);
        runFirmware(
            [&]
            {
                vectors::install();
                mv_hal_gpio_pad_edit(
                    pad, edgeConfig,
                    MV_HAL_GPIO_PAD_FUNC(MV_HAL_GPIO_FUNC_GPIO) | MV_HAL_GPIO_PAD_INPEN, 0);
                // Any stale latched status is cleared before enabling, so only edges after setup
                // reach the handler.
                mv_hal_gpio_int_clear(MV_HAL_GPIO_BIT(pad));
                mv_hal_gpio_int_register(pad, edgeHandler);
                mv_hal_gpio_int_enable(MV_HAL_GPIO_BIT(pad));
                mv_hal_interrupt_enable(MV_HAL_INTERRUPT_GPIO);
                // The firmware idles until 5 ms so scheduled edges can interrupt it; the run
                // itself is limited to 20 ms.
                while (board.clock().now() < 5 * sim::kNsPerMs)
                {
                    hw_spin_hint();
                }
            },
            20 * sim::kNsPerMs);
    }
};

// Pads 0–31 are serviced before pads 32–63, and each word goes from its highest set bit down. With
// all bits set the order is 31, 9, 5, 3, 0, then 63, 46, 32.
TEST_F(Orvane2Gpio, ServiceOrderLowWordFirstHighestBitFirst)
{
    mv_hal_gpio_int_register(0, record<0>);
    mv_hal_gpio_int_register(3, record<3>);
    mv_hal_gpio_int_register(5, record<5>);
    mv_hal_gpio_int_register(9, record<9>);
    mv_hal_gpio_int_register(31, record<31>);
    mv_hal_gpio_int_register(32, record<32>);
    mv_hal_gpio_int_register(46, record<46>);
    mv_hal_gpio_int_register(63, record<63>);

    struct Case
    {
        uint64_t status;
        std::vector<int> order;
    };
    const Case cases[] = {
        {MV_HAL_GPIO_BIT(46) | MV_HAL_GPIO_BIT(3), {3, 46}},
        {MV_HAL_GPIO_BIT(5) | MV_HAL_GPIO_BIT(9), {9, 5}},
        // Slot 10 has no handler and is skipped.
        {~uint64_t{0}, {31, 9, 5, 3, 0, 63, 46, 32}},
        {0, {}},
    };
    for (const Case &c : cases)
    {
        g_order.clear();
        mv_hal_gpio_int_service(c.status);
        EXPECT_EQ(g_order, c.order) << std::hex << c.status;
    }
}

TEST_F(Orvane2Gpio, RegisteringSlot64Stops)
{
    expectSinkStop([] { mv_hal_gpio_int_register(64, record<64>); }, "GPIO number out of range.");

    // Should a replaced sink return, nothing beyond the table is written
    // (the address sanitizer watches the table's bounds).
    sinkClear();
    // The sink now returns, so each out-of-range number reports once (two calls). Slot 63 staying
    // null shows that 64 and 0xFFFFFFFF were not folded into the table.
    sinkSetReturns(true);
    mv_hal_gpio_int_register(64, record<64>);
    mv_hal_gpio_int_register(0xFFFFFFFFu, record<64>);
    EXPECT_EQ(sinkCalls().size(), 2u);
    EXPECT_EQ(mv_hal_gpio_ppfnHandlers[63], nullptr);
}

TEST_F(Orvane2Gpio, RisingEdgeOnPad46ReachesItsHandler)
{
    // A rise at 1 ms, a fall at 2 ms and a rise at 3 ms give two handler runs, each within 10 µs
    // of its rise.
    board.clock().scheduleIn(1 * sim::kNsPerMs, [this] { chip.gpio().setInput(46, true); });
    board.clock().scheduleIn(2 * sim::kNsPerMs, [this] { chip.gpio().setInput(46, false); });
    board.clock().scheduleIn(3 * sim::kNsPerMs, [this] { chip.gpio().setInput(46, true); });
    watchEdges(46, MV_HAL_GPIO_CFG_INT_RISING);

    ASSERT_EQ(g_edgeTimes.size(), 2u); // the falling edge is not latched
    EXPECT_GE(g_edgeTimes[0], 1 * sim::kNsPerMs);
    EXPECT_LT(g_edgeTimes[0], 1 * sim::kNsPerMs + 10 * sim::kNsPerUs);
    EXPECT_GE(g_edgeTimes[1], 3 * sim::kNsPerMs);
    EXPECT_LT(g_edgeTimes[1], 3 * sim::kNsPerMs + 10 * sim::kNsPerUs);
    // Zero here shows that gpioIsr cleared the status it serviced.
    EXPECT_EQ(chip.gpio().interruptStatus(), 0u); // cleared by the handler
}

TEST_F(Orvane2Gpio, FallingEdgeConfiguration)
{
    // The pad starts high, so the change at 1 ms is the only falling edge, and the rise at 2 ms
    // must not fire.
    chip.gpio().setInput(45, true);
    board.clock().scheduleIn(1 * sim::kNsPerMs, [this] { chip.gpio().setInput(45, false); });
    board.clock().scheduleIn(2 * sim::kNsPerMs, [this] { chip.gpio().setInput(45, true); });
    watchEdges(45, MV_HAL_GPIO_CFG_INT_FALLING);
    ASSERT_EQ(g_edgeTimes.size(), 1u);
    EXPECT_GE(g_edgeTimes[0], 1 * sim::kNsPerMs);
    EXPECT_LT(g_edgeTimes[0], 2 * sim::kNsPerMs);
}

TEST_F(Orvane2Gpio, PadEditUnderTheKey)
{
    runFirmware(
        []
        {
            // Pads 28 to 31 share registers, so each edit must change only its own pad's fields;
            // the checks below confirm that the neighbours keep their values.
            mv_hal_gpio_pad_edit(28, 0x5, 0x2A, 0x01);
            mv_hal_gpio_pad_edit(30, 0x1, 0x1A, 0x02);
            mv_hal_gpio_pad_edit(29, MV_HAL_GPIO_CFG_PUSHPULL, 0x18, 0x00);
            // An edit of a pad that does not exist must not cause a refused write, as lockedWrites
            // stays 0.
            mv_hal_gpio_pad_edit(50, 0x7, 0xFF, 0xFF); // no such pad
        });
    EXPECT_EQ(chip.gpio().padByte(29), 0x18u);
    EXPECT_EQ(chip.gpio().configField(29), 0x2u);
    EXPECT_EQ(chip.gpio().altByte(29), 0x00u);
    // Neighbours in the same registers are kept.
    EXPECT_EQ(chip.gpio().padByte(28), 0x2Au);
    EXPECT_EQ(chip.gpio().configField(28), 0x5u);
    EXPECT_EQ(chip.gpio().altByte(28), 0x01u);
    EXPECT_EQ(chip.gpio().padByte(30), 0x1Au);
    EXPECT_EQ(chip.gpio().configField(30), 0x1u);
    EXPECT_EQ(chip.gpio().altByte(30), 0x02u);
    EXPECT_EQ(chip.gpio().padByte(31), 0x00u);
    // The key is locked afterwards and no write was refused.
    EXPECT_FALSE(chip.gpio().keyUnlocked());
    EXPECT_EQ(chip.gpio().lockedWrites(), 0u);

    // Without the key a pad register does not change.
    runFirmware([] { hw_write32(ORVANE2_GPIO_PADREG(29), 0); });
    EXPECT_EQ(chip.gpio().padByte(29), 0x18u);
    EXPECT_EQ(chip.gpio().lockedWrites(), 1u);
}

TEST_F(Orvane2Gpio, OutputsAndInputs)
{
    chip.gpio().setInput(16, true);
    chip.gpio().setInput(17, true); // input not enabled: reads 0
    chip.gpio().setInput(40, true);
    uint64_t inputs = 0;
    bool afterSet = false, afterToggle = true, afterToggleBack = false, afterClear = true;
    runFirmware(
        [&]
        {
            const uint32_t input =
                MV_HAL_GPIO_PAD_FUNC(MV_HAL_GPIO_FUNC_GPIO) | MV_HAL_GPIO_PAD_INPEN;
            mv_hal_gpio_pad_edit(16, 0, input, 0);
            mv_hal_gpio_pad_edit(40, 0, input, 0);
            mv_hal_gpio_pad_edit(17, 0, MV_HAL_GPIO_PAD_FUNC(MV_HAL_GPIO_FUNC_GPIO), 0);
            // Only pads with input enabled report their level, so the result holds pads 16 and 40
            // but not 17.
            inputs = mv_hal_gpio_input_read();

            mv_hal_gpio_pad_edit(29, MV_HAL_GPIO_CFG_PUSHPULL,
                                 MV_HAL_GPIO_PAD_FUNC(MV_HAL_GPIO_FUNC_GPIO), 0);
            mv_hal_gpio_out_bit_set(29);
            afterSet = chip.gpio().padLevel(29);
            // Toggling twice must bring the pad back to the level that set gave it.
            mv_hal_gpio_out_bit_toggle(29);
            afterToggle = chip.gpio().padLevel(29);
            mv_hal_gpio_out_bit_toggle(29);
            afterToggleBack = chip.gpio().padLevel(29);
            mv_hal_gpio_out_bit_clear(29);
            afterClear = chip.gpio().padLevel(29);
        });
    EXPECT_EQ(inputs, MV_HAL_GPIO_BIT(16) | MV_HAL_GPIO_BIT(40));
    EXPECT_TRUE(afterSet);
    EXPECT_FALSE(afterToggle);
    EXPECT_TRUE(afterToggleBack);
    EXPECT_FALSE(afterClear);
}

TEST_F(Orvane2Gpio, InterruptEnableStatusAndClear)
{
    uint64_t enabledOnly = 0, all = 0, afterDisable = 0, afterClear = 0;
    runFirmware(
        [&]
        {
            const uint32_t input =
                MV_HAL_GPIO_PAD_FUNC(MV_HAL_GPIO_FUNC_GPIO) | MV_HAL_GPIO_PAD_INPEN;
            mv_hal_gpio_pad_edit(3, MV_HAL_GPIO_CFG_INT_RISING, input, 0);
            mv_hal_gpio_pad_edit(40, MV_HAL_GPIO_CFG_INT_RISING, input, 0);
            // The inputs rise after the pads are set for rising edges, which latches status for
            // pads 3 and 40.
            chip.gpio().setInput(3, true);
            chip.gpio().setInput(40, true);
            // Pad 7 is enabled but has no edge and pad 3 is not enabled. So the enabled-only
            // status shows pad 40, while the full status shows pads 3 and 40.
            mv_hal_gpio_int_enable(MV_HAL_GPIO_BIT(40) | MV_HAL_GPIO_BIT(7));
            enabledOnly = mv_hal_gpio_int_status_get(true);
            all = mv_hal_gpio_int_status_get(false);
            // Disabling pad 40 empties the enabled-only status and leaves only bit 7 in the enable
            // register.
            mv_hal_gpio_int_disable(MV_HAL_GPIO_BIT(40));
            afterDisable = mv_hal_gpio_int_status_get(true);
            mv_hal_gpio_int_clear(MV_HAL_GPIO_BIT(3) | MV_HAL_GPIO_BIT(40));
            afterClear = mv_hal_gpio_int_status_get(false);
        });
    EXPECT_EQ(enabledOnly, MV_HAL_GPIO_BIT(40));
    EXPECT_EQ(all, MV_HAL_GPIO_BIT(3) | MV_HAL_GPIO_BIT(40));
    EXPECT_EQ(afterDisable, 0u);
    EXPECT_EQ(chip.gpio().interruptEnable(), MV_HAL_GPIO_BIT(7));
    EXPECT_EQ(afterClear, 0u);
}

} // namespace

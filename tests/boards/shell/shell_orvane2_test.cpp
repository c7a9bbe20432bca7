// The Orvane2 shell's EM9304 data-ready path: the ready line's interrupt
// posts the data-ready handler; bytes the transport could not take (no
// buffer free) are offered again a millisecond later, the core sleeping in
// between, so that time, and with it the buffers' release, moves on, until
// the controller's data is drained. The driver's HciDataReadyISR is this
// test's stand-in.
#include <gtest/gtest.h>

#include <vector>

#include "mv_devices_em9304.h"
#include "mv_hal_gpio.h"
#include "mv_hal_interrupt.h"
#include "shell_fixture.hpp"
#include "wsf_os.h"

namespace
{

// The stand-in's script: how many calls find bytes left over, and the
// core's sleep count at each call.
unsigned g_callsWithBytesLeft;
std::vector<unsigned> g_sleepsAtCall;
sim::Board *g_pBoard;

} // namespace

extern "C" bool_t HciDataReadyISR(void)
{
    g_sleepsAtCall.push_back(g_pBoard->cpu().wfiCount());
    return g_sleepsAtCall.size() > g_callsWithBytesLeft ? TRUE : FALSE;
}

namespace shelltest
{
namespace
{

constexpr unsigned kOtherPad = 10;

// Pads 46 (the ready line) and 10 as rising-edge inputs with their
// interrupts on, as the driver sets the ready line up.
void readyLineInterrupts()
{
    const uint32_t input = MV_HAL_GPIO_PAD_FUNC(MV_HAL_GPIO_FUNC_GPIO) | MV_HAL_GPIO_PAD_INPEN;
    for (uint32_t pad : {MV_DEVICES_EM9304_READY_PAD, kOtherPad})
    {
        mv_hal_gpio_pad_edit(pad, MV_HAL_GPIO_CFG_OUT_DISABLE | MV_HAL_GPIO_CFG_INT_RISING, input,
                             0u);
        mv_hal_gpio_int_clear(MV_HAL_GPIO_BIT(pad));
        mv_hal_gpio_int_enable(MV_HAL_GPIO_BIT(pad));
    }
    mv_hal_interrupt_enable(MV_HAL_INTERRUPT_GPIO);
}

TEST_F(ShellTest, DataLeftOverIsOfferedAgainAfterASleepUntilDrained)
{
    g_pBoard = &board;
    g_callsWithBytesLeft = 4;
    g_sleepsAtCall.clear();
    constexpr sim::Time kMs = sim::kNsPerMs;
    // Another pad first: its interrupt is cleared and posts nothing.
    board.clock().schedule(100 * kMs, [this] { evb.chip().gpio().setInput(kOtherPad, true); });
    board.clock().schedule(200 * kMs, [this]
                           { evb.chip().gpio().setInput(MV_DEVICES_EM9304_READY_PAD, true); });

    firmwareUntil(
        []
        {
            scheduler_timer_init();
            g_bleDataReadyHandlerId = WsfOsSetNextHandler(ble_data_ready_handler);
            readyLineInterrupts();
            mv_shell_loop(false);
        },
        150 * kMs);
    EXPECT_TRUE(g_sleepsAtCall.empty()) << "another pad's interrupt";
    const unsigned sleepsBefore = board.cpu().wfiCount();
    EXPECT_LE(sleepsBefore, 3u) << "the other pad's status was cleared";

    resumeUntil(1000 * kMs);
    ASSERT_EQ(g_sleepsAtCall.size(), 5u) << "four slices with bytes left, then drained";
    for (size_t i = 1; i < g_sleepsAtCall.size(); i++)
    {
        EXPECT_GT(g_sleepsAtCall[i], g_sleepsAtCall[i - 1]) << "no sleep before slice " << i;
    }
    EXPECT_GT(board.cpu().wfiCount(), g_sleepsAtCall.back()) << "asleep again once drained";
}

} // namespace
} // namespace shelltest

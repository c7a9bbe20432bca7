// The scheduler on the virtual board: trace text on the ITM console,
// interrupts held off by the critical section, the bare-metal sleep pattern,
// and the assertion stop. Host only: these need the board's CPU and console.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "cmsis_cm4.h"
#include "mv_util_stdio.h"
#include "sim/board.hpp"
#include "wsf_assert.h"
#include "wsf_test_support.hpp"
#include "wsf_trace.h"

using namespace wsftest;

namespace
{

constexpr unsigned kIrq = 3;
constexpr sim::Time kDeadline = 10 * sim::kNsPerSec;

unsigned isrCalls;
wsfHandlerId_t isrTarget;

// A peripheral interrupt that posts to the scheduler, as the shells' do, and
// lowers its (test-driven) line.
void postingIsr()
{
    isrCalls++;
    WsfSetEvent(isrTarget, 0x01);
    sim::Board::current()->cpu().setIrqLine(kIrq, false);
}

constexpr std::size_t kVectors = 16 + kIrq + 1;
const hw_vector_t vectors[kVectors] = {
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, postingIsr};

void installVectors()
{
    hw_write32(CM4_SCB_VTOR, hw_vector_table_address(vectors, kVectors));
    NVIC_EnableIRQ(kIrq);
}

// The trace port as the images drive it: ITM stimulus port 0, byte by byte,
// waiting (bounded) for the port to take each one.
void itmEnable()
{
    hw_set_bits32(CM4_DEMCR, CM4_DEMCR_TRCENA);
    hw_write32(CM4_ITM_LAR, CM4_ITM_LAR_KEY);
    hw_set_bits32(CM4_ITM_TCR, CM4_ITM_TCR_ITMENA);
    hw_set_bits32(CM4_ITM_TER, 1u);
}

void itmPrint(char *pcStr)
{
    for (const char *p = pcStr; *p != '\0'; p++)
    {
        for (unsigned tries = 0; tries < 1000 && (hw_read32(CM4_ITM_STIM(0)) & 1u) == 0; tries++)
        {
        }
        hw_write8(CM4_ITM_STIM(0), static_cast<uint8_t>(*p));
    }
}

class WsfOnBoard : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        isrCalls = 0;
        isrTarget = 0;
        resetAll();
    }
    void TearDown() override
    {
        mv_util_stdio_printf_init(nullptr);
        resetAll();
    }

    sim::Board board;
};

} // namespace

TEST_F(WsfOnBoard, TraceLinesReachTheItmConsoleWithTheirLineBreak)
{
    const auto o = board.run(
        []
        {
            itmEnable();
            mv_util_stdio_printf_init(itmPrint);
            WsfTrace("Hello %s, %d%%", "board", 100);
            WsfTrace("value %u", 7u);
        },
        kDeadline);
    EXPECT_EQ(sim::Outcome::Returned, o);
    EXPECT_EQ("Hello board, 100%\nvalue 7\n", board.console().text());
}

TEST_F(WsfOnBoard, AnOverlongTraceLineIsCutAndDoesNotStopTheDevice)
{
    static char peerName[600];
    std::memset(peerName, 'N', sizeof(peerName) - 1);
    bool after = false;
    const auto o = board.run(
        [&]
        {
            itmEnable();
            mv_util_stdio_printf_init(itmPrint);
            WsfTrace("peer %s", peerName);
            WsfTrace("still running");
            after = true;
        },
        kDeadline);
    EXPECT_EQ(sim::Outcome::Returned, o);
    EXPECT_TRUE(after);
    EXPECT_EQ("peer " + std::string(250, 'N') + "\nstill running\n", board.console().text());
}

TEST_F(WsfOnBoard, InterruptsWaitForTheOutermostCriticalSectionExit)
{
    unsigned seen[4] = {};
    const auto o = board.run(
        [&]
        {
            installVectors();
            WsfOsSetNextHandler(loggedHandler(0));
            WsfCsEnter();
            WsfCsEnter();
            NVIC_SetPendingIRQ(kIrq);
            hw_read32(CM4_SCB_ICSR); // a point where an unmasked interrupt would be taken
            seen[0] = isrCalls;
            WsfCsExit();
            seen[1] = isrCalls;
            WsfCsExit();
            seen[2] = isrCalls;
            seen[3] = wsfOsReadyToSleep();
        },
        kDeadline);
    EXPECT_EQ(sim::Outcome::Returned, o);
    EXPECT_EQ(0u, seen[0]);
    EXPECT_EQ(0u, seen[1]);
    EXPECT_EQ(1u, seen[2]);
    EXPECT_EQ(0u, seen[3]); // the interrupt's posting is pending
}

TEST_F(WsfOnBoard, BareMetalLoopSleepsUntilAnInterruptPostsWork)
{
    // The loop of the bare-metal shells: dispatch, mask, sleep when idle,
    // unmask. The interrupt arrives at 3 ms while the core sleeps.
    board.clock().schedule(3 * sim::kNsPerMs, [&] { board.cpu().setIrqLine(kIrq, true); });
    sim::Time handledAt = 0;
    const auto o = board.run(
        [&]
        {
            installVectors();
            isrTarget = WsfOsSetNextHandler(loggedHandler(0));
            for (;;)
            {
                wsfOsDispatcher();
                if (callLog.count != 0)
                {
                    break;
                }
                __disable_irq();
                if (wsfOsReadyToSleep())
                {
                    __WFI();
                }
                __enable_irq();
            }
            handledAt = sim::Board::current()->clock().now();
        },
        kDeadline);
    EXPECT_EQ(sim::Outcome::Returned, o);
    EXPECT_EQ(1u, isrCalls);
    ASSERT_EQ(1u, callLog.count);
    EXPECT_EQ(0x01, callLog.calls[0].event);
    EXPECT_TRUE(callLog.calls[0].nullMsg);
    EXPECT_GE(handledAt, 3 * sim::kNsPerMs);
    EXPECT_GE(board.cpu().wfiCount(), 1u);
}

TEST_F(WsfOnBoard, TheTimerLockInsideAMaskedSectionLetsNoInterruptIn)
{
    // peer_client_demo masks before programming its wake-up from the timers;
    // an interrupt pending then must wait for the loop's own unmask.
    unsigned seen[2] = {};
    const auto o = board.run(
        [&]
        {
            installVectors();
            WsfOsSetNextHandler(loggedHandler(0));
            __disable_irq();
            NVIC_SetPendingIRQ(kIrq);
            bool_t running;
            WsfTimerNextExpiration(&running);
            hw_read32(CM4_SCB_ICSR);
            seen[0] = isrCalls;
            __enable_irq();
            seen[1] = isrCalls;
        },
        kDeadline);
    EXPECT_EQ(sim::Outcome::Returned, o);
    EXPECT_EQ(0u, seen[0]);
    EXPECT_EQ(1u, seen[1]);
}

TEST_F(WsfOnBoard, AssertStopsForTheDebuggerAndReturnsWhenReleased)
{
    bool returned = false;
    auto o = board.run(
        [&]
        {
            WsfAssert("wsf_buf.c", 123);
            returned = true;
        },
        kDeadline);
    EXPECT_EQ(sim::Outcome::DebugStop, o);
    EXPECT_EQ("WsfAssert", board.haltName());
    EXPECT_FALSE(returned);
    EXPECT_EQ("", board.console().text()); // nothing is printed

    o = board.resume(kDeadline);
    EXPECT_EQ(sim::Outcome::Returned, o);
    EXPECT_TRUE(returned);
}

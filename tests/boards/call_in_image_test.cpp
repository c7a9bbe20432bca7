// Calls the virtual board puts into a running image between two passes of
// its loop (EvaluationBoard::callInImage), with a loop of the test's own on
// the orvane2_blue_evb: each call waits for the loop's masked sleep, and one
// that is waiting when the chip restarts goes to the restarted image.
#include <gtest/gtest.h>

#include <vector>

#include "cmsis_cm4.h"
#include "hw/hw_reg.h"
#include "orvane2_regs.h"
#include "sim/boards/orvane2_blue_evb.hpp"

namespace
{

constexpr unsigned kVectors = 48;
hw_vector_t g_table[kVectors];

struct Image
{
    unsigned boots = 0;
    unsigned wakeUps = 0;
    // The counter/timer handler resets the chip in this boot (0: never).
    unsigned resetInBoot = 0;
    std::vector<unsigned> calledInBoot;
} g_image;

void unexpected()
{
    hw_endless_loop("unexpected interrupt");
}

// What the bare-metal shells' counter/timer handler does (it only ends the
// sleep), unless the test wants a reset from it.
void ctimerIsr()
{
    g_image.wakeUps++;
    if (g_image.boots == g_image.resetInBoot)
    {
        hw_write32(CM4_SCB_AIRCR, CM4_AIRCR_VECTKEY | CM4_AIRCR_SYSRESETREQ);
    }
}

// A loop that sleeps with interrupts masked, as the bare-metal shells' does.
void resetHandler()
{
    g_image.boots++;
    NVIC_EnableIRQ(ORVANE2_IRQ_CTIMER);
    for (;;)
    {
        __disable_irq();
        __WFI();
        __enable_irq();
    }
}

class CallInImage : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        g_image = Image{};
        for (hw_vector_t &v : g_table)
        {
            v = unexpected;
        }
        g_table[1] = resetHandler;
        g_table[CM4_EXC_IRQ0 + ORVANE2_IRQ_CTIMER] = ctimerIsr;
        evb.loadImage(g_table, kVectors, 0x0);
    }

    void call()
    {
        evb.callInImage([] { g_image.calledInBoot.push_back(g_image.boots); }, "test call");
    }

    sim::Board board;
    sim::boards::Orvane2BlueEvb evb{board};
};

TEST_F(CallInImage, CallsRunInOrderAtTheLoopsMaskedSleep)
{
    board.clock().schedule(5 * sim::kNsPerMs,
                           [this]
                           {
                               call();
                               call();
                           });
    evb.runImage(100 * sim::kNsPerMs);
    EXPECT_EQ(g_image.calledInBoot, (std::vector<unsigned>{1, 1}));
    EXPECT_EQ(g_image.wakeUps, 2u) << "one wake-up each";
    EXPECT_EQ(evb.callsCarried(), 0u);
}

TEST_F(CallInImage, ACallWaitingWhenTheChipRestartsRunsInTheRestartedImage)
{
    // The wake-up that was to carry the call resets the chip instead.
    g_image.resetInBoot = 1;
    board.clock().schedule(5 * sim::kNsPerMs, [this] { call(); });
    testing::internal::CaptureStderr();
    evb.runImage(100 * sim::kNsPerMs);
    const std::string said = testing::internal::GetCapturedStderr();
    EXPECT_EQ(g_image.boots, 2u);
    EXPECT_EQ(g_image.calledInBoot, std::vector<unsigned>{2});
    EXPECT_EQ(evb.callsCarried(), 1u);
    EXPECT_NE(said.find("sim: test call carried across the chip's restart at 0.005"),
              std::string::npos)
        << said;
}

} // namespace

// A reset of the virtual board is a reset: an image on the orvane2_blue_evb
// with its EM9304 requests a system reset and starts again inside the same
// run (EvaluationBoard::runImage), with
//  - the firmware's statics as at power-on, whatever the firmware or anyone
//    else wrote into them before (as the board's RAM would be), and
//  - nothing of the firmware's abandoned stack leaked: a reset requested in
//    the middle of a call into the image, with a host object alive in that
//    call's frame, leaves no allocation behind (LeakSanitizer, checked in
//    the test itself).
// Built once per image: the bare-metal shell test image, whose firmware runs
// on the board's own fibre, and the RTOS shell test image, whose firmware
// runs on its tasks' fibres (RESET_TEST_IMAGE_BANNER names its trace
// banner).
#include <gtest/gtest.h>

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "cmsis_cm4.h"
#include "firmware_state.hpp"
#include "hw/hw_reg.h"
#include "mv_startup.h"
#include "sim/board.hpp"
#include "sim/boards/orvane2_blue_evb.hpp"
#include "sim/em9304/em9304_model.hpp"
#include "sim/firmware_ram.hpp"
#include "sim/radio/medium.hpp"
#include "smp_main.h"
#include "trace_lines.hpp"

#if defined(SDK_ASAN)
#include <sanitizer/lsan_interface.h>
#endif

namespace
{

constexpr sim::Time kMs = sim::kNsPerMs;
constexpr const char *kBanner = RESET_TEST_IMAGE_BANNER;
// The image has booted and waits in its loop by then; the reset comes
// then, and the restarted image has booted again by the end.
constexpr sim::Time kResetAt = 1500 * kMs;
constexpr sim::Time kRunTime = 3000 * kMs;

void requestReset()
{
    hw_write32(CM4_SCB_AIRCR, CM4_AIRCR_VECTKEY | CM4_AIRCR_SYSRESETREQ);
}

class BoardReset : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        {
            sim::Board b; // the firmware's reset takes its critical sections on a board
            testsupport::resetFirmwareState();
        }
        board = std::make_unique<sim::Board>();
        evb = std::make_unique<sim::boards::Orvane2BlueEvb>(*board);
        medium = std::make_unique<sim::radio::Medium>(board->clock());
        em = std::make_unique<sim::em9304::Em9304Model>(evb->chip(), *medium);
        evb->loadImage(__vector_table, MV_VECTOR_TABLE_WORDS, 0x0);
    }
    void TearDown() override
    {
        em.reset();
        medium.reset();
        evb.reset();
        board.reset();
        sim::Board b;
        testsupport::resetFirmwareState();
    }

    sim::Outcome run() { return evb->runImage(kRunTime); }
    size_t banners() const { return testsupport::occurrencesOf(board->console().text(), kBanner); }

    std::unique_ptr<sim::Board> board;
    std::unique_ptr<sim::boards::Orvane2BlueEvb> evb;
    std::unique_ptr<sim::radio::Medium> medium;
    std::unique_ptr<sim::em9304::Em9304Model> em;
};

TEST_F(BoardReset, TheProgramGathersTheFirmwaresStatics)
{
    EXPECT_GT(sim::FirmwareRam::size(), 0u);
    EXPECT_TRUE(sim::FirmwareRam::holds(&smpCb, sizeof(smpCb)));
    // The board's own state is not the firmware's.
    EXPECT_FALSE(sim::FirmwareRam::holds(board.get(), sizeof(sim::Board)));
}

// The SMP's local key and its flag are written at run time, not by the
// stack's start-up: written before the reset, they read as at power-on when
// the restarted chip boots, and so does every other byte of the firmware's
// statics.
TEST_F(BoardReset, FirmwareStaticsReadTheirPowerOnValuesAfterAReset)
{
    struct AtBoot
    {
        bool ramAsAtPowerOn;
        bool localKeySet;
        uint8_t localKeyByte;
    };
    sim::FirmwareRam atPowerOn;
    std::vector<AtBoot> boots;
    evb->setBootHook(
        [&]
        {
            if (!atPowerOn.captured())
            {
                atPowerOn.capture();
            }
            boots.push_back({atPowerOn.unchanged(), smpCb.localKeySet != FALSE,
                             smpCb.localKey.pubKey_x[0]});
            return true;
        });
    board->clock().schedule(kResetAt,
                            [&]
                            {
                                smpCb.localKeySet = TRUE;
                                std::memset(smpCb.localKey.pubKey_x, 0xA5,
                                            sizeof(smpCb.localKey.pubKey_x));
                                evb->callInImage(requestReset, "reset");
                            });

    EXPECT_EQ(run(), sim::Outcome::Deadline) << board->haltName();
    EXPECT_EQ(evb->chip().boots(), 2u);
    EXPECT_EQ(banners(), 2u) << board->console().text();
    ASSERT_EQ(boots.size(), 2u);
    for (const AtBoot &b : boots)
    {
        EXPECT_TRUE(b.ramAsAtPowerOn);
        EXPECT_FALSE(b.localKeySet);
        EXPECT_EQ(b.localKeyByte, 0u);
    }
}

#if defined(SDK_ASAN)
// An allocation whose only pointer is hidden from the leak checker.
__attribute__((noinline)) uintptr_t hiddenAllocation()
{
    return reinterpret_cast<uintptr_t>(new std::string(200, 'x')) ^ ~uintptr_t{0};
}

// A call into the image holds a host object in its frame (on the
// firmware's stack: the board's fibre, or an RTOS task's) when the image
// requests the reset in the middle of it. The frame never returns; the
// board unwinds it before the stack goes, so the object is destroyed.
TEST_F(BoardReset, AResetInTheMiddleOfACallLeaksNothing)
{
    // Leak detection is on in this process: a canary leak is found (and then
    // freed again).
    std::fputs("board_reset_test: the leak reported next is the test's canary\n", stderr);
    const uintptr_t canary = hiddenAllocation();
    ASSERT_NE(__lsan_do_recoverable_leak_check(), 0) << "leak detection is off";
    delete reinterpret_cast<std::string *>(canary ^ ~uintptr_t{0});
    ASSERT_EQ(__lsan_do_recoverable_leak_check(), 0);

    board->clock().schedule(kResetAt,
                            [&]
                            {
                                evb->callInImage(
                                    []
                                    {
                                        const std::vector<std::string> held(8, std::string(300, 'h'));
                                        if (!held.empty())
                                        {
                                            requestReset();
                                        }
                                    },
                                    "a call that resets");
                            });

    EXPECT_EQ(run(), sim::Outcome::Deadline) << board->haltName();
    EXPECT_EQ(evb->chip().boots(), 2u);
    EXPECT_EQ(banners(), 2u) << board->console().text();
    EXPECT_EQ(__lsan_do_recoverable_leak_check(), 0);
}
#endif

} // namespace

// The RTOS shell test images as flashed, on their virtual boards against
// the phone peer (BlueZ's protocol code): rtos_shell on the orvane2_blue_evb
// with its EM9304, or rtos_shell_o3 on the orvane3_evb with its BLE core
// (RTOS_SHELL_O3). Each runs the proximity tag in its radio task with a 1 s
// scheduler timer of its own (rtos_shell_test_app.h).
//
// The tests read the image's trace, the shell's record, the scheduler's
// handler table, the interrupt priorities, the controller's data path, the
// core's sleep and the kernel's tick interrupts, and what the phone saw.
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <string>
#include <vector>

#include "cmsis_cm4.h"
#include "image_fixture.hpp"
#include "rtos_image_rows.hpp"
#include "rtos_shell_test_app.h"
#include "scheduler_time.hpp"
#include "wsf_os_int.h"
#ifdef RTOS_SHELL_O3
#include "mv_hal_cachectrl.h"
#include "mv_hal_orvane3_regs.h"
#include "mv_hal_stimer.h"
#include "mv_rtos_shell_orvane3.h"
#else
#include "mv_rtos_shell_orvane2.h"
#include "orvane2_regs.h"
#endif

namespace
{

using namespace sim::peers::phone;
using Bytes = std::vector<uint8_t>;

constexpr sim::Time kMs = sim::kNsPerMs;
constexpr sim::Time kSec = sim::kNsPerSec;
// One kernel tick: 32 counts of the 32768 Hz system timer.
constexpr sim::Time kKernelTickNs = 32 * kSec / 32768;
// One scheduler tick: ten kernel ticks.
constexpr sim::Time kWsfTickNs = testsupport::kSchedulerTickNs;

#ifdef RTOS_SHELL_O3
using ShellBoard = sim::boards::Orvane3Evb;
const char *const kImageName = "rtos_shell_o3";
// The interrupts that post to the scheduler.
const unsigned kPostingIrqs[] = {O3_IRQ_BLE, O3_IRQ_CTIMER, O3_IRQ_UART0};
constexpr unsigned kTickIrq = O3_IRQ_STIMER_CMPR0;
// Button 0 gives code 1 short: a connected tag makes the phone ring.
constexpr unsigned kAlertButton = 0;
const char *const kAlertButtonText = "Got Button 0 Press\n";
#define RTOS_SHELL_FIXTURE RtosShellO3
#else
using ShellBoard = sim::boards::Orvane2BlueEvb;
const char *const kImageName = "rtos_shell";
const unsigned kPostingIrqs[] = {ORVANE2_IRQ_GPIO, ORVANE2_IRQ_CTIMER, ORVANE2_IRQ_UART0};
constexpr unsigned kTickIrq = ORVANE2_IRQ_STIMER_CMPR0;
constexpr unsigned kAlertButton = 1;
const char *const kAlertButtonText = "Got Button 3 Press\n";
#define RTOS_SHELL_FIXTURE RtosShell
#endif
const char *const kTimerLine = "Shell test: 1 s timer after ";

// The tag's Service Changed characteristic (its CCC is 0x0013).
constexpr uint16_t kServiceChangedValue = 0x0012;
constexpr uint16_t kImmediateAlertService = 0x1802;

#define RTOS_SHELL_TEST_(fixture, name) TEST_F(fixture, name)
#define RTOS_SHELL_TEST(name) RTOS_SHELL_TEST_(RTOS_SHELL_FIXTURE, name)

class RTOS_SHELL_FIXTURE : public testsupport::ImageFixture<ShellBoard>
{
  protected:
    void SetUp() override
    {
        start(kLinkBase, [this] { beforeStart(); });
    }

    // What the chip holds before the image starts, where a test sets it.
    virtual void beforeStart() {}

    // A phone 2 m away serving Immediate Alert, as the tag looks for one.
    void addPhone()
    {
        ImageFixture::addPhone({}, [this](Phone &p) { phoneAlertLevel = serveImmediateAlert(p); });
    }

    void connect()
    {
        ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
        ASSERT_TRUE(phone->wait(phone->connect(image())));
        ASSERT_TRUE(imageSays(">>> Connection opened <<<"));
    }

    uint8_t irqPriority(unsigned irq)
    {
        return uint8_t(board.bus().read(CM4_NVIC_IPR(irq), 1));
    }

    uint16_t phoneAlertLevel = 0;
};

RTOS_SHELL_TEST(StartsItsTasksBootsTheRadioAndBringsTheStackUpInTheRadioTask)
{
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    const std::string t = trace();
    // The terminal cleared, the banner, then the tasks' first words.
    const std::string opening = std::string(18, '\n') + "FreeRTOS shell test image\n"
                                                        "Running setup tasks...\r\n"
                                                        "RadioTask: setup\r\n";
    EXPECT_EQ(t.compare(0, opening.size(), opening), 0) << t;
    std::vector<std::string> lines = {"RadioTask: setup\r\n", "Starting davuzidir trace:\n\n",
                                      "TagHandlerInit\n", ">>> Reset complete <<<\n",
                                      ">>> Advertising started <<<\n"};
#ifndef RTOS_SHELL_O3
    lines.insert(lines.begin() + 1, "HciDrvRadioBoot complete\n");
#endif
    EXPECT_TRUE(testsupport::tracedInOrder(t, lines)) << t;
    // The tasks as the shell made them.
    ASSERT_NE(xSetupTask, nullptr);
    ASSERT_NE(radio_task_handle, nullptr);
    EXPECT_STREQ(pcTaskGetName(xSetupTask), "Setup");
    EXPECT_STREQ(pcTaskGetName(radio_task_handle), "RadioTask");
    EXPECT_EQ(xRadioTaskEventObject, xRadioEventHandle);
    EXPECT_STREQ(pcTimerGetName(xWsfTimer), "WSF Timer");
}

RTOS_SHELL_TEST(TheBringUpAndTheShellRecordMatchTheImagesRows)
{
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
#ifdef RTOS_SHELL_O3
    EXPECT_EQ(std::vector<std::string>{},
              bringUpDifferences(
                  kImageName,
                  {{"RtosShellTestHandler", RtosShellTestHandler},
                   {"button_handler", button_handler},
                   {"HciDrvHandler", HciDrvHandler}},
                  {{"button_handler", &ButtonHandlerId}, {"HciDrvHandler", &g_HciDrvHandleID}}));
#else
    EXPECT_EQ(std::vector<std::string>{},
              bringUpDifferences(kImageName,
                                 {{"RtosShellTestHandler", RtosShellTestHandler},
                                  {"button_handler", button_handler},
                                  {"ble_data_ready_handler", ble_data_ready_handler}},
                                 {{"button_handler", &ButtonHandlerId},
                                  {"ble_data_ready_handler", &g_bleDataReadyHandlerId}}));
#endif

    testsupport::RtosImage shell;
    shell.startFunctions = {{"RtosShellTestStart", RtosShellTestStart}};
#ifndef RTOS_SHELL_O3
    shell.sramBanksSeen = evb->chip().pwrctrl().memoryEnable() & 0x7FFu;
#endif
    EXPECT_EQ(std::vector<std::string>{},
              testsupport::checkRtosImage(testsupport::rtosImageRow(kImageName), shell));

    // Every interrupt that posts to the scheduler at the kernel's ceiling.
    for (unsigned irq : kPostingIrqs)
    {
        EXPECT_EQ(irqPriority(irq), MV_RTOS_SHELL_IRQ_PRIORITY) << "IRQ " << irq;
    }
}

RTOS_SHELL_TEST(AOneSecondTimerExpiresWithinOneSchedulerTickOfAThousandKernelTicks)
{
    // The first expiry counts from the start function, after the radio's
    // boot; the others from each restart.
    std::vector<sim::Time> at;
    ASSERT_TRUE(runUntil(
        [&]
        {
            if (count(kTimerLine) > at.size())
            {
                at.push_back(board.clock().now());
            }
            return at.size() == 4;
        },
        10 * kSec));
    for (const std::string &line : testsupport::traceLinesOf(trace()))
    {
        if (line.rfind(kTimerLine, 0) == 0)
        {
            const unsigned ticks = std::stoul(line.substr(std::string(kTimerLine).size()));
            EXPECT_GE(ticks, 1000u) << line;
            EXPECT_LT(ticks, 1000u + 10u) << line;
        }
    }
    // In virtual time (seen within the 1 ms steps of the run).
    for (size_t i = 1; i < at.size(); i++)
    {
        const sim::Time gap = at[i] - at[i - 1];
        EXPECT_GT(gap + kMs, 1000 * kKernelTickNs) << i;
        EXPECT_LT(gap, 1000 * kKernelTickNs + kWsfTickNs + kMs) << i;
    }
}

RTOS_SHELL_TEST(ThePhoneConnectsDiscoversAndSubscribes)
{
    addPhone();
    connect();
    // The tag's Service Changed indications need an encrypted link.
    ASSERT_TRUE(phone->wait(phone->pair(), 40 * kSec));
    ASSERT_TRUE(phone->pairing()->ok()) << toString(*phone->pairing());
    ASSERT_TRUE(phone->wait(phone->discoverAll()));
    const auto &services = phone->services();
    EXPECT_TRUE(std::any_of(services.begin(), services.end(),
                            [](const gatt::DiscoveredService &s)
                            { return s.uuid == Uuid::of16(kImmediateAlertService); }));
    auto subscribed = phone->subscribe(kServiceChangedValue, false, true);
    ASSERT_TRUE(phone->wait(subscribed));
    EXPECT_TRUE(subscribed->ok) << subscribed->what << " att error " << int(subscribed->attError);
}

RTOS_SHELL_TEST(TheRadioTaskServesEveryControllerInterruptAndLeavesNothingPending)
{
    addPhone();
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
#ifdef RTOS_SHELL_O3
    auto &core = evb->chip().ble();
    const unsigned transfers = core.transfers();
#else
    const unsigned edges = em->readyEdges();
    const unsigned reads = em->readTransactions();
    const unsigned writes = em->writeTransactions();
#endif
    connect();
    ASSERT_TRUE(phone->wait(phone->pair(), 40 * kSec));
    ASSERT_TRUE(phone->wait(phone->discoverAll()));
    ASSERT_TRUE(phone->wait(phone->subscribe(kServiceChangedValue, false, true)));
    runFor(2 * kSec);
    // The traffic of a connection, discovery and subscription went through
    // the shell's interrupt path...
#ifdef RTOS_SHELL_O3
    EXPECT_GT(core.transfers(), transfers + 20);
    EXPECT_FALSE(core.requestLine());
    EXPECT_EQ(core.pendingOutput(), 0u);
#else
    // ...one read for every rise of the ready line that was not the
    // EM9304's answer to a write.
    EXPECT_GT(em->readTransactions(), reads + 20);
    EXPECT_EQ(em->readyEdges() - edges,
              (em->readTransactions() - reads) + (em->writeTransactions() - writes));
    EXPECT_FALSE(em->readyLine());
    EXPECT_EQ(em->pendingOutput(), 0u);
    EXPECT_EQ(wsfOs.task.handlerEventMask[g_bleDataReadyHandlerId], 0);
#endif
    // ...and the radio task, waiting for work, left none behind.
    EXPECT_EQ(wsfOs.task.taskEventMask, 0);
    EXPECT_TRUE(phone->connected());
}

RTOS_SHELL_TEST(BetweenAdvertisingEventsTheCoreSleepsAndTheKernelTickRarelyRuns)
{
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    runFor(kSec);
    const sim::Time start = board.clock().now();
    const sim::Time slept = board.cpu().sleepTime();
    const unsigned wfis = board.cpu().wfiCount();
    board.cpu().clearEntryLog();
    runFor(5 * kSec);
    const auto &entries = board.cpu().entryLog();
    const auto ticks = std::count(entries.begin(), entries.end(), CM4_EXC_IRQ0 + kTickIrq);
    const unsigned wakeUps = board.cpu().wfiCount() - wfis;
    // The controller advertises on its own; the radio task wakes for the
    // button polling every scheduler tick and the core waits in WFI nearly
    // all the time.
    EXPECT_GT(board.cpu().sleepTime() - slept, (board.clock().now() - start) * 9 / 10);
    EXPECT_GT(wakeUps, 5 * 50u);
    // A few kernel ticks per wake-up (the tickless sleep ends a tick early
    // and the tick counts the last one), nowhere near 1024 a second.
    EXPECT_LE(unsigned(ticks), 3 * wakeUps);
    EXPECT_LT(ticks, 5 * 1024 / 4);
}

RTOS_SHELL_TEST(AButtonReleaseReachesTheApplication)
{
    addPhone();
    connect();
    // The tag makes the phone ring once it found the phone's alert level.
    ASSERT_TRUE(phone->wait(phone->pair(), 40 * kSec));
    runFor(3 * kSec);
    const size_t writes = phone->writesReceived().size();
    evb->setButton(kAlertButton, true);
    runFor(200 * kMs);
    EXPECT_EQ(count(kAlertButtonText), 0u) << "nothing while the button is held";
    evb->setButton(kAlertButton, false);
    ASSERT_TRUE(imageSays(kAlertButtonText));
    ASSERT_TRUE(runUntil([&] { return phone->writesReceived().size() > writes; }, kSec));
    const ReceivedWrite &w = phone->writesReceived().back();
    EXPECT_EQ(w.handle, phoneAlertLevel);
    EXPECT_EQ(w.value, Bytes{0x02}) << "a high alert";
}

RTOS_SHELL_TEST(AButtonCodeHandedInGoesToTheApplicationBetweenTwoLoopPasses)
{
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    std::string runningTask;
    bool radioTaskWaiting = false;
    evb->callInImage(
        [&]
        {
            runningTask = pcTaskGetName(xTaskGetCurrentTaskHandle());
            radioTaskWaiting = wsfOsReadyToSleep() != FALSE;
            // Code 2 short: an advertising tag stops advertising.
            AppUiBtnTest(APP_UI_BTN_2_SHORT);
        });
    ASSERT_TRUE(imageSays(">>> Advertising stopped <<<"));
    // The call ran while every task waited, the radio task in its loop; the
    // radio task did the work it posted.
    EXPECT_EQ(runningTask, "IDLE");
    EXPECT_TRUE(radioTaskWaiting);
}

// With the button polling stopped, nothing but the controller's interrupt
// (the ready line's GPIO handler on Orvane2, mv_ble_isr on Orvane3) wakes the
// radio task for the link's traffic: the test image's own timer comes once a
// second, far too seldom for a discovery of many round trips. The link
// still comes up and is discovered at the pace of its connection events, and
// nothing is left pending.
RTOS_SHELL_TEST(TheControllersInterruptAloneWakesTheRadioTask)
{
    addPhone();
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    bool stopped = false;
    evb->callInImage(
        [&]
        {
            WsfTimerStop(&ButtonTimer);
            stopped = true;
        });
    ASSERT_TRUE(runUntil([&] { return stopped; }, kSec));
    board.cpu().clearEntryLog();
    connect();
    const sim::Time start = board.clock().now();
    ASSERT_TRUE(phone->wait(phone->discoverAll()));
    const sim::Time discovery = board.clock().now() - start;
    runFor(500 * kMs);
    EXPECT_FALSE(ButtonTimer.isStarted) << "the polling stayed off";
    EXPECT_LT(discovery, kSec) << "the radio task waited for timers to wake it";
    const auto &entries = board.cpu().entryLog();
    EXPECT_GT(std::count(entries.begin(), entries.end(), CM4_EXC_IRQ0 + kPostingIrqs[0]), 20);
#ifdef RTOS_SHELL_O3
    auto &core = evb->chip().ble();
    EXPECT_FALSE(core.requestLine());
    EXPECT_EQ(core.pendingOutput(), 0u);
#else
    EXPECT_FALSE(em->readyLine());
    EXPECT_EQ(em->pendingOutput(), 0u);
#endif
    EXPECT_EQ(wsfOs.task.taskEventMask, 0);
    EXPECT_TRUE(phone->connected());
}

#ifdef RTOS_SHELL_O3
// The voice image's start-up: a chip left at 24 MHz (by a boot loader, say)
// before the image starts.
class RtosShellO3At24MHz : public RtosShellO3
{
  protected:
    void beforeStart() override
    {
        board.bus().write(O3_CLKGEN_CLKKEY, O3_CLKGEN_CLKKEY_VALUE, 4);
        board.bus().write(O3_CLKGEN_CCTRL, O3_CLKGEN_CCTRL_CORESEL_DIV2, 4);
        board.bus().write(O3_CLKGEN_CLKKEY, 0, 4);
    }
};

TEST_F(RtosShellO3At24MHz, StartsAt48MHzWithTheCacheOnAndTheSystemTimerOnClock3)
{
    sim::orvane3::Chip &chip = evb->chip();
    ASSERT_EQ(chip.clkgen().coreClockHz(), 24000000u);
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    EXPECT_EQ(chip.clkgen().coreClockHz(), 48000000u);
    EXPECT_EQ(board.cpu().coreClockHz(), 48000000u);
    const uint32_t cache = chip.cachectrl().cacheConfig();
    const uint32_t on = O3_CACHECTRL_CACHECFG_ENABLE | O3_CACHECTRL_CACHECFG_ICACHE_EN |
                        O3_CACHECTRL_CACHECFG_DCACHE_EN;
    EXPECT_EQ(cache & on, on);
    EXPECT_EQ(cache & O3_CACHECTRL_CACHECFG_CONFIG_MASK,
              (uint32_t(mv_hal_cachectrl_defaults.ui8CacheConfig) << 4) &
                  O3_CACHECTRL_CACHECFG_CONFIG_MASK);
    EXPECT_EQ(chip.stimer().config() & O3_STIMER_CFG_CLKSEL_MASK, MV_HAL_STIMER_XTAL_32KHZ);
    // The BLE core's interrupt at the kernel's ceiling, enabled.
    EXPECT_EQ(irqPriority(O3_IRQ_BLE), MV_RTOS_SHELL_IRQ_PRIORITY);
    EXPECT_NE(board.bus().read(CM4_NVIC_ISER(O3_IRQ_BLE / 32), 4) & (1u << (O3_IRQ_BLE % 32)), 0u);
}

// The set-up boots the BLE core warm (HciDrvRadioBoot(0)), as the voice
// image's does, although the bare-metal shell boots it cold: no pause of a
// second before the core's boot.
TEST_F(RtosShellO3, TheSetUpBootsTheBleCoreWithoutTheColdBootsPause)
{
    sim::Time setUp = 0;
    ASSERT_TRUE(runUntil(
        [&]
        {
            if (setUp == 0 && count("RadioTask: setup\r\n") == 1)
            {
                setUp = board.clock().now();
            }
            return count("Starting davuzidir trace:\n\n") == 1;
        },
        5 * kSec));
    ASSERT_NE(setUp, 0u);
    EXPECT_LT(board.clock().now() - setUp, kSec);
}
#endif

} // namespace

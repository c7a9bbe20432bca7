// The on-chip BLE core driver against the virtual core on the Orvane3 chip
// models, with the HCI layer and the scheduler running on top: the write
// queue, the device address after HCI Reset, the heartbeat, the handler's
// share of the scheduler, the radio reboots, the boot's clock retries, the
// transmit power.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "orvane3_test_support.hpp"
#include "firmware_state.hpp"
#include "hci_api.h"
#include "hci_cmd.h"
#include "hci_core.h"
#include "hci_drv_onchip.h"
#include "hci_main.h"
#include "hci_reset_sequence.hpp"
#include "mv_util_stdio.h"
#include "wsf_buf.h"
#include "wsf_msg.h"
#include "wsf_os.h"
#include "wsf_timer.h"

namespace
{

using Bytes = std::vector<uint8_t>;
using Opcodes = std::vector<uint16_t>;

// Counts calls of DmDevReset at the end of the file, which the firmware reaches when it reboots
// the radio. The constructor sets it back to zero, because globals outlive each test.
unsigned g_dmDevResets;
// Counts HCI_RESET_SEQ_CMPL_CBACK_EVT events seen by evtCback. The tests wait for 1 after boot and
// for 2 after a radio reboot, since each reboot runs the reset sequence again.
unsigned g_resetCompletes;
// Collects everything the firmware prints through capturePrint, so tests can compare whole error
// lines or expect an empty string.
std::string g_printed;

// Backing store handed to WsfBufInit. The four pools below ask for 16*8 + 32*4 + 64*6 + 280*8 =
// 2880 bytes of buffers, and the array holds 2944.
alignas(8) uint8_t g_poolMem[2944];
// Each pair gives a buffer length and a buffer count for one WSF pool, listed from smallest to
// largest.
wsfBufPoolDesc_t g_pools[4] = {{16, 8}, {32, 4}, {64, 6}, {280, 8}};

void capturePrint(char *text)
{
    g_printed += text;
}

void evtCback(hciEvt_t *pEvt)
{
    if (pEvt->hdr.event == HCI_RESET_SEQ_CMPL_CBACK_EVT)
    {
        g_resetCompletes++;
    }
}

void secCback(hciEvt_t *) {}

// Frees each received ACL packet at once, so long runs do not keep pool buffers that no test looks
// at.
void aclCback(uint8_t *pData)
{
    WsfMsgFree(pData);
}

void flowCback(uint16_t, bool_t) {}

// Fixture that runs the driver and the HCI layer as firmware on the chip model. It keeps scheduler
// time tied to the virtual clock across separate firmware() calls within one test.
class OnchipTest : public o3test::Orvane3Test
{
  protected:
    OnchipTest()
    {
        // The counters and the print log are globals, so each test clears them before its firmware
        // runs.
        g_dmDevResets = 0;
        g_resetCompletes = 0;
        g_printed.clear();
        // Fixed chip IDs, so the device address that the address test checks is the same on every
        // run.
        chip.mcuctrl().setChipIds(0x00C3B2A1u, 0x0000D4E5u);
        // Routes the BLE interrupt of the chip model to the driver's service routine. Without it,
        // nothing would read what the core sends.
        onIrq[O3_IRQ_BLE] = [] { HciDrvIntService(); };
    }
    ~OnchipTest() override
    {
        // Resets the firmware's globals and unhooks capturePrint, so the next test starts from a
        // fresh image and nothing prints into a g_printed that belongs to another test.
        testsupport::resetFirmwareState();
        mv_util_stdio_printf_init(nullptr);
    }

    sim::orvane3::BleModel &core() { return chip.ble(); }

    // Runs `fn` as firmware; the image's start-up (vectors, print routine,
    // scheduler, pools, HCI and driver handlers) runs before the first call.
    void firmware(const std::function<void()> &fn, sim::Time limit = 60 * sim::kNsPerSec)
    {
        // Only the first firmware() call of a test runs imageStart. Later calls reuse the
        // scheduler, pools and handlers it set up.
        const bool first = !started_;
        started_ = true;
        runFirmware(
            [&]
            {
                if (first)
                {
                    imageStart();
                }
                fn();
            },
            limit);
    }

    void imageStart()
    {
        installVectors();
        mv_util_stdio_printf_init(capturePrint);
        // Clears PRIMASK so the BLE interrupt can reach HciDrvIntService while the firmware runs.
        __set_PRIMASK(0);
        WsfTimerInit();
        // Anchors scheduler time to the virtual clock at the moment the timers start. runLoop
        // advances from here in whole ticks.
        timerLast_ = board.clock().now();
        WsfBufInit(sizeof(g_poolMem), g_poolMem, 4, g_pools);
        // Registers the HCI handler first and the driver handler second. The driver's handler id
        // is kept in driverId_ and passed to its init.
        HciHandlerInit(WsfOsSetNextHandler(HciHandler));
        driverId_ = WsfOsSetNextHandler(HciDrvHandler);
        HciDrvHandlerInit(driverId_);
        HciEvtRegister(evtCback);
        HciSecRegister(secCback);
        HciAclRegister(aclCback, flowCback);
        // Sets 251 as the largest ACL payload the host accepts from the core.
        HciSetMaxRxAclLen(251);
    }

    // The scheduler loop of the images, with its timers driven from
    // virtual time, until `done` holds or `limit` passes.
    bool runLoop(const std::function<bool()> &done, sim::Time limit)
    {
        // Puts an empty event at the deadline so the virtual clock has a point to stop at. The
        // loop then sees the deadline pass even when no WSF timer runs.
        const sim::Time deadline = board.clock().now() + limit;
        board.clock().schedule(deadline, [] {});
        bool reached = false;
        firmware(
            [&]
            {
                // Scheduler time follows virtual time across calls.
                const sim::Time tick = WSF_MS_PER_TICK * sim::kNsPerMs;
                sim::Time &last = timerLast_;
                while (!done() && board.clock().now() < deadline)
                {
                    // Counts only whole ticks and moves last forward by those alone, so the
                    // remainder carries over. With a 10 ms tick and 25 ms elapsed, two ticks are
                    // fed and 5 ms stays for the next pass.
                    const sim::Time elapsed = (board.clock().now() - last) / tick;
                    if (elapsed > 0)
                    {
                        WsfTimerUpdate(static_cast<wsfTimerTicks_t>(elapsed));
                        last += elapsed * tick;
                    }
                    wsfOsDispatcher();
                    // Idles only when nothing is ready. The next timer expiry is scheduled on the
                    // clock so virtual time stops there and the timer fires on the next pass.
                    if (!done() && wsfOsReadyToSleep())
                    {
                        bool_t running = FALSE;
                        const wsfTimerTicks_t next = WsfTimerNextExpiration(&running);
                        if (running)
                        {
                            board.clock().schedule(last + next * tick, [] {});
                        }
                        hw_spin_hint();
                    }
                }
                // Checks done once more after the loop, because the loop also ends at the
                // deadline. Then reached is false.
                reached = done();
            },
            limit + sim::kNsPerSec);
        return reached;
    }
    void runFor(sim::Time duration)
    {
        // Never done, so the scheduler runs for the whole duration.
        runLoop([] { return false; }, duration);
    }

    // Cold boot and the whole reset sequence.
    void bootAndReset()
    {
        // Cold boot first, with g_printed shown if the boot failed. Then the reset sequence, which
        // has up to five seconds of virtual time to report its completion.
        firmware([] { HciDrvRadioBoot(TRUE); });
        ASSERT_EQ(g_ui32FailingStatus, 0u) << g_printed;
        firmware([] { HciResetSequence(); });
        ASSERT_TRUE(runLoop([] { return g_resetCompletes == 1; }, 5 * sim::kNsPerSec));
    }

    // Counts how often opcode appears in the core's command log from index from onward. The
    // const_cast is needed only because core() is not const.
    std::size_t count(uint16_t opcode, std::size_t from = 0) const
    {
        std::size_t n = 0;
        const Opcodes &c = const_cast<OnchipTest *>(this)->core().commands();
        for (std::size_t i = from; i < c.size(); i++)
        {
            n += c[i] == opcode ? 1 : 0;
        }
        return n;
    }

    // The HCI commands the core took, without the register accesses of the
    // boot and the transmit power.
    Opcodes hciCommands()
    {
        Opcodes out;
        for (uint16_t op : core().commands())
        {
            if (op != 0xFD02 && op != 0xFD03)
            {
                out.push_back(op);
            }
        }
        return out;
    }

    wsfHandlerId_t driverId_ = 0;
    bool started_ = false;
    sim::Time timerLast_ = 0;
};

// ---- Write queue ---------------------------------------------------------------------

TEST_F(OnchipTest, TheNinthQueuedPacketIsDroppedAndReportedNotWritten)
{
    // The queue takes eight entries. The ninth write returns 0 and sets HCI_DRV_WRITE_QUEUE_FULL,
    // and the queue length, counted in bytes, stays at eight entries.
    firmware(
        [&]
        {
            // Empties the queue first, so only the writes made here count against the eight slots.
            HciDrvEmptyWriteQueue();
            uint8_t packet[4] = {0x01, 0x10, 0x00, 0x00};
            for (int i = 0; i < 8; i++)
            {
                EXPECT_EQ(hciDrvWrite(HCI_CMD_TYPE, 3, packet), 3u) << i;
            }
            EXPECT_EQ(g_ui32FailingStatus, 0u);
            EXPECT_EQ(hciDrvWrite(HCI_CMD_TYPE, 3, packet), 0u);
            EXPECT_EQ(g_ui32FailingStatus, HCI_DRV_WRITE_QUEUE_FULL);
            EXPECT_EQ(g_sWriteQueue.ui32Length, 8u * sizeof(hci_drv_write_t));
        });
}

TEST_F(OnchipTest, APacketTooLargeForAnEntryIsDroppedAndReportedNotWritten)
{
    firmware(
        [&]
        {
            // A 256-byte payload is refused and nothing is queued. A 255-byte one is accepted and
            // stored as 256 bytes, because the packet-type byte is put in front of it, as the
            // check on byte 0 shows.
            HciDrvEmptyWriteQueue();
            static uint8_t packet[256] = {};
            EXPECT_EQ(hciDrvWrite(HCI_ACL_TYPE, 256, packet), 0u);
            EXPECT_EQ(g_ui32FailingStatus, HCI_DRV_PACKET_TOO_LARGE);
            EXPECT_EQ(g_sWriteQueue.ui32Length, 0u);
            EXPECT_EQ(hciDrvWrite(HCI_ACL_TYPE, 255, packet), 255u);
            const auto *entry = &g_psWriteBuffers[0];
            EXPECT_EQ(entry->ui32Length, 256u);
            EXPECT_EQ(reinterpret_cast<const uint8_t *>(entry->pui32Data)[0], HCI_ACL_TYPE);
        });
}

// ---- Reset sequence and the device address ----------------------------------------------

TEST_F(OnchipTest, TheAddressCommandFollowsHciResetAndTheCoreKeepsOneAclBuffer)
{
    bootAndReset();
    // The expected sequence is the standard one with the address command placed at index 1, right
    // after HCI Reset.
    Opcodes expected = testsupport::hci_reset_sequence::fullSequence(true, true);
    expected.insert(expected.begin() + 1, HCI_OPCODE_O3_SET_BD_ADDR);
    EXPECT_EQ(hciCommands(), expected);

    const sim::controller::BdAddr address = {0xA1, 0xB2, 0xC3, 0x04, 0x05, 0x06};
    EXPECT_EQ(core().controller().publicAddress(), address);
    EXPECT_EQ(Bytes(hciCoreCb.bdAddr, hciCoreCb.bdAddr + 6), Bytes(address.begin(), address.end()));
    // g_BLEMacAddress holds eight bytes: the six address bytes followed by two zeros.
    EXPECT_EQ(Bytes(g_BLEMacAddress, g_BLEMacAddress + 8),
              (Bytes{0xA1, 0xB2, 0xC3, 0x04, 0x05, 0x06, 0x00, 0x00}));
    EXPECT_EQ(hciCoreCb.numBufs, 7u);
    EXPECT_EQ(hciCoreCb.availBufs, 7u);
    EXPECT_EQ(g_ui32FailingStatus, 0u);
}

// ---- Heartbeat --------------------------------------------------------------------------

TEST_F(OnchipTest, TenQuietSecondsGiveExactlyOneReadLocalVersion)
{
    bootAndReset();
    // Commands logged before this point belong to boot and reset. The counts below look only at
    // what comes after.
    const std::size_t from = core().commands().size();
    // At 9.9 s there is no heartbeat yet. At 10.1 s there is exactly one, and it is the only
    // command sent.
    runFor(9900 * sim::kNsPerMs);
    EXPECT_EQ(count(0x1001, from), 0u);
    runFor(200 * sim::kNsPerMs);
    EXPECT_EQ(count(0x1001, from), 1u);
    EXPECT_EQ(core().commands().size(), from + 1);
    // Its answer starts the next ten seconds.
    runFor(9700 * sim::kNsPerMs);
    EXPECT_EQ(count(0x1001, from), 1u);
    runFor(400 * sim::kNsPerMs);
    EXPECT_EQ(count(0x1001, from), 2u);
}

TEST_F(OnchipTest, NoHeartbeatWhileTrafficFlows)
{
    bootAndReset();
    const std::size_t from = core().commands().size();
    // An LE Rand every 3 s for 18 s never leaves ten quiet seconds, so no Read Local Version goes
    // out. The six LE Rand commands are all that is sent.
    for (int i = 0; i < 6; i++)
    {
        runFor(3 * sim::kNsPerSec);
        firmware([] { HciLeRandCmd(); });
    }
    runFor(100 * sim::kNsPerMs);
    EXPECT_EQ(count(0x1001, from), 0u);
    EXPECT_EQ(count(0x2018, from), 6u);
}

TEST_F(OnchipTest, AnEventBitRunNeverSendsTheHeartbeat)
{
    bootAndReset();
    const std::size_t from = core().commands().size();
    // Runs by event bit only, the heartbeat's event number among the bits
    // too: the queued command goes, and nothing else.
    firmware(
        [&]
        {
            uint8_t packet[3] = {0x18, 0x20, 0x00}; // LE Rand
            hciDrvWrite(HCI_CMD_TYPE, 3, packet);
            // Bit 1, bit 2 and both together. The write queued above goes out, and no run sends
            // Read Local Version.
            for (const wsfEventMask_t event : {0x01, 0x02, 0x03})
            {
                HciDrvHandler(event, nullptr);
            }
        });
    EXPECT_EQ(count(0x1001, from), 0u);
    EXPECT_EQ(Opcodes(core().commands().begin() + from, core().commands().end()), Opcodes{0x2018});
    EXPECT_EQ(g_sWriteQueue.ui32Length, 0u);
}

// ---- The handler's share ----------------------------------------------------------------

TEST_F(OnchipTest, AtMostFourPacketsPerRun)
{
    bootAndReset();
    for (uint8_t i = 0; i < 6; i++)
    {
        // Six Hardware Error events wait in the core, each counted as 6 bytes of pending output,
        // which is the 36 checked below.
        core().sendToHost(4, {0x10, 0x01, i}); // Hardware Error
    }
    const std::size_t pending = core().pendingOutput();
    ASSERT_EQ(pending, 6u * 6u);
    firmware(
        [&]
        {
            mv_hal_flash_delay(16 * 20);
            // One handler run takes four of the six packets, which leaves 2 * 6 bytes pending.
            HciDrvHandler(0x01, nullptr);
        });
    EXPECT_EQ(core().pendingOutput(), 2u * 6u);
    // It asked for another run, which takes the rest.
    EXPECT_TRUE(runLoop([&] { return core().pendingOutput() == 0; }, 100 * sim::kNsPerMs));
}

TEST_F(OnchipTest, AShutDownCoreIsLeftAloneByTheHandler)
{
    bootAndReset();
    firmware(
        [&]
        {
            // Shuts the core down and then queues a command. The handler run after this must
            // neither wait on the core nor push any word to it.
            HciDrvRadioShutdown();
            HciReadLocalVerInfoCmd();
        });
    const unsigned pushed = core().wordsPushed();
    const sim::Time t0 = board.clock().now();
    firmware([] { HciDrvHandler(0x01, nullptr); });
    EXPECT_LT(board.clock().now() - t0, 100 * sim::kNsPerUs) << "no pass spent on it";
    EXPECT_EQ(core().wordsPushed(), pushed);
    EXPECT_EQ(g_ui32FailingStatus, 0u);
    // Nor does a transmit power setting wait for its answers.
    bool_t result = TRUE;
    const sim::Time t1 = board.clock().now();
    firmware([&] { result = HciVsO3_SetRfPowerLevelEx(TX_POWER_LEVEL_0P0_dBm); });
    EXPECT_EQ(result, FALSE);
    EXPECT_LT(board.clock().now() - t1, 100 * sim::kNsPerUs);
}

// ---- Radio reboots ---------------------------------------------------------------------

TEST_F(OnchipTest, AFailedReadRebootsTheRadio)
{
    bootAndReset();
    // The stalled read makes the receive fail with MV_HAL_BLE_HCI_PACKET_INCOMPLETE. The radio is
    // then powered up a second time and patched again, DmDevReset runs once, and the reset
    // sequence completes a second time.
    core().stallReadData(true); // until the core is powered off
    firmware([] { HciLeRandCmd(); });
    ASSERT_TRUE(runLoop([] { return g_resetCompletes == 2; }, 10 * sim::kNsPerSec));
    EXPECT_EQ(g_ui32FailingStatus, MV_HAL_BLE_HCI_PACKET_INCOMPLETE);
    EXPECT_EQ(g_dmDevResets, 1u);
    EXPECT_EQ(core().powerUps(), 2u);
    EXPECT_TRUE(core().patched());
}

TEST_F(OnchipTest, WhatWaitsInTheQueueIsDroppedByTheReboot)
{
    bootAndReset();
    // The core has a packet whose data never comes; behind it, a command
    // of ours waits in the queue.
    core().stallReadData(true);
    // The stalled event comes first, so the queued Read Local Name waits behind a read that never
    // finishes. It must be gone after the reboot instead of being sent to the new core.
    core().sendToHost(4, {0x10, 0x01, 0x00}); // Hardware Error
    firmware(
        []
        {
            uint8_t packet[3] = {0x14, 0x0C, 0x00}; // Read Local Name
            hciDrvWrite(HCI_CMD_TYPE, 3, packet);
        });
    ASSERT_TRUE(runLoop([] { return g_resetCompletes == 2; }, 10 * sim::kNsPerSec));
    EXPECT_EQ(g_ui32FailingStatus, MV_HAL_BLE_HCI_PACKET_INCOMPLETE);
    EXPECT_EQ(g_dmDevResets, 1u);
    EXPECT_EQ(count(0x0C14), 0u) << "the old queue never reaches the new core";
}

TEST_F(OnchipTest, AnAnnouncedLengthAboveTwoFiftySixRebootsTheRadio)
{
    bootAndReset();
    // An announced length of 300 is above the 256 the driver accepts. The driver prints
    // HCI_DRV_RX_PACKET_TOO_LARGE, sets it as the failing status and reboots the radio once.
    core().announceLength(300);
    firmware([] { HciLeRandCmd(); });
    ASSERT_TRUE(runLoop([] { return g_resetCompletes == 2; }, 10 * sim::kNsPerSec));
    EXPECT_NE(g_printed.find("ERROR_CHECK_VOID HCI_DRV_RX_PACKET_TOO_LARGE\n"), std::string::npos);
    EXPECT_EQ(g_ui32FailingStatus, HCI_DRV_RX_PACKET_TOO_LARGE);
    EXPECT_EQ(g_dmDevResets, 1u);
    EXPECT_EQ(core().powerUps(), 2u);
}

TEST_F(OnchipTest, ThePassLimitRebootsTheRadioWithAnEmptyQueue)
{
    bootAndReset();
    // Every write fails: the core never says it is ready (until it is
    // powered off).
    core().refuseWrites(true);
    firmware(
        [&]
        {
            uint8_t packet[3] = {0x18, 0x20, 0x00}; // LE Rand
            for (int i = 0; i < 3; i++)
            {
                hciDrvWrite(HCI_CMD_TYPE, 3, packet);
            }
            HciDrvHandler(0x01, nullptr);
            EXPECT_EQ(g_ui32FailingStatus, HCI_DRV_HANDLER_PASS_LIMIT);
            // What was queued is gone; the device manager's reset queued
            // HCI Reset anew.
            ASSERT_EQ(g_sWriteQueue.ui32Length, sizeof(hci_drv_write_t));
            const auto *entry = reinterpret_cast<const uint8_t *>(
                g_psWriteBuffers[g_sWriteQueue.ui32ReadIndex / sizeof(hci_drv_write_t)].pui32Data);
            EXPECT_EQ(Bytes(entry, entry + 4), (Bytes{0x01, 0x03, 0x0C, 0x00}));
        },
        200 * sim::kNsPerSec);
    EXPECT_FALSE(core().refusingWrites());
    EXPECT_EQ(g_dmDevResets, 1u);
    EXPECT_EQ(core().powerUps(), 2u);
}

TEST_F(OnchipTest, AMutedCoreIsRebootedByTheCommandGuard)
{
    bootAndReset();
    // A silent core never answers LE Rand. The command guard must reboot it, power it up a second
    // time and clear the silence, all within 12 s of virtual time.
    core().setSilent(true);
    firmware([] { HciLeRandCmd(); });
    ASSERT_TRUE(runLoop([] { return g_resetCompletes == 2; }, 12 * sim::kNsPerSec));
    EXPECT_EQ(g_dmDevResets, 1u);
    EXPECT_FALSE(core().silent());
    EXPECT_EQ(core().powerUps(), 2u);
}

TEST_F(OnchipTest, ShutdownWaitsForTheDomainStatusNotItsEnable)
{
    bootAndReset();
    // The domain reports itself on again right after the switch.
    board.clock().scheduleIn(60 * sim::kNsPerUs,
                             [this] { chip.pwrctrl().holdDomainsOn(O3_PWRCTRL_DEVPWRSTATUS_BLE); });
    // The wait is bounded: the whole shutdown ends within a few
    // milliseconds of virtual time (the run is cut there otherwise).
    firmware([] { HciDrvRadioShutdown(); }, 5 * sim::kNsPerMs);
    EXPECT_EQ(g_ui32FailingStatus, MV_HAL_BLE_SHUTDOWN_FAILED);
    EXPECT_EQ(chip.pwrctrl().deviceEnable() & O3_PWRCTRL_DEVPWREN_BLE, 0u);
    // The core was closed all the same, so that the next boot can open it.
    firmware([] { EXPECT_EQ(mv_hal_ble_deinitialize(BLE), MV_HAL_STATUS_INVALID_HANDLE); });
    EXPECT_EQ(g_printed, "");
}

// ---- Boot -----------------------------------------------------------------------------

TEST_F(OnchipTest, ABadClockForTwoBootsRecovers)
{
    // The first two boots see a bad sleep clock. The third power-up succeeds and is patched, with
    // no failing status and no output.
    core().setBadSleepClock(0x7000, 2);
    firmware([] { HciDrvRadioBoot(TRUE); });
    EXPECT_EQ(core().powerUps(), 3u);
    EXPECT_TRUE(core().patched());
    EXPECT_EQ(g_ui32FailingStatus, 0u);
    EXPECT_EQ(g_printed, "");
}

TEST_F(OnchipTest, ABadClockForElevenBootsEndsWithTheCoreOffAndSaysSo)
{
    // With eleven bad boots, the boot ends after eleven power-ups with the core off and
    // MV_HAL_BLE_32K_CLOCK_UNSTABLE as the failing status.
    core().setBadSleepClock(0x7000, 11);
    firmware([] { HciDrvRadioBoot(FALSE); }, 120 * sim::kNsPerSec);
    EXPECT_EQ(core().powerUps(), 11u);
    EXPECT_EQ(core().coreState(), sim::orvane3::BleModel::CoreState::Off);
    EXPECT_EQ(g_ui32FailingStatus, MV_HAL_BLE_32K_CLOCK_UNSTABLE);
}

TEST_F(OnchipTest, AnotherBootFailureEndsTheBootAtOnce)
{
    // A bad reply to the first patch step is not a clock fault, so the boot stops after a single
    // power-up, with the core off and MV_HAL_STATUS_FAIL.
    core().faultPatchReply(0, sim::orvane3::BleModel::ReplyFault::Bad);
    firmware([] { HciDrvRadioBoot(FALSE); });
    EXPECT_EQ(core().powerUps(), 1u);
    EXPECT_EQ(g_ui32FailingStatus, MV_HAL_STATUS_FAIL);
    EXPECT_EQ(core().coreState(), sim::orvane3::BleModel::CoreState::Off);
}

TEST_F(OnchipTest, PowerUpFailurePrintsItsCall)
{
    // Denying the BLE feature makes the power-up call fail. The driver prints that call's text and
    // keeps MV_HAL_BLE_FEATURE_DISABLED as the failing status.
    chip.mcuctrl().setBleAnswer(sim::orvane3::McuctrlModel::Answer::Deny);
    firmware([] { HciDrvRadioBoot(FALSE); });
    EXPECT_EQ(g_printed,
              "ERROR_CHECK_VOID mv_hal_ble_power_control(BLE, MV_HAL_BLE_POWER_ACTIVE)\n");
    EXPECT_EQ(g_ui32FailingStatus, MV_HAL_BLE_FEATURE_DISABLED);
}

TEST_F(OnchipTest, TheErrorHookHearsEveryFailingStatus)
{
    static std::vector<uint32_t> heard;
    heard.clear();
    firmware(
        [&]
        {
            // error_check(0) does not reach the hook. A nonzero status reaches it unchanged.
            g_hciDrvErrorHandler = [](uint32_t s) { heard.push_back(s); };
            error_check(0);
            error_check(0x09000001u);
        });
    EXPECT_EQ(heard, std::vector<uint32_t>{0x09000001u});
}

// ---- Transmit power ---------------------------------------------------------------------

TEST_F(OnchipTest, TransmitPowerLevels)
{
    bootAndReset();
    struct Case
    {
        txPowerLevel_t level;
        bool_t result;
        uint32_t value;
    };
    // Accepted levels return TRUE and set the register value. Level 5 and TX_POWER_LEVEL_INVALID
    // return FALSE, make no register access and leave the 15 set by +3 dBm.
    for (const Case c :
         {Case{TX_POWER_LEVEL_MINUS_10P0_dBm, TRUE, 4}, Case{TX_POWER_LEVEL_0P0_dBm, TRUE, 8},
          Case{TX_POWER_LEVEL_PLUS_3P0_dBm, TRUE, 15}, Case{5, FALSE, 15},
          Case{TX_POWER_LEVEL_INVALID, FALSE, 15}})
    {
        core().clearRegisterLog();
        // Starts at 2, neither TRUE nor FALSE, so a call that never assigns result fails the
        // check.
        bool_t result = 2;
        firmware([&] { result = HciVsO3_SetRfPowerLevelEx(c.level); });
        EXPECT_EQ(result, c.result) << int(c.level);
        EXPECT_EQ(core().txPowerValue(), c.value) << int(c.level);
        if (!c.result)
        {
            EXPECT_TRUE(core().registerLog().empty()) << "nothing changed";
        }
    }
    // The last accepted level was +3 dBm, and the controller model reports that.
    EXPECT_EQ(core().controller().txPowerDbm(), 3);
}

TEST_F(OnchipTest, AnUnansweredTransmitPowerReadGivesFalse)
{
    bootAndReset();
    // With that read unanswered, the call returns FALSE, and the value stays at 8, where boot left
    // it.
    core().leaveReadUnanswered(0x20006838u);
    bool_t result = TRUE;
    firmware([&] { result = HciVsO3_SetRfPowerLevelEx(TX_POWER_LEVEL_PLUS_3P0_dBm); });
    EXPECT_EQ(result, FALSE);
    EXPECT_EQ(core().txPowerValue(), 8u);
}

} // namespace

// The device manager of the images restarts the HCI layer.
extern "C" void DmDevReset(void)
{
    // The firmware links against this C symbol. Counting here and starting HciResetSequence is
    // what makes a reboot end in a second completion event.
    g_dmDevResets++;
    HciResetSequence();
}

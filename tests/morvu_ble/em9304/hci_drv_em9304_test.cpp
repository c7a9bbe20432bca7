// The EM9304 driver under the transport against the model: receiving
// bursts, filtering the EM9304's own events, the vendor commands, boot.
#include "em9304_test_support.hpp"
#include "hci_api.h"
#include "hci_cmd.h"
#include "hci_core.h"
#include "hci_drv_em9304.h"
#include "hci_tr.h"
#include "mv_devices_em9304.h"
#include "wsf_buf.h"

namespace em9304test
{
namespace
{

// Every test in this fixture starts with the EM9304 model holding the containers from
// containersWithAllPatches(false), set before boot() runs, so the driver's bring-up finds them in
// place.
class HciDrvEm9304Test : public Em9304Test
{
  protected:
    void SetUp() override
    {
        Em9304Test::SetUp();
        em.setContainers(containersWithAllPatches(false));
    }

    // Boot, and the EM9304's announcement after its CPU reset handled.
    void bootAndSettle()
    {
        // boot() alone leaves the EM9304's announcement pending; settle() lets the driver handle
        // it, and the clears below ensure the test's checks count only what the test itself
        // causes.
        boot();
        settle();
        g_printed.clear();
        g_host.records.clear();
        g_host.readyHandlerCalls = 0;
    }
};

TEST_F(HciDrvEm9304Test, BootPrintsAndTheAnnouncementIsSwallowed)
{
    boot();
    EXPECT_TRUE(radio_boot_complete);
    const std::string bootText = g_printed;
    // 25 is the length of "HciDrvRadioBoot complete\n" (24 characters and the newline). If the
    // boot printed fewer characters, size() - 25 wraps and substr throws std::out_of_range, which
    // fails the test.
    EXPECT_EQ(bootText.substr(bootText.size() - 25), "HciDrvRadioBoot complete\n");
    // The EM9304 announces itself after its CPU reset; the driver counts
    // the event and nothing reaches the host.
    settle();
    // g_printed keeps growing, so taking it from the boot text's length on leaves only what
    // settle() added.
    EXPECT_EQ(g_printed.substr(bootText.size()), "Received EM_ActiveStateEntered Event\n");
    EXPECT_EQ(g_EMVendorSpecificEvents.EM_ActiveStateEntered, 1u);
    EXPECT_TRUE(g_host.records.empty());
}

TEST_F(HciDrvEm9304Test, BeforeBootCompletesNothingIsRead)
{
    chip.iom(5).clearRegisterWrites();
    bool drained = false;
    // Before the boot completes, the ISR reports nothing left to read without writing any register
    // of the SPI master.
    firmware([&] { drained = HciDataReadyISR(); });
    EXPECT_TRUE(drained);
    EXPECT_TRUE(chip.iom(5).registerWrites().empty()) << "the SPI master is not touched";
    EXPECT_EQ(em.readTransactions(), 0u);
}

TEST_F(HciDrvEm9304Test, OneBurstPerReadyEdgeWithSeveralEventsQueued)
{
    bootAndSettle();
    // Baselines are taken after bootAndSettle, so the differences below count only the three
    // events emitted next.
    const unsigned edges = em.readyEdges();
    const std::size_t bursts = em.burstsRead().size();
    const unsigned reads = em.readTransactions();
    // Three events queued at once in the EM9304.
    em.emitEvent(0x10, {0x01});
    em.emitEvent(0xFF, {0x02, 0x01, 0x07});
    em.emitEvent(0x10, {0x02});
    // runUntil stops at the third record; settle() then gives any extra ready edge or empty read
    // the time to show up in the counts.
    runUntil([] { return g_host.records.size() == 3; });
    settle();

    ASSERT_EQ(em.burstsRead().size() - bursts, 3u);
    EXPECT_EQ(em.readTransactions() - reads, 3u) << "no read came back empty";
    EXPECT_EQ(em.readyEdges() - edges, 3u) << "one burst per ready edge";
    EXPECT_EQ(g_host.readyHandlerCalls, 3u);
    // A burst is the indicator 04, the event code, the parameter length and the parameters: event
    // 0x10 with one byte {0x01} gives 04 10 01 01.
    EXPECT_EQ(em.burstsRead()[bursts], (Bytes{0x04, 0x10, 0x01, 0x01}));
    // Three parameter bytes give length 03. Because this vendor event is longer than one byte, it
    // reaches the host.
    EXPECT_EQ(em.burstsRead()[bursts + 1], (Bytes{0x04, 0xFF, 0x03, 0x02, 0x01, 0x07}));
    ASSERT_EQ(g_host.records.size(), 3u);
    EXPECT_EQ(g_host.records[0].event, HCI_HW_ERROR_CBACK_EVT);
    EXPECT_EQ(g_host.records[1].event, HCI_VENDOR_SPEC_CBACK_EVT);
    EXPECT_EQ(g_host.records[2].event, HCI_HW_ERROR_CBACK_EVT);
}

// One vendor-specific event to emit: its parameters, the exact text expected on the print engine,
// and whether the host should receive it. The last field is a pointer to the g_EMVSEvent_t counter
// that must rise by one, or nullptr when no counter is checked.
struct VendorCase
{
    Bytes params;
    const char *printed;
    bool delivered;
    uint32_t g_EMVSEvent_t::*counter;
};

TEST_F(HciDrvEm9304Test, Em9304VendorEventsAreSwallowedOthersDelivered)
{
    const VendorCase cases[] = {
        {{0x01},
         "Received EM_ActiveStateEntered Event\n",
         false,
         &g_EMVSEvent_t::EM_ActiveStateEntered},
        {{0x03}, "Received EM_TestModeEntered Event\n", false, &g_EMVSEvent_t::EM_TestModeEntered},
        {{0x04}, "Received EM_HalNotification Event\n", false, &g_EMVSEvent_t::EM_HalNotification},
        {{0x09}, "Received Unknown Vendor Specific Event from EM9304\n", false, nullptr},
        // Two parameter bytes: not the EM9304's own, the host gets it.
        {{0x01, 0x07}, "", true, nullptr},
    };
    bootAndSettle();
    for (const VendorCase &c : cases)
    {
        SCOPED_TRACE(::testing::PrintToString(c.params));
        g_printed.clear();
        g_host.records.clear();
        // The whole struct is copied, so the counter check is relative to the totals left by
        // earlier cases in the loop.
        const g_EMVSEvent_t before = g_EMVendorSpecificEvents;
        em.emitEvent(0xFF, c.params);
        settle();
        EXPECT_EQ(g_printed, c.printed);
        if (c.counter != nullptr)
        {
            EXPECT_EQ(g_EMVendorSpecificEvents.*c.counter, before.*c.counter + 1);
        }
        if (c.delivered)
        {
            ASSERT_EQ(g_host.records.size(), 1u);
            EXPECT_EQ(g_host.records[0].event, HCI_VENDOR_SPEC_CBACK_EVT);
            // Only the delivered case reaches this line; its two parameter bytes are compared with
            // the first two bytes of the record's param.
            EXPECT_EQ(Bytes(g_host.records[0].param.begin(), g_host.records[0].param.begin() + 2),
                      c.params);
        }
        else
        {
            EXPECT_TRUE(g_host.records.empty());
        }
    }
}

TEST_F(HciDrvEm9304Test, LeftoverBytesGoFirstAndNothingNewIsReadMeanwhile)
{
    bootAndSettle();
    // Every pool buffer taken: the transport cannot take a whole event.
    std::vector<void *> held;
    firmware(
        [&]
        {
            // For each size in turn, buffers are allocated until WsfBufAlloc returns null, so the
            // transport finds no buffer for an event.
            for (uint16_t size : {16, 32, 64, 280})
            {
                while (void *p = WsfBufAlloc(size))
                {
                    held.push_back(p);
                }
            }
        });
    em.emitEvent(0x10, {0x07});
    em.emitEvent(0x10, {0x08});
    // Idling lets the EM9304 queue its bursts while no ISR has run yet.
    idle(1 * sim::kNsPerMs);
    const unsigned reads = em.readTransactions();

    bool drained = true;
    // The first call reads one burst, but cannot pass it on without a buffer, so it returns false.
    firmware([&] { drained = HciDataReadyISR(); });
    EXPECT_FALSE(drained) << "bytes are left over";
    EXPECT_EQ(em.readTransactions(), reads + 1);
    // The second call must not start a read, because the bytes of the first burst are still
    // waiting.
    firmware([&] { drained = HciDataReadyISR(); });
    EXPECT_FALSE(drained);
    EXPECT_EQ(em.readTransactions(), reads + 1) << "no new burst while bytes are left";

    firmware(
        [&]
        {
            for (void *p : held)
            {
                WsfBufFree(p);
            }
        });
    // Once the buffers are freed, the leftover bytes are delivered first, then the second event is
    // read.
    runUntil([] { return g_host.records.size() == 2; });
    ASSERT_EQ(g_host.records.size(), 2u);
    EXPECT_EQ(g_host.records[0].event, HCI_HW_ERROR_CBACK_EVT);
    EXPECT_EQ(g_host.records[1].event, HCI_HW_ERROR_CBACK_EVT);
}

TEST_F(HciDrvEm9304Test, TransmitPowerLevelsAndTransmitterTest)
{
    bootAndSettle();
    const std::size_t commands = em.commands().size();
    bool sent = false;
    // TX_POWER_LEVEL_INVALID is refused before any command is built, so the call returns false.
    firmware([&] { sent = HciVsEM_SetRfPowerLevelEx(TX_POWER_LEVEL_INVALID); });
    EXPECT_FALSE(sent);
    settle();
    EXPECT_EQ(em.commands().size(), commands) << "level 18: nothing sent";

    firmware([&] { sent = HciVsEM_SetRfPowerLevelEx(TX_POWER_LEVEL_PLUS_6P2_dBm); });
    EXPECT_TRUE(sent);
    runUntil([] { return !g_host.records.empty(); });
    // commandLog prints each opcode and its parameters in hex: 0x11 is level 17, which the model
    // then reports.
    EXPECT_EQ(commandLog(em, commands), (std::vector<std::string>{"FC26 11"}));
    EXPECT_EQ(em.txPowerLevel(), 17);
    EXPECT_EQ(em.controller().txPowerDbm(), 6);
    ASSERT_EQ(g_host.records.size(), 1u);
    EXPECT_EQ(g_host.records[0].event, HCI_VENDOR_SPEC_CMD_CMPL_CBACK_EVT);
    EXPECT_EQ(g_host.records[0].status, 0u);

    // Continuous wave on 2402 MHz, then its end.
    g_printed.clear();
    firmware([] { HciVsEM_TransmitterTest(4, 0, 0, 0); });
    settle();
    EXPECT_TRUE(em.controller().inTestMode());
    EXPECT_EQ(em.testMode(), 4u);
    EXPECT_EQ(g_printed, "Received EM_TestModeEntered Event\n");
    EXPECT_EQ(g_EMVendorSpecificEvents.EM_TestModeEntered, 1u);
    firmware([] { HciVsEM_TransmitterTestEnd(); });
    settle();
    EXPECT_FALSE(em.controller().inTestMode());
    EXPECT_EQ(commandLog(em, commands),
              (std::vector<std::string>{"FC26 11", "FC11 04 00 00 00", "FC12"}));
}

TEST_F(HciDrvEm9304Test, ResetSequenceRunsOverTheLinkToItsCompleteRecord)
{
    bootAndSettle();
    firmware([] { DmDevReset(); });
    // DmDevReset runs the whole reset sequence over the SPI link, and g_host.resetComplete is set
    // by its final record.
    runUntil([] { return g_host.resetComplete == 1; });
    // LE Read Buffer Size: the EM9304 offers at most 251-byte buffers.
    EXPECT_EQ(HciGetBufSize(), 251u);
    const std::vector<uint16_t> expected = {0x0C03, 0x0C01, 0x2001, 0x0C63, 0x1009, 0x2002,
                                            0x201C, 0x200F, 0x2003, 0x202A, 0x202F, 0x2024,
                                            0x2018, 0x2018, 0x2018, 0x2018};
    std::vector<uint16_t> opcodes;
    for (const auto &c : em.commands())
    {
        // opcode >> 10 is the opcode group, and 0x3F is the vendor-specific group (0xFC26 >> 10 =
        // 0x3F). Dropping that group leaves the standard commands in the order they were sent.
        if ((c.opcode >> 10) != 0x3F)
        {
            opcodes.push_back(c.opcode);
        }
    }
    EXPECT_EQ(opcodes, expected);
}

TEST_F(HciDrvEm9304Test, BytesContinuingASplitPacketAreNeverTakenForANotice)
{
    bootAndSettle();
    g_printed.clear();
    const g_EMVSEvent_t before = g_EMVendorSpecificEvents;
    // An ACL packet announced with 8 data bytes, of which only 2 arrived so
    // far: the transport is in the middle of a packet.
    uint8_t start[] = {0x02, 0x40, 0x20, 0x08, 0x00, 0xAA, 0xBB};
    // hciTrSerialRxIncoming returns the count of bytes it took; all 7 must be consumed, so the
    // transport is left waiting for 6 more.
    ASSERT_EQ(hciTrSerialRxIncoming(start, sizeof start), sizeof start);
    ASSERT_NE(hciTrRxCb.stateRx, HCI_RX_STATE_IDLE);
    // The next burst carries payload that happens to read like a notice.
    em.emitEvent(0xFF, {0x01}); // 04 FF 01 01
    settle();
    EXPECT_EQ(g_printed, "");
    EXPECT_EQ(g_EMVendorSpecificEvents.EM_ActiveStateEntered, before.EM_ActiveStateEntered);
}

} // namespace
} // namespace em9304test

// The SPI link against the EM9304 model: transactions, both silicon-revision
// paths of the header exchange, the size limit, the bounded write, the pads.
#include <cstring>

#include "cmsis_cm4.h"
#include "em9304_test_support.hpp"
#include "hci_cmd.h"
#include "hci_drv_em9304.h"
#include "mv_devices_em9304.h"
#include "mv_hal_gpio.h"
#include "orvane2_regs.h"

extern "C" int em9304_headers_c_check(void);

namespace em9304test
{
namespace
{

TEST(Em9304Headers, CompileAsC)
{
    // Level 17, container 24, a 16-byte device record, 131 records, 0xFC32.
    EXPECT_EQ(em9304_headers_c_check(), 17 + 24 + 16 + 131 + 0xFC32);
}

using sim::em9304::Em9304Model;

// The SPI master's commands while `fn` ran: length and direction of each.
struct Cmd
{
    uint32_t length;
    bool read;
    bool fullDuplex;
    bool operator==(const Cmd &o) const
    {
        return length == o.length && read == o.read && fullDuplex == o.fullDuplex;
    }
};

std::ostream &operator<<(std::ostream &os, const Cmd &c)
{
    return os << (c.read ? "read " : c.fullDuplex ? "duplex " : "write ") << c.length;
}

std::vector<Cmd> iomCommands(sim::orvane2::IomModel &iom)
{
    std::vector<Cmd> out;
    bool duplex = false;
    for (const auto &w : iom.registerWrites())
    {
        if (w.offset == ORVANE2_IOM_CFG)
        {
            duplex = (w.value & ORVANE2_IOM_CFG_FULLDUP) != 0;
        }
        if (w.offset == ORVANE2_IOM_CMD)
        {
            const uint32_t length =
                (w.value & ORVANE2_IOM_CMD_LEN_LOW_MASK) |
                (((w.value & ORVANE2_IOM_CMD_LEN_HIGH_MASK) >> ORVANE2_IOM_CMD_LEN_HIGH_SHIFT)
                 << 8);
            out.push_back({length, (w.value & ORVANE2_IOM_CMD_READ) != 0, duplex});
        }
    }
    return out;
}

// LE Set Scan Parameters: 3 header bytes and 7 parameters.
const Bytes kTenByteCommand = {0x0B, 0x20, 0x07, 0x01, 0x10, 0x00, 0x10, 0x00, 0x00, 0x00};

TEST_P(Em9304RevisionTest, TenByteCommandGoesOutAsNinePlusOneAfterTheIndicator)
{
    em.setContainers(containersWithAllPatches(false));
    boot();
    settle();
    const std::size_t chunksBefore = em.writeChunks().size();
    const std::size_t commandsBefore = em.commands().size();
    chip.iom(5).clearRegisterWrites();

    uint16_t result = 0;
    firmware(
        [&]
        {
            Bytes packet = kTenByteCommand;
            result = hciDrvWrite(HCI_CMD_TYPE, 10, packet.data());
        });
    EXPECT_EQ(result, 10u);

    // The EM9304 has room for 255 bytes: the indicator and 9 bytes, then 1.
    const std::vector<std::size_t> chunks(
        em.writeChunks().begin() + static_cast<long>(chunksBefore), em.writeChunks().end());
    EXPECT_EQ(chunks, (std::vector<std::size_t>{10, 1}));
    ASSERT_EQ(em.commands().size(), commandsBefore + 1);
    EXPECT_EQ(em.commands().back().opcode, 0x200B);
    EXPECT_EQ(em.commands().back().params,
              Bytes(kTenByteCommand.begin() + 3, kTenByteCommand.end()));

    // Revision 0x22 exchanges the two header bytes in full duplex; the
    // others write the header byte and read the answer byte.
    const std::vector<Cmd> header = fullDuplex()
                                        ? std::vector<Cmd>{{2, false, true}}
                                        : std::vector<Cmd>{{1, false, false}, {1, true, false}};
    std::vector<Cmd> expected = header;
    expected.push_back({10, false, false});
    expected.insert(expected.end(), header.begin(), header.end());
    expected.push_back({1, false, false});
    EXPECT_EQ(iomCommands(chip.iom(5)), expected);
}

TEST_P(Em9304RevisionTest, LittleRoomCutsAPacketIntoSeveralTransactions)
{
    em.setContainers(containersWithAllPatches(false));
    boot();
    settle();
    em.setRxSpace(4);
    const std::size_t chunksBefore = em.writeChunks().size();
    uint16_t result = 0;
    firmware(
        [&]
        {
            Bytes packet = kTenByteCommand;
            result = hciDrvWrite(HCI_CMD_TYPE, 10, packet.data());
        });
    EXPECT_EQ(result, 10u);
    // 4 bytes of room: the indicator and 3 bytes, then 4, then the last 3.
    const std::vector<std::size_t> chunks(
        em.writeChunks().begin() + static_cast<long>(chunksBefore), em.writeChunks().end());
    EXPECT_EQ(chunks, (std::vector<std::size_t>{4, 4, 3}));
    EXPECT_EQ(em.commands().back().opcode, 0x200B);
    EXPECT_EQ(em.overruns(), 0u);
}

TEST_P(Em9304RevisionTest, StatusByteIsCheckedOnlyWhereItIsSeen)
{
    em.setContainers(containersWithAllPatches(false));
    boot();
    settle();
    g_printed.clear();
    em.setStatusOverride(0x00);
    uint16_t result = 0;
    firmware(
        [&]
        {
            Bytes packet = kTenByteCommand;
            result = hciDrvWrite(HCI_CMD_TYPE, 10, packet.data());
        });
    if (fullDuplex())
    {
        // Every attempt is refused; after the bounded number of attempts the
        // packet is reported as not written.
        EXPECT_EQ(result, 0u);
        std::string expected;
        for (unsigned i = 0; i < EM9304_MAX_IDLE_TRANSACTIONS; i++)
        {
            expected += "HCI TX Failed to starts\n0, 255\n";
        }
        expected += "HCI TX Error (TIMEOUT) EM9304 Not Ready\n";
        EXPECT_EQ(g_printed, expected);
    }
    else
    {
        EXPECT_EQ(result, 10u);
        EXPECT_EQ(g_printed, "");
    }

    em.setStatusOverride(std::nullopt);
    if (fullDuplex())
    {
        // The EM9304 may hold part of the packet: the radio is rebooted and
        // the stack starts over.
        runUntil([] { return g_host.resetComplete == 1; });
        EXPECT_EQ(g_host.dmDevReset, 1u);
    }
    settle();

    // Reading: the same check, the same difference.
    g_printed.clear();
    const std::size_t records = g_host.records.size();
    em.setStatusOverride(0x00);
    em.emitEvent(0x10, {0x42}); // Hardware Error
    idle(1 * sim::kNsPerMs);
    bool drained = false;
    firmware([&] { drained = HciDataReadyISR(); });
    EXPECT_TRUE(drained);
    if (fullDuplex())
    {
        EXPECT_EQ(g_printed, "HCI RX Error (STATUS ERROR) EM9304 Not Ready\n0, 4\n");
        EXPECT_EQ(em.pendingOutput(), 1u) << "nothing was taken";
    }
    else
    {
        EXPECT_EQ(g_printed, "");
        settle();
        EXPECT_EQ(g_host.records.size(), records + 1);
    }
}

INSTANTIATE_TEST_SUITE_P(Revisions, Em9304RevisionTest, ::testing::Values(0x22u, 0x20u),
                         [](const ::testing::TestParamInfo<uint32_t> &info)
                         { return info.param == 0x22u ? "Rev22FullDuplex" : "Rev20WriteRead"; });

TEST_F(Em9304Test, PacketsOf256BytesOrMoreAreRefusedAndReportedNotWritten)
{
    em.setContainers(containersWithAllPatches(false));
    boot();
    settle();
    g_printed.clear();
    const unsigned writesBefore = em.writeTransactions();

    // An ACL packet of 252 data bytes: 256 bytes, 257 with its indicator.
    Bytes acl(256, 0x5A);
    acl[0] = 0x01;
    acl[1] = 0x00;
    acl[2] = 252;
    acl[3] = 0;
    uint16_t result = 1;
    firmware([&] { result = hciDrvWrite(HCI_ACL_TYPE, 256, acl.data()); });
    EXPECT_EQ(result, 0u) << "not written, so not reported as written";
    EXPECT_EQ(g_printed, "HCI TX Error (STATUS ERROR) Packet Too Large\n");
    EXPECT_EQ(em.writeTransactions(), writesBefore) << "nothing reached the EM9304";
    // Nothing went out, so the EM9304 needs no reboot.
    settle();
    EXPECT_EQ(g_host.dmDevReset, 0u);

    // The largest packet the link takes: 251 data bytes, 255 bytes.
    acl.resize(255);
    acl[2] = 251;
    firmware([&] { result = hciDrvWrite(HCI_ACL_TYPE, 255, acl.data()); });
    EXPECT_EQ(result, 255u);
    const std::vector<std::size_t> chunks(em.writeChunks().end() - 2, em.writeChunks().end());
    EXPECT_EQ(chunks, (std::vector<std::size_t>{255, 1}));
}

TEST_F(Em9304Test, ATransferWhoseCompletionInterruptNeverComesEndsAsAFailedWrite)
{
    em.setContainers(containersWithAllPatches(false));
    boot();
    settle();
    g_printed.clear();

    // The SPI master's interrupt is lost: the transfer finishes in the
    // hardware, but its completion callback never runs.
    uint16_t result = 0xFFFF;
    const sim::Time start = board.clock().now();
    firmware(
        [&]
        {
            NVIC_DisableIRQ(ORVANE2_IRQ_IOMSTR5);
            Bytes packet = kTenByteCommand;
            result = hciDrvWrite(HCI_CMD_TYPE, 10, packet.data());
        });
    const sim::Time spent = board.clock().now() - start;
    EXPECT_EQ(result, 0u) << "a transfer that never completes is a failed write";
    // The wait is bounded by its polls, whatever else wakes the core.
    EXPECT_GE(spent, EM9304_MAX_POLLS * EM9304_POLL_US * sim::kNsPerUs);
    EXPECT_LT(spent, 2 * EM9304_MAX_POLLS * EM9304_POLL_US * sim::kNsPerUs);
}

TEST_F(Em9304Test, AnEm9304ThatNeverGetsReadyEndsInARadioReboot)
{
    em.setContainers(containersWithAllPatches(false));
    boot();
    settle();
    g_printed.clear();
    em.holdReadyLow(true);

    // A command through the whole layer: the write gives up after its
    // bounded attempts instead of holding the scheduler.
    const sim::Time start = board.clock().now();
    firmware([] { HciLeRandCmd(); });
    const sim::Time spent = board.clock().now() - start;
    EXPECT_EQ(g_printed, "HCI TX Error (TIMEOUT) EM9304 Not Ready\n");
    EXPECT_GE(spent, EM9304_MAX_IDLE_TRANSACTIONS * 1200 * sim::kNsPerMs);
    EXPECT_LT(spent, (EM9304_MAX_IDLE_TRANSACTIONS + 1) * 1200 * sim::kNsPerMs);
    EXPECT_EQ(g_host.dmDevReset, 0u) << "the reboot runs from the scheduler";

    // The EM9304 recovers; the HCI handler reboots the radio and the stack
    // starts over with HCI Reset.
    em.holdReadyLow(false);
    const unsigned resets = em.resets();
    runUntil([] { return g_host.resetComplete == 1; }, 5 * sim::kNsPerSec);
    EXPECT_EQ(em.resets(), resets + 1);
    EXPECT_EQ(g_host.dmDevReset, 1u);
    EXPECT_NE(g_printed.find("HciDrvRadioBoot complete\n"), std::string::npos);
    bool sawReset = false;
    for (const auto &c : em.commands())
    {
        sawReset = sawReset || c.opcode == 0x0C03;
    }
    EXPECT_TRUE(sawReset);
}

TEST_F(Em9304Test, ReadIsRefusedWhileAWriteHoldsChipSelect)
{
    em.setContainers(containersWithAllPatches(false));
    boot();
    settle();
    g_printed.clear();
    const unsigned reads = em.readTransactions();
    em.emitEvent(0x10, {0x01});
    idle(1 * sim::kNsPerMs);
    uint32_t length = 1;
    firmware(
        [&]
        {
            spiTxInProgress = true;
            mv_devices_em9304_spi_awake(5);
            length = mv_devices_em9304_block_read(&g_sEm9304, g_pui32HCIRXBuffer, 0);
            spiTxInProgress = false;
            mv_devices_em9304_spi_sleep(5);
        });
    EXPECT_EQ(length, 0u);
    EXPECT_EQ(g_printed, "HCI TX in progress\n");
    EXPECT_EQ(em.readTransactions(), reads);
}

TEST_F(Em9304Test, PadStatesAsleepAwakeAndShutDown)
{
    em.setContainers(containersWithAllPatches(false));
    boot();
    settle();
    auto &gpio = chip.gpio();

    // After any transport use the SPI master sleeps: powered down, its pads
    // GPIO outputs driven low.
    EXPECT_FALSE(chip.iom(5).powered());
    for (unsigned pad : {47u, 48u, 49u})
    {
        EXPECT_EQ(gpio.padFunction(pad), ORVANE2_GPIO_FUNC_GPIO) << pad;
        EXPECT_EQ(gpio.configField(pad) & ORVANE2_GPIO_CFG_OUT_MASK, ORVANE2_GPIO_CFG_OUT_PUSHPULL)
            << pad;
        EXPECT_TRUE(gpio.padDriven(pad)) << pad;
        EXPECT_FALSE(gpio.padLevel(pad)) << pad;
    }
    // Reset released, chip select idle high, ready line an input with its
    // rising-edge interrupt enabled.
    EXPECT_TRUE(gpio.padDriven(42) && gpio.padLevel(42));
    EXPECT_TRUE(gpio.padDriven(45) && gpio.padLevel(45));
    EXPECT_FALSE(gpio.padDriven(46));
    EXPECT_TRUE(gpio.inputEnabled(46));
    EXPECT_EQ(gpio.configField(46) & 0x1u, ORVANE2_GPIO_CFG_INT_RISING);
    EXPECT_NE(gpio.interruptEnable() & (uint64_t{1} << 46), 0u);

    // Awake: the pads belong to the SPI master again.
    firmware([] { mv_devices_em9304_spi_awake(5); });
    EXPECT_TRUE(chip.iom(5).powered());
    EXPECT_TRUE(chip.iom(5).enabled());
    EXPECT_EQ(gpio.padByte(48), 0x2Eu);
    EXPECT_EQ(gpio.padByte(49), 0x2Au);
    EXPECT_EQ(gpio.padByte(47), 0x28u);
    firmware([] { mv_devices_em9304_spi_sleep(5); });
    EXPECT_FALSE(chip.iom(5).powered());
    EXPECT_EQ(gpio.padByte(47), 0x18u);

    // Shut down: held in reset, chip select and the ready pad driven low,
    // the ready interrupt off, the clock output stopped.
    firmware([] { HciDrvRadioShutdown(); });
    idle(1 * sim::kNsPerMs);
    EXPECT_TRUE(em.inReset());
    EXPECT_TRUE(gpio.padDriven(42) && !gpio.padLevel(42));
    EXPECT_TRUE(gpio.padDriven(45) && !gpio.padLevel(45));
    EXPECT_TRUE(gpio.padDriven(46) && !gpio.padLevel(46));
    EXPECT_EQ(gpio.interruptEnable() & (uint64_t{1} << 46), 0u);
    EXPECT_EQ(chip.clkgen().clockOutput(), 0u);
    EXPECT_FALSE(radio_boot_complete);
}

} // namespace
} // namespace em9304test

// IOM paths by silicon revision: the IOM 4 chip-select hand-over (0x20),
// full duplex and fixed I2C clock words (0x22), against the IOM, GPIO and
// MCU-control models.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mv_hal_gpio.h"
#include "support/iom_fixture.hpp"

namespace
{
using namespace orvane2_test;

// Module numbers: IOM 4 is the only module the revision-0x20 hand-over applies to, and IOM 5
// serves the full-duplex tests.
constexpr uint32_t kIom4 = 4;
constexpr uint32_t kIom5 = 5;
// The pad that the hand-over watches for the data line's edge; its pad byte and config field are
// checked after every hand-over.
constexpr unsigned kMosi = ORVANE2_IOM4_MOSI_PAD;

// Picks the call under test: the polled call, or the non-blocking call followed by
// mv_hal_iom_poll_complete so that the completion runs before runFirmware returns.
enum class Form
{
    Polled,
    NonBlocking
};

// ---- Full duplex -------------------------------------------------------------

class Orvane2IomFullDuplex : public Orvane2IomTest
{
};

// Runs on the fixture's default revision, which the next test shows is none of 0x20, 0x21 or 0x11.
TEST_F(Orvane2IomFullDuplex, TwoByteHeaderExchangeOnRevisionB2)
{
    // The EM9304 write header: 0x42 0x00 out, status 0xC0 and the free space
    // back.
    bringUp(kIom5);
    // The device answers 0xC0, then 0x7F, to the two bytes clocked out.
    slave.script({0xC0, 0x7F});
    // Little-endian, so a two-byte count sends 0x42, then 0x00.
    std::vector<uint32_t> tx = {0x0042u};
    // 0xEE fill shows which bytes the driver wrote; the second word must come back untouched.
    std::vector<uint32_t> rx = {0xEEEEEEEEu, 0xEEEEEEEEu};
    // 99 is a sentinel, so a call that never assigns the result fails the check.
    uint32_t result = 99;
    runFirmware(
        [&]
        {
            result = mv_hal_iom_spi_fullduplex(kIom5, 45, tx.data(), rx.data(), 2,
                                               MV_HAL_IOM_OPT_NO_OFFSET);
        });
    EXPECT_EQ(result, MV_HAL_IOM_SUCCESS);
    EXPECT_EQ(g_iom_error_status[kIom5], MV_HAL_IOM_SUCCESS);
    // 0xC0 lands in the low byte and 0x7F in the next, giving 0x....7FC0, while the upper two
    // bytes keep the 0xEE fill.
    EXPECT_EQ(rx[0], 0xEEEE7FC0u); // two bytes stored, the rest of the word kept
    EXPECT_EQ(rx[1], 0xEEEEEEEEu);
    EXPECT_EQ(slave.last().out, (std::vector<uint8_t>{0x42, 0x00}));
    // The 45 passed as chip select reaches the device as 5, the value of its low three bits.
    EXPECT_EQ(slave.last().chipSelect, 5u);
    // Split FIFO off again, the enables as they were.
    EXPECT_EQ(chip.iom(kIom5).configuration() & ORVANE2_IOM_CFG_FULLDUP, 0u);
    EXPECT_EQ(chip.iom(kIom5).interruptEnable(), 3u);
}

TEST_F(Orvane2IomFullDuplex, OtherRevisionsRefuseIt)
{
    // Each listed revision must refuse the operation and start no command.
    for (uint32_t revision : {0x20u, 0x21u, 0x11u})
    {
        SCOPED_TRACE(revision);
        chip.mcuctrl().setChipRevision(revision);
        bringUp(kIom5);
        std::vector<uint32_t> tx = {0x0042u};
        std::vector<uint32_t> rx = {0};
        uint32_t result = 99, zero = 99;
        runFirmware(
            [&]
            {
                result = mv_hal_iom_spi_fullduplex(kIom5, 0, tx.data(), rx.data(), 2, 0);
                // A zero count is refused as a bad parameter even on a revision that refuses the
                // operation, so the count check comes before the revision check.
                zero = mv_hal_iom_spi_fullduplex(kIom5, 0, tx.data(), rx.data(), 0, 0);
            });
        EXPECT_EQ(result, MV_HAL_IOM_ERR_INVALID_OPER);
        EXPECT_EQ(zero, MV_HAL_IOM_ERR_INVALID_PARAM); // the count is checked first
        // The error status holds the outcome of the last call only, here the zero-count one.
        EXPECT_EQ(g_iom_error_status[kIom5], MV_HAL_IOM_ERR_INVALID_PARAM);
        EXPECT_EQ(chip.iom(kIom5).commandsStarted(), 0u);
    }
    // Repeated with only a non-zero count, so the refused operation itself shows in the error
    // status.
    chip.mcuctrl().setChipRevision(0x20);
    runFirmware(
        [&]
        {
            std::vector<uint32_t> tx = {0}, rx = {0};
            mv_hal_iom_spi_fullduplex(kIom5, 0, tx.data(), rx.data(), 2, 0);
        });
    EXPECT_EQ(g_iom_error_status[kIom5], MV_HAL_IOM_ERR_INVALID_OPER);
}

TEST_F(Orvane2IomFullDuplex, LongTransfersReceiveEveryAnswerInOrder)
{
    bringUp(kIom5);
    // Lengths from under one word up to 4095 bytes, including 64 and 65 on either side of a
    // 64-byte mark.
    for (uint32_t bytes : {3u, 64u, 65u, 300u, 4095u})
    {
        SCOPED_TRACE(bytes);
        slave.clear();
        // A different pattern start per length keeps one length's answers from passing for
        // another's.
        slave.setPatternStart(static_cast<uint8_t>(bytes));
        const std::vector<uint32_t> tx = patternWords(bytes, 0x11);
        // The firmware gets a copy, and the unchanged tx is what the sent bytes are compared with.
        std::vector<uint32_t> txCopy = tx;
        // One word more than needed: 65 bytes take (65 + 3) / 4 = 17 words, so 18 are allocated,
        // and bytes 65 to 71 must stay 0xEE.
        std::vector<uint32_t> rx((bytes + 3) / 4 + 1, 0xEEEEEEEEu);
        uint32_t result = 99;
        runFirmware(
            [&]
            {
                result = mv_hal_iom_spi_fullduplex(kIom5, 1, txCopy.data(), rx.data(), bytes,
                                                   MV_HAL_IOM_OPT_NO_OFFSET);
            });
        EXPECT_EQ(result, MV_HAL_IOM_SUCCESS);
        EXPECT_EQ(slave.last().out, bytesOf(tx, bytes));
        EXPECT_EQ(bytesOf(rx, bytes), slave.last().answered);
        const std::vector<uint8_t> all = bytesOf(rx, rx.size() * 4);
        for (size_t i = bytes; i < all.size(); i++)
        {
            ASSERT_EQ(all[i], 0xEE) << "byte " << i;
        }
        // The receive side neither overran nor left bytes in the FIFO after the transfer.
        EXPECT_EQ(chip.iom(kIom5).rxOverruns(), 0u);
        EXPECT_EQ(chip.iom(kIom5).rxFill(), 0u);
    }
}

// ---- Fixed I2C clock words ---------------------------------------------------

TEST_F(Orvane2IomFullDuplex, I2cClockWordsByRevisionAndModule)
{
    struct Case
    {
        uint32_t revision;
        uint32_t module;
        uint32_t mode;
        uint32_t hz;
        uint32_t clock;
        uint32_t cfgWord;
    };
    // The generic clock search result for 400 kHz, pinned here so that the fallback rows below
    // have a fixed expected word.
    const uint32_t search400k = iom_get_interface_clock_cfg(400000, 0);
    ASSERT_EQ(search400k, 0x0E071400u);
    // On revision 0x22, IOMs 1, 2, 3 and 5 in I2C mode get a fixed word per rate, and any rate not
    // listed (1 MHz here) gets the 100 kHz word; IOMs 0 and 4, SPI mode and revision 0x20 use the
    // searched word.
    const Case cases[] = {
        {0x22, 2, MV_HAL_IOM_I2CMODE, 400000, 0x1D0E1300, 0x04},
        {0x22, 2, MV_HAL_IOM_I2CMODE, 1000000, 0x1D0E1500, 0x04}, // anything else: 100 kHz
        {0x22, 1, MV_HAL_IOM_I2CMODE, 800000, 0x1D0E1200, 0x04},
        {0x22, 3, MV_HAL_IOM_I2CMODE, 200000, 0x1D0E1400, 0x04},
        {0x22, 5, MV_HAL_IOM_I2CMODE, 100000, 0x1D0E1500, 0x04},
        {0x22, 0, MV_HAL_IOM_I2CMODE, 400000, search400k, 0x00},
        {0x22, 4, MV_HAL_IOM_I2CMODE, 400000, search400k, 0x00},
        {0x22, 2, MV_HAL_IOM_SPIMODE, 400000, search400k, 0x01},
        {0x20, 2, MV_HAL_IOM_I2CMODE, 400000, search400k, 0x00},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE("revision " + std::to_string(c.revision) + " IOM " + std::to_string(c.module) +
                     " mode " + std::to_string(c.mode) + " at " + std::to_string(c.hz));
        chip.mcuctrl().setChipRevision(c.revision);
        // The mode and rate come from the case; the other four fields are the same for every case.
        const mv_hal_iom_config_t config = {c.mode, c.hz, false, false, 8, 8};
        runFirmware(
            [&]
            {
                // The module is powered before it is configured, in each case.
                mv_hal_iom_pwrctrl_enable(c.module);
                mv_hal_iom_config(c.module, &config);
            });
        EXPECT_EQ(chip.iom(c.module).clockConfig(), c.clock);
        EXPECT_EQ(chip.iom(c.module).configuration(), c.cfgWord);
    }
}

// ---- IOM 4 chip-select hand-over (revision 0x20) -----------------------------

class Orvane2IomHandover : public Orvane2IomTest
{
  protected:
    // Every hand-over test runs on revision 0x20 unless it sets another.
    void SetUp() override
    {
        Orvane2IomTest::SetUp();
        chip.mcuctrl().setChipRevision(0x20);
    }

    // Gives `pad` the function that makes it an IOM 4 chip select, and lets
    // the device see itself selected only while it has that function.
    void useChipSelectPad(unsigned pad, unsigned function)
    {
        // The pad function is set by the firmware, so the pad byte captured below is the one the
        // driver must restore.
        runFirmware([&] { mv_hal_gpio_pad_edit(pad, 0, MV_HAL_GPIO_PAD_FUNC(function), 0); });
        // The probe reads the live pad function, so a byte counts as selected only while the
        // driver has left the pad in its chip-select function.
        slave.setSelectProbe([this, pad, function]
                             { return chip.gpio().padFunction(pad) == function; });
        csPad_ = pad;
        csByte_ = chip.gpio().padByte(pad);
    }

    // Everything the hand-over must leave as it found it.
    void expectRestored()
    {
        EXPECT_EQ(chip.gpio().padByte(csPad_), csByte_);
        // Besides its pad byte, the watched pad must have the low three bits of its config field
        // clear again.
        EXPECT_EQ(chip.gpio().padByte(kMosi), 0x28u);
        EXPECT_EQ(chip.gpio().configField(kMosi) & 0x7u, 0u);
        // The GPIO key must be locked again after the pad edits.
        EXPECT_FALSE(chip.gpio().keyUnlocked());
        EXPECT_EQ(chip.iom(kIom4).clockConfig(), 0xA00u);
        EXPECT_EQ(chip.iom(kIom4).interruptEnable(), 3u);
        // A PRIMASK of 0 means the hand-over did not leave interrupts masked.
        EXPECT_EQ(board.cpu().primask(), 0u);
    }

    unsigned csPad_ = 0;
    uint8_t csByte_ = 0;
};

TEST_F(Orvane2IomHandover, WritesHoldTheChipSelectThroughThePreamble)
{
    struct Case
    {
        const char *what;
        unsigned pad;
        unsigned function;
        uint32_t chipSelect;
        uint32_t options;
        uint8_t firstByte;
        std::vector<uint8_t> preamble;
    };
    // In every row the three bytes after the leading 0x00 are 0xFF when the first real byte's top
    // bit is 0 and 0x00 when it is 1 (0x7F gives FF, 0x80 gives 00, offset 0x80 gives 00 00), so
    // the data line changes level at the first bit of the first real byte. With an offset the last
    // preamble byte is that offset; without one it repeats the filler.
    const Case cases[] = {
        {"no offset, first bit 0",
         29,
         6,
         0,
         MV_HAL_IOM_OPT_NO_OFFSET,
         0x7F,
         {0x00, 0xFF, 0xFF, 0xFF}},
        {"no offset, first bit 1",
         29,
         6,
         0,
         MV_HAL_IOM_OPT_NO_OFFSET,
         0x80,
         {0x00, 0x00, 0x00, 0x00}},
        {"offset 0x80", 29, 6, 0, MV_HAL_IOM_OPT_OFFSET(0x80), 0x01, {0x00, 0x00, 0x00, 0x80}},
        {"offset 0x12", 29, 6, 0, MV_HAL_IOM_OPT_OFFSET(0x12), 0xF0, {0x00, 0xFF, 0xFF, 0x12}},
        {"chip select 0 on pad 34",
         34,
         6,
         0,
         MV_HAL_IOM_OPT_NO_OFFSET,
         0x55,
         {0x00, 0xFF, 0xFF, 0xFF}},
        {"chip select 3 on pad 45",
         45,
         4,
         3,
         MV_HAL_IOM_OPT_NO_OFFSET,
         0xAA,
         {0x00, 0x00, 0x00, 0x00}},
        {"chip select 7 on pad 38",
         38,
         6,
         7,
         MV_HAL_IOM_OPT_OFFSET(0x01),
         0x00,
         {0x00, 0xFF, 0xFF, 0x01}},
    };
    for (const Case &c : cases)
    {
        for (Form form : {Form::Polled, Form::NonBlocking})
        {
            // 6 bytes fit in a few words, and 300 bytes give a longer transfer.
            for (uint32_t bytes : {6u, 300u})
            {
                SCOPED_TRACE(std::string(c.what) + (form == Form::Polled ? " polled " : " nb ") +
                             std::to_string(bytes));
                // A clean chip for each case: no pad of an earlier case
                // left in a chip-select function.
                chip.powerOnReset();
                // powerOnReset clears the revision, so SetUp sets 0x20 again.
                SetUp();
                useChipSelectPad(c.pad, c.function);
                bringUp(kIom4);
                // patternWords starts the pattern at firstByte, which is what decides the preamble
                // filler of each row.
                std::vector<uint32_t> data = patternWords(bytes, c.firstByte);
                const std::vector<uint32_t> original = data;
                uint32_t result = 99;
                runFirmware(
                    [&]
                    {
                        if (form == Form::Polled)
                        {
                            result = mv_hal_iom_spi_write(kIom4, c.chipSelect, data.data(), bytes,
                                                          c.options);
                        }
                        else
                        {
                            result = mv_hal_iom_spi_write_nb(kIom4, c.chipSelect, data.data(),
                                                             bytes, c.options, iomCallback);
                            mv_hal_iom_poll_complete(kIom4);
                        }
                    });
                EXPECT_EQ(result, MV_HAL_IOM_SUCCESS);
                EXPECT_EQ(g_iom_error_status[kIom4], MV_HAL_IOM_SUCCESS);
                // Preamble and data go out as one bus command, not two.
                ASSERT_EQ(slave.commands().size(), 1u);
                std::vector<uint8_t> expected = c.preamble;
                const std::vector<uint8_t> payload = bytesOf(original, bytes);
                expected.insert(expected.end(), payload.begin(), payload.end());
                EXPECT_EQ(slave.last().out, expected);
                // The device sees the real bytes only: the chip select came
                // back at the first edge of the first real byte.
                std::vector<uint8_t> real = payload;
                if (!(c.options & MV_HAL_IOM_OPT_NO_OFFSET))
                {
                    // With an offset, the offset byte is itself the first byte the device sees
                    // selected.
                    real.insert(real.begin(), c.preamble[3]);
                }
                EXPECT_EQ(slave.selectedBytes(), real);
                expectRestored();
            }
        }
    }
}

TEST_F(Orvane2IomHandover, LengthLimitLeavesRoomForThePreamble)
{
    // The pad and chip select are as in the first hand-over case.
    useChipSelectPad(29, 6);
    bringUp(kIom4);
    // The buffer holds 4092 bytes, so the over-long call below reads inside it.
    std::vector<uint32_t> data = patternWords(4092, 3);
    uint32_t result = 99;
    runFirmware(
        [&]
        { result = mv_hal_iom_spi_write(kIom4, 0, data.data(), 4091, MV_HAL_IOM_OPT_NO_OFFSET); });
    // 4091 data bytes plus the 4-byte preamble make the 4095 bytes on the bus; 4092 would need
    // 4096 and stops instead.
    EXPECT_EQ(result, MV_HAL_IOM_SUCCESS);
    EXPECT_EQ(slave.last().out.size(), 4095u);
    EXPECT_EQ(slave.selectedBytes(), bytesOf(data, 4091));
    expectSinkStop([&]
                   { mv_hal_iom_spi_write(kIom4, 0, data.data(), 4092, MV_HAL_IOM_OPT_NO_OFFSET); },
                   "SPI transfer too big.");
}

TEST_F(Orvane2IomHandover, NoChipSelectPadStops)
{
    // Chip select 2's pad (41) is not in its chip-select function.
    bringUp(kIom4);
    std::vector<uint32_t> data = patternWords(4, 0);
    sinkClear();
    // A 10 ms bound, so the expected halt is told apart from a hang.
    const sim::Outcome o = board.runFor(
        [&] { mv_hal_iom_spi_write(kIom4, 2, data.data(), 4, MV_HAL_IOM_OPT_NO_OFFSET); },
        10 * sim::kNsPerMs);
    ASSERT_EQ(o, sim::Outcome::Halted);
    ASSERT_EQ(sinkCalls().size(), 1u);
    // The stop sink is called once with a null message, and no command reaches the IOM.
    EXPECT_TRUE(sinkCalls()[0].messageNull);
    EXPECT_EQ(chip.iom(kIom4).commandsStarted(), 0u);
}

TEST_F(Orvane2IomHandover, ADataLineThatNeverMovesEndsTheWaitWithPadsRestored)
{
    // Pad 44 scripted by the test: IOM 4 no longer drives it, and it sits
    // high, the level the wait for a falling edge waits to leave.
    useChipSelectPad(29, 6);
    bringUp(kIom4);
    // Disconnecting the IOM's data output leaves the pad at the level the test sets, so no edge
    // ever comes.
    chip.iom(kIom4).setDataOutSink({});
    chip.gpio().setInput(kMosi, true);
    std::vector<uint32_t> data = patternWords(8, 0x10);
    uint32_t polled = 99;
    const sim::Time start = board.clock().now();
    runFirmware(
        [&] { polled = mv_hal_iom_spi_write(kIom4, 0, data.data(), 8, MV_HAL_IOM_OPT_NO_OFFSET); });
    // The wait ends in a timeout, not a hang, and the pads are restored anyway.
    EXPECT_EQ(polled, MV_HAL_IOM_ERR_TIMEOUT);
    EXPECT_EQ(g_iom_error_status[kIom4], MV_HAL_IOM_ERR_TIMEOUT);
    expectRestored();
    // IOM 4's budget at 8 MHz is 13824 reads of the pad.
    EXPECT_LT(board.clock().now() - start, 2 * sim::kNsPerMs);
    // The command itself finished at the restored rate.
    EXPECT_FALSE(chip.iom(kIom4).commandActive());

    // The non-blocking form reports it through the completion.
    uint32_t started = 99;
    runFirmware(
        [&]
        {
            started = mv_hal_iom_spi_write_nb(kIom4, 0, data.data(), 8, MV_HAL_IOM_OPT_NO_OFFSET,
                                              iomCallback);
            mv_hal_iom_poll_complete(kIom4);
        });
    EXPECT_EQ(started, MV_HAL_IOM_SUCCESS);
    // The non-blocking start itself reports success; the timeout arrives through exactly one
    // callback and the error status.
    EXPECT_EQ(g_iomCallbacks, 1);
    EXPECT_EQ(g_iom_error_status[kIom4], MV_HAL_IOM_ERR_TIMEOUT);
    expectRestored();

    // And a line that moves again makes the next write a clean one.
    chip.iom(kIom4).setDataOutSink([this](bool level) { chip.gpio().setInput(kMosi, level); });
    slave.clear();
    uint32_t again = 99;
    runFirmware(
        [&] { again = mv_hal_iom_spi_write(kIom4, 0, data.data(), 8, MV_HAL_IOM_OPT_NO_OFFSET); });
    EXPECT_EQ(again, MV_HAL_IOM_SUCCESS);
    EXPECT_EQ(slave.selectedBytes(), bytesOf(data, 8));
}

TEST_F(Orvane2IomHandover, AScriptedEdgeHandsTheChipSelectBack)
{
    // The test drives pad 44: the edge comes 20 us into the transfer, long
    // after the preamble; the chip select follows it.
    useChipSelectPad(29, 6);
    bringUp(kIom4);
    chip.iom(kIom4).setDataOutSink({});
    chip.gpio().setInput(kMosi, true);
    // The edge lands 20 us after the transfer starts.
    const sim::Time edge = board.clock().now() + 20 * sim::kNsPerUs;
    board.clock().schedule(edge, [this] { chip.gpio().setInput(kMosi, false); });
    std::vector<uint32_t> data = patternWords(40, 0x01);
    uint32_t result = 99;
    runFirmware(
        [&]
        { result = mv_hal_iom_spi_write(kIom4, 0, data.data(), 40, MV_HAL_IOM_OPT_NO_OFFSET); });
    EXPECT_EQ(result, MV_HAL_IOM_SUCCESS);
    const auto &command = slave.last();
    // 40 data bytes plus the 4-byte preamble.
    ASSERT_EQ(command.out.size(), 44u);
    for (size_t i = 0; i < command.out.size(); i++)
    {
        // A byte counts as selected exactly when it went out after the scripted edge.
        EXPECT_EQ(command.selected[i], command.times[i] > edge) << "byte " << i;
    }
    // The last preamble byte went out before the edge, the last data byte after it.
    EXPECT_FALSE(command.selected[3]);
    EXPECT_TRUE(command.selected[43]);
    expectRestored();
}

TEST_F(Orvane2IomHandover, ReadsSendTheOffsetUnderTheHandoverFirst)
{
    struct Case
    {
        const char *what;
        Form form;
        uint32_t options;
        std::vector<uint8_t> preamble; // empty: no offset phase
    };
    const Case cases[] = {
        {"polled, offset 0x12",
         Form::Polled,
         MV_HAL_IOM_OPT_OFFSET(0x12),
         {0x00, 0xFF, 0xFF, 0x12}},
        {"nb, offset 0x80",
         Form::NonBlocking,
         MV_HAL_IOM_OPT_OFFSET(0x80),
         {0x00, 0x00, 0x00, 0x80}},
        {"polled, no offset", Form::Polled, MV_HAL_IOM_OPT_NO_OFFSET, {}},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        chip.powerOnReset();
        SetUp();
        useChipSelectPad(29, 6);
        bringUp(kIom4);
        slave.setPatternStart(0x60);
        // 16 bytes of 0xEE for a 9-byte read, so byte 9 shows any overrun.
        std::vector<uint32_t> buffer(4, 0xEEEEEEEEu);
        uint32_t result = 99;
        runFirmware(
            [&]
            {
                if (c.form == Form::Polled)
                {
                    result = mv_hal_iom_spi_read(kIom4, 0, buffer.data(), 9, c.options);
                }
                else
                {
                    result =
                        mv_hal_iom_spi_read_nb(kIom4, 0, buffer.data(), 9, c.options, iomCallback);
                    mv_hal_iom_poll_complete(kIom4);
                }
            });
        EXPECT_EQ(result, MV_HAL_IOM_SUCCESS);
        EXPECT_EQ(g_iom_error_status[kIom4], MV_HAL_IOM_SUCCESS);
        // An offset read takes two commands, the offset phase and then the read; without an offset
        // there is only the read.
        const size_t commands = c.preamble.empty() ? 1u : 2u;
        ASSERT_EQ(slave.commands().size(), commands);
        if (!c.preamble.empty())
        {
            EXPECT_EQ(slave.commands()[0].out, c.preamble);
            // The offset byte reached the device selected, the rest did not.
            EXPECT_EQ(slave.commands()[0].selected, (std::vector<bool>{false, false, false, true}));
            // The IOM's last command, the read, carries the no-offset option.
            EXPECT_EQ(chip.iom(kIom4).lastCommand() & MV_HAL_IOM_OPT_NO_OFFSET,
                      MV_HAL_IOM_OPT_NO_OFFSET);
        }
        // The read itself carries no offset of its own.
        EXPECT_EQ(slave.last().out, std::vector<uint8_t>(9, 0x00));
        EXPECT_EQ(bytesOf(buffer, 9), slave.last().answered);
        EXPECT_EQ(bytesOf(buffer, 16)[9], 0xEE);
        if (c.preamble.empty())
        {
            // No hand-over: pad 44 and the chip-select pad were not touched.
            EXPECT_EQ(chip.gpio().padByte(kMosi), 0u);
            EXPECT_EQ(chip.gpio().padByte(29), csByte_);
        }
        else
        {
            expectRestored();
        }
    }
}

TEST_F(Orvane2IomHandover, OffsetPhaseTimeOut)
{
    // The offset phase never completes: 1, enables back, busy cleared.
    useChipSelectPad(29, 6);
    bringUp(kIom4);
    // Transfers never finish, so the offset phase times out.
    chip.iom(kIom4).stallTransfers(true);
    std::vector<uint32_t> buffer(4, 0);
    uint32_t polled = 99, nb = 99;
    runFirmware(
        [&]
        {
            polled = mv_hal_iom_spi_read(kIom4, 0, buffer.data(), 9, MV_HAL_IOM_OPT_OFFSET(0x12));
            nb = mv_hal_iom_spi_read_nb(kIom4, 0, buffer.data(), 9, MV_HAL_IOM_OPT_OFFSET(0x12),
                                        iomCallback);
        });
    EXPECT_EQ(polled, MV_HAL_IOM_ERR_TIMEOUT);
    // The non-blocking read fails at start, during the offset phase, rather than through a
    // callback.
    EXPECT_EQ(nb, MV_HAL_IOM_ERR_TIMEOUT);
    EXPECT_EQ(g_iom_error_status[kIom4], MV_HAL_IOM_ERR_TIMEOUT);
    // The busy flag is cleared and no callback runs, so the module is free for another call.
    EXPECT_FALSE(g_bIomBusy[kIom4]);
    EXPECT_EQ(g_iomCallbacks, 0);
    EXPECT_EQ(chip.iom(kIom4).interruptEnable(), 3u);
    // Only the first offset phase got onto the bus (the second command was
    // written while the stalled first one still ran).
    EXPECT_EQ(chip.iom(kIom4).commandsStarted(), 1u);
}

TEST_F(Orvane2IomHandover, OtherIomsAndRevisionsTakeTheDirectPath)
{
    struct Case
    {
        uint32_t revision;
        uint32_t module;
    };
    // Revision 0x20 on another IOM, and IOM 4 on other revisions: none of these does a hand-over.
    const Case cases[] = {{0x20, 3}, {0x22, 4}, {0x21, 4}};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(std::to_string(c.revision) + " IOM " + std::to_string(c.module));
        chip.mcuctrl().setChipRevision(c.revision);
        bringUp(c.module);
        slave.clear();
        std::vector<uint32_t> data = patternWords(7, 0x80);
        uint32_t result = 99;
        runFirmware(
            [&] {
                result =
                    mv_hal_iom_spi_write(c.module, 0, data.data(), 7, MV_HAL_IOM_OPT_OFFSET(0x12));
            });
        EXPECT_EQ(result, MV_HAL_IOM_SUCCESS);
        std::vector<uint8_t> expected = {0x12};
        const std::vector<uint8_t> payload = bytesOf(data, 7);
        expected.insert(expected.end(), payload.begin(), payload.end());
        // The offset goes out directly as the first byte, with no 4-byte preamble.
        EXPECT_EQ(slave.last().out, expected);
        // The GPIO key is not left unlocked on the direct path.
        EXPECT_FALSE(chip.gpio().keyUnlocked());
    }
}

} // namespace

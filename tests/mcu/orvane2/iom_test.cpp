// SPI/I2C master driver against the IOM model and a scripted bus device.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mv_hal_flash.h"
#include "support/iom_fixture.hpp"

namespace
{
using namespace orvane2_test;

// Most tests use IOM 5. Module 6 is the number the tests expect to be rejected.
constexpr uint32_t kIom = 5;
// The offset byte 0x5A goes on the bus before the data whenever the options lack
// MV_HAL_IOM_OPT_NO_OFFSET.
constexpr uint32_t kOffset = MV_HAL_IOM_OPT_OFFSET(0x5A);

class Orvane2Iom : public Orvane2IomTest
{
};

// ---- Clock words and configuration -----------------------------------------

TEST_F(Orvane2Iom, ClockWordSearch)
{
    struct Case
    {
        uint32_t hz;
        uint32_t phase;
        uint32_t word;
    };
    // In the expected words, bits 10..8 hold the select, bit 11 divide-by-3, bit 12 the divider
    // enable, bits 23..16 the low count and bits 31..24 the total. For example, 0x0E071600 has
    // total 0x0E = 14, low 7 and 0x16 (select 6 with bit 12 set). With phase 1 the low count
    // becomes (14 - 2) / 2 = 6. 0xF97C1F00 has total 249, low 124, and select 7 with both bits
    // set.
    const Case cases[] = {
        {8000000, 0, 0x00000A00},  // select 2 with divide-by-3 (the rate alone)
        {12000000, 0, 0x00000300}, // select 3, no divide-by-3
        {48000000, 0, 0x00000100}, // select 1
        {100000, 0, 0x0E071600},   // select 6, divider on, total 14, low 7
        {100000, 1, 0x0E061600},   // phase 1: low period (R - 2) / 2
        {16000000, 0, 0x00000900}, // high speed: divide-by-3 from select 1
        {4000000, 0, 0x00000B00},  // another power-of-two multiple of 250 kHz
        {1000, 0, 0xF97C1F00},     // slow end: select 7, /3, total 249, low 124
        {500, 0, 0},               // below about 977 Hz: no setting
        {0, 0, 0},
    };
    for (const Case &c : cases)
    {
        EXPECT_EQ(iom_get_interface_clock_cfg(c.hz, c.phase), c.word)
            << c.hz << " phase " << c.phase;
    }
}

TEST_F(Orvane2Iom, ClockWordsNeverExceedTheAskedRate)
{
    // Every word the search gives runs at most at the asked rate and more
    // than half of it.
    for (uint32_t hz = 977; hz <= 48000000; hz += hz / 7 + 1)
    {
        const uint32_t word = iom_get_interface_clock_cfg(hz, 0);
        ASSERT_NE(word, 0u) << hz;
        // The model derives the rate from the word on its own, so this check does not rely on the
        // search's own arithmetic.
        const double rate = sim::orvane2::IomModel::clockRateHz(word);
        // The tiny allowance covers floating-point rounding only.
        EXPECT_LE(rate, hz * 1.000001) << hz;
        EXPECT_GT(rate, hz / 2.0) << hz;
    }
}

TEST_F(Orvane2Iom, ConfigurationWords)
{
    struct Case
    {
        const char *what;
        mv_hal_iom_config_t config;
        uint32_t cfgWord;
        uint32_t thresholds;
        uint32_t clock;
        uint32_t budget;
    };
    // Thresholds are clamped to 4..124, with the write threshold in bits 15..8 and the read
    // threshold in bits 7..0. For example, 0 and 200 become 0x047C. The status budget is 2304
    // times 48 MHz divided by the clock: 8 MHz gives 6 * 2304, and 100 kHz gives 480 * 2304.
    const Case cases[] = {
        {"8 MHz mode 0",
         {MV_HAL_IOM_SPIMODE, 8000000, false, false, 20, 20},
         0x01,
         0x1414,
         0xA00,
         6 * 2304},
        {"16 MHz mode 3, thresholds clamped",
         {MV_HAL_IOM_SPIMODE, 16000000, true, true, 0, 200},
         0x27,
         0x047C,
         0x900,
         3 * 2304},
        {"12 MHz, thresholds clamped",
         {MV_HAL_IOM_SPIMODE, 12000000, false, false, 200, 3},
         0x01,
         0x7C04,
         0x300,
         4 * 2304},
        {"edges of the clamp",
         {MV_HAL_IOM_SPIMODE, 1000000, false, false, 124, 4},
         0x01,
         0x7C04,
         0xD00,
         48 * 2304},
        {"I2C 100 kHz on IOM 5 before a fixed word",
         {MV_HAL_IOM_I2CMODE, 100000, false, false, 5, 125},
         0x00,
         0x057C,
         0x0E071600,
         480 * 2304},
    };
    // Revision 0x20: no fixed I2C words.
    chip.mcuctrl().setChipRevision(0x20);
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        uint32_t result = 99;
        runFirmware(
            [&]
            {
                // The master is powered before it is configured; an unpowered master ignores the
                // configuration writes.
                mv_hal_iom_pwrctrl_enable(kIom);
                result = mv_hal_iom_config(kIom, &c.config);
            });
        EXPECT_EQ(result, MV_HAL_IOM_SUCCESS);
        // The interface stays disabled until mv_hal_iom_enable.
        EXPECT_EQ(chip.iom(kIom).configuration(), c.cfgWord);
        EXPECT_EQ(chip.iom(kIom).thresholds(), c.thresholds);
        EXPECT_EQ(chip.iom(kIom).clockConfig(), c.clock);
        EXPECT_EQ(ui32StatusTimeout[kIom], c.budget);
    }
}

TEST_F(Orvane2Iom, ZeroClockFrequencyIsRefused)
{
    bringUp(kIom);
    const uint32_t budget = ui32StatusTimeout[kIom];
    // Clearing the write log lets the check below prove that a refused configuration writes no
    // register.
    chip.iom(kIom).clearRegisterWrites();
    mv_hal_iom_config_t zero = spiConfig(0);
    uint32_t result = 0, invalidModule = 0;
    runFirmware(
        [&]
        {
            result = mv_hal_iom_config(kIom, &zero);
            invalidModule = mv_hal_iom_config(6, &zero);
        });
    EXPECT_EQ(result, MV_HAL_IOM_ERR_INVALID_CFG);
    EXPECT_EQ(invalidModule, MV_HAL_IOM_ERR_INVALID_MODULE);
    EXPECT_TRUE(chip.iom(kIom).registerWrites().empty());
    // The status budget and the enable left by bringUp must survive the refused call.
    EXPECT_EQ(ui32StatusTimeout[kIom], budget);
    EXPECT_TRUE(chip.iom(kIom).enabled());
}

TEST_F(Orvane2Iom, AnUnpoweredMasterReadsZeroAndIgnoresWrites)
{
    const mv_hal_iom_config_t config = spiConfig();
    uint32_t statusUnpowered = 1;
    runFirmware(
        [&]
        {
            // IOM 3 has no power yet, so these calls must leave no trace, and the configuration
            // register reads as 0.
            mv_hal_iom_config(3, &config);
            mv_hal_iom_enable(3);
            statusUnpowered = hw_read32(ORVANE2_IOM_BASE(3) + ORVANE2_IOM_CFG);
        });
    EXPECT_EQ(statusUnpowered, 0u);
    EXPECT_EQ(chip.iom(3).configuration(), 0u);
    runFirmware([&] { mv_hal_iom_pwrctrl_enable(3); });
    EXPECT_TRUE(chip.iom(3).powered());
    EXPECT_TRUE(chip.pwrctrl().peripheralPowered(ORVANE2_PWRCTRL_DEV_IOM(3)));
    // Powering up afterwards does not bring back the earlier configuration; it still reads 0.
    EXPECT_EQ(chip.iom(3).configuration(), 0u);
}

// ---- Data on the bus -------------------------------------------------------

enum class Form
{
    Polled,
    NonBlocking
};

// One transfer to run: its byte count, whether it is polled or non-blocking, and its option word.
struct TransferCase
{
    uint32_t bytes;
    Form form;
    uint32_t options;
};

std::string describe(const TransferCase &c)
{
    return std::to_string(c.bytes) + (c.form == Form::Polled ? " polled" : " non-blocking") +
           ((c.options & MV_HAL_IOM_OPT_NO_OFFSET) ? "" : " with offset");
}

// The sizes cover 1 byte and 5 bytes (partial last words), 128 and 129 (a full 128-byte FIFO and
// one byte more), and 4095, the longest length accepted. Two extra cases add the offset byte, one
// polled and one non-blocking.
std::vector<TransferCase> transferCases()
{
    std::vector<TransferCase> cases;
    for (uint32_t bytes : {1u, 5u, 128u, 129u, 4095u})
    {
        cases.push_back({bytes, Form::Polled, MV_HAL_IOM_OPT_NO_OFFSET});
        cases.push_back({bytes, Form::NonBlocking, MV_HAL_IOM_OPT_NO_OFFSET});
    }
    cases.push_back({5, Form::Polled, kOffset});
    cases.push_back({129, Form::NonBlocking, kOffset});
    return cases;
}

TEST_F(Orvane2Iom, WritesPutExactlyTheirBytesOnTheBus)
{
    bringUp(kIom);
    for (const TransferCase &c : transferCases())
    {
        SCOPED_TRACE(describe(c));
        slave.clear();
        g_iomCallbacks = 0;
        // The second argument changes with the byte count (cut to 8 bits), so each case sends
        // different data.
        const std::vector<uint32_t> words = patternWords(c.bytes, static_cast<uint8_t>(c.bytes));
        // The firmware gets a copy, so `words` stays both the reference for the bus bytes and the
        // proof that the buffer was left alone.
        std::vector<uint32_t> data = words;
        uint32_t result = 99;
        runFirmware(
            [&]
            {
                if (c.form == Form::Polled)
                {
                    result = mv_hal_iom_spi_write(kIom, 2, data.data(), c.bytes, c.options);
                }
                else
                {
                    result = mv_hal_iom_spi_write_nb(kIom, 2, data.data(), c.bytes, c.options,
                                                     iomCallback);
                    // Polling for completion lets the non-blocking transfer finish inside this
                    // firmware run, before the checks.
                    mv_hal_iom_poll_complete(kIom);
                }
            });
        EXPECT_EQ(result, MV_HAL_IOM_SUCCESS);
        EXPECT_EQ(g_iom_error_status[kIom], MV_HAL_IOM_SUCCESS);
        // Only the non-blocking form reports through the callback, and it does so exactly once.
        EXPECT_EQ(g_iomCallbacks, c.form == Form::Polled ? 0 : 1);
        ASSERT_EQ(slave.commands().size(), 1u);
        std::vector<uint8_t> expected;
        if (!(c.options & MV_HAL_IOM_OPT_NO_OFFSET))
        {
            expected.push_back(0x5A);
        }
        const std::vector<uint8_t> payload = bytesOf(words, c.bytes);
        expected.insert(expected.end(), payload.begin(), payload.end());
        EXPECT_EQ(slave.last().out, expected);
        EXPECT_EQ(slave.last().chipSelect, 2u);
        EXPECT_TRUE(slave.last().closed);
        // The caller's buffer is not touched by a write.
        EXPECT_EQ(data, words);
        // Padding of the last word was dropped with the command.
        EXPECT_EQ(chip.iom(kIom).txFill(), 0u);
        EXPECT_FALSE(g_bIomBusy[kIom]);
    }
}

TEST_F(Orvane2Iom, ReadsStoreExactlyTheirBytes)
{
    bringUp(kIom);
    constexpr uint32_t kGuard = 0xEEEEEEEEu;
    for (const TransferCase &c : transferCases())
    {
        SCOPED_TRACE(describe(c));
        slave.clear();
        slave.setPatternStart(static_cast<uint8_t>(0x30 + c.bytes));
        g_iomCallbacks = 0;
        // Two guard words after the words the read may touch.
        std::vector<uint32_t> buffer((c.bytes + 3) / 4 + 2, kGuard);
        uint32_t result = 99;
        runFirmware(
            [&]
            {
                if (c.form == Form::Polled)
                {
                    result = mv_hal_iom_spi_read(kIom, 1, buffer.data(), c.bytes, c.options);
                }
                else
                {
                    result = mv_hal_iom_spi_read_nb(kIom, 1, buffer.data(), c.bytes, c.options,
                                                    iomCallback);
                    mv_hal_iom_poll_complete(kIom);
                }
            });
        EXPECT_EQ(result, MV_HAL_IOM_SUCCESS);
        EXPECT_EQ(g_iom_error_status[kIom], MV_HAL_IOM_SUCCESS);
        EXPECT_EQ(g_iomCallbacks, c.form == Form::Polled ? 0 : 1);
        ASSERT_EQ(slave.commands().size(), 1u);
        const auto &command = slave.last();
        const bool offset = !(c.options & MV_HAL_IOM_OPT_NO_OFFSET);
        // A read clocks out one 0x00 for each byte it reads, preceded by 0x5A when the offset is
        // on.
        std::vector<uint8_t> expectedOut(c.bytes, 0x00);
        if (offset)
        {
            expectedOut.insert(expectedOut.begin(), 0x5A);
        }
        EXPECT_EQ(command.out, expectedOut);
        // The answer to the offset byte is not data.
        const std::vector<uint8_t> answers(command.answered.begin() + (offset ? 1 : 0),
                                           command.answered.end());
        EXPECT_EQ(bytesOf(buffer, c.bytes), answers);
        // Nothing beyond the count was stored.
        const std::vector<uint8_t> all = bytesOf(buffer, buffer.size() * 4);
        for (size_t i = c.bytes; i < all.size(); i++)
        {
            ASSERT_EQ(all[i], 0xEE) << "byte " << i;
        }
        EXPECT_EQ(chip.iom(kIom).rxFill(), 0u);
    }
}

TEST_F(Orvane2Iom, BytesShiftAtTheClockWordsRate)
{
    struct Case
    {
        const char *what;
        mv_hal_iom_config_t config;
        sim::Time nsPerByte;
    };
    // A byte is 8 clocks in SPI: 8 MHz gives 1000 ns, and 12 MHz gives 666.7 ns, which the 1 ns
    // tolerance lets match 667. I2C at 400 kHz spends 9 clocks, so 9 / 400 kHz = 22500 ns.
    const Case cases[] = {
        {"8 MHz", spiConfig(8000000), 1000},
        {"12 MHz", spiConfig(12000000), 667},
        {"1 MHz", spiConfig(1000000), 8000},
        {"100 kHz", spiConfig(100000), 80000},
        {"I2C 400 kHz, nine clocks a byte",
         {MV_HAL_IOM_I2CMODE, 400000, false, false, 20, 20},
         22500},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        bringUp(2, c.config);
        slave.clear();
        std::vector<uint32_t> data = patternWords(16, 0);
        runFirmware([&] { mv_hal_iom_spi_write(2, 0, data.data(), 16, MV_HAL_IOM_OPT_NO_OFFSET); });
        const auto &times = slave.last().times;
        ASSERT_EQ(times.size(), 16u);
        // Averaging the 15 gaps between the first and the sixteenth byte cancels any delay before
        // the first byte.
        EXPECT_NEAR(static_cast<double>(times[15] - times[0]) / 15.0,
                    static_cast<double>(c.nsPerByte), 1.0);
    }
}

// ---- Argument checks -------------------------------------------------------

TEST_F(Orvane2Iom, LengthsOutsideOneTo4095GiveInvalidParam)
{
    bringUp(kIom);
    std::vector<uint32_t> data(1100, 0);
    std::vector<uint32_t> rx(1100, 0);
    using Call = uint32_t (*)(uint32_t, uint32_t *, uint32_t *);
    struct Case
    {
        const char *what;
        Call call;
    };
    // The entries are lambdas without captures so that they convert to the plain function pointer
    // `Call`. That is why the length travels through this static variable.
    static uint32_t s_bytes = 0;
    const Case cases[] = {
        {"write", [](uint32_t m, uint32_t *d, uint32_t *)
         { return mv_hal_iom_spi_write(m, 0, d, s_bytes, 0); }},
        {"read", [](uint32_t m, uint32_t *d, uint32_t *)
         { return mv_hal_iom_spi_read(m, 0, d, s_bytes, 0); }},
        {"write_nq", [](uint32_t m, uint32_t *d, uint32_t *)
         { return mv_hal_iom_spi_write_nq(m, 0, d, s_bytes, 0); }},
        {"read_nq", [](uint32_t m, uint32_t *d, uint32_t *)
         { return mv_hal_iom_spi_read_nq(m, 0, d, s_bytes, 0); }},
        {"write_nb", [](uint32_t m, uint32_t *d, uint32_t *)
         { return mv_hal_iom_spi_write_nb(m, 0, d, s_bytes, 0, iomCallback); }},
        {"read_nb", [](uint32_t m, uint32_t *d, uint32_t *)
         { return mv_hal_iom_spi_read_nb(m, 0, d, s_bytes, 0, iomCallback); }},
        {"fullduplex", [](uint32_t m, uint32_t *d, uint32_t *r)
         { return mv_hal_iom_spi_fullduplex(m, 0, d, r, s_bytes, 0); }},
        {"fullduplex_nq", [](uint32_t m, uint32_t *d, uint32_t *r)
         { return mv_hal_iom_spi_fullduplex_nq(m, 0, d, r, s_bytes, 0); }},
    };
    for (const Case &c : cases)
    {
        for (uint32_t bytes : {0u, 4096u, 0xFFFFFFFFu})
        {
            SCOPED_TRACE(std::string(c.what) + " of " + std::to_string(bytes));
            s_bytes = bytes;
            // Setting 0x55 beforehand proves that the refused call writes INVALID_PARAM into the
            // status byte itself.
            g_iom_error_status[kIom] = 0x55;
            uint32_t result = 99;
            runFirmware([&] { result = c.call(kIom, data.data(), rx.data()); });
            EXPECT_EQ(result, MV_HAL_IOM_ERR_INVALID_PARAM);
            EXPECT_EQ(g_iom_error_status[kIom], MV_HAL_IOM_ERR_INVALID_PARAM);
            EXPECT_FALSE(g_bIomBusy[kIom]);
        }
    }
    // None of the 24 refused calls may start a command or run a callback.
    EXPECT_EQ(chip.iom(kIom).commandsStarted(), 0u);
    EXPECT_EQ(g_iomCallbacks, 0);

    // Module 6: 2, and no IOM's status byte moves.
    for (const Case &c : cases)
    {
        SCOPED_TRACE(std::string(c.what) + " on module 6");
        s_bytes = 4;
        for (uint32_t n = 0; n < MV_HAL_IOM_MAX_MODULES; n++)
        {
            // Each module's status byte gets a distinct value, so a write to any one of them by
            // the module-6 call would be caught.
            g_iom_error_status[n] = static_cast<uint8_t>(0x10 + n);
        }
        uint32_t result = 99;
        runFirmware([&] { result = c.call(6, data.data(), rx.data()); });
        EXPECT_EQ(result, MV_HAL_IOM_ERR_INVALID_MODULE);
        for (uint32_t n = 0; n < MV_HAL_IOM_MAX_MODULES; n++)
        {
            EXPECT_EQ(g_iom_error_status[n], 0x10 + n) << "IOM " << n;
        }
    }
}

TEST_F(Orvane2Iom, ModuleSixElsewhere)
{
    // Configuration, enables and interrupt calls ignore it; power calls stop.
    const mv_hal_iom_config_t config = spiConfig();
    uint32_t status = 99;
    runFirmware(
        [&]
        {
            mv_hal_iom_config(6, &config);
            mv_hal_iom_enable(6);
            mv_hal_iom_disable(6);
            mv_hal_iom_poll_complete(6);
            mv_hal_iom_int_enable(6, 3);
            mv_hal_iom_int_clear(6, 3);
            mv_hal_iom_int_service(6, 3);
            status = mv_hal_iom_int_status_get(6, false);
        });
    EXPECT_EQ(status, 0u);
    // Each power call on module 6 is expected to stop with its message, not return.
    expectSinkStop([] { mv_hal_iom_pwrctrl_enable(6); },
                   "Trying to enable an IOM module that doesn't exist.");
    expectSinkStop([] { mv_hal_iom_power_off_save(6); },
                   "Trying to disable an IOM module that doesn't exist.");
    expectSinkStop([] { mv_hal_iom_power_on_restore(6); },
                   "Trying to enable an IOM module that doesn't exist.");
    // None of the three calls may set a power-enable bit.
    EXPECT_EQ(chip.pwrctrl().deviceEnable(), 0u);
}

TEST_F(Orvane2Iom, ChipSelectKeepsToItsThreeBits)
{
    bringUp(kIom);
    struct Case
    {
        uint32_t chipSelect;
        uint32_t field;
        uint32_t bytes;
    };
    // 45 is the EM9304's chip-select pad; 0xFF would otherwise reach length
    // bit 8 and turn 5 bytes into 261.
    const Case cases[] = {{45, 5, 0x123}, {0xFF, 7, 5}, {3, 3, 4095}};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.chipSelect);
        slave.clear();
        std::vector<uint32_t> data = patternWords(c.bytes, 1);
        uint32_t result = 99;
        runFirmware(
            [&]
            {
                result = mv_hal_iom_spi_write(kIom, c.chipSelect, data.data(), c.bytes,
                                              MV_HAL_IOM_OPT_NO_OFFSET);
            });
        EXPECT_EQ(result, MV_HAL_IOM_SUCCESS);
        const uint32_t command = chip.iom(kIom).lastCommand();
        EXPECT_EQ((command >> 16) & 0x7Fu, c.field); // bits 22..19 stay clear
        // This puts the 12-bit length back together from its two fields.
        EXPECT_EQ((command & 0xFFu) | (((command >> 23) & 0xFu) << 8), c.bytes);
        ASSERT_EQ(slave.commands().size(), 1u);
        EXPECT_EQ(slave.last().chipSelect, c.field);
        EXPECT_EQ(slave.last().out.size(), c.bytes);
    }
}

// ---- Completion codes -------------------------------------------------------

struct CodeCase
{
    uint32_t bits;
    uint32_t code;
};
// Traced from the cases: the bits that give INVALID_OPER (0x004, 0x008, 0x080) win over
// everything. The bus-error bits 0x100..0x400 come next and give I2C_ARB. 0x010 alone gives
// I2C_NAK, and no bit gives success. For example, 0x408 is INVALID_OPER even though bit 10 is a
// bus error.
const CodeCase kCodeCases[] = {
    {0x014, MV_HAL_IOM_ERR_INVALID_OPER}, // operation error wins over missing acknowledge
    {0x110, MV_HAL_IOM_ERR_I2C_ARB},      // bus error wins over missing acknowledge
    {0x010, MV_HAL_IOM_ERR_I2C_NAK},      {0x080, MV_HAL_IOM_ERR_INVALID_OPER},
    {0x408, MV_HAL_IOM_ERR_INVALID_OPER}, {0x100, MV_HAL_IOM_ERR_I2C_ARB},
    {0x600, MV_HAL_IOM_ERR_I2C_ARB},      {0x000, MV_HAL_IOM_SUCCESS},
};

TEST_F(Orvane2Iom, PolledCompletionCodes)
{
    bringUp(kIom);
    for (const CodeCase &c : kCodeCases)
    {
        SCOPED_TRACE(c.bits);
        // The injected bits apply only to the next command, so each loop pass tests one
        // combination.
        chip.iom(kIom).failNextCommand(c.bits);
        std::vector<uint32_t> data = patternWords(9, 0);
        uint32_t result = 99;
        runFirmware([&] { result = mv_hal_iom_spi_write(kIom, 0, data.data(), 9, 0); });
        EXPECT_EQ(result, c.code);
        EXPECT_EQ(g_iom_error_status[kIom], c.code);
        // Every status bit cleared, the enables back.
        EXPECT_EQ(chip.iom(kIom).status(), 0u);
        // Whatever the outcome, the driver must leave the two interrupt enables (value 3) as they
        // were.
        EXPECT_EQ(chip.iom(kIom).interruptEnable(), 3u);
    }
}

TEST_F(Orvane2Iom, NonBlockingCompletionKeepsTheBusErrorBits)
{
    // The handler clears the status before the worker runs and the status
    // byte keeps only bits 7..0: the bus errors (bits 8..10) live only in
    // the word handed over.
    bringUp(kIom);
    for (const CodeCase &c : kCodeCases)
    {
        SCOPED_TRACE(c.bits);
        chip.iom(kIom).failNextCommand(c.bits);
        g_iomCallbacks = 0;
        uint32_t started = 99;
        // Four words give 16 bytes of room for the 13-byte read.
        std::vector<uint32_t> buffer(4, 0);
        runFirmware(
            [&]
            {
                started = mv_hal_iom_spi_read_nb(kIom, 0, buffer.data(), 13, 0, iomCallback);
                mv_hal_iom_poll_complete(kIom);
            });
        EXPECT_EQ(started, MV_HAL_IOM_SUCCESS);
        EXPECT_EQ(g_iomCallbacks, 1);
        EXPECT_EQ(g_iom_error_status[kIom], c.code);
    }
}

TEST_F(Orvane2Iom, StatusWithCompleteAndThresholdRunsOnlyTheCompletion)
{
    // A write record with bytes left and room in the FIFO of a master that
    // shifts nothing: the threshold branch would push the bytes.
    std::vector<uint32_t> data = patternWords(64, 0);
    struct Case
    {
        uint32_t status;
        bool completion;
    };
    // Bit 0 is command-complete and bit 1 is the threshold. For 0x03, a threshold branch that ran
    // would leave 64 bytes in the FIFO, so an empty FIFO and 64 bytes still left show that only
    // the completion ran.
    const Case cases[] = {{0x03, true}, {0x02, false}, {0x01, true}};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.status);
        // Resetting and bringing the master up again for each case empties the FIFO that the
        // threshold-only case filled.
        chip.iom(kIom).reset();
        bringUp(kIom);
        chip.iom(kIom).stallTransfers(true);
        g_iomCallbacks = 0;
        // These assignments build by hand the record that a non-blocking write in progress leaves
        // behind.
        g_bIomBusy[kIom] = true;
        g_psIOMBuffers[kIom].ui32State = MV_HAL_IOM_BUFFER_WRITE;
        g_psIOMBuffers[kIom].pui32Data = data.data();
        g_psIOMBuffers[kIom].ui32BytesLeft = 64;
        g_psIOMBuffers[kIom].pfnCallback = iomCallback;
        runFirmware([&] { mv_hal_iom_int_service(kIom, c.status); });
        if (c.completion)
        {
            EXPECT_EQ(g_iomCallbacks, 1);
            EXPECT_FALSE(g_bIomBusy[kIom]);
            EXPECT_EQ(g_psIOMBuffers[kIom].ui32State, MV_HAL_IOM_BUFFER_IDLE);
            EXPECT_EQ(g_psIOMBuffers[kIom].ui32BytesLeft, 64u);
            EXPECT_EQ(chip.iom(kIom).txFill(), 0u);
        }
        else
        {
            EXPECT_EQ(g_iomCallbacks, 0);
            EXPECT_TRUE(g_bIomBusy[kIom]);
            EXPECT_EQ(g_psIOMBuffers[kIom].ui32BytesLeft, 0u);
            EXPECT_EQ(chip.iom(kIom).txFill(), 64u);
        }
    }
}

// ---- Waiting ----------------------------------------------------------------

TEST_F(Orvane2Iom, ATransferThatNeverCompletesTimesOutWithTheEnablesBack)
{
    bringUp(kIom);
    chip.iom(kIom).stallTransfers(true);
    struct Case
    {
        const char *what;
        uint32_t bytes;
        bool read;
    };
    // Short ones wait for command-complete; long ones first find a FIFO that
    // never drains (or fills).
    const Case cases[] = {{"write 8", 8, false},
                          {"write 600", 600, false},
                          {"read 8", 8, true},
                          {"read 600", 600, true}};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        // The reset and a fresh bring-up for each case clear what the previous timed-out transfer
        // left in the FIFO.
        chip.iom(kIom).reset();
        bringUp(kIom);
        chip.iom(kIom).stallTransfers(true);
        std::vector<uint32_t> data(160, 0);
        uint32_t result = 99;
        const sim::Time start = board.clock().now();
        runFirmware(
            [&]
            {
                result = c.read ? mv_hal_iom_spi_read(kIom, 0, data.data(), c.bytes, 0)
                                : mv_hal_iom_spi_write(kIom, 0, data.data(), c.bytes, 0);
            });
        EXPECT_EQ(result, MV_HAL_IOM_ERR_TIMEOUT);
        EXPECT_EQ(g_iom_error_status[kIom], MV_HAL_IOM_ERR_TIMEOUT);
        // Even after a timeout, the interrupt enables are back at 3.
        EXPECT_EQ(chip.iom(kIom).interruptEnable(), 3u);
        // The budget: 13824 checks 12 boot-ROM counts apart at 8 MHz.
        EXPECT_GT(board.clock().now() - start, 10 * sim::kNsPerMs);
    }
}

TEST_F(Orvane2Iom, WaitsOnTheBusyFlagAreBounded)
{
    // A non-blocking transfer whose interrupt never comes (NVIC line off):
    // the next transfer, disable and poll_complete give up within the budget.
    bringUp(kIom);
    std::vector<uint32_t> data = patternWords(8, 0);
    uint32_t first = 99, second = 99;
    bool busyAfterDisable = false;
    runFirmware(
        [&]
        {
            // Turning off the NVIC line means the handler never runs, so the busy flag set by the
            // non-blocking write is never cleared.
            hw_write32(CM4_NVIC_ICER(0), 1u << ORVANE2_IRQ_IOMSTR(kIom));
            first = mv_hal_iom_spi_write_nb(kIom, 0, data.data(), 8, 0, iomCallback);
            mv_hal_iom_poll_complete(kIom);
            second = mv_hal_iom_spi_write(kIom, 0, data.data(), 8, 0);
            mv_hal_iom_disable(kIom);
            busyAfterDisable = g_bIomBusy[kIom];
        });
    EXPECT_EQ(first, MV_HAL_IOM_SUCCESS);
    EXPECT_EQ(second, MV_HAL_IOM_ERR_TIMEOUT);
    // Disabling stops the master but leaves the busy flag set; only the later enable clears it.
    EXPECT_TRUE(busyAfterDisable);
    EXPECT_FALSE(chip.iom(kIom).enabled());
    EXPECT_EQ(g_iomCallbacks, 0);
    // Enabling again clears the flag: the master is usable.
    uint32_t third = 99;
    runFirmware(
        [&]
        {
            mv_hal_iom_enable(kIom);
            third = mv_hal_iom_spi_write(kIom, 0, data.data(), 8, 0);
        });
    EXPECT_EQ(third, MV_HAL_IOM_SUCCESS);
}

// ---- Stale bytes --------------------------------------------------------------

TEST_F(Orvane2Iom, InterruptReadsNeverRunPastTheTransfer)
{
    struct Case
    {
        const char *what;
        uint32_t enables;
    };
    // With the threshold interrupt, the first arriving byte finds 13 bytes
    // in the FIFO for a 5-byte read; without it, the completion finds 17.
    const Case cases[] = {{"threshold path", MV_HAL_IOM_INT_CMDCMP | MV_HAL_IOM_INT_THR},
                          {"completion path", MV_HAL_IOM_INT_CMDCMP}};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        chip.iom(kIom).reset();
        mv_hal_iom_config_t config = spiConfig();
        config.ui8ReadThreshold = 4;
        bringUp(kIom, config);
        chip.iom(kIom).preloadRx(
            {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0xAA, 0xAB});
        std::vector<uint32_t> buffer(6, 0xEEEEEEEEu);
        g_iomCallbacks = 0;
        runFirmware(
            [&]
            {
                // Writing the enables directly picks which interrupt path drains the FIFO.
                hw_write32(ORVANE2_IOM_BASE(kIom) + ORVANE2_IOM_INTEN, c.enables);
                mv_hal_iom_spi_read_nb(kIom, 0, buffer.data(), 5, MV_HAL_IOM_OPT_NO_OFFSET,
                                       iomCallback);
                mv_hal_iom_poll_complete(kIom);
            });
        EXPECT_EQ(g_iomCallbacks, 1);
        EXPECT_EQ(g_psIOMBuffers[kIom].ui32BytesLeft, 0u);
        const std::vector<uint8_t> all = bytesOf(buffer, buffer.size() * 4);
        for (size_t i = 5; i < all.size(); i++)
        {
            ASSERT_EQ(all[i], 0xEE) << "byte " << i;
        }
    }
}

// ---- Power-down save and restore ------------------------------------------

TEST_F(Orvane2Iom, RestoreWritesBackOnlyASavedStateAndOnlyOnce)
{
    // Without a save nothing happens, not even power.
    runFirmware([] { mv_hal_iom_power_on_restore(kIom); });
    // With nothing saved, the restore must not even power the master.
    EXPECT_TRUE(chip.iom(kIom).registerWrites().empty());
    EXPECT_EQ(chip.pwrctrl().deviceEnable(), 0u);

    mv_hal_iom_config_t config = spiConfig(MV_HAL_IOM_12MHZ);
    config.ui8WriteThreshold = 30;
    config.ui8ReadThreshold = 40;
    bringUp(kIom, config);
    runFirmware([] { mv_hal_iom_power_off_save(kIom); });
    EXPECT_FALSE(chip.iom(kIom).powered());
    EXPECT_EQ(mv_hal_iom_pwrsave[kIom].bValid, 1u);

    chip.iom(kIom).clearRegisterWrites();
    runFirmware(
        []
        {
            mv_hal_iom_power_on_restore(kIom);
            mv_hal_iom_power_on_restore(kIom);
        });
    EXPECT_TRUE(chip.iom(kIom).powered());
    const auto &writes = chip.iom(kIom).registerWrites();
    // The restore writes the thresholds, the clock word (0x300, the 12 MHz word), the
    // configuration and the interrupt enables, in that order. The second call adds nothing because
    // the first clears bValid.
    ASSERT_EQ(writes.size(), 4u);
    EXPECT_EQ(writes[0].offset, ORVANE2_IOM_FIFOTHR);
    EXPECT_EQ(writes[0].value, (30u << 8) | 40u);
    EXPECT_EQ(writes[1].offset, ORVANE2_IOM_CLKCFG);
    EXPECT_EQ(writes[1].value, 0x300u);
    EXPECT_EQ(writes[2].offset, ORVANE2_IOM_CFG);
    EXPECT_EQ(writes[2].value, ORVANE2_IOM_CFG_IFCEN | ORVANE2_IOM_CFG_IFCSEL_SPI);
    EXPECT_EQ(writes[3].offset, ORVANE2_IOM_INTEN);
    EXPECT_EQ(writes[3].value, 3u);
    EXPECT_EQ(mv_hal_iom_pwrsave[kIom].bValid, 0u);

    // And the master works after the restore.
    std::vector<uint32_t> data = patternWords(6, 9);
    uint32_t result = 99;
    slave.clear();
    runFirmware(
        [&] { result = mv_hal_iom_spi_write(kIom, 0, data.data(), 6, MV_HAL_IOM_OPT_NO_OFFSET); });
    EXPECT_EQ(result, MV_HAL_IOM_SUCCESS);
    EXPECT_EQ(slave.last().out, bytesOf(data, 6));
}

} // namespace

// ---- The model's own behaviour, through raw register accesses ------------

class Orvane2IomModel : public Orvane2IomTest
{
  protected:
    // These helpers access IOM 1's registers directly, bypassing the driver.
    static void reg(uint32_t offset, uint32_t value)
    {
        hw_write32(ORVANE2_IOM_BASE(1) + offset, value);
    }
    static uint32_t reg(uint32_t offset) { return hw_read32(ORVANE2_IOM_BASE(1) + offset); }

    void SetUp() override
    {
        Orvane2IomTest::SetUp();
        // Powering IOM 1 first is needed because an unpowered master reads 0 and ignores writes.
        runFirmware([] { mv_hal_iom_pwrctrl_enable(1); });
    }
};

TEST_F(Orvane2IomModel, ThresholdFollowsTheFifoLevels)
{
    // Write threshold 8: set once the transmit FIFO has 8 or fewer bytes left
    // after a byte starts; read threshold 12: set once 12 bytes wait.
    struct Sample
    {
        uint32_t bytesDone;
        bool threshold;
    };
    std::vector<Sample> samples;
    runFirmware(
        [&]
        {
            reg(ORVANE2_IOM_CFG, ORVANE2_IOM_CFG_IFCEN | ORVANE2_IOM_CFG_IFCSEL_SPI);
            reg(ORVANE2_IOM_FIFOTHR, (8u << 8) | 12u);
            reg(ORVANE2_IOM_CLKCFG, 0xA00); // 8 MHz: a byte a microsecond
            for (uint32_t i = 0; i < 5; i++)
            {
                // Five words put 20 bytes in the transmit FIFO, which matches the 20-byte command.
                reg(ORVANE2_IOM_FIFO, 0x11111111u * i);
            }
            reg(ORVANE2_IOM_CMD, ORVANE2_IOM_CMD_NO_OFFSET | 20u);
            for (uint32_t t = 0; t < 24; t++)
            {
                const uint32_t fill = reg(ORVANE2_IOM_FIFOPTR) & 0xFF;
                samples.push_back(
                    {20u - fill, (reg(ORVANE2_IOM_INTSTAT) & ORVANE2_IOM_INT_THR) != 0});
                mv_hal_flash_delay(16); // 1 us
            }
        });
    for (const Sample &s : samples)
    {
        // 20 bytes pushed; the 12th byte to start leaves 8 behind.
        EXPECT_EQ(s.threshold, s.bytesDone >= 12) << s.bytesDone;
    }
    ASSERT_TRUE(samples.back().threshold);

    samples.clear();
    runFirmware(
        [&]
        {
            // Clearing all status first keeps the write phase's threshold bit from carrying into
            // the read samples.
            reg(ORVANE2_IOM_INTCLR, ORVANE2_IOM_INT_ALL);
            reg(ORVANE2_IOM_CMD, ORVANE2_IOM_CMD_READ | ORVANE2_IOM_CMD_NO_OFFSET | 16u);
            for (uint32_t t = 0; t < 20; t++)
            {
                const uint32_t fill = reg(ORVANE2_IOM_FIFOPTR) & 0xFF;
                // Here the bytesDone field holds the receive fill, so the threshold is due once 12
                // bytes wait. All 16 bytes are waiting at the end.
                samples.push_back({fill, (reg(ORVANE2_IOM_INTSTAT) & ORVANE2_IOM_INT_THR) != 0});
                mv_hal_flash_delay(16);
            }
        });
    for (const Sample &s : samples)
    {
        EXPECT_EQ(s.threshold, s.bytesDone >= 12) << s.bytesDone;
    }
    EXPECT_EQ(samples.back().bytesDone, 16u);
}

TEST_F(Orvane2IomModel, AnswersDuringAWriteAreKeptOnlyInFullDuplex)
{
    struct Case
    {
        uint32_t revision;
        bool split;
        size_t kept;
    };
    // Answers are kept only on revision 0x22 with full duplex set; both other cases must keep
    // none.
    const Case cases[] = {{0x22, true, 6}, {0x22, false, 0}, {0x20, true, 0}};
    for (const Case &c : cases)
    {
        SCOPED_TRACE(std::to_string(c.revision) + (c.split ? " split" : ""));
        chip.iom(1).reset();
        chip.mcuctrl().setChipRevision(c.revision);
        uint32_t fill = 99, firstWord = 0;
        runFirmware(
            [&]
            {
                reg(ORVANE2_IOM_CFG, ORVANE2_IOM_CFG_IFCEN | ORVANE2_IOM_CFG_IFCSEL_SPI |
                                         (c.split ? ORVANE2_IOM_CFG_FULLDUP : 0u));
                // 0x100 is the 48 MHz word, so the 100-unit delay below is long enough for all six
                // bytes to finish.
                reg(ORVANE2_IOM_CLKCFG, 0x100);
                reg(ORVANE2_IOM_FIFO, 0x04030201u);
                reg(ORVANE2_IOM_FIFO, 0x08070605u);
                reg(ORVANE2_IOM_CMD, ORVANE2_IOM_CMD_NO_OFFSET | 6u);
                mv_hal_flash_delay(100);
                fill = reg(ORVANE2_IOM_FIFOPTR);
                firstWord = reg(ORVANE2_IOM_FIFO);
            });
        // One word was already popped by the read below, so 6 kept bytes leave 2 in the FIFO.
        EXPECT_EQ(chip.iom(1).rxFill(), c.kept == 0 ? 0u : c.kept - 4);
        // Split, the fill register reports the (empty) transmit side only.
        EXPECT_EQ(fill, 0u);
        EXPECT_EQ(firstWord, c.kept == 0 ? 0u : 0x03020100u); // the pattern from 0
        // The two padding bytes of the last word went with the command.
        EXPECT_EQ(chip.iom(1).txFill(), 0u);
        EXPECT_EQ(slave.last().out, (std::vector<uint8_t>{1, 2, 3, 4, 5, 6}));
        slave.reset();
    }
}

TEST_F(Orvane2IomModel, FifoRoomAndPartialAccesses)
{
    uint32_t fullFill = 0, splitFill = 0, popped = 0;
    runFirmware(
        [&]
        {
            // Without the enable bit, nothing shifts, so the FIFO only fills.
            reg(ORVANE2_IOM_CFG, ORVANE2_IOM_CFG_IFCSEL_SPI); // not enabled: nothing shifts
            for (uint32_t i = 0; i < 40; i++)
            {
                reg(ORVANE2_IOM_FIFO, i);
            }
            fullFill = reg(ORVANE2_IOM_FIFOPTR);
            hw_write8(ORVANE2_IOM_BASE(1) + ORVANE2_IOM_FIFO, 0x77); // one byte, no room
            popped = reg(ORVANE2_IOM_FIFO);                          // nothing received
        });
    EXPECT_EQ(fullFill, 128u);
    // 32 words fill the 128 bytes, so the other 8 words overflow as 32 bytes, and the single byte
    // write adds 1, giving 33.
    EXPECT_EQ(chip.iom(1).txOverflows(), 8u * 4u + 1u); // 40 words, 32 fit
    EXPECT_EQ(popped, 0u);
    // Popping from an empty receive FIFO counts one word, 4 bytes, as underflow.
    EXPECT_EQ(chip.iom(1).underflows(), 4u);

    chip.iom(1).reset();
    runFirmware(
        [&]
        {
            reg(ORVANE2_IOM_CFG, ORVANE2_IOM_CFG_IFCSEL_SPI | ORVANE2_IOM_CFG_FULLDUP);
            for (uint32_t i = 0; i < 20; i++)
            {
                reg(ORVANE2_IOM_FIFO, i);
            }
            hw_write16(ORVANE2_IOM_BASE(1) + ORVANE2_IOM_FIFO, 0x1234);
            splitFill = reg(ORVANE2_IOM_FIFOPTR);
        });
    // In full duplex the transmit side holds 64 bytes (16 words), so 4 words overflow as 16 bytes
    // and the 16-bit write adds 2, giving 18.
    EXPECT_EQ(splitFill, 64u);
    EXPECT_EQ(chip.iom(1).txOverflows(), 4u * 4u + 2u);
}

TEST_F(Orvane2IomModel, InjectedErrorBitsRaiseTheLine)
{
    runFirmware([&] { reg(ORVANE2_IOM_INTEN, ORVANE2_IOM_INT_ARB_MASK); });
    // 0x010 is outside the enabled mask, so it becomes pending without raising the line; 0x200
    // inside the mask does raise it.
    chip.iom(1).raiseStatus(0x010);
    EXPECT_FALSE(board.cpu().irqLine(ORVANE2_IRQ_IOMSTR(1)));
    chip.iom(1).raiseStatus(0x200);
    EXPECT_TRUE(board.cpu().irqLine(ORVANE2_IRQ_IOMSTR(1)));
    uint32_t status = 0;
    runFirmware(
        [&]
        {
            status = reg(ORVANE2_IOM_INTSTAT);
            reg(ORVANE2_IOM_INTCLR, 0x200);
        });
    EXPECT_EQ(status, 0x210u);
    EXPECT_FALSE(board.cpu().irqLine(ORVANE2_IRQ_IOMSTR(1)));
    // Clearing only 0x200 drops the line but leaves the pending 0x010 in the status.
    EXPECT_EQ(chip.iom(1).status(), 0x010u);
}

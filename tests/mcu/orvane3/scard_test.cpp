// Smart-card interface driver against the interface model and its ISO 7816
// card.
#include <cstring>
#include <vector>

#include "orvane3_test_support.hpp"

namespace
{
using o3test::Orvane3Test;
using Bytes = std::vector<uint8_t>;

// Status the driver returns when the interface never completes a synchronisation.
constexpr uint32_t kSyncTimeout = MV_HAL_SCARD_ERR_SYNC_TIMEOUT;
// Fill value for count outputs, so a test can see whether the driver wrote the count at all.
constexpr uint32_t kSentinel = 0xA5A5A5A5u;
// Answer to reset sent by the card model. Byte 2, TA1, is 0x13 and is later used as the faster
// rate.
const Bytes kAtr = {0x3B, 0x11, 0x13, 0x4F};
// Retry rounds (1 us apart) for reads through the receive queue, which
// return what has arrived so far.
constexpr uint32_t kPatientRetries = 100000u;

// Uses interface instance 0 only. handle keeps the open driver handle between the helpers.
class ScardTest : public Orvane3Test
{
  protected:
    sim::orvane3::ScardModel &scard() { return chip.scard(); }
    sim::orvane3::SmartCard &card() { return chip.scard().card(); }

    // Opens instance 0 and wakes it without restoring saved registers, which the false flag
    // selects.
    void openAndWake()
    {
        ASSERT_EQ(mv_hal_scard_initialize(0, &handle), MV_HAL_STATUS_SUCCESS);
        ASSERT_EQ(mv_hal_scard_power_control(handle, MV_HAL_SCARD_POWER_WAKE, false),
                  MV_HAL_STATUS_SUCCESS);
    }

    // Only the FiDi byte and protocol T=0 are set. Every other field is zero, so the configuration
    // has no transmit or receive queue.
    static mv_hal_scard_config_t config(uint32_t fidi = 0x11)
    {
        mv_hal_scard_config_t c{};
        c.ui32Fidi = fidi;
        c.ui32Protocol = MV_HAL_SCARD_PROTOCOL_T0;
        return c;
    }

    // Open, configure, reset the card and take its answer to reset.
    void coldReset(const mv_hal_scard_config_t &c = config())
    {
        // The card must be woken and configured before the activation, because the driver refuses
        // activation while no rate is set.
        openAndWake();
        ASSERT_EQ(mv_hal_scard_configure(handle, &c), MV_HAL_STATUS_SUCCESS);
        ASSERT_EQ(mv_hal_scard_control(handle, MV_HAL_SCARD_REQ_ACTIVATE, nullptr),
                  MV_HAL_STATUS_SUCCESS);
        uint32_t status = 0;
        ASSERT_EQ(read(kAtr.size(), status, kPatientRetries), kAtr);
        ASSERT_EQ(status, MV_HAL_STATUS_SUCCESS);
    }

    // The data is copied because the transfer takes a non-const buffer. The count starts at
    // kSentinel, so an unwritten count stays visible. The driver's status is returned.
    uint32_t write(const Bytes &data, uint32_t retryLimit = 0, uint32_t *count = nullptr)
    {
        Bytes copy = data;
        uint32_t moved = kSentinel;
        mv_hal_scard_transfer_t t = {MV_HAL_SCARD_WRITE, copy.data(),
                                     static_cast<uint32_t>(copy.size()), retryLimit, &moved};
        const uint32_t status = mv_hal_scard_transfer(handle, &t);
        if (count != nullptr)
        {
            *count = moved;
        }
        return status;
    }

    // The buffer has four 0xEE guard bytes past n, so any store past the request fails the test. A
    // count above n, for example an unwritten kSentinel, returns no bytes.
    Bytes read(std::size_t n, uint32_t &status, uint32_t retryLimit = 0)
    {
        Bytes data(n + 4, 0xEE); // four guard bytes past the request
        uint32_t moved = kSentinel;
        mv_hal_scard_transfer_t t = {MV_HAL_SCARD_READ, data.data(), static_cast<uint32_t>(n),
                                     retryLimit, &moved};
        status = mv_hal_scard_transfer(handle, &t);
        EXPECT_LE(moved, n);
        for (std::size_t i = n; i < n + 4; i++)
        {
            EXPECT_EQ(data[i], 0xEE) << "written past the request";
        }
        data.resize(moved <= n ? moved : 0);
        return data;
    }

    // A T=0 exchange: header, procedure byte, data either way, status word.
    Bytes exchange(const Bytes &header, const Bytes &dataOut, std::size_t dataIn)
    {
        uint32_t status = 0;
        EXPECT_EQ(write(header), MV_HAL_STATUS_SUCCESS);
        const Bytes procedure = read(1, status);
        EXPECT_EQ(status, MV_HAL_STATUS_SUCCESS);
        // If the single byte does not echo the instruction byte (header[1]), it is taken as SW1
        // and one more byte is read as SW2. For example, instruction 0x12 gives 6D 00.
        if (procedure.size() != 1 || procedure[0] != header[1])
        {
            const Bytes rest = read(1, status);
            Bytes sw = procedure;
            sw.insert(sw.end(), rest.begin(), rest.end());
            return sw; // the card answered with a status word at once
        }
        if (!dataOut.empty())
        {
            EXPECT_EQ(write(dataOut), MV_HAL_STATUS_SUCCESS);
        }
        // dataIn data bytes are read, then the two status-word bytes.
        Bytes answer = read(dataIn + 2, status);
        EXPECT_EQ(status, MV_HAL_STATUS_SUCCESS);
        return answer;
    }

    void *handle = nullptr;
};

// Only instance 0 exists, and a null out pointer is refused.
TEST_F(ScardTest, HandleLifecycle)
{
    void *h = nullptr;
    EXPECT_EQ(mv_hal_scard_initialize(1, &h), MV_HAL_STATUS_OUT_OF_RANGE);
    EXPECT_EQ(mv_hal_scard_initialize(0, nullptr), MV_HAL_STATUS_INVALID_ARG);
    ASSERT_EQ(mv_hal_scard_initialize(0, &h), MV_HAL_STATUS_SUCCESS);
    // The handle is the address of state slot 0, whose prefix is stamped with the smart-card
    // magic. A second open of the same instance is refused.
    EXPECT_EQ(h, &g_mv_hal_scard_states[0]);
    EXPECT_EQ(g_mv_hal_scard_states[0].prefix.s.ui32Magic, MV_HAL_SCARD_MAGIC);
    void *again = nullptr;
    EXPECT_EQ(mv_hal_scard_initialize(0, &again), MV_HAL_STATUS_INVALID_OPERATION);
    ASSERT_EQ(mv_hal_scard_deinitialize(h), MV_HAL_STATUS_SUCCESS);

    // Every call refuses a closed or foreign handle before touching anything.
    uint32_t word = 0;
    uint32_t fidi = 0x11;
    const mv_hal_scard_config_t c = config();
    mv_hal_scard_transfer_t t = {MV_HAL_SCARD_WRITE, reinterpret_cast<uint8_t *>(&word), 1, 0,
                                 &word};
    uint32_t foreign = 0x01775230u; // another module's open handle
    for (void *bad : {h, static_cast<void *>(nullptr), static_cast<void *>(&foreign)})
    {
        EXPECT_EQ(mv_hal_scard_deinitialize(bad), MV_HAL_STATUS_INVALID_HANDLE);
        EXPECT_EQ(mv_hal_scard_power_control(bad, MV_HAL_SCARD_POWER_WAKE, false),
                  MV_HAL_STATUS_INVALID_HANDLE);
        EXPECT_EQ(mv_hal_scard_configure(bad, &c), MV_HAL_STATUS_INVALID_HANDLE);
        EXPECT_EQ(mv_hal_scard_transfer(bad, &t), MV_HAL_STATUS_INVALID_HANDLE);
        EXPECT_EQ(mv_hal_scard_tx_flush(bad), MV_HAL_STATUS_INVALID_HANDLE);
        EXPECT_EQ(mv_hal_scard_interrupt_service(bad, 0x7F, nullptr), MV_HAL_STATUS_INVALID_HANDLE);
        EXPECT_EQ(mv_hal_scard_interrupt_enable(bad, 0, 1), MV_HAL_STATUS_INVALID_HANDLE);
        EXPECT_EQ(mv_hal_scard_interrupt_disable(bad, 0, 1), MV_HAL_STATUS_INVALID_HANDLE);
        EXPECT_EQ(mv_hal_scard_interrupt_clear(bad, 0, 1), MV_HAL_STATUS_INVALID_HANDLE);
        EXPECT_EQ(mv_hal_scard_interrupt_status_get(bad, 0, &word), MV_HAL_STATUS_INVALID_HANDLE);
        EXPECT_EQ(mv_hal_scard_control(bad, MV_HAL_SCARD_REQ_BAUDRATE, &fidi),
                  MV_HAL_STATUS_INVALID_HANDLE);
    }
    // No synchronised write and no character reached the interface model, so every refusal came
    // before any register access.
    EXPECT_EQ(scard().syncWrites(), 0u);
    EXPECT_TRUE(scard().sent().empty());
}

TEST_F(ScardTest, DividerFromFiDi)
{
    struct Case
    {
        uint32_t fidi;
        uint32_t divider;
        uint32_t baud;
    };
    // The divider is the ISO 7816 Fi over Di, truncated: 0x96 gives 512/32 = 16 and 0xD8 gives
    // 2048/12 = 170. Reserved indices (F 7 and 8, D 0 and A) give 372. The baud is 3000000 divided
    // by the divider, truncated: 3000000/372 = 8064.
    const Case cases[] = {
        {0x11, 372, 8064}, {0x13, 93, 32258}, {0x71, 372, 8064},  {0x81, 372, 8064},
        {0x1A, 372, 8064}, {0x10, 372, 8064}, {0x96, 16, 187500}, {0xD8, 170, 17647},
        {0x94, 64, 46875}, {0xA9, 38, 78947}, {0x37, 11, 272727},
    };
    openAndWake();
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.fidi);
        const mv_hal_scard_config_t cfg = config(c.fidi);
        ASSERT_EQ(mv_hal_scard_configure(handle, &cfg), MV_HAL_STATUS_SUCCESS);
        EXPECT_EQ(scard().divider(), c.divider);
        EXPECT_EQ(g_mv_hal_scard_states[0].ui32BaudRate, c.baud);

        // The rate request gives the same, starting from another rate.
        const mv_hal_scard_config_t other = config(0x96);
        ASSERT_EQ(mv_hal_scard_configure(handle, &other), MV_HAL_STATUS_SUCCESS);
        uint32_t fidi = c.fidi;
        ASSERT_EQ(mv_hal_scard_control(handle, MV_HAL_SCARD_REQ_BAUDRATE, &fidi),
                  MV_HAL_STATUS_SUCCESS);
        EXPECT_EQ(scard().divider(), c.divider);
        EXPECT_EQ(g_mv_hal_scard_states[0].ui32BaudRate, c.baud);
    }
}

TEST_F(ScardTest, ConfigurationWritesTheLinkSettings)
{
    struct Case
    {
        uint32_t protocol, format, errorSignal;
        // Expected transfer-control register after configuration.
        uint32_t tcr; // transfer control after configuration
        bool errorSignalEnable;
    };
    // Protocol 1 adds T1. Format 0 and format 7 both give FMT1, format 1 gives FMT5 and format 2
    // gives FMT5 with FMT0. Only the T=1 case with error signal 0x11 turns on the CR1 error-signal
    // enable.
    const Case cases[] = {
        {0, 0, 0x00, O3_SCARD_TCR_FMT1, false},
        {0, 1, 0x01, O3_SCARD_TCR_FMT5 | O3_SCARD_TCR_ERRSIG, false},
        {0, 2, 0x10, O3_SCARD_TCR_FMT5 | O3_SCARD_TCR_FMT0, false},
        {1, 2, 0x11, O3_SCARD_TCR_T1 | O3_SCARD_TCR_FMT5 | O3_SCARD_TCR_FMT0 | O3_SCARD_TCR_ERRSIG,
         true},
        {1, 7, 0x01, O3_SCARD_TCR_T1 | O3_SCARD_TCR_FMT1, false},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(testing::Message() << c.protocol << "/" << c.format << "/" << c.errorSignal);
        // The chip and the driver state are reset for each case, so bits from the previous case
        // cannot carry over.
        chip.chipReset();
        mv_hal_scard_reset_state();
        openAndWake();
        mv_hal_scard_config_t cfg = config(0x13);
        cfg.ui32Protocol = c.protocol;
        cfg.ui32CardFormat = c.format;
        cfg.ui32ErrorSignal = c.errorSignal;
        cfg.ui32GuardTime = 5;
        cfg.ui32ClkLevel = 1;
        ASSERT_EQ(mv_hal_scard_configure(handle, &cfg), MV_HAL_STATUS_SUCCESS);
        EXPECT_EQ(scard().transferControl(), c.tcr);
        EXPECT_EQ(hw_read32(O3_SCARD_CR1) & O3_SCARD_CR1_ERRSIG_EN,
                  c.errorSignalEnable ? O3_SCARD_CR1_ERRSIG_EN : 0u);
        EXPECT_EQ(hw_read32(O3_SCARD_CR1) & O3_SCARD_CR1_CLKLEVEL, O3_SCARD_CR1_CLKLEVEL);
        EXPECT_EQ(scard().guardTime(), 5u);
        EXPECT_EQ(hw_read32(O3_SCARD_CLKCTRL), O3_SCARD_CLKCTRL_EN | O3_SCARD_CLKCTRL_REQ);
        // Card clock and supply on, the card held in reset.
        EXPECT_EQ(scard().control(), O3_SCARD_CR_CLOCK | O3_SCARD_CR_SUPPLY);
        EXPECT_TRUE(card().inReset());
        EXPECT_EQ(hw_read32(O3_SCARD_IER), 0u); // no queues
    }
}

TEST_F(ScardTest, ConfigurationReportsAStuckSynchronisation)
{
    openAndWake();
    // When synchronisation never completes, the configure call returns the sync-timeout status,
    // and a null configuration is an argument error.
    scard().setSyncStalled(true);
    const mv_hal_scard_config_t cfg = config();
    EXPECT_EQ(mv_hal_scard_configure(handle, &cfg), kSyncTimeout);
    EXPECT_EQ(mv_hal_scard_configure(handle, nullptr), MV_HAL_STATUS_INVALID_ARG);
}

TEST_F(ScardTest, ControlRequests)
{
    openAndWake();
    const mv_hal_scard_config_t cfg = config();
    ASSERT_EQ(mv_hal_scard_configure(handle, &cfg), MV_HAL_STATUS_SUCCESS);

    uint32_t arg = 0;
    // Request 9 is unknown. Every request from BAUDRATE to GUARD_TIME needs an argument and
    // refuses null, while the clock-stop, clock-start and deactivate requests below accept null.
    EXPECT_EQ(mv_hal_scard_control(handle, 9, &arg), MV_HAL_STATUS_INVALID_ARG);
    for (uint32_t request = MV_HAL_SCARD_REQ_BAUDRATE; request <= MV_HAL_SCARD_REQ_GUARD_TIME;
         request++)
    {
        EXPECT_EQ(mv_hal_scard_control(handle, request, nullptr), MV_HAL_STATUS_INVALID_ARG)
            << request;
    }

    arg = 1;
    ASSERT_EQ(mv_hal_scard_control(handle, MV_HAL_SCARD_REQ_PROTOCOL, &arg), MV_HAL_STATUS_SUCCESS);
    EXPECT_NE(scard().transferControl() & O3_SCARD_TCR_T1, 0u);
    arg = 0;
    ASSERT_EQ(mv_hal_scard_control(handle, MV_HAL_SCARD_REQ_PROTOCOL, &arg), MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(scard().transferControl() & O3_SCARD_TCR_T1, 0u);
    // Only protocols 0 and 1 are accepted.
    arg = 2;
    EXPECT_EQ(mv_hal_scard_control(handle, MV_HAL_SCARD_REQ_PROTOCOL, &arg),
              MV_HAL_STATUS_INVALID_ARG);

    arg = 9;
    ASSERT_EQ(mv_hal_scard_control(handle, MV_HAL_SCARD_REQ_GUARD_TIME, &arg),
              MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(scard().guardTime(), 9u);

    arg = 1;
    // Card format 1 gives FMT5 without FMT0, as in the configuration table above.
    ASSERT_EQ(mv_hal_scard_control(handle, MV_HAL_SCARD_REQ_CARD_FORMAT, &arg),
              MV_HAL_STATUS_SUCCESS);
    EXPECT_NE(scard().transferControl() & O3_SCARD_TCR_FMT5, 0u);
    EXPECT_EQ(scard().transferControl() & O3_SCARD_TCR_FMT0, 0u);
    arg = 1;
    // Parity request 1 sets the error-signal bit of the transfer control.
    ASSERT_EQ(mv_hal_scard_control(handle, MV_HAL_SCARD_REQ_PARITY, &arg), MV_HAL_STATUS_SUCCESS);
    EXPECT_NE(scard().transferControl() & O3_SCARD_TCR_ERRSIG, 0u);

    ASSERT_EQ(mv_hal_scard_control(handle, MV_HAL_SCARD_REQ_CLOCK_STOP, nullptr),
              MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(scard().control() & O3_SCARD_CR_CLOCK, 0u);
    ASSERT_EQ(mv_hal_scard_control(handle, MV_HAL_SCARD_REQ_CLOCK_START, nullptr),
              MV_HAL_STATUS_SUCCESS);
    EXPECT_NE(scard().control() & O3_SCARD_CR_CLOCK, 0u);

    // A protocol change the interface never takes over is an argument error.
    scard().setSyncStalled(true);
    arg = 1;
    EXPECT_EQ(mv_hal_scard_control(handle, MV_HAL_SCARD_REQ_PROTOCOL, &arg),
              MV_HAL_STATUS_INVALID_ARG);
    // Under the same stall, deactivation returns the sync-timeout status instead of an argument
    // error.
    EXPECT_EQ(mv_hal_scard_control(handle, MV_HAL_SCARD_REQ_DEACTIVATE, nullptr), kSyncTimeout);
}

TEST_F(ScardTest, InterruptRegisters)
{
    openAndWake();
    uint32_t status = kSentinel;
    // Register index 2 is rejected with INVALID_HANDLE. Index 0 addresses IER and status 0, and
    // index 1 addresses IER1 and status 1.
    EXPECT_EQ(mv_hal_scard_interrupt_enable(handle, 2, 1), MV_HAL_STATUS_INVALID_HANDLE);
    EXPECT_EQ(mv_hal_scard_interrupt_disable(handle, 2, 1), MV_HAL_STATUS_INVALID_HANDLE);
    EXPECT_EQ(mv_hal_scard_interrupt_clear(handle, 2, 1), MV_HAL_STATUS_INVALID_HANDLE);
    EXPECT_EQ(mv_hal_scard_interrupt_status_get(handle, 0, nullptr), MV_HAL_STATUS_INVALID_ARG);

    ASSERT_EQ(mv_hal_scard_interrupt_enable(handle, 0, 0x41), MV_HAL_STATUS_SUCCESS);
    ASSERT_EQ(mv_hal_scard_interrupt_enable(handle, 1, 0x08), MV_HAL_STATUS_SUCCESS);
    ASSERT_EQ(mv_hal_scard_interrupt_disable(handle, 0, 0x01), MV_HAL_STATUS_SUCCESS);
    // Enabling 0x41 and then disabling 0x01 leaves 0x40.
    EXPECT_EQ(hw_read32(O3_SCARD_IER), 0x40u);
    EXPECT_EQ(hw_read32(O3_SCARD_IER1), 0x08u);
    // Transmitter idle is enabled in status 1: the line is up.
    EXPECT_TRUE(scard().irqLevel());

    ASSERT_EQ(mv_hal_scard_interrupt_status_get(handle, 1, &status), MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(status & O3_SCARD_SR1_TXIDLE, O3_SCARD_SR1_TXIDLE);
    ASSERT_EQ(mv_hal_scard_interrupt_status_get(handle, 7, &status), MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(status & O3_SCARD_SR1_TXIDLE, O3_SCARD_SR1_TXIDLE); // any index but 0: status 1

    // A completed synchronisation is cleared by writing it.
    const mv_hal_scard_config_t cfg = config();
    ASSERT_EQ(mv_hal_scard_configure(handle, &cfg), MV_HAL_STATUS_SUCCESS);
    ASSERT_EQ(mv_hal_scard_interrupt_status_get(handle, 1, &status), MV_HAL_STATUS_SUCCESS);
    // A successful configuration leaves SYNCDONE set in status 1.
    EXPECT_NE(status & O3_SCARD_SR1_SYNCDONE, 0u);
    ASSERT_EQ(mv_hal_scard_interrupt_clear(handle, 1, O3_SCARD_SR1_SYNCDONE),
              MV_HAL_STATUS_SUCCESS);
    ASSERT_EQ(mv_hal_scard_interrupt_status_get(handle, 1, &status), MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(status & O3_SCARD_SR1_SYNCDONE, 0u);
}

// Without a configured rate, the activation, the flush and the read all refuse with
// INVALID_OPERATION, and the read returns no bytes.
TEST_F(ScardTest, NothingDividesByZeroBeforeARateIsSet)
{
    openAndWake();
    EXPECT_EQ(mv_hal_scard_control(handle, MV_HAL_SCARD_REQ_ACTIVATE, nullptr),
              MV_HAL_STATUS_INVALID_OPERATION);
    EXPECT_EQ(mv_hal_scard_tx_flush(handle), MV_HAL_STATUS_INVALID_OPERATION);
    uint32_t status = 0;
    EXPECT_TRUE(read(4, status).empty());
    EXPECT_EQ(status, MV_HAL_STATUS_INVALID_OPERATION);
}

TEST_F(ScardTest, ColdResetGivesTheAnswerToReset)
{
    openAndWake();
    const mv_hal_scard_config_t cfg = config();
    ASSERT_EQ(mv_hal_scard_configure(handle, &cfg), MV_HAL_STATUS_SUCCESS);
    const sim::Time before = board.clock().now();
    ASSERT_EQ(mv_hal_scard_control(handle, MV_HAL_SCARD_REQ_ACTIVATE, nullptr),
              MV_HAL_STATUS_SUCCESS);
    // The reset line was held for 42000 card clocks: 113 ETUs of 372 clocks.
    EXPECT_EQ(scard().waitCount(), 113u);
    // 42000 card clocks at 3000000 per second take 14 ms.
    EXPECT_GE(board.clock().now() - before, 14 * sim::kNsPerMs);
    EXPECT_FALSE(card().inReset());

    // Asking for more than the card sends ends when the line stays quiet.
    uint32_t status = kSentinel;
    // Sixteen bytes are asked for and the four of the answer come back with SUCCESS.
    EXPECT_EQ(read(16, status), kAtr);
    EXPECT_EQ(status, MV_HAL_STATUS_SUCCESS);

    ASSERT_EQ(mv_hal_scard_control(handle, MV_HAL_SCARD_REQ_DEACTIVATE, nullptr),
              MV_HAL_STATUS_SUCCESS);
    // Deactivation puts the card back into reset.
    EXPECT_TRUE(card().inReset());
}

TEST_F(ScardTest, OneByteWriteSetsTheLastCharacterBitFirst)
{
    coldReset();
    // In a one-byte write that byte carries the last-character mark. In a three-byte write only
    // the third does.
    ASSERT_EQ(write({0x42}), MV_HAL_STATUS_SUCCESS);
    ASSERT_EQ(scard().sent().size(), 1u);
    EXPECT_EQ(scard().sent()[0].byte, 0x42u);
    EXPECT_TRUE(scard().sent()[0].last);

    ASSERT_EQ(write({1, 2, 3}), MV_HAL_STATUS_SUCCESS);
    ASSERT_EQ(scard().sent().size(), 4u);
    EXPECT_FALSE(scard().sent()[1].last);
    EXPECT_FALSE(scard().sent()[2].last);
    EXPECT_TRUE(scard().sent()[3].last);
    // Back to listening after each write.
    EXPECT_EQ(scard().transferControl() & O3_SCARD_TCR_TX, 0u);
}

TEST_F(ScardTest, CommandsAgainstTheCard)
{
    coldReset();
    // READ BINARY of 8 bytes at offset 0x0010 returns file bytes 0x10..0x17 followed by 90 00.
    Bytes expected(card().file().begin() + 0x10, card().file().begin() + 0x18);
    expected.insert(expected.end(), {0x90, 0x00});
    EXPECT_EQ(exchange({0x00, 0xB0, 0x00, 0x10, 0x08}, {}, 8), expected);

    // UPDATE BINARY writes four bytes at offset 0x20, then a read returns them.
    EXPECT_EQ(exchange({0x00, 0xD6, 0x00, 0x20, 0x04}, {0xDE, 0xAD, 0xBE, 0xEF}, 0),
              (Bytes{0x90, 0x00}));
    EXPECT_EQ(card().file()[0x20], 0xDEu);
    EXPECT_EQ(card().file()[0x23], 0xEFu);
    EXPECT_EQ(exchange({0x00, 0xB0, 0x00, 0x20, 0x04}, {}, 4),
              (Bytes{0xDE, 0xAD, 0xBE, 0xEF, 0x90, 0x00}));

    // The card answers at once with a status word: 6D 00 for an unknown instruction, 6E 00 for
    // class A0, 6B 00 for offset 0x00FF.
    EXPECT_EQ(exchange({0x00, 0x12, 0x00, 0x00, 0x00}, {}, 0), (Bytes{0x6D, 0x00}));
    EXPECT_EQ(exchange({0xA0, 0xB0, 0x00, 0x00, 0x01}, {}, 0), (Bytes{0x6E, 0x00}));
    EXPECT_EQ(exchange({0x00, 0xB0, 0x00, 0xFF, 0x02}, {}, 0), (Bytes{0x6B, 0x00}));
    // All six headers reached the card, and no received character was lost.
    EXPECT_EQ(card().commands().size(), 6u);
    EXPECT_EQ(scard().lostCharacters(), 0u);
}

TEST_F(ScardTest, TheRateTheCardOffersIsFaster)
{
    coldReset();
    // TA1 0x13 gives Fi 372 over Di 4, a divider of 93, a quarter of the default 372.
    uint32_t fidi = kAtr[2]; // TA1
    ASSERT_EQ(mv_hal_scard_control(handle, MV_HAL_SCARD_REQ_BAUDRATE, &fidi),
              MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(scard().divider(), 93u);
    const sim::Time before = board.clock().now();
    Bytes expected(card().file().begin(), card().file().begin() + 32);
    expected.insert(expected.end(), {0x90, 0x00});
    EXPECT_EQ(exchange({0x00, 0xB0, 0x00, 0x00, 0x20}, {}, 32), expected);
    // 40 characters of 12 ETUs at 31 us: about 15 ms, a quarter of the
    // default rate's time.
    EXPECT_LT(board.clock().now() - before, 25 * sim::kNsPerMs);
}

TEST_F(ScardTest, ReadsNeverStorePastTheRemainingLength)
{
    coldReset();
    const Bytes twelve = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12};
    // All twelve bytes are in the FIFO before the first read, so that read must stop at 5 and
    // leave 6..12 for the next.
    card().send(twelve);
    mv_hal_flash_delay(16u * 30000u); // all twelve are in the FIFO
    uint32_t status = 0;
    EXPECT_EQ(read(5, status), (Bytes{1, 2, 3, 4, 5}));
    EXPECT_EQ(status, MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(read(7, status), (Bytes{6, 7, 8, 9, 10, 11, 12}));
    EXPECT_EQ(status, MV_HAL_STATUS_SUCCESS);
}

TEST_F(ScardTest, ErrorFlagsFailTheTransferAndAreCleared)
{
    coldReset();
    // A corrupted character fails the read. Afterwards no error flag is left in the status.
    card().corruptNextOutput();
    card().send({0x11});
    uint32_t status = 0;
    read(1, status);
    EXPECT_EQ(status, MV_HAL_STATUS_FAIL);
    EXPECT_EQ(hw_read32(O3_SCARD_SR) & O3_SCARD_SR_ERRORS, 0u);

    // A rejected character fails the write with count 0, clears the error flags and returns the
    // interface to receiving.
    card().rejectNextInput();
    uint32_t count = kSentinel;
    EXPECT_EQ(write({0x00, 0xB0}, 0, &count), MV_HAL_STATUS_FAIL);
    EXPECT_EQ(count, 0u);
    EXPECT_EQ(hw_read32(O3_SCARD_SR) & O3_SCARD_SR_ERRORS, 0u);
    EXPECT_EQ(scard().transferControl() & O3_SCARD_TCR_TX, 0u);
}

TEST_F(ScardTest, TransferArgumentChecks)
{
    coldReset();
    uint8_t data[4] = {};
    uint32_t count = kSentinel;
    // Direction 2 is neither read nor write.
    mv_hal_scard_transfer_t t = {2, data, 4, 0, &count};
    EXPECT_EQ(mv_hal_scard_transfer(handle, &t), MV_HAL_STATUS_INVALID_OPERATION);
    EXPECT_EQ(mv_hal_scard_transfer(handle, nullptr), MV_HAL_STATUS_INVALID_ARG);

    // For each direction and retry limit, a null count pointer or null data gives INVALID_HANDLE,
    // and with null data the count is still set to 0. A zero length succeeds with count 0.
    for (uint32_t direction : {MV_HAL_SCARD_READ, MV_HAL_SCARD_WRITE})
    {
        for (uint32_t limit : {0u, 3u, MV_HAL_SCARD_NO_RETRY_LIMIT})
        {
            SCOPED_TRACE(testing::Message() << direction << "/" << limit);
            t = {direction, data, 4, limit, nullptr}; // no count pointer
            EXPECT_EQ(mv_hal_scard_transfer(handle, &t), MV_HAL_STATUS_INVALID_HANDLE);
            count = kSentinel;
            t = {direction, nullptr, 4, limit, &count};
            EXPECT_EQ(mv_hal_scard_transfer(handle, &t), MV_HAL_STATUS_INVALID_HANDLE);
            EXPECT_EQ(count, 0u);
            count = kSentinel;
            t = {direction, data, 0, limit, &count};
            EXPECT_EQ(mv_hal_scard_transfer(handle, &t), MV_HAL_STATUS_SUCCESS);
            EXPECT_EQ(count, 0u);
        }
    }
    // None of these calls sent a character.
    EXPECT_TRUE(scard().sent().empty());
}

TEST_F(ScardTest, EveryWaitOnTheInterfaceIsBounded)
{
    coldReset();
    // The interface never takes over a synchronised write.
    scard().setSyncStalled(true);
    uint32_t count = kSentinel;
    // The write reports the sync-timeout status with count 0, and the read fails the same way with
    // no bytes.
    EXPECT_EQ(write({1, 2}, 0, &count), kSyncTimeout);
    EXPECT_EQ(count, 0u);
    uint32_t status = 0;
    EXPECT_TRUE(read(2, status).empty());
    EXPECT_EQ(status, kSyncTimeout);
    scard().setSyncStalled(false);

    // The divider is lost: no character moves and the wait counter never
    // runs out.
    hw_write32(O3_SCARD_BPRL, 0);
    hw_write32(O3_SCARD_BPRH, 0);
    card().send({0x55});
    EXPECT_TRUE(read(1, status).empty());
    // The read gives up with TIMEOUT, and activation is refused as when no rate was set.
    EXPECT_EQ(status, MV_HAL_STATUS_TIMEOUT);
    EXPECT_EQ(mv_hal_scard_control(handle, MV_HAL_SCARD_REQ_ACTIVATE, nullptr),
              MV_HAL_STATUS_INVALID_OPERATION);
}

TEST_F(ScardTest, FlushWaitsAreBounded)
{
    // The 8-byte static buffer gives the configuration a transmit queue.
    static uint8_t tx[8];
    mv_hal_scard_config_t cfg = config();
    cfg.pui8TxBuffer = tx;
    cfg.ui32TxBufferSize = sizeof tx;
    coldReset(cfg);
    // A flush with the queue empty returns at once.
    EXPECT_EQ(mv_hal_scard_tx_flush(handle), MV_HAL_STATUS_SUCCESS);

    // Bytes queued with nobody to send them: the flush gives up.
    ASSERT_TRUE(mv_hal_queue_item_add(&g_mv_hal_scard_states[0].sTxQueue, "ab", 2));
    EXPECT_EQ(mv_hal_scard_tx_flush(handle), MV_HAL_STATUS_TIMEOUT);
}

TEST_F(ScardTest, RetriesThatRunOutReportATimeoutWithTheCountMoved)
{
    static uint8_t tx[4];
    mv_hal_scard_config_t cfg = config();
    cfg.pui8TxBuffer = tx;
    cfg.ui32TxBufferSize = sizeof tx;
    coldReset(cfg);
    // With only a transmit queue, just the FIFO-level interrupt is enabled.
    EXPECT_EQ(hw_read32(O3_SCARD_IER), O3_SCARD_SR_FIFOLVL);

    // Ten bytes through a four-byte queue: three rounds are needed.
    const Bytes update = {0x00, 0xD6, 0x00, 0x40, 0x05, 10, 20, 30, 40, 50};
    uint32_t count = kSentinel;
    // Retry limit 1 allows two attempts of up to 4 bytes each, so 8 of the 10 bytes move before
    // TIMEOUT.
    EXPECT_EQ(write(update, 1, &count), MV_HAL_STATUS_TIMEOUT);
    EXPECT_EQ(count, 8u);
    EXPECT_EQ(card().received(), Bytes(update.begin(), update.begin() + 8));

    const Bytes rest(update.begin() + 8, update.end());
    EXPECT_EQ(write(rest, 1, &count), MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(count, 2u);
    // Offset 0x40 + 4 holds the fifth data byte, 50, so the update completed across the two
    // writes.
    EXPECT_EQ(card().file()[0x44], 50u);

    count = kSentinel;
    EXPECT_EQ(write(update, 0, &count), MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(count, 4u); // one attempt: what fitted the queue
    count = kSentinel;
    // Six bytes with limit 2 move as 4 and then 2, which takes two of the three allowed attempts.
    EXPECT_EQ(write(Bytes(update.begin() + 4, update.end()), 2, &count), MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(count, 6u);
}

TEST_F(ScardTest, QueueBackedTransfersWithTheInterruptService)
{
    static uint8_t tx[16];
    static uint8_t rx[64];
    mv_hal_scard_config_t cfg = config();
    cfg.pui8TxBuffer = tx;
    cfg.ui32TxBufferSize = sizeof tx;
    cfg.pui8RxBuffer = rx;
    cfg.ui32RxBufferSize = sizeof rx;
    openAndWake();
    ASSERT_EQ(mv_hal_scard_configure(handle, &cfg), MV_HAL_STATUS_SUCCESS);
    // With both queues, the receive-data, FIFO-level and receive-half interrupts are enabled.
    EXPECT_EQ(hw_read32(O3_SCARD_IER),
              O3_SCARD_SR_RXDATA | O3_SCARD_SR_FIFOLVL | O3_SCARD_SR_RXHALF);

    installVectors();
    unsigned serviced = 0;
    uint32_t lastIdle = kSentinel;
    // The handler reads status 0 and passes it to the service, which reports through lastIdle.
    // Each entry is counted.
    onIrq[O3_IRQ_SCARD] = [&]
    {
        uint32_t status = 0;
        mv_hal_scard_interrupt_status_get(handle, 0, &status);
        EXPECT_EQ(mv_hal_scard_interrupt_service(handle, status, &lastIdle), MV_HAL_STATUS_SUCCESS);
        serviced++;
    };
    // Enables the NVIC line, so the model's interrupt reaches the handler through the test vector
    // table.
    hw_write32(CM4_NVIC_ISER(0), 1u << O3_IRQ_SCARD);

    ASSERT_EQ(mv_hal_scard_control(handle, MV_HAL_SCARD_REQ_ACTIVATE, nullptr),
              MV_HAL_STATUS_SUCCESS);
    uint32_t status = 0;
    EXPECT_EQ(read(4, status, kPatientRetries), kAtr);
    EXPECT_EQ(status, MV_HAL_STATUS_SUCCESS);
    EXPECT_GT(serviced, 0u);
    EXPECT_EQ(lastIdle, 1u);

    ASSERT_EQ(write({0x00, 0xB0, 0x00, 0x00, 0x10}), MV_HAL_STATUS_SUCCESS);
    // The 0xB0 procedure byte, the 16 file bytes and 90 00 all arrive through the receive queue,
    // so one read takes all 19.
    Bytes expected = {0xB0};
    expected.insert(expected.end(), card().file().begin(), card().file().begin() + 16);
    expected.insert(expected.end(), {0x90, 0x00});
    EXPECT_EQ(read(expected.size(), status, kPatientRetries), expected);
    EXPECT_EQ(status, MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(mv_hal_scard_tx_flush(handle), MV_HAL_STATUS_SUCCESS);

    // Nothing more comes: a read with a retry limit runs out.
    EXPECT_TRUE(read(1, status, 10).empty());
    EXPECT_EQ(status, MV_HAL_STATUS_TIMEOUT);
}

TEST_F(ScardTest, ReceivedBytesThatDoNotFitTheQueue)
{
    static uint8_t rx[2];
    mv_hal_scard_config_t cfg = config();
    cfg.pui8RxBuffer = rx;
    cfg.ui32RxBufferSize = sizeof rx;
    coldReset(cfg); // the answer to reset goes through the two-byte queue
    card().send({1, 2, 3, 4});
    // After the wait, status 0 shows RXHALF, and the service cannot put four bytes into the
    // two-byte queue.
    mv_hal_flash_delay(16u * 10000u);
    uint32_t status = 0;
    ASSERT_EQ(mv_hal_scard_interrupt_status_get(handle, 0, &status), MV_HAL_STATUS_SUCCESS);
    EXPECT_NE(status & O3_SCARD_SR_RXHALF, 0u);
    EXPECT_EQ(mv_hal_scard_interrupt_service(handle, status, nullptr), MV_HAL_SCARD_ERR_QUEUE_FULL);
}

TEST_F(ScardTest, RetentionAcrossSleep)
{
    openAndWake();
    // A restoring wake with nothing saved is refused, and power state 3 is unknown.
    EXPECT_EQ(mv_hal_scard_power_control(handle, MV_HAL_SCARD_POWER_WAKE, true),
              MV_HAL_STATUS_INVALID_OPERATION); // nothing saved
    EXPECT_EQ(mv_hal_scard_power_control(handle, 3, false), MV_HAL_STATUS_INVALID_ARG);

    mv_hal_scard_config_t cfg = config(0x13);
    cfg.ui32Protocol = MV_HAL_SCARD_PROTOCOL_T1;
    cfg.ui32CardFormat = 2;
    cfg.ui32ErrorSignal = 0x11;
    cfg.ui32GuardTime = 7;
    cfg.ui32ClkLevel = 1;
    ASSERT_EQ(mv_hal_scard_configure(handle, &cfg), MV_HAL_STATUS_SUCCESS);
    ASSERT_EQ(mv_hal_scard_interrupt_enable(handle, 1, O3_SCARD_SR1_WAITEXP),
              MV_HAL_STATUS_SUCCESS);
    // A nonzero value makes the check cover the retention register too.
    hw_write32(O3_SCARD_RETAIN, 0x5Au);
    // These ten registers are compared after each wake.
    const uint32_t regs[] = {O3_SCARD_IER,    O3_SCARD_TCR,    O3_SCARD_CR,   O3_SCARD_BPRL,
                             O3_SCARD_BPRH,   O3_SCARD_CR1,    O3_SCARD_IER1, O3_SCARD_GTR,
                             O3_SCARD_RETAIN, O3_SCARD_CLKCTRL};
    std::vector<uint32_t> before;
    for (uint32_t r : regs)
    {
        before.push_back(hw_read32(r));
    }

    for (uint32_t sleep : {MV_HAL_SCARD_POWER_NORMAL_SLEEP, MV_HAL_SCARD_POWER_DEEP_SLEEP})
    {
        SCOPED_TRACE(sleep);
        // A saving sleep marks the copy valid and powers off both the interface and the card. A
        // restoring wake writes the registers back and marks the copy used.
        ASSERT_EQ(mv_hal_scard_power_control(handle, sleep, true), MV_HAL_STATUS_SUCCESS);
        EXPECT_TRUE(g_mv_hal_scard_states[0].bValid);
        EXPECT_FALSE(scard().powered());
        EXPECT_FALSE(card().powered());

        ASSERT_EQ(mv_hal_scard_power_control(handle, MV_HAL_SCARD_POWER_WAKE, true),
                  MV_HAL_STATUS_SUCCESS);
        EXPECT_FALSE(g_mv_hal_scard_states[0].bValid);
        for (std::size_t i = 0; i < std::size(regs); i++)
        {
            EXPECT_EQ(hw_read32(regs[i]), before[i]) << std::hex << regs[i];
        }
        // Restored once only.
        EXPECT_EQ(mv_hal_scard_power_control(handle, MV_HAL_SCARD_POWER_WAKE, true),
                  MV_HAL_STATUS_INVALID_OPERATION);
    }

    // Without retention the interface comes back at its reset values.
    ASSERT_EQ(mv_hal_scard_power_control(handle, MV_HAL_SCARD_POWER_NORMAL_SLEEP, false),
              MV_HAL_STATUS_SUCCESS);
    // A sleep without saving leaves no copy, and the wake leaves all ten registers at 0.
    EXPECT_FALSE(g_mv_hal_scard_states[0].bValid);
    ASSERT_EQ(mv_hal_scard_power_control(handle, MV_HAL_SCARD_POWER_WAKE, false),
              MV_HAL_STATUS_SUCCESS);
    for (uint32_t r : regs)
    {
        EXPECT_EQ(hw_read32(r), 0u) << std::hex << r;
    }
}

TEST_F(ScardTest, RestoreThatCannotSynchroniseKeepsTheCopy)
{
    openAndWake();
    const mv_hal_scard_config_t cfg = config();
    ASSERT_EQ(mv_hal_scard_configure(handle, &cfg), MV_HAL_STATUS_SUCCESS);
    ASSERT_EQ(mv_hal_scard_power_control(handle, MV_HAL_SCARD_POWER_DEEP_SLEEP, true),
              MV_HAL_STATUS_SUCCESS);
    scard().setSyncStalled(true);
    // The stalled restore reports the sync-timeout status, returns PRIMASK to 0 and keeps the copy
    // marked valid.
    EXPECT_EQ(mv_hal_scard_power_control(handle, MV_HAL_SCARD_POWER_WAKE, true), kSyncTimeout);
    EXPECT_EQ(board.cpu().primask(), 0u); // the interrupt mask is restored
    EXPECT_TRUE(g_mv_hal_scard_states[0].bValid);

    // Once the interface answers again the copy is still there.
    ASSERT_EQ(mv_hal_scard_power_control(handle, MV_HAL_SCARD_POWER_DEEP_SLEEP, false),
              MV_HAL_STATUS_SUCCESS);
    scard().setSyncStalled(false);
    ASSERT_EQ(mv_hal_scard_power_control(handle, MV_HAL_SCARD_POWER_WAKE, true),
              MV_HAL_STATUS_SUCCESS);
    // The non-saving sleep did not discard that copy: the restore brings back divider 372 from
    // FiDi 0x11.
    EXPECT_EQ(scard().divider(), 372u);
}

} // namespace

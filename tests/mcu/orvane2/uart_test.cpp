// UART driver against the UART model and its host byte stream.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "mv_hal_interrupt.h"
#include "mv_hal_uart.h"
#include "support/orvane2_test_support.hpp"

namespace
{
using namespace orvane2_test;

// 115200 baud, 8 data bits, one stop bit, no parity, no flow control.
const mv_hal_uart_config_t k115200 = {115200u, MV_HAL_UART_DATA_BITS_8, false,
                                      MV_HAL_UART_PARITY_NONE, MV_HAL_UART_FLOW_CTRL_NONE};
constexpr uint32_t kRxInterrupts = MV_HAL_UART_INT_RX | MV_HAL_UART_INT_RX_TMOUT;

// The console set-up order of the example images.
void uartUp(uint32_t module, const mv_hal_uart_config_t &config = k115200, uint32_t levels = 0x1B)
{
    mv_hal_uart_pwrctrl_enable(module);
    mv_hal_uart_clock_enable(module);
    // Disabled before configuring, so the new settings are written while the UART is off.
    mv_hal_uart_disable(module);
    mv_hal_uart_config(module, &config);
    // levels 0x1B by default; 0x00 puts the receive interrupt at 4 of 32 bytes.
    mv_hal_uart_fifo_config(module, levels);
    mv_hal_uart_enable(module);
}

std::string g_rx;
std::vector<sim::Time> g_isrTimes;

// The console's receive interrupt handler: one character per interrupt.
void uart0Isr()
{
    // Clears exactly the raw status that was read, then takes one character, so any bytes left
    // raise the interrupt again.
    const uint32_t status = mv_hal_uart_int_status_get(0, false);
    mv_hal_uart_int_clear(0, status);
    char c = 0;
    mv_hal_uart_char_receive_polled(0, &c);
    g_rx.push_back(c);
    g_isrTimes.push_back(sim::Board::current()->clock().now());
}

class Orvane2Uart : public Orvane2Test
{
  protected:
    void SetUp() override
    {
        Orvane2Test::SetUp();
        g_rx.clear();
        g_isrTimes.clear();
    }
};

TEST_F(Orvane2Uart, Divisors)
{
    struct Case
    {
        uint32_t baud;
        uint32_t integer;
        uint32_t fraction;
    };
    // The expected values fit 1.5e6 / baud, with the fraction in 64ths and truncated: 1.5e6/9600 =
    // 156.25 gives 156 and 16, and 1.5e6/115200 = 13.02 gives 13 and 1.
    const Case cases[] = {
        {115200, 13, 1}, {9600, 156, 16}, {57600, 26, 2}, {1500000, 1, 0}, {300, 5000, 0},
    };
    for (const Case &c : cases)
    {
        mv_hal_uart_config_t config = k115200;
        config.ui32BaudRate = c.baud;
        // UART 1 is reconfigured in every case, so each case also covers changing a live setting.
        runFirmware([&] { uartUp(1, config); });
        EXPECT_EQ(chip.uart(1).integerDivisor(), c.integer) << c.baud;
        EXPECT_EQ(chip.uart(1).fractionalDivisor(), c.fraction) << c.baud;
        // Configured while disabled and left enabled, clock select set.
        EXPECT_EQ(chip.uart(1).control() & 0x311u, 0x311u);
    }
}

TEST_F(Orvane2Uart, RatesWithoutADivisorStop)
{
    runFirmware([] { uartUp(0); });
    mv_hal_uart_config_t tooFast = k115200;
    tooFast.ui32BaudRate = 2000000;
    // 2000000 baud would give an integer divisor of 0 under the divisor rule above, so the driver
    // stops in the sink.
    expectSinkStop([&] { mv_hal_uart_config(0, &tooFast); },
                   "Integer divisor MUST be greater than or equal to 1.");
    mv_hal_uart_config_t zero = k115200;
    zero.ui32BaudRate = 0;
    expectSinkStop([&] { mv_hal_uart_config(0, &zero); }, "Baud rate MUST be greater than 0.");
    // Both rejected configurations left the 115200 divisor (13) in place.
    EXPECT_EQ(chip.uart(0).integerDivisor(), 13u);

    // A sink that returns leaves the divisors as they were.
    sinkSetReturns(true);
    // Even with the sink returning, the driver leaves the divisors untouched after reporting baud
    // rate 0.
    runFirmware([&] { mv_hal_uart_config(0, &zero); });
    EXPECT_EQ(chip.uart(0).integerDivisor(), 13u);
    EXPECT_EQ(chip.uart(0).fractionalDivisor(), 1u);
}

TEST_F(Orvane2Uart, ReconfigurationReplacesFraming)
{
    const mv_hal_uart_config_t sevenE2 = {19200u, MV_HAL_UART_DATA_BITS_7, true,
                                          MV_HAL_UART_PARITY_EVEN, MV_HAL_UART_FLOW_CTRL_RTS_CTS};
    runFirmware([&] { uartUp(0, sevenE2); });
    EXPECT_EQ(chip.uart(0).lineControl(), 0x40u | 0x08u | 0x06u | 0x10u);
    EXPECT_EQ(chip.uart(0).control() & ORVANE2_UART_CR_FLOW_MASK, ORVANE2_UART_CR_FLOW_MASK);

    runFirmware(
        []
        {
            mv_hal_uart_disable(0);
            // Disabled first, as uartUp does, before the framing is replaced.
            mv_hal_uart_config(0, &k115200);
        });
    // Eight data bits, one stop bit, no parity, no flow control; FIFOs kept.
    EXPECT_EQ(chip.uart(0).lineControl(), 0x60u | 0x10u);
    EXPECT_EQ(chip.uart(0).control() & ORVANE2_UART_CR_FLOW_MASK, 0u);
}

TEST_F(Orvane2Uart, OnlyTwoUartsExist)
{
    expectSinkStop([] { mv_hal_uart_pwrctrl_enable(2); },
                   "Trying to enable a UART module that doesn't exist");
    // The rejected enable powered no device.
    EXPECT_EQ(chip.pwrctrl().deviceEnable(), 0u);
}

TEST_F(Orvane2Uart, EchoOverTheHostStream)
{
    // The host sends 100 µs into the run, after uartUp has turned the receiver on, so no byte is
    // lost.
    board.clock().scheduleIn(100 * sim::kNsPerUs, [this] { chip.uart(0).hostSend("hi there!\r"); });
    runFirmware(
        []
        {
            uartUp(0);
            char c = 0;
            do
            {
                mv_hal_uart_char_receive_polled(0, &c);
                const char echo[2] = {c, 0};
                // Each character goes back as a one-character string.
                mv_hal_uart_string_transmit_polled(0, echo);
            } while (c != '\r');
            // Let the last character leave the line.
            while (!(hw_read32(ORVANE2_UART_BASE(0) + ORVANE2_UART_FR) & ORVANE2_UART_FR_TXFE))
            {
            }
        });
    // The whole line came back, and no byte overflowed the receive side.
    EXPECT_EQ(chip.uart(0).hostReceived(), "hi there!\r");
    EXPECT_EQ(chip.uart(0).droppedBytes(), 0u);
}

TEST_F(Orvane2Uart, TransmitWaitsForFifoSpace)
{
    const std::string text(80, 'x');
    std::string line;
    // 80 characters is more than the 32-byte FIFO holds, so the transmit must wait for space or
    // bytes would be lost.
    for (int i = 0; i < 80; i++)
    {
        line.push_back(static_cast<char>('0' + i % 10));
    }
    runFirmware(
        [&]
        {
            uartUp(0);
            mv_hal_uart_string_transmit_polled(0, line.c_str());
            while (!(hw_read32(ORVANE2_UART_BASE(0) + ORVANE2_UART_FR) & ORVANE2_UART_FR_TXFE))
            {
            }
        });
    EXPECT_EQ(chip.uart(0).hostReceived(), line);
}

TEST_F(Orvane2Uart, ReceiveInterruptReassertsWhileBytesRemain)
{
    vectors::set(MV_HAL_INTERRUPT_UART, uart0Isr);
    board.clock().scheduleIn(100 * sim::kNsPerUs, [this] { chip.uart(0).hostSend("abc"); });
    runFirmware(
        [&]
        {
            vectors::install();
            uartUp(0);
            mv_hal_interrupt_priority_set(MV_HAL_INTERRUPT_UART, 0x80);
            // Clears stale status before enabling, so the first interrupt comes only from received
            // bytes.
            mv_hal_uart_int_clear(0, kRxInterrupts);
            mv_hal_uart_int_enable(0, kRxInterrupts);
            mv_hal_interrupt_enable(MV_HAL_INTERRUPT_UART);
            // Spins on the board clock for 5 ms, long enough for all three bytes and their
            // time-outs.
            while (board.clock().now() < 5 * sim::kNsPerMs)
            {
                hw_spin_hint();
            }
        },
        10 * sim::kNsPerMs);

    EXPECT_EQ(g_rx, "abc");
    // One character per interrupt: the time-out came back twice while bytes
    // were still waiting, one idle period (32 bit times) apart.
    ASSERT_EQ(g_isrTimes.size(), 3u);
    // 32 bit times of 8677 ns make about 277.7 µs, checked to within 2 µs.
    const sim::Time idle = 32 * 8677; // bit time at 115200 baud (divisors 13/1)
    EXPECT_NEAR(static_cast<double>(g_isrTimes[2] - g_isrTimes[1]), static_cast<double>(idle),
                2000.0);
    // Read after the run: the handler cleared every receive flag it saw.
    EXPECT_EQ(mv_hal_uart_int_status_get(0, false) & kRxInterrupts, 0u);
}

TEST_F(Orvane2Uart, ReceiveLevelInterruptCannotBeClearedWhileAboveItsLevel)
{
    // FIFO level select 0: the receive interrupt at 4 of 32 bytes.
    board.clock().scheduleIn(100 * sim::kNsPerUs, [this] { chip.uart(0).hostSend("123456"); });
    uint32_t whileFull = 0, afterClear = 0, afterReads = 0;
    std::string got;
    runFirmware(
        [&]
        {
            uartUp(0, k115200, 0x00);
            // Six 10-bit frames at about 86.8 µs each end near 620 µs, well before 1 ms.
            while (board.clock().now() < sim::kNsPerMs)
            {
                hw_spin_hint();
            }
            whileFull = mv_hal_uart_int_status_get(0, false);
            // The clear does not stick while six bytes sit above the level of 4.
            mv_hal_uart_int_clear(0, MV_HAL_UART_INT_RX);
            afterClear = mv_hal_uart_int_status_get(0, false);
            // Three reads leave 3 bytes, below the level, so the flag drops.
            for (int i = 0; i < 3; i++)
            {
                char c = 0;
                mv_hal_uart_char_receive_polled(0, &c);
                got.push_back(c);
            }
            afterReads = mv_hal_uart_int_status_get(0, false);
        });
    EXPECT_NE(whileFull & MV_HAL_UART_INT_RX, 0u);
    EXPECT_NE(afterClear & MV_HAL_UART_INT_RX, 0u);
    EXPECT_EQ(afterReads & MV_HAL_UART_INT_RX, 0u);
    EXPECT_EQ(got, "123");
    EXPECT_EQ(chip.uart(0).rxLevel(), 3u);
}

TEST_F(Orvane2Uart, BytesSentBeforeTheReceiverIsOnAreLost)
{
    // Sent before the run, while the receiver is still off.
    chip.uart(0).hostSend("early");
    // 'x' arrives at 1 ms, after uartUp has run at 700 µs.
    board.clock().scheduleIn(sim::kNsPerMs, [this] { chip.uart(0).hostSend("x"); });
    char c = 0;
    runFirmware(
        [&]
        {
            // The five early bytes take about 434 µs, so all of them arrive before the receiver is
            // on and are dropped.
            while (board.clock().now() < 700 * sim::kNsPerUs)
            {
                hw_spin_hint();
            }
            uartUp(0);
            mv_hal_uart_char_receive_polled(0, &c);
        });
    EXPECT_EQ(c, 'x');
    EXPECT_EQ(chip.uart(0).droppedBytes(), 5u);
}

// The receive FIFO's fill, as the flag register shows it: a reader that
// drains it never waits on an empty one.
TEST_F(Orvane2Uart, RxReadyFollowsTheReceiveFifo)
{
    std::vector<bool> ready;
    std::string got;
    board.clock().scheduleIn(100 * sim::kNsPerUs, [this] { chip.uart(0).hostSend("abc"); });
    runFirmware(
        [&]
        {
            uartUp(0);
            // Read before the host sends anything, so it must be false.
            ready.push_back(mv_hal_uart_rx_ready(0));
            while (board.clock().now() < sim::kNsPerMs)
            {
                hw_spin_hint();
            }
            // Drains while ready, so the receive call never waits on an empty FIFO.
            while (mv_hal_uart_rx_ready(0))
            {
                char c = 0;
                mv_hal_uart_char_receive_polled(0, &c);
                got.push_back(c);
            }
            ready.push_back(mv_hal_uart_rx_ready(0));
            // UART 2 does not exist; the call returns false and the run still returns.
            ready.push_back(mv_hal_uart_rx_ready(2));
        });
    EXPECT_EQ(got, "abc");
    EXPECT_EQ(ready, (std::vector<bool>{false, false, false}));
}

} // namespace

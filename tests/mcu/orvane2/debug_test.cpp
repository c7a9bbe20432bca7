// The library's failed checks reach the assertion sink with file, line and
// message.
#include <gtest/gtest.h>

#include <functional>

#include "mv_hal.h"
#include "support/orvane2_test_support.hpp"

namespace
{
using namespace orvane2_test;

// All setup and teardown come from Orvane2Test; the fixture only gives these tests their own suite
// name.
class Orvane2Debug : public Orvane2Test
{
};

TEST_F(Orvane2Debug, EveryCheckNamesItsFileLineAndText)
{
    // Each case pairs the basename of the source file expected in the sink record, the exact
    // message, and a call that should fail that check.
    struct Case
    {
        const char *file;
        const char *message;
        std::function<void()> fn;
    };
    // A 3000000 baud request is expected to fail the integer divisor check, while a zero baud rate
    // fails the baud check instead.
    static const mv_hal_uart_config_t tooFast = {3000000u, MV_HAL_UART_DATA_BITS_8, false, 0, 0};
    static const mv_hal_uart_config_t zero = {0u, MV_HAL_UART_DATA_BITS_8, false, 0, 0};
    // Every field is zero, so the port width is zero and the TPIU width check fails.
    static const mv_hal_tpiu_config_t noWidth = {0, 0, 0, 0, 0};
    // The mask 0x6 has two bits set and 0x0 has none, and both trip the same one-peripheral check;
    // clock setting 2 and UART 5 are the rejected values here.
    const Case cases[] = {
        {"pwrctrl.cpp", "Cannot enable more than one peripheral at a time.",
         [] { mv_hal_pwrctrl_periph_enable(0x6); }},
        {"pwrctrl.cpp", "Cannot enable more than one peripheral at a time.",
         [] { mv_hal_pwrctrl_periph_disable(0x0); }},
        {"clkgen.cpp", "mv_hal_clkgen_sysclk_select(): invalid clock setting.",
         [] { mv_hal_clkgen_sysclk_select(2); }},
        {"gpio.cpp", "GPIO number out of range.", [] { mv_hal_gpio_int_register(64, nullptr); }},
        {"uart.cpp", "Trying to enable a UART module that doesn't exist",
         [] { mv_hal_uart_pwrctrl_enable(5); }},
        {"uart.cpp", "Integer divisor MUST be greater than or equal to 1.",
         [] { mv_hal_uart_config(0, &tooFast); }},
        {"uart.cpp", "Baud rate MUST be greater than 0.", [] { mv_hal_uart_config(1, &zero); }},
        {"tpiu.cpp", "Invalid TPIU port width.", [] { mv_hal_tpiu_enable(&noWidth); }},
    };
    // The size check of 1 on every pass assumes expectSinkStop leaves only the current case's call
    // in the record.
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.message);
        expectSinkStop(c.fn, c.message);
        ASSERT_EQ(sinkCalls().size(), 1u);
        EXPECT_EQ(sinkCalls()[0].file, c.file);
        // Only the file and message are compared exactly; the line number just has to be nonzero.
        EXPECT_GT(sinkCalls()[0].line, 0u);
        EXPECT_FALSE(sinkCalls()[0].messageNull);
    }
}

} // namespace

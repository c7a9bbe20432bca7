/*
 * Implements the shared test support: an assertion sink that takes the place of the library's
 * mv_hal_debug_error, a 48-slot vector table, and the fixture's set-up and run helpers. SetUp
 * empties the sink, points every vector slot at a halting handler and resets the library's static
 * state. Tests then set slots and call install from the firmware, which writes the table's address
 * into VTOR. runFirmware and expectSinkStop run a function on the board and check how the run
 * ended, and expectSinkStop also checks that the sink was called exactly once with the expected
 * message.
 */
#include "orvane2_test_support.hpp"

#include <algorithm>

#include "cmsis_cm4.h"
#include "firmware_state.hpp"
#include "mv_hal_ctimer.h"
#include "mv_hal_debug.h"
#include "mv_hal_gpio.h"

namespace orvane2_test
{

namespace
{
// Grows by one entry for each sink call and is emptied only by sinkClear.
std::vector<SinkCall> g_calls;
// False means the sink halts, which is the default that sinkClear restores.
bool g_returns = false;

constexpr unsigned kVectorCount = 48;
hw_vector_t g_table[kVectorCount];

// The default handler for every slot; its named halt shows up in haltName when an interrupt
// arrives with no handler set.
void unexpectedException()
{
    hw_endless_loop("unexpected exception");
}
} // namespace

void sinkClear()
{
    g_calls.clear();
    g_returns = false;
}

void sinkSetReturns(bool returns)
{
    g_returns = returns;
}

const std::vector<SinkCall> &sinkCalls()
{
    return g_calls;
}

void vectors::set(unsigned exception, hw_vector_t handler)
{
    g_table[exception] = handler;
}

void vectors::install()
{
    // VTOR takes the table address as hw_vector_table_address gives it for all 48 slots, so
    // handlers set after this call still take effect.
    hw_write32(CM4_SCB_VTOR, hw_vector_table_address(g_table, kVectorCount));
}

void Orvane2Test::SetUp()
{
    sinkClear();
    // Refilled before each test so that handlers set by an earlier test in the same process do not
    // carry over.
    std::fill(std::begin(g_table), std::end(g_table), &unexpectedException);
    // Static state of the library persists between tests of one process.
    testsupport::resetFirmwareState();
}

void Orvane2Test::runFirmware(const std::function<void()> &fn, sim::Time limit)
{
    const sim::Outcome o = board.runFor(fn, limit);
    ASSERT_EQ(o, sim::Outcome::Returned) << sim::outcomeName(o) << " " << board.haltName();
}

void Orvane2Test::expectSinkStop(const std::function<void()> &fn, const char *message)
{
    sinkClear();
    // A fixed 10 ms limit; the stop is expected long before it.
    const sim::Outcome o = board.runFor(fn, 10 * sim::kNsPerMs);
    ASSERT_EQ(o, sim::Outcome::Halted) << sim::outcomeName(o);
    EXPECT_EQ(board.haltName(), kSinkHalt);
    ASSERT_EQ(sinkCalls().size(), 1u);
    EXPECT_EQ(sinkCalls()[0].message, message);
}

} // namespace orvane2_test

// The image's own assertion sink, replacing the library's.
extern "C" void mv_hal_debug_error(const char *pcFile, uint32_t ui32Line, const char *pcMessage)
{
    // Null file or message pointers are stored as empty strings, and messageNull records the null,
    // because an empty string alone could not show it.
    orvane2_test::g_calls.push_back(
        {pcFile ? pcFile : "", ui32Line, pcMessage ? pcMessage : "", pcMessage == nullptr});
    if (!orvane2_test::g_returns)
    {
        // Halting here ends the run with kSinkHalt as its halt name, which expectSinkStop
        // compares.
        hw_endless_loop(orvane2_test::kSinkHalt);
    }
}

// The board runners' UART input: the scenario's "uart" and "uart-when"
// lines typed on UART 0 of a virtual Orvane2, in order, each after the one
// before it, a uart-when line only once its text has appeared (in the UART
// output or the trace) since the previous line; and the UART output
// written to the log. The firmware answers each line it receives on the
// UART and, for "t", on the trace.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <string>
#include <vector>

#include "hw/hw_reg.h"
#include "sim/console.hpp"
#include "mv_hal_uart.h"
#include "mv_util_stdio.h"
#include "sim/board.hpp"
#include "sim/boards/uart_script.hpp"
#include "sim/orvane2/chip.hpp"

namespace
{

using sim::kNsPerMs;
using sim::kNsPerSec;

const mv_hal_uart_config_t k115200 = {115200u, MV_HAL_UART_DATA_BITS_8, false,
                                      MV_HAL_UART_PARITY_NONE, MV_HAL_UART_FLOW_CTRL_NONE};

std::vector<std::pair<std::string, sim::Time>> g_lines;

// The trace port, as the ITM's stimulus port 0 feeds it.
void toTrace(char *text)
{
    for (const char *p = text; *p != '\0'; p++)
    {
        sim::Board::current()->console().put(static_cast<uint8_t>(*p));
    }
}

// Receives lines; answers "got <line>" on the UART after 50 ms, and for the
// line "t" prints "ready" on the trace 200 ms later.
void firmware()
{
    mv_hal_uart_pwrctrl_enable(0);
    mv_hal_uart_clock_enable(0);
    mv_hal_uart_config(0, &k115200);
    mv_hal_uart_fifo_config(0, 0x1B);
    mv_hal_uart_enable(0);
    std::string line;
    for (;;)
    {
        char c = 0;
        mv_hal_uart_char_receive_polled(0, &c);
        if (c != '\r')
        {
            line.push_back(c);
            continue;
        }
        sim::Board &board = *sim::Board::current();
        g_lines.emplace_back(line, board.clock().now());
        const sim::Time until = board.clock().now() + 50 * kNsPerMs;
        while (board.clock().now() < until)
        {
            hw_spin_hint();
        }
        mv_hal_uart_string_transmit_polled(0, ("got " + line + "\r\n").c_str());
        if (line == "t")
        {
            const sim::Time later = board.clock().now() + 200 * kNsPerMs;
            while (board.clock().now() < later)
            {
                hw_spin_hint();
            }
            mv_util_stdio_printf("ready\n");
        }
        line.clear();
    }
}

std::vector<sim::ScenarioCommand> commands(const std::string &text)
{
    std::vector<sim::ButtonEvent> buttons;
    std::vector<sim::ScenarioCommand> cmds;
    std::string error;
    EXPECT_TRUE(sim::parseScenario(text, buttons, error, sim::boards::UartScript::verbs(), &cmds))
        << error;
    for (const sim::ScenarioCommand &c : cmds)
    {
        EXPECT_TRUE(sim::boards::UartScript::check(c, error)) << error;
    }
    return cmds;
}

TEST(UartScript, LinesAreTypedInOrderEachWhenItsTextHasAppeared)
{
    g_lines.clear();
    sim::Board board;
    sim::orvane2::Chip chip(board, sim::orvane2::ChipConfig{});
    sim::boards::UartScript script;
    const std::string log = "/tmp/uart-script-" + std::to_string(::getpid()) + ".log";
    for (const sim::CommandOption &o : script.options())
    {
        std::string why;
        ASSERT_TRUE(o.take(log.c_str(), why));
    }
    script.apply(board, chip.uart(0), board.console(),
                 commands("100ms uart h\n"
                          "0s uart-when \"got h\" 1 2\n" // right after the answer
                          "0s uart-when \"never\" x\n"   // waits for ever...
                          "5s uart zz\n"));              // ...and holds up the rest
    mv_util_stdio_printf_init(toTrace);
    ASSERT_EQ(board.runFor(firmware, 3 * kNsPerSec), sim::Outcome::Deadline);
    mv_util_stdio_printf_init(nullptr);
    ASSERT_EQ(2u, g_lines.size());
    EXPECT_EQ("h", g_lines[0].first);
    EXPECT_EQ("1 2", g_lines[1].first);
    // The second line went out once "got h" had arrived, not before.
    EXPECT_GT(g_lines[1].second, g_lines[0].second + 50 * kNsPerMs);
    EXPECT_LT(g_lines[1].second, g_lines[0].second + 60 * kNsPerMs);
    EXPECT_EQ(2u, script.pending());
    ASSERT_TRUE(script.finish("test"));
    std::ifstream f(log, std::ios::binary);
    EXPECT_EQ("got h\r\ngot 1 2\r\n", std::string(std::istreambuf_iterator<char>(f), {}));
    std::remove(log.c_str());
}

TEST(UartScript, ATextOnTheTraceReleasesTheLineAndEnterAloneIsALine)
{
    g_lines.clear();
    sim::Board board;
    sim::orvane2::Chip chip(board, sim::orvane2::ChipConfig{});
    sim::boards::UartScript script;
    script.apply(board, chip.uart(0), board.console(),
                 commands("0s uart t\n"
                          "0s uart-when \"ready\"\n"
                          "0s uart-when \"got\" end\n"));
    mv_util_stdio_printf_init(toTrace);
    ASSERT_EQ(board.runFor(firmware, 3 * kNsPerSec), sim::Outcome::Deadline);
    mv_util_stdio_printf_init(nullptr);
    ASSERT_EQ(3u, g_lines.size());
    EXPECT_EQ("", g_lines[1].first);
    EXPECT_GT(g_lines[1].second, 250 * kNsPerMs) << "typed once the trace said ready";
    // "got" counts from the previous line on: the earlier "got t" does not
    // release "end" at once.
    EXPECT_EQ("end", g_lines[2].first);
    EXPECT_GT(g_lines[2].second, g_lines[1].second + 50 * kNsPerMs);
    EXPECT_EQ(0u, script.pending());
}

// The file's order, not the times', decides: a line at 0 s after one at
// 200 ms waits for it.
TEST(UartScript, LinesGoInTheOrderOfTheFile)
{
    g_lines.clear();
    sim::Board board;
    sim::orvane2::Chip chip(board, sim::orvane2::ChipConfig{});
    sim::boards::UartScript script;
    script.apply(board, chip.uart(0), board.console(),
                 commands("200ms uart first\n"
                          "0s uart-when \"got first\" second\n"));
    ASSERT_EQ(board.runFor(firmware, kNsPerSec), sim::Outcome::Deadline);
    ASSERT_EQ(2u, g_lines.size());
    EXPECT_EQ("first", g_lines[0].first);
    EXPECT_EQ("second", g_lines[1].first);
    EXPECT_GT(g_lines[1].second, 250 * kNsPerMs);
}

TEST(UartScript, MalformedWhenLinesAreRefused)
{
    std::vector<sim::ButtonEvent> buttons;
    std::vector<sim::ScenarioCommand> cmds;
    std::string error;
    ASSERT_TRUE(sim::parseScenario("1s uart-when no quotes\n2s uart-when \"\" x\n", buttons, error,
                                   sim::boards::UartScript::verbs(), &cmds));
    for (const sim::ScenarioCommand &c : cmds)
    {
        EXPECT_FALSE(sim::boards::UartScript::check(c, error)) << c.line;
    }
}

} // namespace

// UART 0 of a board runner driven from the scenario, as a user at a serial
// terminal would: lines typed at given times, or once a text has appeared,
// and everything the image sends on the UART recorded.
//
// Scenario lines (one sequence in the order of the file; each waits for its
// time and for the one before it):
//   <time> uart <line>                 types <line> and CR at <time>
//   <time> uart-when "<text>" <line>   from <time> on, types <line> and CR once
//                                      <text> has appeared in the UART output
//                                      or the trace since the previous line
//                                      was typed (or the start)
// A <line> may be empty (Enter alone). Words are joined with one space, so
// runs of spaces inside the line or the quoted text count as one.
//
// Option: --uart-log=<file> writes the UART output to <file> at the end of
// the run. Every typed line is reported on stderr with its virtual time.
#pragma once

#include <cstdio>
#include <string>
#include <vector>

#include "sim/clock.hpp"
#include "sim/command_line.hpp"
#include "sim/runner.hpp"

namespace sim
{
class Board;
class Console;
} // namespace sim

namespace sim::orvane2
{
class UartModel;
}

namespace sim::boards
{

class UartScript
{
  public:
    static std::vector<std::string> verbs() { return {"uart", "uart-when"}; }
    // Checks one scenario line of the verbs above; false with the reason.
    static bool check(const ScenarioCommand &c, std::string &error);

    std::vector<CommandOption> options();

    // Types the scenario's uart lines (in time order) on `uart` and records
    // its output; `trace` is the image's trace console.
    void apply(Board &board, orvane2::UartModel &uart, const Console &trace,
               const std::vector<ScenarioCommand> &commands);
    // Writes the log (when asked for); false with a message on stderr when
    // it cannot be written.
    bool finish(const char *program);

    // Lines still waiting to be typed.
    size_t pending() const { return steps_.size() - next_; }

  private:
    struct Step
    {
        Time at;
        bool waitForText;
        std::string text; // uart-when: what must appear first
        std::string line; // typed, then CR
    };
    static bool parse(const ScenarioCommand &c, Step &step, std::string &error);
    void poll();

    Board *board_ = nullptr;
    orvane2::UartModel *uart_ = nullptr;
    const Console *trace_ = nullptr;
    std::vector<Step> steps_;
    size_t next_ = 0;
    // Where the previous line was typed, in the UART output and the trace.
    size_t uartMark_ = 0, traceMark_ = 0;
    std::string logPath_;
};

} // namespace sim::boards

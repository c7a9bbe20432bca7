// UART 0 of a board runner driven from the scenario; see uart_script.hpp.
#include "sim/boards/uart_script.hpp"

#include <algorithm>

#include "sim/board.hpp"
#include "sim/console.hpp"
#include "sim/orvane2/uart_model.hpp"

namespace sim::boards
{

namespace
{
// How often a waiting line looks for its text, in virtual time.
constexpr Time kPollPeriod = kNsPerMs;

std::string joined(const std::vector<std::string> &words, size_t from)
{
    // The words from index from are joined with single spaces. Original spacing between words is
    // lost.
    std::string s;
    for (size_t i = from; i < words.size(); i++)
    {
        if (i != from)
        {
            s += ' ';
        }
        s += words[i];
    }
    return s;
}
} // namespace

bool UartScript::parse(const ScenarioCommand &c, Step &step, std::string &error)
{
    // A plain "uart" step types all its words as the line. A "uart-when" step first needs a quoted
    // text to wait for.
    step = Step{c.at, c.verb == "uart-when", {}, {}};
    if (!step.waitForText)
    {
        step.line = joined(c.args, 0);
        return true;
    }
    // A quoted text, then the line.
    const std::string rest = joined(c.args, 0);
    // The text must start with a quote and have a closing quote after it. An empty pair of quotes
    // ("") is rejected. For example, "\"boot done\" reset" gives text "boot done" and line
    // "reset".
    const size_t close = rest.size() > 1 && rest[0] == '"' ? rest.find('"', 1) : std::string::npos;
    if (close == std::string::npos || close == 1)
    {
        error = "line " + std::to_string(c.line) +
                ": expected \"<time> uart-when \\\"<text>\\\" <line>\"";
        return false;
    }
    step.text = rest.substr(1, close - 1);
    // A single space after the closing quote is dropped.
    step.line = close + 1 < rest.size() && rest[close + 1] == ' ' ? rest.substr(close + 2)
                                                                  : rest.substr(close + 1);
    return true;
}

bool UartScript::check(const ScenarioCommand &c, std::string &error)
{
    Step step;
    return parse(c, step, error);
}

std::vector<CommandOption> UartScript::options()
{
    return {
        {"--uart-log", "<file>",
         "write what the image sends on UART 0 to <file>; the scenario's\n"
         "\"<time> uart <line>\" and \"<time> uart-when \\\"<text>\\\" <line>\" lines type on it",
         [this](const char *value, std::string &)
         {
             logPath_ = value;
             // An empty path is refused.
             return !logPath_.empty();
         }},
    };
}

void UartScript::apply(Board &board, orvane2::UartModel &uart, const Console &trace,
                       const std::vector<ScenarioCommand> &commands)
{
    // The board, UART and console are kept by pointer, so they must outlive this object's polls
    // and finish.
    board_ = &board;
    uart_ = &uart;
    trace_ = &trace;
    // In the order of the scenario file (the commands come sorted by time).
    std::vector<const ScenarioCommand *> lines;
    for (const ScenarioCommand &c : commands)
    {
        if (c.verb == "uart" || c.verb == "uart-when")
        {
            lines.push_back(&c);
        }
    }
    // Steps are reordered by file line, so they are typed in file order even when a later line has
    // an earlier time.
    std::stable_sort(lines.begin(), lines.end(),
                     [](const ScenarioCommand *a, const ScenarioCommand *b)
                     { return a->line < b->line; });
    for (const ScenarioCommand *c : lines)
    {
        Step step;
        std::string error;
        // Lines that fail to parse are skipped here because check already reported them.
        if (parse(*c, step, error))
        {
            steps_.push_back(step);
        }
    }
    if (!steps_.empty())
    {
        // The first poll is set for the first step in file order, and poll reschedules if that
        // step is not yet due.
        board.clock().schedule(steps_.front().at, [this] { poll(); });
    }
}

// Types every line that is due, in order; comes back while one waits.
void UartScript::poll()
{
    const Time now = board_->clock().now();
    // Steps are typed strictly in order. A step that is not yet due, or is still waiting, holds
    // back every step after it.
    while (next_ < steps_.size())
    {
        const Step &s = steps_[next_];
        if (now < s.at)
        {
            board_->clock().schedule(s.at, [this] { poll(); });
            return;
        }
        if (s.waitForText)
        {
            // The text may show up on the UART or in the trace console. Either search starts at
            // the marks, so output seen before the previous typed line does not count.
            const bool inUart = uart_->hostReceived().find(s.text, uartMark_) != std::string::npos;
            const bool inTrace = trace_->text().find(s.text, traceMark_) != std::string::npos;
            if (!inUart && !inTrace)
            {
                board_->clock().scheduleIn(kPollPeriod, [this] { poll(); });
                return;
            }
        }
        std::fprintf(stderr, "sim: uart typed \"%s\" at %s\n", s.line.c_str(),
                     secondsText(now).c_str());
        // Each line is ended with a carriage return.
        uart_->hostSend(s.line + "\r");
        uartMark_ = uart_->hostReceived().size();
        traceMark_ = trace_->text().size();
        next_++;
    }
}

bool UartScript::finish(const char *program)
{
    // uart_ is non-null only after apply has run.
    if (uart_ != nullptr && next_ < steps_.size())
    {
        std::fprintf(stderr, "sim: %zu uart line(s) never typed\n", steps_.size() - next_);
    }
    if (logPath_.empty())
    {
        return true;
    }
    // The log file is created even if apply never ran, in which case it stays empty. Only a failed
    // open makes the call return false.
    std::FILE *f = std::fopen(logPath_.c_str(), "wb");
    if (f == nullptr)
    {
        std::fprintf(stderr, "%s: cannot write %s\n", program, logPath_.c_str());
        return false;
    }
    if (uart_ != nullptr)
    {
        std::fwrite(uart_->hostReceived().data(), 1, uart_->hostReceived().size(), f);
    }
    std::fclose(f);
    std::fprintf(stderr, "%s: UART output written to %s\n", program, logPath_.c_str());
    return true;
}

} // namespace sim::boards

// Button presses for the board runners: the command-line form, the scenario
// file form, and their scheduling on the virtual board's clock.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

#include "sim/runner.hpp"

namespace sim
{
// Compares all three fields so that EXPECT_EQ can compare whole event lists; it is declared in
// namespace sim so argument-dependent lookup finds it.
bool operator==(const ButtonEvent &a, const ButtonEvent &b)
{
    return a.at == b.at && a.button == b.button && a.pressed == b.pressed;
}
// Prints an event as time, button and direction in gtest failure messages.
void PrintTo(const ButtonEvent &e, std::ostream *os)
{
    *os << "{" << e.at << " ns, button " << e.button << (e.pressed ? " pressed}" : " released}");
}
} // namespace sim

namespace
{
using sim::ButtonEvent;
using sim::kNsPerMs;
using sim::kNsPerSec;

// Builds a main-style argv whose first entry is the program name, pointing into the strings that
// args owns, so the pointers stay valid for the call. Returns true only when the parser says to
// run.
bool parse(std::vector<std::string> args, sim::RunnerOptions &opts,
           std::vector<ButtonEvent> &events)
{
    args.insert(args.begin(), "runner");
    std::vector<char *> argv;
    for (auto &a : args)
    {
        argv.push_back(a.data());
    }
    return sim::parseBoardRunnerOptions(static_cast<int>(argv.size()), argv.data(), "runner", opts,
                                        events) == sim::CommandLine::Run;
}

TEST(RunnerButtons, PressesFromTheCommandLineComeBackInTimeOrder)
{
    sim::RunnerOptions opts;
    std::vector<ButtonEvent> events;
    ASSERT_TRUE(
        parse({"--press=2@3s+2s", "--time=10s", "--press=0@2500ms", "--timestamps"}, opts, events));
    EXPECT_EQ(opts.runTime, 10 * kNsPerSec);
    EXPECT_TRUE(opts.timestamps);
    const std::vector<ButtonEvent> expected = {
        {2500 * kNsPerMs, 0, true},
        {2600 * kNsPerMs, 0, false}, // the default hold
        {3 * kNsPerSec, 2, true},
        {5 * kNsPerSec, 2, false},
    };
    EXPECT_EQ(events, expected);
}

TEST(RunnerButtons, MalformedPressesAreRefused)
{
    // Each argument breaks one part: empty value, no time, no button, a non-numeric button, an
    // empty time, an empty hold, an unknown unit, button 123, and a time plus hold past the
    // largest 64-bit nanosecond count.
    for (const char *arg :
         {"--press=", "--press=1", "--press=@1s", "--press=x@1s", "--press=1@", "--press=1@1s+",
          "--press=1@1parsec", "--press=123@1s", "--press=1@18446744073709551615ns+1s"})
    {
        sim::RunnerOptions opts;
        std::vector<ButtonEvent> events;
        EXPECT_FALSE(parse({arg}, opts, events)) << arg;
    }
}

TEST(RunnerButtons, PlainRunnersDoNotTakeButtonOptions)
{
    sim::RunnerOptions opts;
    std::string arg = "--press=0@1s";
    char program[] = "runner";
    char *argv[] = {program, arg.data()};
    // Unlike parseBoardRunnerOptions, parseRunnerOptions reports --press as a bad command line.
    EXPECT_EQ(sim::parseRunnerOptions(2, argv, "runner", opts), sim::CommandLine::Bad);
}

TEST(RunnerButtons, ScenarioLinesBecomeEvents)
{
    std::vector<ButtonEvent> events;
    std::string error;
    // Comment lines, blank lines, leading spaces and trailing comments are skipped; "for 40ms"
    // adds a release 40 ms after the 2 s press, at 2040 ms.
    ASSERT_TRUE(sim::parseScenario("# a comment line\n"
                                   "\n"
                                   "  100ms press 1   # trailing comment\n"
                                   "1s release 1\n"
                                   "2s press 0 for 40ms\n",
                                   events, error))
        << error;
    const std::vector<ButtonEvent> expected = {
        {100 * kNsPerMs, 1, true},
        {kNsPerSec, 1, false},
        {2 * kNsPerSec, 0, true},
        {2040 * kNsPerMs, 0, false},
    };
    EXPECT_EQ(events, expected);
}

TEST(RunnerButtons, TheRunnersOwnVerbsAreSetAsideWithTheirWords)
{
    std::vector<ButtonEvent> events;
    std::vector<sim::ScenarioCommand> commands;
    std::string error;
    // Lines whose verb is in the given list go to commands with their time, verb, remaining words
    // and line number, and only the press line becomes an event.
    ASSERT_TRUE(sim::parseScenario("1s phone connect\n"
                                   "2s press 0\n"
                                   "3s button-code 7\n"
                                   "4s phone write 0x55 01 02\n",
                                   events, error, {"phone", "button-code"}, &commands))
        << error;
    ASSERT_EQ(commands.size(), 3u);
    EXPECT_EQ(commands[0].at, kNsPerSec);
    EXPECT_EQ(commands[0].verb, "phone");
    EXPECT_EQ(commands[0].args, (std::vector<std::string>{"connect"}));
    EXPECT_EQ(commands[1].verb, "button-code");
    EXPECT_EQ(commands[1].args, (std::vector<std::string>{"7"}));
    EXPECT_EQ(commands[2].args, (std::vector<std::string>{"write", "0x55", "01", "02"}));
    EXPECT_EQ(commands[2].line, 4u);
    EXPECT_EQ(events, (std::vector<ButtonEvent>{{2 * kNsPerSec, 0, true}}));

    // Without the runner's verbs the same text is malformed.
    events.clear();
    // Without the verb list, "phone" is an unknown verb and the whole text fails.
    EXPECT_FALSE(sim::parseScenario("1s phone connect\n", events, error));
}

TEST(RunnerButtons, AMalformedScenarioLineIsNamedAndNothingIsTaken)
{
    const struct
    {
        const char *text;
        const char *error;
    } cases[] = {
        {"1s push 0\n", "line 1: "},
        {"1s press\n", "line 1: "},
        {"1s press 0\nsoon press 1\n", "line 2: "},
        {"1s press 0 for\n", "line 1: "},
        {"1s press 0 during 2s\n", "line 1: expected \"for <hold>\""},
        {"1s release 0 for 1s\n", "line 1: "},
        {"1s press 0 1s\n", "line 1: "},
    };
    for (const auto &c : cases)
    {
        // The list starts with one event, so the test can see that a failed parse leaves the
        // existing events untouched.
        std::vector<ButtonEvent> events = {{0, 2, true}};
        std::string error;
        EXPECT_FALSE(sim::parseScenario(c.text, events, error)) << c.text;
        // rfind starting at position 0 checks that the error begins with the expected prefix.
        EXPECT_EQ(error.rfind(c.error, 0), 0u) << c.text << " gave: " << error;
        EXPECT_EQ(events.size(), 1u) << "events are added only when the whole text parses";
    }
}

TEST(RunnerButtons, ScenarioFileFromTheCommandLine)
{
    char path[] = "/tmp/runner_buttons_XXXXXX";
    // mkstemp replaces the XXXXXX in path and opens the file, so path then names the new file.
    const int fd = mkstemp(path);
    ASSERT_GE(fd, 0);
    const std::string text = "50ms press 2 for 10ms\n";
    ASSERT_EQ(write(fd, text.data(), text.size()), static_cast<ssize_t>(text.size()));
    close(fd);

    sim::RunnerOptions opts;
    std::vector<ButtonEvent> events;
    // Scenario and command-line events are merged in time order: button 1 is pressed at 10 ms and
    // released at 110 ms by the default hold, and button 2 is held from 50 ms to 60 ms.
    const bool ok = parse({std::string("--scenario=") + path, "--press=1@10ms"}, opts, events);
    // The file is removed before the assertion, so a failing parse does not leave it in /tmp.
    std::remove(path);
    ASSERT_TRUE(ok);
    const std::vector<ButtonEvent> expected = {
        {10 * kNsPerMs, 1, true},
        {50 * kNsPerMs, 2, true},
        {60 * kNsPerMs, 2, false},
        {110 * kNsPerMs, 1, false},
    };
    EXPECT_EQ(events, expected);

    std::vector<ButtonEvent> none;
    // A scenario file that cannot be read makes the command line refuse to run.
    EXPECT_FALSE(parse({"--scenario=/nonexistent/buttons.scenario"}, opts, none));
}

TEST(RunnerButtons, ScheduledEventsReachTheBoardAtTheirTime)
{
    sim::Board board;
    std::vector<std::pair<sim::Time, ButtonEvent>> seen;
    const std::vector<ButtonEvent> events = {{5 * kNsPerMs, 1, true}, {7 * kNsPerMs, 1, false}};
    // The callback fires when the clock reaches each event's time; the stored event's time is set
    // to 0 because the clock's time is kept beside it.
    sim::scheduleButtons(board, events,
                         [&](unsigned button, bool pressed) {
                             seen.push_back({board.clock().now(), {0, button, pressed}});
                         });
    // Advancing the clock past both times fires the two events at exactly 5 ms and 7 ms, in order.
    board.clock().advanceTo(10 * kNsPerMs);
    ASSERT_EQ(seen.size(), 2u);
    EXPECT_EQ(seen[0].first, 5 * kNsPerMs);
    EXPECT_EQ(seen[0].second.button, 1u);
    EXPECT_TRUE(seen[0].second.pressed);
    EXPECT_EQ(seen[1].first, 7 * kNsPerMs);
    EXPECT_FALSE(seen[1].second.pressed);
}

} // namespace

// Common command line and run loop of the per-image runner executables.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "sim/board.hpp"
#include "sim/command_line.hpp"

namespace sim
{

struct RunnerOptions
{
    Time runTime = 10 * kNsPerSec; // virtual time to run for
    bool timestamps = false;       // prefix trace lines with virtual time
};

// A scenario line that a board runner acts on itself: "<time> <verb>
// <args...>" with a verb the runner named (see RunnerExtras).
struct ScenarioCommand
{
    Time at;
    std::string verb;
    std::vector<std::string> args;
    unsigned line; // in the scenario file, for messages
};

// What a runner adds to the common command line: its own summary for the
// usage text (null: the common one) and its own options. A board runner
// may also name scenario verbs of its own: their lines land in
// `scenarioCommands` (sorted by time), unchecked beyond the time.
struct RunnerExtras
{
    const char *summary = nullptr;
    std::vector<CommandOption> options;
    std::vector<std::string> scenarioVerbs;
    std::vector<ScenarioCommand> *scenarioCommands = nullptr;
};

// Parses --time=<n>[ns|us|ms|s], --timestamps and the extras. On --help the
// usage text goes to stdout; a bad option is named on stderr (see
// command_line.hpp; exitCode() gives the exit code when it is not Run).
CommandLine parseRunnerOptions(int argc, char **argv, const char *program, RunnerOptions &opts,
                               const RunnerExtras &extras = {});

// Parses a duration such as "250ms"; false if malformed.
bool parseDuration(const char *text, Time &out);
// A virtual time as the runners print it: "1.250000 s".
std::string secondsText(Time t);

// Runs `entry` as the image on `board`, echoing its trace text to stdout,
// and reports how the run ended on stderr. Returns the process exit code:
// 0 when the image returned or ran until the deadline, 1 when it halted.
int runImage(Board &board, const RunnerOptions &opts, std::function<void()> entry);

// Reports how a run ended (on stderr, as runImage does) and returns the
// process exit code runImage would.
int reportRun(Board &board, Outcome outcome);

// ---- Buttons ----------------------------------------------------------------

// A change of a board button at a virtual time (from the start of the run).
struct ButtonEvent
{
    Time at;
    unsigned button;
    bool pressed;
};

// Default time a --press holds its button down.
constexpr Time kDefaultPressHold = 100 * kNsPerMs;

// parseRunnerOptions() plus the button options of the board runners:
//   --press=<button>@<time>[+<hold>]   press at <time>, release <hold> later
//                                      (default 100ms)
//   --scenario=<file>                  button events from a scenario file
// Events come back sorted by time (ties keep their order).
CommandLine parseBoardRunnerOptions(int argc, char **argv, const char *program, RunnerOptions &opts,
                                    std::vector<ButtonEvent> &buttons,
                                    const RunnerExtras &extras = {});

// Scenario text, one event per line; '#' starts a comment:
//   <time> press <button> [for <hold>]
//   <time> release <button>
// e.g. "2500ms press 0 for 80ms". On a malformed line returns false and sets
// `error` to "line N: ...".
bool parseScenario(const std::string &text, std::vector<ButtonEvent> &events, std::string &error);
bool loadScenario(const char *path, std::vector<ButtonEvent> &events, std::string &error);
// The same, with the runner's own verbs: their lines go to `commands`.
bool parseScenario(const std::string &text, std::vector<ButtonEvent> &events, std::string &error,
                   const std::vector<std::string> &verbs, std::vector<ScenarioCommand> *commands);
bool loadScenario(const char *path, std::vector<ButtonEvent> &events, std::string &error,
                  const std::vector<std::string> &verbs, std::vector<ScenarioCommand> *commands);

// Schedules each event on the board's clock; `set(button, pressed)` applies it.
void scheduleButtons(Board &board, const std::vector<ButtonEvent> &events,
                     const std::function<void(unsigned, bool)> &set);

} // namespace sim

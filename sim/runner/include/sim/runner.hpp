// Common command line and run loop of the per-image runner executables.
#pragma once

#include <functional>

#include "sim/board.hpp"

namespace sim
{

struct RunnerOptions
{
    Time runTime = 10 * kNsPerSec; // virtual time to run for
    bool timestamps = false;       // prefix trace lines with virtual time
};

// Parses --time=<n>[ns|us|ms|s] and --timestamps. Prints usage and returns
// false on --help or a bad option.
bool parseRunnerOptions(int argc, char **argv, const char *program, RunnerOptions &opts);

// Parses a duration such as "250ms"; false if malformed.
bool parseDuration(const char *text, Time &out);

// Runs `entry` as the image on `board`, echoing its trace text to stdout,
// and reports how the run ended on stderr. Returns the process exit code:
// 0 when the image returned or ran until the deadline, 1 when it halted.
int runImage(Board &board, const RunnerOptions &opts, std::function<void()> entry);

} // namespace sim

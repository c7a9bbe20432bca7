#include "sim/runner.hpp"

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace sim
{

bool parseDuration(const char *text, Time &out)
{
    errno = 0;
    char *end = nullptr;
    const unsigned long long n = std::strtoull(text, &end, 10);
    if (end == text || errno != 0)
    {
        return false;
    }
    Time unit = kNsPerSec;
    if (std::strcmp(end, "ns") == 0)
    {
        unit = 1;
    }
    else if (std::strcmp(end, "us") == 0)
    {
        unit = kNsPerUs;
    }
    else if (std::strcmp(end, "ms") == 0)
    {
        unit = kNsPerMs;
    }
    else if (std::strcmp(end, "s") != 0 && *end != '\0')
    {
        return false;
    }
    if (n > kNever / unit)
    {
        return false;
    }
    out = n * unit;
    return true;
}

bool parseRunnerOptions(int argc, char **argv, const char *program, RunnerOptions &opts)
{
    for (int i = 1; i < argc; i++)
    {
        const char *arg = argv[i];
        if (std::strncmp(arg, "--time=", 7) == 0 && parseDuration(arg + 7, opts.runTime))
        {
            continue;
        }
        if (std::strcmp(arg, "--timestamps") == 0)
        {
            opts.timestamps = true;
            continue;
        }
        std::fprintf(stderr,
                     "usage: %s [--time=<n>[ns|us|ms|s]] [--timestamps]\n"
                     "  runs the image on the virtual board for the given virtual time (default 10s)\n",
                     program);
        return false;
    }
    return true;
}

int runImage(Board &board, const RunnerOptions &opts, std::function<void()> entry)
{
    board.console().echoTo(stdout, opts.timestamps);
    const Outcome o = board.runFor(std::move(entry), opts.runTime);
    board.console().flush();
    const Time t = board.clock().now();
    std::fprintf(stderr, "sim: %s%s%s at %llu.%06llu s virtual time\n", outcomeName(o),
                 board.haltName().empty() ? "" : " in ", board.haltName().c_str(),
                 static_cast<unsigned long long>(t / kNsPerSec),
                 static_cast<unsigned long long>((t % kNsPerSec) / kNsPerUs));
    return (o == Outcome::Halted) ? 1 : 0;
}

} // namespace sim

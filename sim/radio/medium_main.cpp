// The medium process of a two-process world:
//   sim-medium [--seed=<n>] [--loss=<rate>] <socket> <clients>
// Runs until every client has finished.
#include <cerrno>
#include <climits>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "sim/command_line.hpp"
#include "sim/radio/lockstep.hpp"

namespace
{

// Accepts only a complete decimal number up to max. It rejects empty text, trailing characters,
// overflow, and a leading minus, which strtoull would otherwise wrap to a huge value.
bool parseUnsigned(const char *text, unsigned long long max, unsigned long long &out)
{
    errno = 0;
    char *end = nullptr;
    const unsigned long long v = std::strtoull(text, &end, 10);
    if (end == text || *end != '\0' || errno != 0 || text[0] == '-' || v > max)
    {
        return false;
    }
    out = v;
    return true;
}

} // namespace

int main(int argc, char **argv)
{
    std::string path;
    unsigned long long clients = 0;
    unsigned long long seed = 1;
    double loss = 0;
    const sim::CommandLine parsed = sim::parseCommandLine(
        argc, argv, "sim-medium",
        "Runs the radio medium of a world of several processes in lockstep virtual time,\n"
        "until every client has finished.",
        {
            {"--seed", "<n>", "seed of the medium's loss generator (default 1)",
             [&seed](const char *value, std::string &)
             { return parseUnsigned(value, ULLONG_MAX, seed); }},
            {"--loss", "<rate>", "share of frames lost, 0 to 1 (default 0)",
             [&loss](const char *value, std::string &why)
             {
                 char *end = nullptr;
                 const double v = std::strtod(value, &end);
                 // The negated range test also rejects NaN, which fails both comparisons.
                 if (end == value || *end != '\0' || !(v >= 0 && v <= 1))
                 {
                     why = "expected a share from 0 to 1";
                     return false;
                 }
                 loss = v;
                 return true;
             }},
            {"<socket>", "", "path of the Unix socket the clients connect to",
             [&path](const char *value, std::string &)
             {
                 path = value;
                 // An empty socket path is refused as an argument error.
                 return !path.empty();
             },
             true},
            {"<clients>", "", "how many clients take part, 1..64",
             [&clients](const char *value, std::string &why)
             {
                 if (parseUnsigned(value, 64, clients) && clients >= 1)
                 {
                     return true;
                 }
                 why = "expected 1..64";
                 return false;
             },
             true},
        });
    // For any outcome other than Run (for example, help or a bad argument), it exits with the
    // parser's own code.
    if (parsed != sim::CommandLine::Run)
    {
        return sim::exitCode(parsed);
    }
    sim::radio::MediumServer server(path, static_cast<unsigned>(clients), seed);
    // The loss rate is set before run, so it applies from the first frame.
    server.medium().setLossRate(loss);
    if (!server.run())
    {
        // Reports the server's own error, whether it came from listening, accepting or a round,
        // and exits with 1.
        std::fprintf(stderr, "sim-medium: %s\n", server.error().c_str());
        return 1;
    }
    return 0;
}

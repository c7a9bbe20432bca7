// Command lines of the virtual board's executables, all alike: --help prints
// one usage text on stdout and the program exits 0; an unknown option, a bad
// value or a missing argument is named on stderr and the program exits 2.
//
//     std::vector<sim::CommandOption> options = {
//         {"--seed", "<n>", "generator seed (default 1)", takeSeed},
//         {"<socket>", "", "Unix socket the clients connect to", takeSocket, true},
//     };
//     const auto parsed = sim::parseCommandLine(argc, argv, "sim-medium", "Runs ...", options);
//     if (parsed != sim::CommandLine::Run) return sim::exitCode(parsed);
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <vector>

namespace sim
{

struct CommandOption
{
    // "--name" for an option; "<name>" for an argument, taken in order.
    std::string name;
    // An option's value as the usage shows it ("<file>"); empty for a flag.
    std::string value;
    // Its line of the usage text (further lines after '\n').
    std::string help;
    // Takes the value ("" for a flag). Returns false for a bad value, and
    // may set `why` to say what is wrong (else the expected form is shown).
    std::function<bool(const char *value, std::string &why)> take;
    // Arguments only: the command line must give it.
    bool required = false;
};

enum class CommandLine
{
    Run,  // every option taken
    Help, // --help: the usage text is on stdout
    Bad,  // an unknown option, a bad value or a missing argument, on stderr
};

// Parses argv[1..] against `options`. `summary` is the usage text's line on
// what the program does.
CommandLine parseCommandLine(int argc, char **argv, const char *program, const char *summary,
                             const std::vector<CommandOption> &options);

// The usage text parseCommandLine prints on --help.
std::string usageText(const char *program, const char *summary,
                      const std::vector<CommandOption> &options);

// The exit code of a command line that does not run: 0 after --help, 2
// after a bad one.
int exitCode(CommandLine parsed);

// A device address as people write it, XX:XX:XX:XX:XX:XX (most significant
// byte first), into out[0..5] as HCI carries it (least significant first).
// False, with out unchanged, when the text is not one.
bool parseBdAddr(const char *text, uint8_t out[6]);

} // namespace sim

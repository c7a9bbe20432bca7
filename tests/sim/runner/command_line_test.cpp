// The shared command line of the virtual board's executables: --help, bad
// values named with their option, arguments in order.
#include "sim/command_line.hpp"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace
{

// What one parse returned together with everything it printed on each stream, so a test can check
// that help goes only to stdout and errors only to stderr.
struct Parsed
{
    sim::CommandLine result;
    std::string out;
    std::string err;
};

// A program with a flag, an option with a value, a required and an optional
// argument; what each took lands in `taken`.
Parsed parse(std::vector<std::string> args, std::vector<std::string> &taken)
{
    // record(what) builds one option's callback. It refuses "bad", and an empty value for anything
    // but the flag, with no reason. It refuses "worse" with a reason in `why`. Anything else is
    // appended as "what=value", so the flag shows up as "flag=" and the order of `taken` is the
    // order in which the parser called the callbacks.
    const auto record = [&taken](const char *what)
    {
        return [&taken, what](const char *value, std::string &why)
        {
            // Only a flag takes nothing.
            if (std::string(value) == "bad" || (*value == '\0' && std::string(what) != "flag"))
            {
                return false;
            }
            if (std::string(value) == "worse")
            {
                why = "worse than bad";
                return false;
            }
            taken.push_back(std::string(what) + "=" + value);
            return true;
        };
    };
    // The usage text the help test expects lists the two arguments before the options, whatever
    // their order here. Only <input> carries the trailing true, and the tests show it is then
    // required while <output> may be left out.
    const std::vector<sim::CommandOption> options = {
        {"--flag", "", "a flag", record("flag")},
        {"--level", "<n>", "a level\nover two lines", record("level")},
        {"<input>", "", "what to read", record("input"), true},
        {"<output>", "", "where to write", record("output")},
    };
    // The parser is given a real argv, whose first entry is the program name and is not one of the
    // arguments.
    args.insert(args.begin(), "prog");
    // The pointers lead into the strings of `args`, so `args` must not change until the parse is
    // over.
    std::vector<char *> argv;
    for (auto &a : args)
    {
        argv.push_back(a.data());
    }
    // Both streams are captured before the parse, so each can be compared whole and nothing leaks
    // into the test log.
    testing::internal::CaptureStdout();
    testing::internal::CaptureStderr();
    const auto result = sim::parseCommandLine(static_cast<int>(argv.size()), argv.data(), "prog",
                                              "Does a thing.", options);
    const std::string out = testing::internal::GetCapturedStdout();
    const std::string err = testing::internal::GetCapturedStderr();
    return {result, out, err};
}

TEST(CommandLine, OptionsAndArgumentsAreTakenInOrder)
{
    std::vector<std::string> taken;
    // "--level=3" between the two arguments is taken where it stands, and the arguments fill
    // <input> and then <output> in the order they come.
    const Parsed p = parse({"in.txt", "--level=3", "--flag", "out.txt"}, taken);
    EXPECT_EQ(p.result, sim::CommandLine::Run);
    EXPECT_EQ(taken,
              (std::vector<std::string>{"input=in.txt", "level=3", "flag=", "output=out.txt"}));
    EXPECT_EQ(p.out, "");
    EXPECT_EQ(p.err, "");
}

TEST(CommandLine, HelpPrintsOneUsageTextOnStdoutAndTakesNothing)
{
    // The third line has an argument and a bad value before --help, yet nothing is taken and
    // nothing is reported, so --help must be found before any callback runs.
    for (const std::vector<std::string> &args :
         {std::vector<std::string>{"--help"}, {"-h"}, {"in.txt", "--level=bad", "--help"}})
    {
        std::vector<std::string> taken;
        const Parsed p = parse(args, taken);
        EXPECT_EQ(p.result, sim::CommandLine::Help);
        EXPECT_EQ(sim::exitCode(p.result), 0);
        EXPECT_TRUE(taken.empty());
        EXPECT_EQ(p.err, "");
        // Names are padded to one column, two spaces past "--level=<n>", and a help text's second
        // line is indented to that column. The optional <output> is bracketed, and --help is added
        // by the parser itself.
        EXPECT_EQ(p.out, "usage: prog [options] <input> [<output>]\n"
                         "Does a thing.\n"
                         "\n"
                         "  <input>      what to read\n"
                         "  <output>     where to write\n"
                         "  --flag       a flag\n"
                         "  --level=<n>  a level\n"
                         "               over two lines\n"
                         "  --help       print this text and exit\n");
    }
}

TEST(CommandLine, WhatIsWrongIsNamedOnStderr)
{
    // An empty value is shown as "", and a reason from the callback replaces "(expected <n>)".
    // <input> has no value name, so its message has no "expected" part. Each case also gives exit
    // code 2 and prints nothing on stdout.
    const struct
    {
        std::vector<std::string> args;
        const char *message;
    } cases[] = {
        {{"in.txt", "--level=bad"}, "prog: bad value for --level: bad (expected <n>)\n"},
        {{"in.txt", "--level="}, "prog: bad value for --level: \"\" (expected <n>)\n"},
        {{"in.txt", "--level=worse"}, "prog: bad value for --level: worse: worse than bad\n"},
        {{"in.txt", "--level"}, "prog: --level needs a value: --level=<n>\n"},
        {{"in.txt", "--flag=yes"}, "prog: --flag takes no value, not yes\n"},
        {{"in.txt", "--colour=red"}, "prog: unknown option --colour (see --help)\n"},
        {{"bad"}, "prog: bad value for <input>: bad\n"},
        {{"in.txt", "out.txt", "more.txt"}, "prog: unexpected argument more.txt (see --help)\n"},
        {{"--flag"}, "prog: missing <input> (see --help)\n"},
    };
    for (const auto &c : cases)
    {
        std::vector<std::string> taken;
        const Parsed p = parse(c.args, taken);
        EXPECT_EQ(p.result, sim::CommandLine::Bad) << c.message;
        EXPECT_EQ(sim::exitCode(p.result), 2);
        EXPECT_EQ(p.err, c.message);
        EXPECT_EQ(p.out, "");
    }
}

} // namespace

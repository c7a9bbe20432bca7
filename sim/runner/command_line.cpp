/*
 * Checks a program's argv against a table of CommandOption entries, in which a name starting with
 * '-' marks an option matched by name and any other name marks a positional argument filled in
 * table order. parseCommandLine first looks for --help anywhere on the line. It then sends each
 * dashed word through takeOption and each other word to the next positional entry; both paths end
 * in take, which runs the entry's callback and, when the callback refuses, prints one message on
 * stderr. usageText builds the help listing: arguments first, then options, then a fixed --help
 * row, all aligned to the widest left column.
 */
#include "sim/command_line.hpp"

#include <algorithm>
#include <cstdio>
#include <cstring>

namespace sim
{

namespace
{

bool isArgument(const CommandOption &o)
{
    // An empty name also counts as an argument. So "<socket>" is an argument, while "--seed" is an
    // option that can only be given by name.
    return o.name.empty() || o.name[0] != '-';
}

bool isHelp(const char *arg)
{
    return std::strcmp(arg, "--help") == 0 || std::strcmp(arg, "-h") == 0;
}

// What the usage text's left column shows for `o`.
std::string synopsisOf(const CommandOption &o)
{
    if (isArgument(o))
    {
        return o.name;
    }
    return o.value.empty() ? o.name : o.name + "=" + o.value;
}

bool take(const char *program, const CommandOption &o, const char *value)
{
    std::string why;
    // An entry without a callback refuses every value.
    if (o.take && o.take(value, why))
    {
        return true;
    }
    // An empty value, as in "--time=", is printed as "" so the message still shows something.
    const char *const shown = *value != '\0' ? value : "\"\"";
    if (!why.empty())
    {
        std::fprintf(stderr, "%s: bad value for %s: %s: %s\n", program, o.name.c_str(), shown,
                     why.c_str());
    }
    else if (!isArgument(o))
    {
        std::fprintf(stderr, "%s: bad value for %s: %s (expected %s)\n", program, o.name.c_str(),
                     shown, o.value.c_str());
    }
    else
    {
        std::fprintf(stderr, "%s: bad value for %s: %s\n", program, o.name.c_str(), shown);
    }
    return false;
}

// "--name=value" or "--name" against the options; false after naming what
// is wrong.
bool takeOption(const char *program, const char *arg, const std::vector<CommandOption> &options)
{
    const char *const equals = std::strchr(arg, '=');
    // Only the first '=' splits the word, so "--a=b=c" gives the name "--a" and the value "b=c".
    // Without '=', the whole word is the name.
    const std::string name = equals != nullptr ? std::string(arg, equals) : std::string(arg);
    const auto found =
        std::find_if(options.begin(), options.end(),
                     [&](const CommandOption &o) { return !isArgument(o) && o.name == name; });
    if (found == options.end())
    {
        std::fprintf(stderr, "%s: unknown option %s (see --help)\n", program, name.c_str());
        return false;
    }
    // An entry with an empty value form is a flag: it must come bare, and its callback gets "".
    if (found->value.empty())
    {
        if (equals != nullptr)
        {
            std::fprintf(stderr, "%s: %s takes no value, not %s\n", program, name.c_str(),
                         equals + 1);
            return false;
        }
        return take(program, *found, "");
    }
    // A valued option given bare is refused before its callback runs; the message shows the form
    // to use, e.g. "--time=<n>[ns|us|ms|s]".
    if (equals == nullptr)
    {
        std::fprintf(stderr, "%s: %s needs a value: %s=%s\n", program, name.c_str(), name.c_str(),
                     found->value.c_str());
        return false;
    }
    return take(program, *found, equals + 1);
}

} // namespace

std::string usageText(const char *program, const char *summary,
                      const std::vector<CommandOption> &options)
{
    // The synopsis lists the arguments after "[options]": required ones bare, optional ones in
    // brackets.
    std::string text = std::string("usage: ") + program + " [options]";
    for (const CommandOption &o : options)
    {
        if (isArgument(o))
        {
            text += o.required ? " " + o.name : " [" + o.name + "]";
        }
    }
    text += "\n";
    text += summary;
    text += "\n\n";

    std::vector<std::pair<std::string, std::string>> rows;
    for (const CommandOption &o : options)
    {
        if (isArgument(o))
        {
            rows.emplace_back(synopsisOf(o), o.help);
        }
    }
    for (const CommandOption &o : options)
    {
        if (!isArgument(o))
        {
            rows.emplace_back(synopsisOf(o), o.help);
        }
    }
    // The --help row is counted in the width, so the left column is at least six characters wide.
    rows.emplace_back("--help", "print this text and exit");
    std::size_t width = 0;
    for (const auto &row : rows)
    {
        width = std::max(width, row.first.size());
    }
    // Help text of several lines continues under its first line.
    const std::string indent(width + 4, ' ');
    for (const auto &row : rows)
    {
        std::string help = row.second;
        // The search resumes at the inserted indent, which holds no '\n', so each newline is
        // indented once.
        for (std::size_t at = help.find('\n'); at != std::string::npos;
             at = help.find('\n', at + 1))
        {
            help.insert(at + 1, indent);
        }
        // The padding is at least two spaces, since width is never smaller than any left column.
        text += "  " + row.first + std::string(width - row.first.size() + 2, ' ') + help + "\n";
    }
    return text;
}

CommandLine parseCommandLine(int argc, char **argv, const char *program, const char *summary,
                             const std::vector<CommandOption> &options)
{
    // --help wins wherever it stands, before any option takes effect.
    for (int i = 1; i < argc; i++)
    {
        // Only the exact words "--help" and "-h" count; "--help=x" reaches takeOption and is
        // reported as unknown.
        if (isHelp(argv[i]))
        {
            std::fputs(usageText(program, summary, options).c_str(), stdout);
            return CommandLine::Help;
        }
    }

    // Pointers into `options`, which outlives this call; they keep the table order that arguments
    // are filled in.
    std::vector<const CommandOption *> arguments;
    for (const CommandOption &o : options)
    {
        if (isArgument(o))
        {
            arguments.push_back(&o);
        }
    }
    std::size_t nextArgument = 0;
    for (int i = 1; i < argc; i++)
    {
        const char *const arg = argv[i];
        // A lone "-" is not an option and is taken as a positional argument.
        if (arg[0] == '-' && arg[1] != '\0')
        {
            if (!takeOption(program, arg, options))
            {
                return CommandLine::Bad;
            }
            continue;
        }
        if (nextArgument == arguments.size())
        {
            std::fprintf(stderr, "%s: unexpected argument %s (see --help)\n", program, arg);
            return CommandLine::Bad;
        }
        if (!take(program, *arguments[nextArgument++], arg))
        {
            return CommandLine::Bad;
        }
    }
    // Arguments left unfilled are fine unless required; the first required one still missing is
    // reported.
    for (; nextArgument < arguments.size(); nextArgument++)
    {
        if (arguments[nextArgument]->required)
        {
            std::fprintf(stderr, "%s: missing %s (see --help)\n", program,
                         arguments[nextArgument]->name.c_str());
            return CommandLine::Bad;
        }
    }
    return CommandLine::Run;
}

int exitCode(CommandLine parsed)
{
    // Every result other than Help, Run included, gives 2.
    return parsed == CommandLine::Help ? 0 : 2;
}

bool parseBdAddr(const char *text, uint8_t out[6])
{
    unsigned v[6];
    char tail = 0;
    // The six pairs are stored from v[5] down to v[0], so "01:02:03:04:05:06" ends as out =
    // {06,05,04,03,02,01}. The trailing %c matches only if text follows the last pair; a count of
    // 7 then rejects the address.
    if (text == nullptr || std::sscanf(text, "%2x:%2x:%2x:%2x:%2x:%2x%c", &v[5], &v[4], &v[3],
                                       &v[2], &v[1], &v[0], &tail) != 6)
    {
        return false;
    }
    // `out` is written only once the whole text has been accepted.
    for (int i = 0; i < 6; i++)
    {
        out[i] = static_cast<uint8_t>(v[i]);
    }
    return true;
}

} // namespace sim

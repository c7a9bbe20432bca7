/*
 * Provides the runners' shared command line and run loop. Durations and button indexes are parsed
 * here, and the common options (--time, --timestamps) are built; board runners also get --press
 * and --scenario, whose callbacks append events into the caller's vector. All of these, plus the
 * runner's extras, go to parseCommandLine in one table, and on success the collected events are
 * sorted by time. Scenario text is parsed line by line into button events and runner-specific
 * commands, and nothing is kept unless every line parses. scheduleButtons posts the events on the
 * board clock; runImage runs the image, and reportRun prints how it ended and picks the exit code.
 */
#include "sim/runner.hpp"

#include <algorithm>
#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace sim
{

bool parseDuration(const char *text, Time &out)
{
    // errno is cleared first so that only an ERANGE from this strtoull call rejects the number.
    errno = 0;
    char *end = nullptr;
    const unsigned long long n = std::strtoull(text, &end, 10);
    if (end == text || errno != 0)
    {
        return false;
    }
    // A bare number, or one ending in "s", is seconds; any other suffix fails. For example,
    // "250ms" becomes 250 * kNsPerMs.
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
    // The check divides rather than multiplies, so a product that would pass kNever is refused
    // without overflowing.
    if (n > kNever / unit)
    {
        return false;
    }
    out = n * unit;
    return true;
}

namespace
{
// Button index of a command line or scenario: decimal, at most two digits.
bool parseButton(const std::string &text, unsigned &out)
{
    // Only one or two decimal digits (0 to 99) are accepted, with no sign or spaces, so stoul
    // cannot throw here.
    if (text.empty() || text.size() > 2 ||
        !std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; }))
    {
        return false;
    }
    out = static_cast<unsigned>(std::stoul(text));
    return true;
}

bool parseDurationText(const std::string &text, Time &out)
{
    return !text.empty() && parseDuration(text.c_str(), out);
}

// "<button>@<time>[+<hold>]"
bool parsePress(const char *arg, std::vector<ButtonEvent> &events)
{
    const std::string text(arg);
    const auto at = text.find('@');
    if (at == std::string::npos)
    {
        return false;
    }
    // The '+' is searched for from the '@' on, so only a '+' after the time can start the hold.
    const auto plus = text.find('+', at);
    unsigned button = 0;
    Time when = 0;
    Time hold = kDefaultPressHold;
    // For "1@2s+50ms": button "1", time "2s", hold "50ms", giving a press at 2 s and a release at
    // 2.05 s. Without '+' the hold stays 100 ms. The last test keeps the release time from passing
    // kNever.
    if (!parseButton(text.substr(0, at), button) ||
        !parseDurationText(
            text.substr(at + 1, plus == std::string::npos ? std::string::npos : plus - at - 1),
            when) ||
        (plus != std::string::npos && !parseDurationText(text.substr(plus + 1), hold)) ||
        when > kNever - hold)
    {
        return false;
    }
    // The press is pushed before its release; the later stable sort keeps that order even when the
    // hold is zero.
    events.push_back({when, button, true});
    events.push_back({when + hold, button, false});
    return true;
}

constexpr const char *kRunnerSummary =
    "Runs the image on the virtual board in virtual time: its trace text on stdout,\n"
    "how the run ended on stderr.";

std::vector<CommandOption> commonOptions(RunnerOptions &opts)
{
    return {
        {"--time", "<n>[ns|us|ms|s]", "virtual time to run for (default 10s)",
         [&opts](const char *value, std::string &) { return parseDuration(value, opts.runTime); }},
        {"--timestamps", "", "prefix each trace line with its virtual time",
         [&opts](const char *, std::string &)
         {
             opts.timestamps = true;
             return true;
         }},
    };
}

CommandLine parseOptions(int argc, char **argv, const char *program, RunnerOptions &opts,
                         std::vector<ButtonEvent> *buttons, const RunnerExtras &extras)
{
    // The common callbacks hold a reference to `opts`, so values land directly in the caller's
    // RunnerOptions.
    std::vector<CommandOption> options = commonOptions(opts);
    if (buttons != nullptr)
    {
        // Each --press appends to the caller's vector, so repeated --press options add up.
        options.push_back({"--press", "<button>@<time>[+<hold>]",
                           "press a board button at <time> for <hold> (default 100ms)",
                           [buttons](const char *value, std::string &)
                           { return parsePress(value, *buttons); }});
        std::string scenarioHelp =
            "events from a file, one a line:\n"
            "\"<time> press <button> [for <hold>]\", \"<time> release <button>\"";
        for (const std::string &verb : extras.scenarioVerbs)
        {
            scenarioHelp += ",\n\"<time> " + verb + " ...\"";
        }
        // The callback holds `extras` by reference, which stays valid for this parse. Every
        // --scenario file adds its events to the same vectors.
        options.push_back({"--scenario", "<file>", scenarioHelp,
                           [buttons, &extras](const char *value, std::string &why) {
                               return loadScenario(value, *buttons, why, extras.scenarioVerbs,
                                                   extras.scenarioCommands);
                           }});
    }
    // The runner's options come after the common ones. takeOption takes the first entry with a
    // matching name, so a duplicate name reaches the common option.
    options.insert(options.end(), extras.options.begin(), extras.options.end());
    const CommandLine parsed = parseCommandLine(
        argc, argv, program, extras.summary != nullptr ? extras.summary : kRunnerSummary, options);
    // Sorting happens only after a successful parse. It is stable, so events at the same time keep
    // their order on the command line and in the files.
    if (parsed == CommandLine::Run && buttons != nullptr)
    {
        std::stable_sort(buttons->begin(), buttons->end(),
                         [](const ButtonEvent &a, const ButtonEvent &b) { return a.at < b.at; });
        // Runner scenario commands are sorted only here, that is, for board runners.
        if (extras.scenarioCommands != nullptr)
        {
            std::stable_sort(extras.scenarioCommands->begin(), extras.scenarioCommands->end(),
                             [](const ScenarioCommand &a, const ScenarioCommand &b)
                             { return a.at < b.at; });
        }
    }
    return parsed;
}
} // namespace

CommandLine parseRunnerOptions(int argc, char **argv, const char *program, RunnerOptions &opts,
                               const RunnerExtras &extras)
{
    return parseOptions(argc, argv, program, opts, nullptr, extras);
}

CommandLine parseBoardRunnerOptions(int argc, char **argv, const char *program, RunnerOptions &opts,
                                    std::vector<ButtonEvent> &buttons, const RunnerExtras &extras)
{
    return parseOptions(argc, argv, program, opts, &buttons, extras);
}

bool parseScenario(const std::string &text, std::vector<ButtonEvent> &events, std::string &error)
{
    return parseScenario(text, events, error, {}, nullptr);
}

bool parseScenario(const std::string &text, std::vector<ButtonEvent> &events, std::string &error,
                   const std::vector<std::string> &verbs, std::vector<ScenarioCommand> *commands)
{
    // Results build up in locals and are appended only after the last line, so a failing line
    // leaves `events` and `commands` as they were.
    std::vector<ScenarioCommand> own;
    std::istringstream lines(text);
    std::string line;
    unsigned number = 0;
    std::vector<ButtonEvent> parsed;
    while (std::getline(lines, line))
    {
        number++;
        // A '#' anywhere, even inside a word, cuts off the rest of the line.
        const auto hash = line.find('#');
        if (hash != std::string::npos)
        {
            line.erase(hash);
        }
        std::istringstream words(line);
        std::vector<std::string> w;
        for (std::string word; words >> word;)
        {
            w.push_back(word);
        }
        if (w.empty())
        {
            continue;
        }
        Time when = 0;
        unsigned button = 0;
        Time hold = kDefaultPressHold;
        const bool timeOk = parseDurationText(w[0], when);
        // Runner verbs are tried before press and release, and only when `commands` is given.
        // Their arguments are kept unchecked; a line whose time does not parse falls through to
        // the error.
        if (timeOk && w.size() >= 2 && commands != nullptr &&
            std::find(verbs.begin(), verbs.end(), w[1]) != verbs.end())
        {
            own.push_back({when, w[1], std::vector<std::string>(w.begin() + 2, w.end()), number});
            continue;
        }
        // A third word must be a valid button; w[1] alone decides which form is meant.
        const bool buttonOk = w.size() >= 3 && parseButton(w[2], button);
        if (timeOk && buttonOk && w[1] == "release" && w.size() == 3)
        {
            parsed.push_back({when, button, false});
            continue;
        }
        // The three-word form is a press with no release. The five-word form, e.g. "2500ms press 0
        // for 80ms", adds a release at 2.58 s. A four-word press gets the general error.
        if (timeOk && buttonOk && w[1] == "press" && (w.size() == 3 || w.size() == 5))
        {
            if (w.size() == 5 &&
                (w[3] != "for" || !parseDurationText(w[4], hold) || when > kNever - hold))
            {
                error =
                    "line " + std::to_string(number) + ": expected \"for <hold>\" after the button";
                return false;
            }
            parsed.push_back({when, button, true});
            if (w.size() == 5)
            {
                parsed.push_back({when + hold, button, false});
            }
            continue;
        }
        error = "line " + std::to_string(number) +
                ": expected \"<time> press <button> [for <hold>]\" or \"<time> release <button>\"";
        return false;
    }
    events.insert(events.end(), parsed.begin(), parsed.end());
    if (commands != nullptr)
    {
        commands->insert(commands->end(), own.begin(), own.end());
    }
    return true;
}

bool loadScenario(const char *path, std::vector<ButtonEvent> &events, std::string &error)
{
    return loadScenario(path, events, error, {}, nullptr);
}

bool loadScenario(const char *path, std::vector<ButtonEvent> &events, std::string &error,
                  const std::vector<std::string> &verbs, std::vector<ScenarioCommand> *commands)
{
    // This message has no "line N" prefix, since no line has been read.
    std::FILE *f = std::fopen(path, "r");
    if (f == nullptr)
    {
        error = std::string("cannot open: ") + std::strerror(errno);
        return false;
    }
    std::string text;
    char chunk[4096];
    size_t n;
    // The whole file is read into memory, then parsed as one text.
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0)
    {
        text.append(chunk, n);
    }
    std::fclose(f);
    return parseScenario(text, events, error, verbs, commands);
}

void scheduleButtons(Board &board, const std::vector<ButtonEvent> &events,
                     const std::function<void(unsigned, bool)> &set)
{
    for (const ButtonEvent &e : events)
    {
        // Each closure holds its own copy of `set` and of the event.
        board.clock().schedule(e.at, [set, e] { set(e.button, e.pressed); });
    }
}

std::string secondsText(Time t)
{
    char text[32];
    // Seconds, then the remainder in whole microseconds, truncated: 1250000000 ns prints as
    // "1.250000 s".
    std::snprintf(text, sizeof(text), "%llu.%06llu s",
                  static_cast<unsigned long long>(t / kNsPerSec),
                  static_cast<unsigned long long>((t % kNsPerSec) / kNsPerUs));
    return text;
}

int reportRun(Board &board, Outcome o)
{
    // The console is flushed first so the image's pending trace text is written out before the
    // report.
    board.console().flush();
    // " in <name>" is added only when the board has a halt name.
    std::fprintf(stderr, "sim: %s%s%s at %s virtual time\n", outcomeName(o),
                 board.haltName().empty() ? "" : " in ", board.haltName().c_str(),
                 secondsText(board.clock().now()).c_str());
    // Only a halt gives 1; every other outcome gives 0.
    return (o == Outcome::Halted) ? 1 : 0;
}

int runImage(Board &board, const RunnerOptions &opts, std::function<void()> entry)
{
    // Echo to stdout, with or without timestamps, is set before the run starts.
    board.console().echoTo(stdout, opts.timestamps);
    const Outcome o = board.runFor(std::move(entry), opts.runTime);
    return reportRun(board, o);
}

} // namespace sim

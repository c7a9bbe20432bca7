// Captured trace output split into its lines, without their "\n"; an
// unfinished last line shows too. How often a text occurs in it, and whether
// texts occur in a given order.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace testsupport
{

inline std::vector<std::string> traceLinesOf(const std::string &text)
{
    std::vector<std::string> lines;
    size_t start = 0;
    for (size_t nl = text.find('\n'); nl != std::string::npos; nl = text.find('\n', start))
    {
        lines.push_back(text.substr(start, nl - start));
        start = nl + 1;
    }
    if (start < text.size())
    {
        lines.push_back(text.substr(start));
    }
    return lines;
}

// How often `what` occurs in `text` (overlapping occurrences counted).
inline size_t occurrencesOf(const std::string &text, const std::string &what)
{
    size_t n = 0;
    for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1))
    {
        n++;
    }
    return n;
}

// Each text occurs in `trace` after the end of the one before it; a failure
// names the first text missing and shows the trace.
inline ::testing::AssertionResult tracedInOrder(const std::string &trace,
                                                const std::vector<std::string> &texts)
{
    size_t at = 0;
    for (const std::string &text : texts)
    {
        const size_t found = trace.find(text, at);
        if (found == std::string::npos)
        {
            return ::testing::AssertionFailure()
                   << "\"" << text << "\" not traced after " << at << " in:\n"
                   << trace;
        }
        at = found + text.size();
    }
    return ::testing::AssertionSuccess();
}

} // namespace testsupport

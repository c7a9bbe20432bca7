// What the test's runner part saw (test_runner_part.cpp).
#pragma once

#include <string>
#include <utility>
#include <vector>

#include "sim/boards/runner_part.hpp"

namespace testpart
{

struct Seen
{
    bool optionGiven = false;
    bool applied = false;
    bool finished = false;
    std::vector<std::pair<sim::Time, std::string>> heard;
};
Seen &seen();

} // namespace testpart

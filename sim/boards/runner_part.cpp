// The registry of the runner parts; see runner_part.hpp.
#include "sim/boards/runner_part.hpp"

namespace sim::boards
{

namespace
{
// Filled by static registrations, possibly before main: built on first use.
std::vector<RunnerPartFactory> &registry()
{
    static std::vector<RunnerPartFactory> parts;
    return parts;
}
} // namespace

RunnerPartRegistration::RunnerPartRegistration(RunnerPartFactory factory)
{
    registry().push_back(factory);
}

const std::vector<RunnerPartFactory> &registeredRunnerParts()
{
    return registry();
}

} // namespace sim::boards

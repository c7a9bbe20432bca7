// A runner part of the runner-part test (runner_part_test.cpp), in a library
// of its own, as an image's runner parts are: linked whole, it registers
// itself.
#include "test_runner_part.hpp"

namespace testpart
{

// A single function-local instance, created on first call and shared by the part and the test that
// reads it.
Seen &seen()
{
    static Seen s;
    return s;
}

namespace
{

class TestPart final : public sim::boards::RunnerPart
{
  public:
    std::vector<sim::CommandOption> options() override
    {
        // The option's handler ignores its argument and only records that the option was given.
        return {{"--test-peer", "", "a test peer beside the board",
                 [](const char *, std::string &)
                 {
                     seen().optionGiven = true;
                     return true;
                 }}};
    }

    std::vector<std::string> scenarioVerbs() override { return {"test-peer"}; }

    bool check(const sim::ScenarioCommand &c, std::string &error) override
    {
        // Accepts exactly one argument and refuses the word "bad", naming the scenario line in the
        // error.
        if (c.args.size() != 1 || c.args[0] == "bad")
        {
            error = "line " + std::to_string(c.line) + ": expected \"<time> test-peer <word>\"";
            return false;
        }
        return true;
    }

    bool apply(sim::boards::RunnerContext &ctx,
               const std::vector<sim::ScenarioCommand> &lines) override
    {
        for (const sim::ScenarioCommand &c : lines)
        {
            // Each line is scheduled at its own time. The line is captured by copy so its word
            // survives the call, and the context is captured by reference, so it must outlive the
            // run.
            ctx.board.clock().schedule(
                c.at,
                [&ctx, c] {
                    seen().heard.push_back({ctx.board.clock().now(), c.args[0]});
                });
        }
        seen().applied = true;
        return true;
    }

    bool finish(sim::boards::RunnerContext &) override
    {
        seen().finished = true;
        return true;
    }
};

} // namespace

} // namespace testpart

// Registers the part once the library is linked in whole.
SIM_RUNNER_PART(testpart::TestPart);

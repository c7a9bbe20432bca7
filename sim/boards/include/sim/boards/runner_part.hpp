// A part of the board images' runner: a peer beside the board or an option
// set of its own, on top of the runner's common options.
//
// Every image runner (image_runner.hpp) takes, for both boards:
//   --time, --timestamps                      the run (sim/runner.hpp)
//   --press=<button>@<time>[+<hold>]          a board button
//   --scenario=<file>                         button lines and the parts' lines
//   --hci-log=<file>, --h4-controller=<sock>  the controller front end
//                                             (sim/controller_options.hpp)
//   --phone                                   the phone peer (phone_script.hpp)
//   --resume-at=<time>                        go on with a run from <time>:
//                                             the virtual time starts there and
//                                             scenario lines before it are dropped
// and the scenario line "<time> button-code <code>", which hands the code to
// the image's application framework between two passes of its scheduler
// loop (EvaluationBoard::callInImage).
//
// A part adds its options and scenario verbs and acts on the board before
// the image starts:
//
//     class AmaPhonePart : public sim::boards::RunnerPart
//     {
//         std::vector<sim::CommandOption> options() override { ... "--ama-phone" ... }
//         std::vector<std::string> scenarioVerbs() override { return {"ama"}; }
//         bool check(const sim::ScenarioCommand &c, std::string &error) override { ... }
//         bool apply(sim::boards::RunnerContext &ctx,
//                    const std::vector<sim::ScenarioCommand> &lines) override
//         { ... a peer on ctx.air, lines scheduled on ctx.board.clock() ... }
//         bool finish(sim::boards::RunnerContext &ctx) override { ... peer gone ... }
//     };
//     SIM_RUNNER_PART(AmaPhonePart);
//
// and the image that wants it names the part's library in its CMake call
// (`sdk_image(... RUNNER_PARTS <library>)`): only that image's runner links
// it, whole, so the registration above runs.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "sim/board.hpp"
#include "sim/boards/evaluation_board.hpp"
#include "sim/boards/image_runner.hpp"
#include "sim/command_line.hpp"
#include "sim/controller/controller.hpp"
#include "sim/radio/medium.hpp"
#include "sim/runner.hpp"

namespace sim::boards
{

// What a part is given once the board is built.
struct RunnerContext
{
    const char *program;
    BoardKind kind;
    Board &board;
    EvaluationBoard &evb; // Orvane2BlueEvb or Orvane3Evb, by `kind`
    // The medium of the board's controller, and that controller (its address).
    radio::Air &air;
    controller::Controller &controller;
    // The runner's command line, as it was started.
    int argc = 0;
    char **argv = nullptr;
};

class RunnerPart
{
  public:
    virtual ~RunnerPart() = default;

    // Whether the part belongs to runners of this board at all.
    virtual bool forBoard(BoardKind) const { return true; }
    // Its command-line options (listed by --help).
    virtual std::vector<CommandOption> options() { return {}; }
    // The scenario verbs it acts on: "<time> <verb> <args...>".
    virtual std::vector<std::string> scenarioVerbs() { return {}; }
    // One scenario line of its verbs, checked after the command line was
    // read and before anything starts: false with the reason in `error`
    // ("line N: ..."; c.line is N).
    virtual bool check(const ScenarioCommand &c, std::string &error)
    {
        (void)c;
        (void)error;
        return true;
    }
    // The board is built and the image not yet started: set up, schedule the
    // part's scenario lines (in time order). False, with the reason on
    // stderr, ends the runner with exit code 2.
    virtual bool apply(RunnerContext &ctx, const std::vector<ScenarioCommand> &lines)
    {
        (void)ctx;
        (void)lines;
        return true;
    }
    // The run is over; the board is still there. False (with the reason on
    // stderr) when what the part keeps could not be written: the runner then
    // ends with exit code 2.
    virtual bool finish(RunnerContext &ctx)
    {
        (void)ctx;
        return true;
    }
};

using RunnerPartFactory = std::unique_ptr<RunnerPart> (*)();

// Registers a part for every image runner of the program (see
// SIM_RUNNER_PART).
class RunnerPartRegistration
{
  public:
    explicit RunnerPartRegistration(RunnerPartFactory factory);
};

// The parts registered in this program, in registration order.
const std::vector<RunnerPartFactory> &registeredRunnerParts();

#define SIM_RUNNER_PART_CAT_(a, b) a##b
#define SIM_RUNNER_PART_CAT(a, b) SIM_RUNNER_PART_CAT_(a, b)
// At namespace scope in the part's source file.
#define SIM_RUNNER_PART(Type)                                                                      \
    static const ::sim::boards::RunnerPartRegistration SIM_RUNNER_PART_CAT(simRunnerPart_,         \
                                                                           __LINE__)(              \
        []() -> std::unique_ptr<::sim::boards::RunnerPart> { return std::make_unique<Type>(); })

} // namespace sim::boards

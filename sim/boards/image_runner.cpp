// The main of the board images' runner executables; see image_runner.hpp.
#include "sim/boards/image_runner.hpp"

#include <cstdio>
#include <memory>
#include <vector>

#include "sim/boards/orvane2_blue_evb.hpp"
#include "sim/boards/orvane3_evb.hpp"
#include "sim/runner.hpp"

namespace sim::boards
{

int runImageMain(int argc, char **argv, const char *program, BoardKind kind,
                 const hw_vector_t *table, std::size_t entries, uint32_t linkBase)
{
    RunnerOptions opts;
    std::vector<ButtonEvent> buttons;
    const CommandLine parsed = parseBoardRunnerOptions(argc, argv, program, opts, buttons);
    if (parsed != CommandLine::Run)
    {
        return exitCode(parsed);
    }
    for (const ButtonEvent &e : buttons)
    {
        if (e.button >= EvaluationBoard::kButtons)
        {
            std::fprintf(stderr, "%s: the board has buttons 0..%u, not %u\n", program,
                         EvaluationBoard::kButtons - 1, e.button);
            return 2;
        }
    }

    Board board;
    std::unique_ptr<EvaluationBoard> evb;
    if (kind == BoardKind::Orvane2BlueEvb)
    {
        evb = std::make_unique<Orvane2BlueEvb>(board);
    }
    else
    {
        evb = std::make_unique<Orvane3Evb>(board);
    }
    EvaluationBoard &b = *evb;
    scheduleButtons(board, buttons,
                    [&b, &board](unsigned button, bool pressed)
                    {
                        const Time t = board.clock().now();
                        std::fprintf(stderr, "sim: button %u %s at %llu.%06llu s\n", button,
                                     pressed ? "pressed" : "released",
                                     static_cast<unsigned long long>(t / kNsPerSec),
                                     static_cast<unsigned long long>((t % kNsPerSec) / kNsPerUs));
                        b.setButton(button, pressed);
                    });

    board.console().echoTo(stdout, opts.timestamps);
    b.loadImage(table, entries, linkBase);
    const Outcome o = b.runImage(board.clock().now() + opts.runTime);
    return reportRun(board, o);
}

} // namespace sim::boards

// Virtual-board runner of the demonstration image.
#include "demo_image.h"
#include "demo_timer_model.hpp"
#include "sim/runner.hpp"

int main(int argc, char **argv)
{
    sim::RunnerOptions opts;
    if (!sim::parseRunnerOptions(argc, argv, "sim_demo", opts))
    {
        // Exits with status 2 when the options do not parse.
        return 2;
    }
    sim::Board board;
    sim::DemoTimerModel timer(board, DEMO_TIMER_IRQ);
    // The 16-byte window at the demo timer base. The count that demo_main() returns is discarded,
    // and main returns the runner's result.
    board.bus().map(DEMO_TIMER_BASE, 0x10, timer);
    return sim::runImage(board, opts, [] { demo_main(); });
}

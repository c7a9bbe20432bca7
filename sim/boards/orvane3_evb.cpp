// orvane3_evb on a virtual board; see orvane3_evb.hpp.
#include "sim/boards/orvane3_evb.hpp"

#include <cstdio>
#include <cstdlib>

namespace sim::boards
{

Orvane3Evb::Orvane3Evb(Board &board) : EvaluationBoard(board), chip_(board)
{
    // The body runs only after chip_ has been constructed, so any pad it drives belongs to a live
    // chip.
    releaseAllButtons();
}

void Orvane3Evb::driveButtonPad(unsigned pad, bool level)
{
    // A button is modelled as the input level the chip's GPIO sees on that pad.
    chip_.gpio().setInput(pad, level);
}

Outcome Orvane3Evb::runChip(const std::function<void()> &entry, Time deadline, unsigned maxRestarts)
{
    return chip_.run(entry, deadline, maxRestarts);
}

std::string Orvane3Evb::traceRoutingProblem()
{
    std::string problem;
    if (chip_.gpio().padFunction(kTracePad) != kTracePadFunction)
    {
        problem += "pad 41 is not in its trace function; ";
    }
    if (!chip_.mcuctrl().tracePortEnabled())
    {
        problem += "the chip's trace port is not enabled; ";
    }
    if (!chip_.tpiu().serialWire())
    {
        problem += "the TPIU is not set for one-pin serial-wire output; ";
    }
    else if (chip_.tpiu().swoBaud() != kTraceBaud)
    {
        problem += "the serial-wire rate is " + std::to_string(chip_.tpiu().swoBaud()) +
                   " baud, not 1000000; ";
    }
    return problem;
}

namespace
{
unsigned ledPad(unsigned index)
{
    // An index past the LED table is a scenario error, not something to recover from, so the run
    // stops.
    if (index >= Orvane3Evb::kLeds)
    {
        std::fprintf(stderr, "board: there is no LED %u (LEDs 0..%u)\n", index,
                     Orvane3Evb::kLeds - 1);
        std::abort();
    }
    return Orvane3Evb::kLedPads[index];
}
} // namespace

bool Orvane3Evb::ledDriven(unsigned index)
{
    // This reports whether the LED's pad is being driven at all. ledLevel reports the level on
    // that pad.
    return chip_.gpio().padDriven(ledPad(index));
}

bool Orvane3Evb::ledLevel(unsigned index)
{
    return chip_.gpio().padLevel(ledPad(index));
}

} // namespace sim::boards

// A virtual board's firmware and the rest of its world (peers on the same
// clock) run together in small steps of virtual time: the firmware is
// resumed to the end of each step while it is paused at a deadline; once it
// has stopped (returned, halted, reset) the clock alone moves on.
#pragma once

#include <algorithm>
#include <functional>

#include "sim/board.hpp"

namespace testsupport
{

// Until pred() holds (checked before each step) or the deadline passes;
// returns pred(), or true without one.
inline bool runBoardInSteps(sim::Board &board, const std::function<bool()> &pred,
                            sim::Time deadline, sim::Time step)
{
    for (;;)
    {
        if (pred && pred())
        {
            return true;
        }
        const sim::Time now = board.clock().now();
        if (now >= deadline)
        {
            return pred ? pred() : true;
        }
        const sim::Time until = std::min(deadline, now + step);
        if (board.outcome() == sim::Outcome::Deadline)
        {
            board.resume(until);
        }
        else
        {
            board.clock().advanceTo(until);
        }
    }
}

} // namespace testsupport

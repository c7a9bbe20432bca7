// Bounded waits on the instrumentation trace unit, shared by the print path
// and the rest of the ITM calls (not installed).
#pragma once

#include <cstdint>

#include "cmsis_cm4.h"
#include "hal_internal.hpp"

namespace mv_hal::itm
{

// Register polls before a wait on the trace unit gives up: far longer than
// the serial-wire output of one FIFO entry takes at the slowest trace rate,
// so only a stopped or disabled trace port runs it out.
constexpr uint32_t kPolls = 100000u;

// Waits until (register AND mask) == want; false when it never did.
inline bool waitFor(uint32_t address, uint32_t mask, uint32_t want)
{
    for (uint32_t i = 0; i < kPolls; i++)
    {
        if ((hw_read32(address) & mask) == want)
        {
            return true;
        }
    }
    return false;
}

// A stimulus port reads non-zero when it can take data.
inline bool portReady(uint32_t port)
{
    for (uint32_t i = 0; i < kPolls; i++)
    {
        if (hw_read32(CM4_ITM_STIM(port)) != 0u)
        {
            return true;
        }
    }
    return false;
}

} // namespace mv_hal::itm

// The scheduler's time as every image keeps it, on its shell's time base: a
// scheduler tick (WSF_MS_PER_TICK, nominally 10 ms) is five counts of the
// 512 Hz counter/timer in the bare-metal shells and ten 1/1024 s kernel ticks
// in the RTOS shell, 10/1024 s in both.
#pragma once

#include "sim/clock.hpp"

namespace testsupport
{

// One scheduler tick of virtual time (9.765625 ms).
constexpr sim::Time kSchedulerTickNs = 10 * sim::kNsPerSec / 1024;

// The virtual time a scheduler timer started for `nominal` (whole 10 ms
// ticks of it) runs.
constexpr sim::Time schedulerTime(sim::Time nominal)
{
    return nominal / (10 * sim::kNsPerMs) * kSchedulerTickNs;
}

} // namespace testsupport

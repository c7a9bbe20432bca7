// Debounce sequences shared by the button tests of both chips: what the
// button reads at each tick and what the record must say after it.
#pragma once

#include <gtest/gtest.h>

#include "mv_devices_button.h"

#include <cstdint>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

namespace button_cases
{

struct Step
{
    bool down;      // the button is held down during this tick's sample
    bool pressed;   // bPressed after the tick
    bool changed;   // bChanged after the tick
    uint32_t count; // ui32Count after the tick
};

struct Case
{
    const char *name;
    uint32_t polarity;
    std::vector<Step> steps;
};

constexpr bool D = true;  // held down
constexpr bool U = false; // released

inline std::vector<Case> cases()
{
    return {
        {"HeldDownIsAcceptedOnTheFourthTickOnly",
         1,
         {{D, false, false, 1},
          {D, false, false, 2},
          {D, false, false, 3},
          {D, true, true, 0},
          {D, true, false, 0},
          {D, true, false, 0}}},
        {"OneEqualSampleRestartsTheCount",
         1,
         {{D, false, false, 1},
          {D, false, false, 2},
          {U, false, false, 0},
          {D, false, false, 1},
          {D, false, false, 2},
          {D, false, false, 3},
          {D, true, true, 0}}},
        {"ReleaseAfterPressIsAcceptedAfterFourReleasedSamples",
         1,
         {{D, false, false, 1},
          {D, false, false, 2},
          {D, false, false, 3},
          {D, true, true, 0},
          {U, true, false, 1},
          {U, true, false, 2},
          {U, true, false, 3},
          {U, false, true, 0},
          {U, false, false, 0}}},
        {"BouncingContactIsNeverAccepted",
         1,
         {{D, false, false, 1},
          {U, false, false, 0},
          {D, false, false, 1},
          {D, false, false, 2},
          {U, false, false, 0},
          {D, false, false, 1},
          {D, false, false, 2},
          {D, false, false, 3},
          {U, false, false, 0}}},
        {"ReleasedButtonStaysQuiet",
         1,
         {{U, false, false, 0}, {U, false, false, 0}, {U, false, false, 0}}},
        {"ActiveHighButtonReadsOneWhenDown",
         0,
         {{D, false, false, 1},
          {D, false, false, 2},
          {D, false, false, 3},
          {D, true, true, 0},
          {U, true, false, 1}}},
    };
}

inline void PrintTo(const Case &c, std::ostream *os)
{
    *os << c.name;
}

inline std::string caseName(const testing::TestParamInfo<Case> &info)
{
    return info.param.name;
}

// Runs one debounce sequence on a pad: drives the pad's level, ticks the
// button and checks the record after every tick; `expectPadBetweenSamples`
// checks what the chip's pad must look like between samples.
inline void expectSequence(const Case &c, uint32_t pad,
                           const std::function<void(uint32_t, bool)> &setLevel,
                           const std::function<void(uint32_t)> &expectPadBetweenSamples)
{
    mv_devices_button_t button = MV_DEVICES_BUTTON(pad, c.polarity);
    mv_devices_button_init(&button);
    unsigned tick = 0;
    for (const auto &step : c.steps)
    {
        setLevel(pad, step.down ? c.polarity == 0 : c.polarity != 0);
        mv_devices_button_tick(&button);
        tick++;
        EXPECT_EQ(button.bPressed, step.pressed) << "pad " << pad << ", tick " << tick;
        EXPECT_EQ(button.bChanged, step.changed) << "pad " << pad << ", tick " << tick;
        EXPECT_EQ(button.ui32Count, step.count) << "pad " << pad << ", tick " << tick;
        expectPadBetweenSamples(pad);
    }
}

} // namespace button_cases

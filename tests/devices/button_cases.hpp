// Debounce sequences shared by the button tests of both chips: what the
// button reads at each tick and what the record must say after it.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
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

} // namespace button_cases

// What the death tests of the fibres share: whether AddressSanitizer is
// built in, a write one byte past a buffer that it (not the bounds check of
// the undefined-behaviour sanitizer) sees, and a fixture that runs each
// death test in a fresh process.
#pragma once

#include <gtest/gtest.h>

#include <cstddef>

namespace sanitized_fibre
{

#if defined(__SANITIZE_ADDRESS__)
constexpr bool kAddressSanitizer = true;
#else
constexpr bool kAddressSanitizer = false;
#endif

// Through a pointer the compiler cannot follow, so the write happens and is
// checked only against the sanitizer's shadow memory.
inline void writePastTheEnd(char *buffer, std::size_t size)
{
    char *volatile end = buffer + size;
    *end = 1;
}

class FreshProcessDeathTest : public ::testing::Test
{
  protected:
    void SetUp() override
    {
        // A sanitizer warning is printed once per process: the child must
        // not inherit that it was.
        GTEST_FLAG_SET(death_test_style, "threadsafe");
    }
};

} // namespace sanitized_fibre

// An image that faults on purpose: an integer division by zero with the
// divide-by-zero trap on raises a UsageFault, which the harness's fault
// handler must report and turn into a failing exit.
#include <gtest/gtest.h>

#include <cstdint>

#include "cmsis_cm4.h"
#include "hw/hw_reg.h"

namespace
{
constexpr uint32_t kCcrDiv0Trap = 1u << 4;
}

TEST(ExpectedFault, DivisionByZeroTraps)
{
    hw_set_bits32(CM4_SCB_SHCSR, CM4_SHCSR_USGFAULTENA);
    hw_set_bits32(CM4_SCB_CCR, kCcrDiv0Trap);
    __DSB();
    __ISB();
    volatile uint32_t dividend = 1u;
    volatile uint32_t divisor = 0u;
    const uint32_t quotient = dividend / divisor;
    ADD_FAILURE() << "the division returned " << quotient << " instead of trapping";
}

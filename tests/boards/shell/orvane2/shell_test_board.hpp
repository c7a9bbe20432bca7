// The Orvane2 side of the shell's tests (shell_test.cpp).
#pragma once

#include "cmsis_cm4.h"
#include "mv_shell_orvane2.h"
#include "orvane2_regs.h"
#include "sim/boards/orvane2_blue_evb.hpp"

namespace shelltest
{

using Evb = sim::boards::Orvane2BlueEvb;
constexpr uint32_t kTimeBaseWord = 0x114;

// The shell's interrupt handlers in a vector table of the test's.
inline void bindShellVectors(hw_vector_t *pTable)
{
    pTable[CM4_EXC_IRQ0 + ORVANE2_IRQ_CTIMER] = mv_ctimer_isr;
    pTable[CM4_EXC_IRQ0 + ORVANE2_IRQ_GPIO] = mv_gpio_isr;
}

} // namespace shelltest

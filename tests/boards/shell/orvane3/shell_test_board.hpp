// The Orvane3 side of the shell's tests (shell_test.cpp).
#pragma once

#include "cmsis_cm4.h"
#include "mv_hal_orvane3_regs.h"
#include "mv_shell_orvane3.h"
#include "sim/boards/orvane3_evb.hpp"

namespace shelltest
{

using Evb = sim::boards::Orvane3Evb;
constexpr uint32_t kTimeBaseWord = 0x194;

// The shell's interrupt handlers in a vector table of the test's.
inline void bindShellVectors(hw_vector_t *pTable)
{
    pTable[CM4_EXC_IRQ0 + O3_IRQ_CTIMER] = mv_ctimer_isr;
    pTable[CM4_EXC_IRQ0 + O3_IRQ_BLE] = mv_ble_isr;
}

} // namespace shelltest

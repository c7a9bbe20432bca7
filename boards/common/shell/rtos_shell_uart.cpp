// UART 0's interrupt handler of the RTOS images; see mv_rtos_shell.h.
//
// Alone in its file: an image with a console of its own defines
// mv_uart_isr itself, and this member of the shell's library is then never
// loaded.
#include "hw/hw_reg.h"
#include "mv_rtos_shell.h"

namespace
{
// UART 0's masked interrupt status and interrupt clear registers.
constexpr uintptr_t kUart0MaskedStatus = 0x4001C040u;
constexpr uintptr_t kUart0Clear = 0x4001C044u;
} // namespace

extern "C" void mv_uart_isr(void)
{
    hw_write32(kUart0Clear, hw_read32(kUart0MaskedStatus));
    WsfTaskSetReady(0, 0);
}

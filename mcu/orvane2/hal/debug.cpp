// The library's own assertion sink. It is weak so that an image can supply
// mv_hal_debug_error itself; this one keeps the arguments live in its frame
// for the debugger and stops.
#include "mv_hal_debug.h"

#include "hw/hw_reg.h"

extern "C" __attribute__((weak)) void mv_hal_debug_error(const char *pcFile, uint32_t ui32Line,
                                                         const char *pcMessage)
{
    // A debugger halted here reads the three arguments from these locals.
    const char *volatile file = pcFile;
    volatile uint32_t line = ui32Line;
    const char *volatile message = pcMessage;
    (void)file;
    (void)line;
    (void)message;
    hw_endless_loop("mv_hal_debug_error");
}

// Assertion stop: waits until a debugger releases it, then returns to the
// caller. The file and line are there for the debugger to read.

#include "wsf_assert.h"

#include "hw/hw_reg.h"

extern "C" void WsfAssert(const char *pFile, uint16 line)
{
    // Kept where a debugger looks for them, in the stop's frame.
    const char *volatile file = pFile;
    volatile uint16 at = line;
    (void)file;
    (void)at;
    hw_debug_stop("WsfAssert");
}

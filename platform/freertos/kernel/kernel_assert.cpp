// Where a broken kernel invariant stops (configASSERT).
#include "FreeRTOS.h"

extern "C" void vAssertCalled(const char *pcFile, unsigned long ulLine)
{
    // Kept for the debugger.
    (void)pcFile;
    (void)ulLine;
    portDISABLE_INTERRUPTS();
    hw_endless_loop("FreeRTOS: configASSERT");
}

// Default assertion sink: remembers what failed for a debugger and stops.

#include "hw/hw_reg.h"
#include "mv_hal_debug.h"

// Records the file, line and message of a failed check in a volatile record a debugger can read,
// then stops; the reset call empties that record.
extern "C"
{

    volatile mv_hal_debug_record_t g_sMvHalDebugRecord;

    void mv_hal_debug_reset_state(void)
    {
        g_sMvHalDebugRecord.pcFile = nullptr;
        g_sMvHalDebugRecord.ui32Line = 0;
        g_sMvHalDebugRecord.pcMessage = nullptr;
    }

    // Weak, so an application's own strong definition replaces this one at link time.
    __attribute__((weak, noreturn)) void mv_hal_debug_error(const char *file, uint32_t line,
                                                            const char *message)
    {
        g_sMvHalDebugRecord.pcFile = file;
        g_sMvHalDebugRecord.ui32Line = line;
        g_sMvHalDebugRecord.pcMessage = message;
        hw_endless_loop("mv_hal_debug_error");
    }

} // extern "C"

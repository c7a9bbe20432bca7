/*
 * Assertion sink of the Orvane2 chip support library.
 *
 * Every failed check of the library ends in mv_hal_debug_error() with the
 * source file, the line and a message (which may be null). The library's own
 * sink parks the core in an endless loop where a debugger can read the
 * arguments; an image may provide its own function of the same name, which
 * replaces it at link time. A replacement is expected not to return; should
 * one return anyway, the failing call gives up without touching hardware.
 */
#ifndef MV_HAL_DEBUG_H
#define MV_HAL_DEBUG_H

#include <stdint.h>

#ifdef __cplusplus
extern "C"
{
#endif

    void mv_hal_debug_error(const char *pcFile, uint32_t ui32Line, const char *pcMessage);

#if defined(__FILE_NAME__)
#define MV_HAL_DEBUG_FILE __FILE_NAME__
#else
#define MV_HAL_DEBUG_FILE __FILE__
#endif

/* Reports a failed check of the calling file and line. */
#define MV_HAL_DEBUG_FAIL(msg) mv_hal_debug_error(MV_HAL_DEBUG_FILE, (uint32_t)__LINE__, (msg))

#ifdef __cplusplus
}
#endif

#endif /* MV_HAL_DEBUG_H */

// Trace line output. The line is formatted into its own buffer, bounded to
// it, and printed as the argument of "%s" so that a '%' in a traced value
// stays text.

#include "wsf_trace.h"

#include <stdarg.h>

#include "mv_util_stdio.h"

extern "C" void WsfTrace(const char *pStr, ...)
{
    char line[WSF_TRACE_LINE_SIZE];
    va_list args;
    va_start(args, pStr);
    // Traces carry text from peers (device names, notification titles); a
    // line that does not fit is cut to 255 characters rather than stopping
    // the device.
    mv_util_stdio_vsnprintf(line, sizeof(line), pStr, args);
    va_end(args);

    mv_util_stdio_printf("%s", line);
    mv_util_stdio_printf("\n");
}

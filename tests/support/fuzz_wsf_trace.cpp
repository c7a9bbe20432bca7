// The trace output of the fuzz targets: formats every trace line (so its
// arguments are read as the format says) and stops the input with a crash
// the fuzzer reports when a line does not fit.
#include <cstdarg>
#include <cstdio>
#include <cstdlib>

#include "wsf_trace.h"

extern "C" void WsfTrace(const char *pStr, ...)
{
    char line[WSF_TRACE_LINE_SIZE];
    va_list args;
    va_start(args, pStr);
    const int n = std::vsnprintf(line, sizeof(line), pStr, args);
    va_end(args);
    if (n < 0 || n >= static_cast<int>(sizeof(line)))
    {
        std::abort();
    }
}

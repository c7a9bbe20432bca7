/*
 * Trace lines of the SDK's own code. WsfTrace() formats one line with the
 * print engine and prints it with "\n" appended. A line is at most 255
 * characters: a longer one (traces carry peer names and notification texts)
 * is cut to 255, printed with its line break, and the caller goes on.
 *
 * The trace macros pass only the format and its values; subsystem and
 * severity are not printed. They compile to nothing unless the image defines
 * WSF_TRACE_ENABLED.
 */
#ifndef WSF_TRACE_H
#define WSF_TRACE_H

#include "wsf_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Trace line buffer: 255 characters and the terminator. */
#define WSF_TRACE_LINE_SIZE 256u

void WsfTrace(const char *pStr, ...);

#if defined(WSF_TRACE_ENABLED) && WSF_TRACE_ENABLED
#define WSF_TRACE(...) WsfTrace(__VA_ARGS__)
#else
#define WSF_TRACE(...) ((void)0)
#endif

#define WSF_TRACE_INFO0(msg) WSF_TRACE(msg)
#define WSF_TRACE_INFO1(msg, var1) WSF_TRACE(msg, var1)
#define WSF_TRACE_INFO2(msg, var1, var2) WSF_TRACE(msg, var1, var2)
#define WSF_TRACE_INFO3(msg, var1, var2, var3) WSF_TRACE(msg, var1, var2, var3)
#define WSF_TRACE_WARN0(msg) WSF_TRACE(msg)
#define WSF_TRACE_WARN1(msg, var1) WSF_TRACE(msg, var1)
#define WSF_TRACE_WARN2(msg, var1, var2) WSF_TRACE(msg, var1, var2)
#define WSF_TRACE_WARN3(msg, var1, var2, var3) WSF_TRACE(msg, var1, var2, var3)
#define WSF_TRACE_ERR0(msg) WSF_TRACE(msg)
#define WSF_TRACE_ERR1(msg, var1) WSF_TRACE(msg, var1)
#define WSF_TRACE_ERR2(msg, var1, var2) WSF_TRACE(msg, var1, var2)
#define WSF_TRACE_ERR3(msg, var1, var2, var3) WSF_TRACE(msg, var1, var2, var3)

#define APP_TRACE_INFO0(msg) WSF_TRACE(msg)
#define APP_TRACE_INFO1(msg, var1) WSF_TRACE(msg, var1)
#define APP_TRACE_INFO2(msg, var1, var2) WSF_TRACE(msg, var1, var2)
#define APP_TRACE_INFO3(msg, var1, var2, var3) WSF_TRACE(msg, var1, var2, var3)
#define APP_TRACE_WARN0(msg) WSF_TRACE(msg)
#define APP_TRACE_WARN1(msg, var1) WSF_TRACE(msg, var1)
#define APP_TRACE_WARN2(msg, var1, var2) WSF_TRACE(msg, var1, var2)
#define APP_TRACE_WARN3(msg, var1, var2, var3) WSF_TRACE(msg, var1, var2, var3)
#define APP_TRACE_ERR0(msg) WSF_TRACE(msg)
#define APP_TRACE_ERR1(msg, var1) WSF_TRACE(msg, var1)
#define APP_TRACE_ERR2(msg, var1, var2) WSF_TRACE(msg, var1, var2)
#define APP_TRACE_ERR3(msg, var1, var2, var3) WSF_TRACE(msg, var1, var2, var3)

#ifdef __cplusplus
}
#endif

#endif /* WSF_TRACE_H */

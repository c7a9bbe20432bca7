/* The public headers of the scheduler, the foundation services and the print
 * engine compile as C, and the trace macros reach WsfTrace when an image
 * enables them. */
#define WSF_TRACE_ENABLED 1
#define WSF_ASSERT_ENABLED 1

#include <string.h>

#include "mv_util_stdio.h"
#include "wsf_assert.h"
#include "wsf_buf.h"
#include "wsf_cs.h"
#include "wsf_msg.h"
#include "wsf_os.h"
#include "wsf_queue.h"
#include "wsf_timer.h"
#include "wsf_trace.h"
#include "wsf_types.h"

_Static_assert(sizeof(wsfMsgHdr_t) == 4, "message header is param, event, status");
_Static_assert(sizeof(bool_t) == 1, "bool_t is one byte");
_Static_assert(sizeof(wsfTimerTicks_t) == 4, "ticks are 32-bit");

static char traced[64];

static void collect(char *pcStr)
{
    size_t used = strlen(traced);
    size_t add = strlen(pcStr);
    if (used + add < sizeof(traced))
    {
        memcpy(traced + used, pcStr, add + 1);
    }
}

/* Traces through the macros and returns what was printed. */
const char *wsf_headers_c_trace(void)
{
    traced[0] = '\0';
    mv_util_stdio_printf_init(collect);
    APP_TRACE_INFO2("c %d %s", 42, "ok");
    WSF_TRACE_WARN0("w");
    WSF_ASSERT(TRUE);
    mv_util_stdio_printf_init(NULL);
    return traced;
}

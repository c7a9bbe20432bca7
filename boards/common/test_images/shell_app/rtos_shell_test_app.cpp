// The RTOS shell test images' application; see rtos_shell_test_app.h.
#include "rtos_shell_test_app.h"

#include "FreeRTOS.h"
#include "mv_util_stdio.h"
#include "tag_api.h"
#include "task.h"
#include "wsf_timer.h"

namespace
{
constexpr uint32_t kPeriodSec = 1;
wsfTimer_t g_timer;
// Kernel tick count at the last start; the unsigned subtraction in the print still gives the right
// difference after the tick count wraps.
TickType_t g_startedAt;

void startTimer()
{
    g_startedAt = xTaskGetTickCount();
    WsfTimerStartSec(&g_timer, kPeriodSec);
}
} // namespace

extern "C"
{

    void RtosShellTestHandlerInit(wsfHandlerId_t handlerId)
    {
        TagHandlerInit(handlerId);
        g_timer.handlerId = handlerId;
        g_timer.msg.event = RTOS_SHELL_TEST_TIMER_IND;
    }

    void RtosShellTestHandler(wsfEventMask_t event, wsfMsgHdr_t *pMsg)
    {
        // The test timer's message is recognised by its address, so any other message, whatever
        // its event, goes to the tag.
        if (pMsg == &g_timer.msg)
        {
            mv_util_stdio_printf("Shell test: 1 s timer after %u kernel ticks\n",
                                 static_cast<unsigned>(xTaskGetTickCount() - g_startedAt));
            // Restarted after the print, so each printed count runs from the previous expiry's
            // handling, not from the first start.
            startTimer();
            return;
        }
        TagHandler(event, pMsg);
    }

    void RtosShellTestStart(void)
    {
        TagStart();
        startTimer();
    }

    // Clears only the test timer's state; the tag's own state is left as it is.
    void RtosShellTestResetState(void)
    {
        g_timer = wsfTimer_t{};
        g_startedAt = 0;
    }

} // extern "C"

// The shell test images' application; see shell_test_app.h.
#include "shell_test_app.h"

#include "app_ui.h"
#include "dm_api.h"
#include "mv_util_stdio.h"
#include "wsf_msg.h"

namespace
{

wsfHandlerId_t g_handlerId;

// Only the event's header is needed here.
void dmCback(dmEvt_t *pDmEvt)
{
    // Only a header-sized copy is sent; when allocation fails the event is dropped without notice.
    auto *pMsg = static_cast<wsfMsgHdr_t *>(WsfMsgAlloc(sizeof(wsfMsgHdr_t)));
    if (pMsg != nullptr)
    {
        *pMsg = pDmEvt->hdr;
        // Goes to the id kept by ShellTestHandlerInit, which must run before ShellTestStart
        // registers this callback.
        WsfMsgSend(g_handlerId, pMsg);
    }
}

void btnCback(uint8_t btn)
{
    mv_util_stdio_printf("Shell test: button code %d\n", btn);
}

} // namespace

extern "C"
{

    void ShellTestHandlerInit(wsfHandlerId_t handlerId)
    {
        mv_util_stdio_printf("ShellTestHandlerInit\n");
        g_handlerId = handlerId;
    }

    void ShellTestHandler(wsfEventMask_t, wsfMsgHdr_t *pMsg)
    {
        // A null message and every other device-manager event are ignored.
        if (pMsg != nullptr && pMsg->event == DM_RESET_CMPL_IND)
        {
            mv_util_stdio_printf("Shell test: reset complete\n");
        }
    }

    void ShellTestStart(void)
    {
        // The callbacks are registered before the reset, so its completion reaches this handler.
        DmRegister(dmCback);
        AppUiBtnRegister(btnCback);
        DmDevReset();
    }

} // extern "C"

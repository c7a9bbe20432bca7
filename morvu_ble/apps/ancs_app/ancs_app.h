/*
 * The notification-center application (notify_client_demo): a peripheral
 * that a phone connects to. Once the link is secure, and no sooner than
 * 3 s after it opened, it discovers the phone's GATT service and its
 * notification service (ancc_api.h), turns on Service Changed indications
 * and both notifications, and prints every notification the phone
 * announces (category, event, flags, title, subtitle, message, date, action
 * labels) on the trace output, asking for one notification's attributes
 * every 200 ms.
 *
 * All calls run in the scheduler task.
 */
#ifndef ANCS_APP_H
#define ANCS_APP_H

#include "app_dispatch.h"
#include "wsf_os.h"
#include "wsf_types.h"

#ifdef __cplusplus
extern "C"
{
#endif

/* The application's own message ids: the notification client's action and
 * discovery timers. */
#define ANCC_ACTION_TIMER_IND (APP_MSG_START + 0)   /* 160 */
#define ANCC_DISCOVER_TIMER_IND (APP_MSG_START + 1) /* 161 */

    /* Entry points of the application pattern: the scheduler handler, its
     * initialiser (called once by the stack bring-up) and the start (GATT
     * groups, callbacks, device reset). */
    void AncsHandlerInit(wsfHandlerId_t handlerId);
    void AncsHandler(wsfEventMask_t event, wsfMsgHdr_t *pMsg);
    void AncsStart(void);

    /* The application as at power-on (test fixture). */
    void AncsResetState(void);

#ifdef __cplusplus
}
#endif

#endif /* ANCS_APP_H */

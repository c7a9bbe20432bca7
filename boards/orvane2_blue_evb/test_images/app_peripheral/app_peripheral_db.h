// What each GATT database of the peripheral test image provides (see
// app_peripheral_server.h).
#ifndef APP_PERIPHERAL_DB_H
#define APP_PERIPHERAL_DB_H

#include "app_dispatch.h"
#include "att_api.h"
#include "wsf_os.h"

struct app_peripheral_db_t
{
    void (*init)(wsfHandlerId_t handlerId);
    void (*start)(attsCccCback_t cccCback);
    void (*procMsg)(wsfMsgHdr_t *pMsg);
    void (*btn)(dmConnId_t connId, uint8_t btn);
};

extern const app_peripheral_db_t app_peripheral_db_a;
extern const app_peripheral_db_t app_peripheral_db_b;

#endif /* APP_PERIPHERAL_DB_H */

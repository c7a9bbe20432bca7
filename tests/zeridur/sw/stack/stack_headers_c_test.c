/* The host stack's public headers are usable from C. */
#include "att_api.h"
#include "bda.h"
#include "dm_api.h"
#include "l2c_api.h"
#include "stack_evt.h"

/* Sums fields, sizes and constants from each header, so that compiling this C file fails if any
   public type or macro is unusable from C. */
int stack_headers_c_check(void)
{
    dmEvt_t evt;
    evt.hdr.event = DM_CONN_OPEN_IND;
    evt.hdr.param = DM_CONN_ID_NONE;
    attsCccSet_t ccc = {0x13, ATT_CLIENT_CFG_INDICATE, DM_SEC_LEVEL_NONE};
    return (int)(evt.hdr.event + sizeof(dmEvt_t) + L2C_PAYLOAD_START + ATT_MTU_UPDATE_IND +
                 sizeof(attEvt_t) + sizeof(attcDiscCb_t) + ccc.handle);
}

/* The host stack's public headers are usable from C. */
#include "bda.h"
#include "dm_api.h"
#include "l2c_api.h"
#include "stack_evt.h"

int stack_headers_c_check(void)
{
    dmEvt_t evt;
    evt.hdr.event = DM_CONN_OPEN_IND;
    evt.hdr.param = DM_CONN_ID_NONE;
    return (int)(evt.hdr.event + sizeof(dmEvt_t) + L2C_PAYLOAD_START + ATT_MTU_UPDATE_IND);
}

/* The HCI layer's headers and the host stack's HCI and security headers are
 * usable from C. */
#include "hci_api.h"
#include "hci_cmd.h"
#include "hci_core.h"
#include "hci_defs.h"
#include "hci_drv.h"
#include "hci_evt.h"
#include "hci_main.h"
#include "hci_tr.h"
#include "sec_api.h"
#include "sec_main.h"
#include "uECC.h"
#include "wstr.h"

int hci_headers_c_check(void)
{
    hciConnSpec_t spec = {6, 12, 0, 200, 0, 0};
    hciEvt_t evt;
    evt.hdr.event = HCI_RESET_SEQ_CMPL_CBACK_EVT;
    return (int)(spec.supTimeout + evt.hdr.event + HCI_NUM_CBACK_EVT + sizeof(secEccMsg_t));
}

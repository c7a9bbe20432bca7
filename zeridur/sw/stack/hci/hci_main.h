/*
 * The HCI handler layer of the host stack. It owns hciCb, the control block
 * shared with the HCI core: the queue of packets received from the
 * controller, the callbacks into the host, the HCI handler's id and the
 * flag of a running reset sequence. The core reads and writes these members;
 * nothing else in the stack does.
 */
#ifndef HCI_MAIN_H
#define HCI_MAIN_H

#include "hci_api.h"
#include "wsf_os.h"
#include "wsf_queue.h"
#include "wsf_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Event bit of the HCI handler: received packets wait on rxQueue. */
#define HCI_EVT_RX 0x01

/* Message event of the HCI handler: the command guard ran out. */
#define HCI_MSG_CMD_TIMEOUT 1
/* Message event of the HCI handler: try a refused ACL packet again. */
#define HCI_MSG_TX_RETRY 2

typedef struct
{
    wsfQueue_t rxQueue;       /* received packets; indicator in the handler-id byte */
    hciEvtCback_t evtCback;   /* device manager */
    hciSecCback_t secCback;   /* security service */
    hciAclCback_t aclCback;   /* L2CAP data */
    hciFlowCback_t flowCback; /* L2CAP flow control */
    wsfHandlerId_t handlerId; /* the HCI handler */
    bool_t resetting;         /* the reset sequence runs */
} hciCb_t;

extern hciCb_t hciCb;

/* No callbacks, no handler and no received packets, as at reset (for host
 * programs that run the firmware many times in one process). */
void HciMainResetState(void);

#ifdef __cplusplus
}
#endif

#endif /* HCI_MAIN_H */

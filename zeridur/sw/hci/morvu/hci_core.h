/*
 * HCI core (internal to the HCI layer; the rest of the firmware calls the
 * layer through hci_api.h): the controller's connections as the host sees them, ACL data to
 * the controller under its buffer credits (fragmenting in place packets
 * longer than its buffers), flow control towards L2CAP, reassembly of
 * received fragments, the HCI handler's work, the controller facts the reset
 * sequence gathers, and the reset sequence itself.
 *
 * Everything runs in the scheduler's one task.
 */
#ifndef HCI_CORE_H
#define HCI_CORE_H

#include "hci_api.h"
#include "hci_defs.h"
#include "wsf_os.h"
#include "wsf_queue.h"
#include "wsf_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Connections the core keeps. */
#define HCI_MAX_CONN 8

/* Flow-off watermark of a connection's queued controller buffers. */
#define HCI_ACL_QUEUE_HI 5

/* What one connection may hold of the pool. Above the flow-off mark only
 * answers to the peer (ATT responses, L2CAP rejects, SMP replies) are
 * added; once a connection has this many controller buffers' worth handed
 * over and not completed, the data it receives waits, unanswered, until
 * its packets complete (a peer waits for each answer anyway). It holds at
 * most HCI_ACL_RX_HELD_MAX received packets so; more are dropped. */
#ifndef HCI_ACL_LINK_MAX
#define HCI_ACL_LINK_MAX (2 * HCI_ACL_QUEUE_HI)
#endif
#ifndef HCI_ACL_RX_HELD_MAX
#define HCI_ACL_RX_HELD_MAX 4
#endif

    /* One controller connection. */
    typedef struct
    {
        uint8_t *pTxAclPkt;   /* host buffer being sent in fragments, or null */
        uint8_t *pNextTxFrag; /* where the next fragment's 4-byte header goes */
        uint8_t *pRxAclPkt;   /* buffer of the packet being reassembled, or null */
        uint8_t *pNextRxFrag; /* where the next received fragment's data goes */
        uint16_t handle;      /* HCI_HANDLE_NONE: record free */
        uint16_t txAclRemLen; /* data bytes of pTxAclPkt not yet sent */
        uint16_t rxAclRemLen; /* data bytes still missing from pRxAclPkt */
        bool_t fragmenting;   /* a packet is being sent in fragments */
        bool_t flowDisabled;  /* L2CAP was told to stop sending */
        uint8_t queuedBufs;   /* controller buffers of packets handed over and not completed */
        uint8_t outBufs;      /* packets and fragments written and not completed */
        wsfQueue_t rxHeld;    /* received packets waiting while the connection is full */
        uint8_t rxHeldCount;
        uint16_t rxDropped; /* received packets dropped while it was full */
    } hciCoreConn_t;

    /* Optional extension of the reset sequence: called with the return
     * parameters (behind the status) and the opcode of a Command Complete. */
    typedef void (*hciResetSeq_t)(uint8_t *pMsg, uint16_t opcode);

    typedef struct
    {
        hciCoreConn_t conn[HCI_MAX_CONN]; /* searched in index order */
        uint8_t leStates[8];
        uint8_t bdAddr[BDA_ADDR_LEN];
        wsfQueue_t aclQueue;    /* host packets waiting for a credit */
        hciCoreConn_t *pConnRx; /* not used */
        uint16_t maxRxAclLen;   /* largest reassembled packet: L2CAP length + 4 */
        uint16_t bufSize;       /* controller ACL buffer size */
        uint8_t aclQueueHi;     /* flow-off watermark */
        uint8_t aclQueueLo;     /* flow-on watermark */
        uint8_t availBufs;      /* credits */
        uint8_t numBufs;        /* upper bound of availBufs */
        uint8_t whiteListSize;
        uint8_t numCmdPkts; /* not used: the command window is in hciCmdCb */
        uint16_t leSupFeat;
        int8_t advTxPwr;     /* not used */
        uint8_t resListSize; /* 0 when link-layer privacy is not used */
        uint16_t maxAdvDataLen;
        uint8_t numSupAdvSets;
        uint8_t perAdvListSize;
        hciResetSeq_t extResetSeq;
    } hciCoreCb_t;

    extern hciCoreCb_t hciCoreCb;

    /* ---- Host side (beyond what hci_api.h declares) ---- */

    /* Empties the ACL queue, frees every connection record, sets the limits and
     * watermarks and initialises the command layer. No ACL data moves until the
     * reset sequence has read the controller's buffer size. */
    void HciCoreInit(void);
    /* The core's control block as at reset, before HciCoreInit() (for host
     * programs that run the firmware many times in one process). */
    void HciCoreResetState(void);
    /* The HCI handler's work: the command guard's message, and with event bit
     * HCI_EVT_RX the packets received from the controller (first those a
     * connection held while it was full, once it no longer is). */
    void HciCoreHandler(wsfEventMask_t event, wsfMsgHdr_t *pMsg);

    /* ---- HCI layer side ---- */

    /* A received packet from the transport; the indicator rides along. */
    void hciCoreRecv(uint8_t type, uint8_t *pBuf);
    void hciCoreConnOpen(uint16_t handle);
    void hciCoreConnClose(uint16_t handle);
    /* The record of a handle, or null. */
    hciCoreConn_t *hciCoreConnByHandle(uint16_t handle);
    /* Parameters of a Number Of Completed Packets event and their length. */
    void hciCoreNumCmplPkts(uint8_t *p, uint8_t len);
    /* The transport has finished writing pData. */
    void hciCoreTxAclComplete(hciCoreConn_t *pConn, uint8_t *pData);
    /* Adds credits and sends what waits for them. */
    void hciCoreTxReady(uint8_t bufs);
    /* A whole received packet, or null (fragment kept, or packet dropped). */
    uint8_t *hciCoreAclReassembly(uint8_t *pData);

    /* ---- Reset sequence ---- */

    /* LE features the host allows itself to use; read by the reset sequence. */
    extern uint16_t hciLeSupFeatCfg;

    extern const uint8_t hciEventMask[8];
    extern const uint8_t hciLeEventMask[8];
    extern const uint8_t hciEventMaskPage2[8];

    /* The reset sequence's own state and hciLeSupFeatCfg as at reset (for host
     * programs that run the firmware many times in one process). */
    void HciResetSeqResetState(void);

    /* Sends HCI Reset. */
    void hciCoreResetStart(void);
    /* Every received event while hciCb.resetting is TRUE, after the parser. */
    void hciCoreResetSequence(uint8_t *pMsg);

#ifdef __cplusplus
}
#endif

#endif /* HCI_CORE_H */

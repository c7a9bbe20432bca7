/*
 * H4 transport: hands each outgoing command and ACL packet with its packet
 * indicator to the controller driver (hci_drv.h), and frames the bytes the
 * driver reads into whole packets, each in its own message buffer, for the
 * HCI core.
 *
 * A received buffer holds the packet's header and payload; the indicator
 * travels beside it. Bytes that cannot start a packet (an indicator other
 * than ACL data or event) are dropped one by one until a packet starts. A
 * packet longer than the largest buffer it may use (an event never is; ACL
 * data is limited to HciGetMaxRxAclLen() bytes) is skipped byte by byte
 * without a buffer, and framing carries on behind it.
 */
#ifndef HCI_TR_H
#define HCI_TR_H

#include "hci_core.h"
#include "wsf_timer.h"
#include "wsf_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Receive states. */
#define HCI_RX_STATE_IDLE 0     /* next byte is an indicator */
#define HCI_RX_STATE_HEADER 1   /* gathering the header */
#define HCI_RX_STATE_DATA 2     /* copying the payload */
#define HCI_RX_STATE_COMPLETE 3 /* packet whole */
#define HCI_RX_STATE_DISCARD 4  /* skipping an oversize payload */

typedef struct
{
    uint8_t stateRx;
    uint8_t pktIndRx; /* indicator of the packet in progress */
    uint16_t iRx;     /* HEADER: header bytes so far; DATA, DISCARD: bytes still expected */
    uint8_t hdrRx[4]; /* header gathered so far */
    uint8_t *pPktRx;  /* buffer of the packet in progress */
    uint8_t *pDataRx; /* next write position in it */
} hciTrRxCb_t;

/* Receive state; zero (IDLE) at power-up, kept across driver reads. */
extern hciTrRxCb_t hciTrRxCb;

/* Transmit state: the ACL packet or fragment the driver refused, kept to be
 * written again (nothing else is written before it), and the timer of the
 * next attempt, whose message reaches the HCI handler. */
typedef struct
{
    hciCoreConn_t *pHeldConn;
    uint8_t *pHeld; /* null: nothing held */
    wsfTimer_t retryTimer;
} hciTrTxCb_t;

extern hciTrTxCb_t hciTrTxCb;

/* Ticks between two attempts to write a refused ACL packet. */
#define HCI_TR_RETRY_MS 10

/* The receiver idle with no packet in progress and nothing held, as at
 * reset (for host programs that run the firmware many times in one
 * process). */
void HciTrResetState(void);

/* Writes a command buffer of the command layer; the buffer is freed. */
void hciTrSendCmd(uint8_t *pData);
/* Prepares the retry timer for the HCI handler (at HciCoreInit). */
void hciTrInit(void);
/* Writes one ACL packet or fragment of pConn, then tells the core. A packet
 * the driver refuses is held and written again later, in order: the core
 * writes nothing more while one is held (hciTrAclHeld). */
void hciTrSendAclData(hciCoreConn_t *pConn, uint8_t *pData);
bool_t hciTrAclHeld(void);
/* Tries the held packet again; when it goes, the core carries on sending
 * what waited behind it. */
void hciTrRetryAcl(void);
/* A connection is being closed: a packet of it that is held is dropped (a
 * whole packet freed; a fragment belongs to the buffer the core frees). */
void hciTrConnClosed(hciCoreConn_t *pConn);
/* Frames len received bytes; returns how many were consumed. Fewer than len
 * only when no buffer was free: the driver offers the rest again later. */
uint16_t hciTrSerialRxIncoming(uint8_t *pBuf, uint16_t len);

#ifdef __cplusplus
}
#endif

#endif /* HCI_TR_H */

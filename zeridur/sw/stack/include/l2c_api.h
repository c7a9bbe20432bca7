/*
 * L2CAP of the LE host: the fixed channels (ATT, SMP) and the LE signalling
 * channel with the connection parameter update procedure.
 *
 * Receive: every ACL packet from the HCI layer is checked (the L2CAP length
 * must fill the ACL packet exactly, the link must be known) and its payload
 * goes to the data callback of its channel with the link's connection id;
 * anything else is dropped. Signalling that is
 * malformed, unknown or not for this role is answered with Command Reject
 * "command not understood" (a signalling identifier of 0 is ignored).
 *
 * Transmit: a module builds its PDU in a message buffer with
 * L2C_PAYLOAD_START bytes of headroom and hands it to L2cDataReq, which
 * writes the ACL and L2CAP headers in place; the buffer passes to the HCI
 * layer. When the HCI layer has too much queued for a link, the channels'
 * control callbacks hear L2C_CTRL_FLOW_DISABLE_IND, and later
 * L2C_CTRL_FLOW_ENABLE_IND.
 */
#ifndef L2C_API_H
#define L2C_API_H

#include "dm_api.h"
#include "hci_api.h"
#include "wsf_os.h"
#include "wsf_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Channels ---- */
#define L2C_CID_ATT 0x0004
#define L2C_CID_LE_SIGNALING 0x0005
#define L2C_CID_SMP 0x0006

/* L2CAP basic header: length u16, channel id u16. */
#define L2C_HDR_LEN 4
/* Where a PDU's payload starts in a buffer handed to L2cDataReq. */
#define L2C_PAYLOAD_START (HCI_ACL_HDR_LEN + L2C_HDR_LEN)

/* ---- Signalling ---- */
#define L2C_SIG_HDR_LEN 4 /* code, identifier, length u16 */
#define L2C_SIG_CMD_REJ 0x01
#define L2C_SIG_CONN_UPDATE_REQ 0x12
#define L2C_SIG_CONN_UPDATE_RSP 0x13
#define L2C_SIG_CONN_UPDATE_REQ_LEN 8
#define L2C_SIG_CONN_UPDATE_RSP_LEN 2
#define L2C_REJ_NOT_UNDERSTOOD 0x0000
#define L2C_CONN_PARAM_ACCEPTED 0x0000
#define L2C_CONN_PARAM_REJECTED 0x0001

/* Seconds a peripheral waits for the answer to its update request. */
#define L2C_SIG_RTX_TIMEOUT_SEC 30

/* ---- Control events (header event of a channel's control callback;
 * param is the connection id) ---- */
#define L2C_CTRL_FLOW_ENABLE_IND 1
#define L2C_CTRL_FLOW_DISABLE_IND 2

    /* A PDU received on a channel: the link's connection id (a link the device
     * manager knows), and the len bytes of payload. The packet is freed when
     * the callback returns. */
    typedef void (*l2cDataCback_t)(dmConnId_t connId, uint16_t len, const uint8_t *pPayload);
    /* Flow control of a link for a channel. */
    typedef void (*l2cCtrlCback_t)(wsfMsgHdr_t *pMsg);

    /* Once at bring-up: registers L2CAP with the HCI layer and the device
     * manager. */
    void L2cInit(void);
    /* Peripheral role: connection parameter update requests may be sent. */
    void L2cSlaveInit(void);
    /* Central role: update requests of peripherals are taken to the device
     * manager (DM_REM_CONN_PARAM_REQ_IND); without it they are rejected. */
    void L2cMasterInit(void);
    /* The peripheral role's scheduler handler (its request time-outs). */
    void L2cSlaveHandlerInit(wsfHandlerId_t handlerId);
    void L2cSlaveHandler(wsfEventMask_t event, wsfMsgHdr_t *pMsg);

    /* The data and control callbacks of a fixed channel (L2C_CID_ATT or
     * L2C_CID_SMP); a later registration replaces an earlier one. */
    void L2cRegister(uint16_t cid, l2cDataCback_t dataCback, l2cCtrlCback_t ctrlCback);

    /* Sends len payload bytes that start at pPacket + L2C_PAYLOAD_START on a
     * channel of the link on handle; pPacket passes to L2CAP. */
    void L2cDataReq(uint16_t cid, uint16_t handle, uint16_t len, uint8_t *pPacket);

    /* ---- Device manager side ---- */

    /* A peripheral's update request to its central. Answered through
     * dmL2cConnUpdateCnf() unless the link updates. */
    void L2cDmConnUpdateReq(uint16_t handle, hciConnSpec_t *pConnSpec);
    /* The central's answer to a request taken to the device manager. */
    void L2cDmConnUpdateRsp(uint8_t identifier, uint16_t handle, uint16_t result);

    /* Returns L2CAP to its power-on state (test fixture). */
    void L2cResetState(void);

#ifdef __cplusplus
}
#endif

#endif /* L2C_API_H */

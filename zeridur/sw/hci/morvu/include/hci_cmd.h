/*
 * HCI commands: one builder per command the host stack and the applications
 * use, and the window that keeps exactly one command outstanding at the
 * controller, guarded for 10 seconds.
 *
 * A builder returns nothing; when no buffer is free the command is not sent.
 * u16 parameters go out little-endian; addresses, keys, random numbers and
 * masks are copied as given.
 */
#ifndef HCI_CMD_H
#define HCI_CMD_H

#include "hci_defs.h"
#include "wsf_os.h"
#include "wsf_queue.h"
#include "wsf_timer.h"
#include "wsf_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Seconds the controller has to answer a command. */
#define HCI_CMD_TIMEOUT_SEC 10

typedef struct
{
    wsfTimer_t cmdTimer; /* guard; its message reaches the HCI handler */
    wsfQueue_t cmdQueue; /* built, not yet written */
    uint16_t cmdOpcode;  /* written last */
    uint16_t cmdHandle;  /* its first u16 parameter (a connection handle for most) */
    uint8_t numCmdPkts;  /* commands the controller may take now: 1 or 0 */
} hciCmdCb_t;

extern hciCmdCb_t hciCmdCb;

/* Connection parameters of LE Create Connection and LE Connection Update. */
typedef struct
{
    uint16_t connIntervalMin;
    uint16_t connIntervalMax;
    uint16_t connLatency;
    uint16_t supTimeout;
    uint16_t minCeLen;
    uint16_t maxCeLen;
} hciConnSpec_t;

/* ---- Command layer ---- */

/* A command buffer with opcode and parameter length filled in; parameters go
 * from byte HCI_CMD_HDR_LEN on. Null when no buffer is free or len is above
 * HCI_CMD_MAX_PARAM_LEN. */
uint8_t *hciCmdAlloc(uint16_t opcode, uint16_t len);
/* Queues pData (when not null) and writes the oldest queued command when the
 * controller may take one. */
void hciCmdSend(uint8_t *pData);
/* Every Command Complete and Command Status: the window reopens whatever
 * count the controller gave. */
void hciCmdRecvCmpl(uint8_t numCmdPkts);
void hciCmdInit(void);
/* The command window as at reset, before hciCmdInit() (for host programs
 * that run the firmware many times in one process). */
void HciCmdResetState(void);
/* The guard ran out: radio reboot and stack reset. */
void hciCmdTimeout(wsfMsgHdr_t *pMsg);

/* ---- Builders ---- */

void HciReadLocalVerInfoCmd(void);
void HciReadBdAddrCmd(void);
void HciLeReadBufSizeCmd(void);
void HciLeReadLocalSupFeatCmd(void);
void HciLeCreateConnCancelCmd(void);
void HciLeReadWhiteListSizeCmd(void);
void HciLeClearWhiteListCmd(void);
void HciLeRandCmd(void);
void HciLeReadSupStatesCmd(void);
void HciLeTestEndCmd(void);
void HciLeReadLocalP256PubKey(void);
void HciLeClearResolvingList(void);
void HciLeReadResolvingListSize(void);
void HciLeReadMaxDataLen(void);

void HciDisconnectCmd(uint16_t handle, uint8_t reason);
void HciSetEventMaskCmd(const uint8_t *pEventMask);
void HciSetEventMaskPage2Cmd(const uint8_t *pEventMask);
void HciWriteAuthPayloadTimeout(uint16_t handle, uint16_t timeout);
void HciReadRssiCmd(uint16_t handle);
void HciLeSetEventMaskCmd(const uint8_t *pLeEventMask);
void HciLeSetRandAddrCmd(const uint8_t *pAddr);
/* pPeerAddr may be null: six zero bytes go out. */
void HciLeSetAdvParamCmd(uint16_t advIntervalMin, uint16_t advIntervalMax, uint8_t advType,
                         uint8_t ownAddrType, uint8_t peerAddrType, const uint8_t *pPeerAddr,
                         uint8_t advChanMap, uint8_t advFiltPolicy);
/* At most HCI_ADV_DATA_LEN bytes; a longer len sends nothing. */
void HciLeSetAdvDataCmd(uint8_t len, const uint8_t *pData);
void HciLeSetScanRespDataCmd(uint8_t len, const uint8_t *pData);
void HciLeSetAdvEnableCmd(uint8_t enable);
void HciLeSetScanParamCmd(uint8_t scanType, uint16_t scanInterval, uint16_t scanWindow,
                          uint8_t ownAddrType, uint8_t scanFiltPolicy);
void HciLeSetScanEnableCmd(uint8_t enable, uint8_t filterDup);
void HciLeCreateConnCmd(uint16_t scanInterval, uint16_t scanWindow, uint8_t filterPolicy,
                        uint8_t peerAddrType, const uint8_t *pPeerAddr, uint8_t ownAddrType,
                        const hciConnSpec_t *pConnSpec);
void HciLeAddDevWhiteListCmd(uint8_t addrType, const uint8_t *pAddr);
void HciLeConnUpdateCmd(uint16_t handle, const hciConnSpec_t *pConnSpec);
void HciLeReadRemoteFeatCmd(uint16_t handle);
void HciLeEncryptCmd(const uint8_t *pKey, const uint8_t *pData);
void HciLeStartEncryptionCmd(uint16_t handle, const uint8_t *pRand, uint16_t diversifier,
                             const uint8_t *pKey);
void HciLeLtkReqReplCmd(uint16_t handle, const uint8_t *pKey);
void HciLeLtkReqNegReplCmd(uint16_t handle);
void HciLeReceiverTestCmd(uint8_t RX_Channel);
void HciLeTransmitterTestCmd(uint8_t TX_Channel, uint8_t len_of_test_data,
                             uint8_t packet_payload);
void HciLeRemoteConnParamReqReply(uint16_t handle, uint16_t intervalMin, uint16_t intervalMax,
                                  uint16_t latency, uint16_t timeout, uint16_t minCeLen,
                                  uint16_t maxCeLen);
void HciLeRemoteConnParamReqNegReply(uint16_t handle, uint8_t reason);
void HciLeSetDataLen(uint16_t handle, uint16_t txOctets, uint16_t txTime);
void HciLeWriteDefDataLen(uint16_t suggestedMaxTxOctets, uint16_t suggestedMaxTxTime);
void HciLeGenerateDHKey(const uint8_t *pPubKeyX, const uint8_t *pPubKeyY);
void HciLeAddDeviceToResolvingListCmd(uint8_t peerAddrType, const uint8_t *pPeerIdentityAddr,
                                      const uint8_t *pPeerIrk, const uint8_t *pLocalIrk);
void HciLeRemoveDeviceFromResolvingList(uint8_t peerAddrType, const uint8_t *pPeerIdentityAddr);
void HciLeSetAddrResolutionEnable(uint8_t enable);
void HciLeSetPrivacyModeCmd(uint8_t addrType, const uint8_t *pAddr, uint8_t mode);
/* len parameter bytes copied from pData; above HCI_CMD_MAX_PARAM_LEN nothing
 * is sent. */
void HciVendorSpecificCmd(uint16_t opcode, uint8_t len, const uint8_t *pData);

/* Tells the security service to drop what it waits for, drops every queued
 * command and sends HCI Reset, even while another command is outstanding. */
void HciResetCmd(void);

#ifdef __cplusplus
}
#endif

#endif /* HCI_CMD_H */

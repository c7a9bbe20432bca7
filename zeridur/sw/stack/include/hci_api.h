/*
 * The host stack's view of the HCI layer: the callback records the event
 * parser fills, their event codes, the callbacks through which records and
 * received ACL data come up, their registration, and the HCI handler.
 *
 * A record lives only for the duration of its callback. A received ACL
 * packet handed to the ACL callback belongs to the callee.
 *
 * The command builders are in hci_cmd.h, included here so that the stack's
 * modules and the applications need only this header. The HCI layer's own
 * records (its connections, credits and reset sequence) stay inside the
 * layer.
 */
#ifndef HCI_API_H
#define HCI_API_H

#include "hci_cmd.h"
#include "hci_defs.h"
#include "wsf_os.h"
#include "wsf_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* ---- Callback event codes (record header event) ---- */
#define HCI_RESET_SEQ_CMPL_CBACK_EVT 0
#define HCI_LE_CONN_CMPL_CBACK_EVT 1
#define HCI_LE_ENHANCED_CONN_CMPL_CBACK_EVT 2
#define HCI_DISCONNECT_CMPL_CBACK_EVT 3
#define HCI_LE_CONN_UPDATE_CMPL_CBACK_EVT 4
#define HCI_LE_CREATE_CONN_CANCEL_CMD_CMPL_CBACK_EVT 5
#define HCI_LE_ADV_REPORT_CBACK_EVT 6
#define HCI_READ_RSSI_CMD_CMPL_CBACK_EVT 7
#define HCI_LE_READ_CHAN_MAP_CMD_CMPL_CBACK_EVT 8
#define HCI_READ_TX_PWR_LVL_CMD_CMPL_CBACK_EVT 9
#define HCI_READ_REMOTE_VER_INFO_CMPL_CBACK_EVT 10
#define HCI_LE_READ_REMOTE_FEAT_CMPL_CBACK_EVT 11
#define HCI_LE_LTK_REQ_REPL_CMD_CMPL_CBACK_EVT 12
#define HCI_LE_LTK_REQ_NEG_REPL_CMD_CMPL_CBACK_EVT 13
#define HCI_ENC_KEY_REFRESH_CMPL_CBACK_EVT 14
#define HCI_ENC_CHANGE_CBACK_EVT 15
#define HCI_LE_LTK_REQ_CBACK_EVT 16
#define HCI_VENDOR_SPEC_CMD_STATUS_CBACK_EVT 17
#define HCI_VENDOR_SPEC_CMD_CMPL_CBACK_EVT 18
#define HCI_VENDOR_SPEC_CBACK_EVT 19
#define HCI_HW_ERROR_CBACK_EVT 20
#define HCI_LE_ADD_DEV_TO_RES_LIST_CMD_CMPL_CBACK_EVT 21
#define HCI_LE_REM_DEV_FROM_RES_LIST_CMD_CMPL_CBACK_EVT 22
#define HCI_LE_CLEAR_RES_LIST_CMD_CMPL_CBACK_EVT 23
#define HCI_LE_READ_PEER_RES_ADDR_CMD_CMPL_CBACK_EVT 24
#define HCI_LE_READ_LOCAL_RES_ADDR_CMD_CMPL_CBACK_EVT 25
#define HCI_LE_SET_ADDR_RES_ENABLE_CMD_CMPL_CBACK_EVT 26
#define HCI_LE_ENCRYPT_CMD_CMPL_CBACK_EVT 27
#define HCI_LE_RAND_CMD_CMPL_CBACK_EVT 28
#define HCI_LE_REM_CONN_PARAM_REP_CMD_CMPL_CBACK_EVT 29
#define HCI_LE_REM_CONN_PARAM_NEG_REP_CMD_CMPL_CBACK_EVT 30
#define HCI_LE_READ_DEF_DATA_LEN_CMD_CMPL_CBACK_EVT 31
#define HCI_LE_WRITE_DEF_DATA_LEN_CMD_CMPL_CBACK_EVT 32
#define HCI_LE_SET_DATA_LEN_CMD_CMPL_CBACK_EVT 33
#define HCI_LE_READ_MAX_DATA_LEN_CMD_CMPL_CBACK_EVT 34
#define HCI_LE_REM_CONN_PARAM_REQ_CBACK_EVT 35
#define HCI_LE_DATA_LEN_CHANGE_CBACK_EVT 36
#define HCI_LE_READ_LOCAL_P256_PUB_KEY_CMPL_CBACK_EVT 37
#define HCI_LE_GENERATE_DHKEY_CMPL_CBACK_EVT 38
#define HCI_WRITE_AUTH_PAYLOAD_TO_CMD_CMPL_CBACK_EVT 39
#define HCI_AUTH_PAYLOAD_TO_EXPIRED_CBACK_EVT 40
#define HCI_LE_READ_PHY_CMD_CMPL_CBACK_EVT 41
#define HCI_LE_SET_DEF_PHY_CMD_CMPL_CBACK_EVT 42
#define HCI_LE_PHY_UPDATE_CMPL_CBACK_EVT 43
#define HCI_LE_EXT_ADV_REPORT_CBACK_EVT 44
#define HCI_LE_SCAN_TIMEOUT_CBACK_EVT 45
#define HCI_LE_ADV_SET_TERM_CBACK_EVT 46
#define HCI_LE_SCAN_REQ_RCVD_CBACK_EVT 47
#define HCI_LE_PER_ADV_SYNC_EST_CBACK_EVT 48
#define HCI_LE_PER_ADV_REPORT_CBACK_EVT 49
#define HCI_LE_PER_ADV_SYNC_LOST_CBACK_EVT 50
#define HCI_LE_CH_SEL_ALGO_CBACK_EVT 51
#define HCI_LE_SCAN_ENABLE_CMPL_CBACK_EVT 52
#define HCI_LE_ADV_ENABLE_CMPL_CBACK_EVT 53
#define HCI_LE_EXT_SCAN_ENABLE_CMPL_CBACK_EVT 54
#define HCI_LE_EXT_ADV_ENABLE_CMPL_CBACK_EVT 55
#define HCI_LE_PER_ADV_ENABLE_CMPL_CBACK_EVT 56
/* A command the device manager waits on was refused in its Command Status
 * (Disconnect, LE Create Connection, LE Connection Update, LE Read Remote
 * Features, LE Start Encryption): header status is the error, param the
 * command's connection handle (0 for LE Create Connection). The security
 * service gets the same record (through secCback, param 0) for a refused LE
 * Read Local P-256 Public Key or LE Generate DHKey. */
#define HCI_CMD_STATUS_FAIL_CBACK_EVT 57
/* Command Complete of LE Receiver Test, LE Transmitter Test or LE Test End
 * (hciLeTestCmdCmplEvt_t): header status is the command's status. */
#define HCI_LE_TEST_CMD_CMPL_CBACK_EVT 58
#define HCI_NUM_CBACK_EVT 59

/* Bytes of the parameter area of the vendor-specific records. */
#define HCI_VS_PARAM_LEN 64

typedef uint8_t bdAddr_t[BDA_ADDR_LEN];

/* ---- Records. Every record starts with the header: param is the
 * connection handle where the record has one, event the code above, status
 * the HCI status where the record has one. ---- */

typedef struct
{
    wsfMsgHdr_t hdr;
    uint8_t status;
    uint16_t handle;
    uint8_t role;
    uint8_t addrType;
    bdAddr_t peerAddr;
    uint16_t connInterval;
    uint16_t connLatency;
    uint16_t supTimeout;
    uint8_t clockAccuracy;
    bdAddr_t localRpa; /* zero for LE Connection Complete */
    bdAddr_t peerRpa;  /* zero for LE Connection Complete */
} hciLeConnCmplEvt_t;

typedef struct
{
    wsfMsgHdr_t hdr;
    uint8_t status;
    uint16_t handle;
    uint8_t reason;
} hciDisconnectCmplEvt_t;

typedef struct
{
    wsfMsgHdr_t hdr;
    uint8_t status;
    uint16_t handle;
    uint16_t connInterval;
    uint16_t connLatency;
    uint16_t supTimeout;
} hciLeConnUpdateCmplEvt_t;

typedef struct
{
    wsfMsgHdr_t hdr;
    uint8_t status;
} hciLeCreateConnCancelCmdCmplEvt_t;

/* One legacy or directed advertising report. For a legacy report pData
 * points at the data, copied behind the record; a directed report has no
 * data (len 0, pData null) but a direct address. */
typedef struct
{
    wsfMsgHdr_t hdr;
    uint8_t *pData;
    uint8_t len;
    int8_t rssi;
    uint8_t eventType;
    uint8_t addrType;
    bdAddr_t addr;
    uint8_t directAddrType;
    bdAddr_t directAddr;
} hciLeAdvReportEvt_t;

typedef struct
{
    wsfMsgHdr_t hdr;
    uint8_t status;
    uint16_t handle;
    int8_t rssi;
} hciReadRssiCmdCmplEvt_t;

typedef struct
{
    wsfMsgHdr_t hdr;
    uint8_t status;
    uint16_t handle;
    uint8_t chanMap[5];
} hciReadChanMapCmdCmplEvt_t;

typedef struct
{
    wsfMsgHdr_t hdr;
    uint8_t status;
    uint8_t handle; /* low byte of the connection handle */
    int8_t pwrLvl;
} hciReadTxPwrLvlCmdCmplEvt_t;

typedef struct
{
    wsfMsgHdr_t hdr;
    uint8_t status;
    uint16_t handle;
    uint8_t version;
    uint16_t mfrName;
    uint16_t subversion;
} hciReadRemoteVerInfoCmplEvt_t;

typedef struct
{
    wsfMsgHdr_t hdr;
    uint8_t status;
    uint16_t handle;
    uint8_t features[8];
} hciLeReadRemoteFeatCmplEvt_t;

typedef struct
{
    wsfMsgHdr_t hdr;
    uint8_t status;
    uint16_t handle;
} hciLeLtkReqReplCmdCmplEvt_t;

typedef struct
{
    wsfMsgHdr_t hdr;
    uint8_t status;
    uint16_t handle;
} hciLeLtkReqNegReplCmdCmplEvt_t;

typedef struct
{
    wsfMsgHdr_t hdr;
    uint8_t status;
    uint16_t handle;
} hciEncKeyRefreshCmpl_t;

typedef struct
{
    wsfMsgHdr_t hdr;
    uint8_t status;
    uint16_t handle;
    uint8_t enabled;
} hciEncChangeEvt_t;

typedef struct
{
    wsfMsgHdr_t hdr;
    uint16_t handle;
    uint8_t randNum[8];
    uint16_t encDiversifier;
} hciLeLtkReqEvt_t;

typedef struct
{
    wsfMsgHdr_t hdr;
    uint16_t opcode;
} hciVendorSpecCmdStatusEvt_t;

/* Return parameters after the status; a longer answer is cut to the first
 * HCI_VS_PARAM_LEN bytes. */
typedef struct
{
    wsfMsgHdr_t hdr;
    uint16_t opcode;
    uint8_t param[HCI_VS_PARAM_LEN];
} hciVendorSpecCmdCmplEvt_t;

/* Event parameters; longer events are cut to the first HCI_VS_PARAM_LEN
 * bytes. */
typedef struct
{
    wsfMsgHdr_t hdr;
    uint8_t param[HCI_VS_PARAM_LEN];
} hciVendorSpecEvt_t;

typedef struct
{
    wsfMsgHdr_t hdr;
    uint8_t code;
} hciHwErrorEvt_t;

typedef struct
{
    wsfMsgHdr_t hdr;
    uint8_t status;
} hciLeAddDevToResListCmdCmplEvt_t;

typedef struct
{
    wsfMsgHdr_t hdr;
    uint8_t status;
} hciLeRemDevFromResListCmdCmplEvt_t;

typedef struct
{
    wsfMsgHdr_t hdr;
    uint8_t status;
} hciLeClearResListCmdCmplEvt_t;

typedef struct
{
    wsfMsgHdr_t hdr;
    uint8_t status;
    bdAddr_t peerRpa;
} hciLeReadPeerResAddrCmdCmplEvt_t;

typedef struct
{
    wsfMsgHdr_t hdr;
    uint8_t status;
    bdAddr_t localRpa;
} hciLeReadLocalResAddrCmdCmplEvt_t;

typedef struct
{
    wsfMsgHdr_t hdr;
    uint8_t status;
} hciLeSetAddrResEnableCmdCmplEvt_t;

typedef struct
{
    wsfMsgHdr_t hdr;
    uint8_t status;
    uint8_t data[16];
} hciLeEncryptCmdCmplEvt_t;

typedef struct
{
    wsfMsgHdr_t hdr;
    uint8_t status;
    uint8_t randNum[8];
} hciLeRandCmdCmplEvt_t;

typedef struct
{
    wsfMsgHdr_t hdr;
    uint8_t status;
    uint16_t handle;
} hciLeRemConnParamRepEvt_t;

typedef struct
{
    wsfMsgHdr_t hdr;
    uint8_t status;
    uint16_t handle;
} hciLeRemConnParamNegRepEvt_t;

typedef struct
{
    wsfMsgHdr_t hdr;
    uint8_t status;
    uint16_t suggestedMaxTxOctets;
    uint16_t suggestedMaxTxTime;
} hciLeReadDefDataLenEvt_t;

typedef struct
{
    wsfMsgHdr_t hdr;
    uint8_t status;
} hciLeWriteDefDataLenEvt_t;

typedef struct
{
    wsfMsgHdr_t hdr;
    uint8_t status;
    uint16_t handle;
} hciLeSetDataLenEvt_t;

typedef struct
{
    wsfMsgHdr_t hdr;
    uint8_t status;
    uint16_t supportedMaxTxOctets;
    uint16_t supportedMaxTxTime;
    uint16_t supportedMaxRxOctets;
    uint16_t supportedMaxRxTime;
} hciLeReadMaxDataLenEvt_t;

typedef struct
{
    wsfMsgHdr_t hdr;
    uint16_t handle;
    uint16_t intervalMin;
    uint16_t intervalMax;
    uint16_t latency;
    uint16_t timeout;
} hciLeRemConnParamReqEvt_t;

typedef struct
{
    wsfMsgHdr_t hdr;
    uint16_t handle;
    uint16_t maxTxOctets;
    uint16_t maxTxTime;
    uint16_t maxRxOctets;
    uint16_t maxRxTime;
} hciLeDataLenChangeEvt_t;

/* Local P-256 public key, X then Y, as the controller sent it. */
typedef struct
{
    wsfMsgHdr_t hdr;
    uint8_t status;
    uint8_t key[64];
} hciLeP256CmplEvt_t;

/* Diffie-Hellman key as the controller sent it. */
typedef struct
{
    wsfMsgHdr_t hdr;
    uint8_t status;
    uint8_t key[32];
} hciLeGenDhKeyEvt_t;

typedef struct
{
    wsfMsgHdr_t hdr;
    uint8_t status;
    uint16_t handle;
} hciWriteAuthPayloadToCmdCmplEvt_t;

typedef struct
{
    wsfMsgHdr_t hdr;
    uint16_t handle;
} hciAuthPayloadToExpiredEvt_t;

typedef struct
{
    wsfMsgHdr_t hdr;
    uint8_t status;
    uint16_t handle;
    uint8_t txPhy;
    uint8_t rxPhy;
} hciLeReadPhyCmdCmplEvt_t;

typedef struct
{
    wsfMsgHdr_t hdr;
    uint8_t status;
} hciLeSetDefPhyCmdCmplEvt_t;

typedef struct
{
    wsfMsgHdr_t hdr;
    uint8_t status;
    uint16_t handle;
    uint8_t txPhy;
    uint8_t rxPhy;
} hciLePhyUpdateEvt_t;

/* One extended advertising report; pData points at the data, copied behind
 * the record. */
typedef struct
{
    wsfMsgHdr_t hdr;
    uint16_t eventType;
    uint8_t addrType;
    bdAddr_t addr;
    uint8_t priPhy;
    uint8_t secPhy;
    uint8_t advSid;
    int8_t txPower;
    int8_t rssi;
    uint16_t perAdvInter;
    uint8_t directAddrType;
    bdAddr_t directAddr;
    uint8_t len;
    uint8_t *pData;
} hciLeExtAdvReportEvt_t;

typedef struct
{
    wsfMsgHdr_t hdr;
} hciLeScanTimeoutEvt_t;

typedef struct
{
    wsfMsgHdr_t hdr;
    uint8_t status;
    uint8_t advHandle;
    uint16_t handle;
    uint8_t numComplEvts;
} hciLeAdvSetTermEvt_t;

typedef struct
{
    wsfMsgHdr_t hdr;
    uint8_t advHandle;
    uint8_t scanAddrType;
    bdAddr_t scanAddr;
} hciLeScanReqRcvdEvt_t;

typedef struct
{
    wsfMsgHdr_t hdr;
    uint8_t status;
    uint16_t syncHandle;
    uint8_t advSid;
    uint8_t advAddrType;
    bdAddr_t advAddr;
    uint8_t advPhy;
    uint16_t perAdvInterval;
    uint8_t clockAccuracy;
} hciLePerAdvSyncEstEvt_t;

/* One periodic advertising report; header status is the data status, pData
 * points at the data, copied behind the record. */
typedef struct
{
    wsfMsgHdr_t hdr;
    uint16_t syncHandle;
    int8_t txPower;
    int8_t rssi;
    uint8_t unused;
    uint8_t status;
    uint8_t len;
    uint8_t *pData;
} hciLePerAdvReportEvt_t;

typedef struct
{
    wsfMsgHdr_t hdr;
    uint16_t syncHandle;
} hciLePerAdvSyncLostEvt_t;

/* Never produced. */
typedef struct
{
    wsfMsgHdr_t hdr;
} hciLeChSelAlgoEvt_t;

typedef struct
{
    wsfMsgHdr_t hdr;
    uint16_t opcode;
} hciCmdStatusFailEvt_t;

typedef struct
{
    wsfMsgHdr_t hdr;
    uint16_t opcode;     /* which of the three test commands */
    uint16_t numPackets; /* LE Test End: test packets received; else 0 */
} hciLeTestCmdCmplEvt_t;

/* Any record. */
typedef union
{
    wsfMsgHdr_t hdr;
    hciLeConnCmplEvt_t leConnCmpl;
    hciDisconnectCmplEvt_t disconnectCmpl;
    hciLeConnUpdateCmplEvt_t leConnUpdateCmpl;
    hciLeCreateConnCancelCmdCmplEvt_t leCreateConnCancelCmdCmpl;
    hciLeAdvReportEvt_t leAdvReport;
    hciReadRssiCmdCmplEvt_t readRssiCmdCmpl;
    hciReadChanMapCmdCmplEvt_t readChanMapCmdCmpl;
    hciReadTxPwrLvlCmdCmplEvt_t readTxPwrLvlCmdCmpl;
    hciReadRemoteVerInfoCmplEvt_t readRemoteVerInfoCmpl;
    hciLeReadRemoteFeatCmplEvt_t leReadRemoteFeatCmpl;
    hciLeLtkReqReplCmdCmplEvt_t leLtkReqReplCmdCmpl;
    hciLeLtkReqNegReplCmdCmplEvt_t leLtkReqNegReplCmdCmpl;
    hciEncKeyRefreshCmpl_t encKeyRefreshCmpl;
    hciEncChangeEvt_t encChange;
    hciLeLtkReqEvt_t leLtkReq;
    hciVendorSpecCmdStatusEvt_t vendorSpecCmdStatus;
    hciVendorSpecCmdCmplEvt_t vendorSpecCmdCmpl;
    hciVendorSpecEvt_t vendorSpec;
    hciHwErrorEvt_t hwError;
    hciLeAddDevToResListCmdCmplEvt_t leAddDevToResListCmdCmpl;
    hciLeRemDevFromResListCmdCmplEvt_t leRemDevFromResListCmdCmpl;
    hciLeClearResListCmdCmplEvt_t leClearResListCmdCmpl;
    hciLeReadPeerResAddrCmdCmplEvt_t leReadPeerResAddrCmdCmpl;
    hciLeReadLocalResAddrCmdCmplEvt_t leReadLocalResAddrCmdCmpl;
    hciLeSetAddrResEnableCmdCmplEvt_t leSetAddrResEnableCmdCmpl;
    hciLeEncryptCmdCmplEvt_t leEncryptCmdCmpl;
    hciLeRandCmdCmplEvt_t leRandCmdCmpl;
    hciLeRemConnParamRepEvt_t leRemConnParamRepCmdCmpl;
    hciLeRemConnParamNegRepEvt_t leRemConnParamNegRepCmdCmpl;
    hciLeReadDefDataLenEvt_t leReadDefDataLenCmdCmpl;
    hciLeWriteDefDataLenEvt_t leWriteDefDataLenCmdCmpl;
    hciLeSetDataLenEvt_t leSetDataLenCmdCmpl;
    hciLeReadMaxDataLenEvt_t leReadMaxDataLenCmdCmpl;
    hciLeRemConnParamReqEvt_t leRemConnParamReq;
    hciLeDataLenChangeEvt_t leDataLenChange;
    hciLeP256CmplEvt_t leP256;
    hciLeGenDhKeyEvt_t leGenDHKey;
    hciWriteAuthPayloadToCmdCmplEvt_t writeAuthPayloadToCmdCmpl;
    hciAuthPayloadToExpiredEvt_t authPayloadToExpired;
    hciLeReadPhyCmdCmplEvt_t leReadPhyCmdCmpl;
    hciLeSetDefPhyCmdCmplEvt_t leSetDefPhyCmdCmpl;
    hciLePhyUpdateEvt_t lePhyUpdate;
    hciLeExtAdvReportEvt_t leExtAdvReport;
    hciLeScanTimeoutEvt_t leScanTimeout;
    hciLeAdvSetTermEvt_t leAdvSetTerm;
    hciLeScanReqRcvdEvt_t leScanReqRcvd;
    hciLePerAdvSyncEstEvt_t lePerAdvSyncEst;
    hciLePerAdvReportEvt_t lePerAdvReport;
    hciLePerAdvSyncLostEvt_t lePerAdvSyncLost;
    hciLeChSelAlgoEvt_t leChSelAlgo;
    hciCmdStatusFailEvt_t cmdStatusFail;
    hciLeTestCmdCmplEvt_t leTestCmdCmpl;
} hciEvt_t;

/* ---- Callbacks ---- */

/* Device manager: every record not for the security service. */
typedef void (*hciEvtCback_t)(hciEvt_t *pEvent);
/* Security service: LE Encrypt, LE Rand, P-256 key and DH key results, and
 * the hardware-error header HciResetCmd() sends ahead of HCI Reset. */
typedef void (*hciSecCback_t)(hciEvt_t *pEvent);
/* L2CAP: one whole received ACL packet (4-byte ACL header, then the L2CAP
 * packet); the buffer passes to the callee. */
typedef void (*hciAclCback_t)(uint8_t *pData);
/* L2CAP: TRUE stops sending on the connection, FALSE lets it resume. */
typedef void (*hciFlowCback_t)(uint16_t handle, bool_t flowDisabled);

void HciEvtRegister(hciEvtCback_t evtCback);
void HciSecRegister(hciSecCback_t secCback);
void HciAclRegister(hciAclCback_t aclCback, hciFlowCback_t flowCback);

/* ---- The HCI core, as the host sees it ---- */

/* Drops received packets and all connections, then sends HCI Reset, which
 * starts the reset sequence. Queued host ACL packets stay queued. */
void HciResetSequence(void);
/* Vendor-specific initialisation hook of the device manager; nothing to do. */
void HciVsInit(uint8_t param);
/* One ACL packet from L2CAP (ACL header, then the L2CAP packet); the buffer
 * passes to the core. */
void HciSendAclData(uint8_t *pData);
void HciSetMaxRxAclLen(uint16_t len);
uint16_t HciGetMaxRxAclLen(void);
uint8_t *HciGetBdAddr(void);
/* The controller's ACL buffer size and number of buffers, as the reset
 * sequence read them. */
uint16_t HciGetBufSize(void);
uint8_t HciGetNumBufs(void);
/* The controller's features without the connection parameters request
 * procedure, which the host never starts. */
uint16_t HciGetLeSupFeat(void);
bool_t HciLlPrivacySupported(void);

/*
 * Reboots the controller after a fault and starts the host stack over:
 * HciDrvRadioShutdown, HciDrvRadioBoot(FALSE), then DmDevReset, whose
 * reset sequence flushes the HCI layer and sends HCI Reset. The command
 * guard calls it when the controller stops answering, the application
 * framework on a Hardware Error event. DM_RESET_CMPL_IND follows once the
 * controller is up again (open connections are reported closed first).
 */
void HciRadioReboot(void);

/* ---- The HCI layer's scheduler handler ---- */

/* Once at bring-up, with the id the handler was registered under. Keeps
 * callbacks registered before it (the security service registers first). */
void HciHandlerInit(wsfHandlerId_t handlerId);
void HciHandler(wsfEventMask_t event, wsfMsgHdr_t *pMsg);

#ifdef __cplusplus
}
#endif

#endif /* HCI_API_H */

/*
 * Peripheral role of the application framework: advertising through up to
 * three timed states, the advertising and scan-response data of the
 * connectable and discoverable modes, the connection limit, directed
 * advertising, connection-parameter updates, and the security and privacy
 * of the peripheral side (pairing answers, bonding, long-term keys, address
 * resolution against the bond records, the resolving list).
 *
 * Use. The application calls AppSlaveInit once from its handler-init
 * function, hands its advertising data over with AppAdvSetData, starts
 * advertising with AppAdvStart (usually in automatic mode once its key is
 * installed), and passes every device-manager event to AppSlaveProcDmMsg
 * and then AppSlaveSecProcDmMsg before acting on it.
 *
 * The framework drives one legacy advertising set (handle 0). Every call
 * runs in the scheduler task.
 */
#ifndef APP_SLAVE_H
#define APP_SLAVE_H

#include "app_db.h"
#include "dm_api.h"
#include "wsf_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Data locations of AppAdvSetData and AppAdvSetAdValue. Mode m uses
 * locations 2m (advertising data) and 2m + 1 (scan response). */
#define APP_ADV_DATA_CONNECTABLE 0
#define APP_SCAN_DATA_CONNECTABLE 1
#define APP_ADV_DATA_DISCOVERABLE 2
#define APP_SCAN_DATA_DISCOVERABLE 3
#define APP_NUM_DATA_LOCATIONS 4

/* Advertising modes of AppAdvStart. */
#define APP_MODE_CONNECTABLE 0
#define APP_MODE_DISCOVERABLE 1
#define APP_MODE_AUTO_INIT 2 /* discoverable and bondable without bonds, else connectable */
#define APP_MODE_NONE 0xFF

/* Advertising states: state k advertises with entry k of the appAdvCfg_t
 * arrays. APP_ADV_STOPPED_BY_APP follows a stop the application asked
 * for: stopped, and not restarted when a connection closes. */
#define APP_ADV_STATE1 0
#define APP_ADV_STATE2 1
#define APP_ADV_STATE3 2
#define APP_ADV_STOPPED 3
#define APP_ADV_STOPPED_BY_APP 4

/* Longest legacy advertising or scan-response data. */
#define APP_ADV_MAX_LEN 31

/* Sets the peripheral role up: advertising stopped, connectable
 * undirected type, no mode chosen, no address resolution running. */
void AppSlaveInit(void);

/*
 * Hands over the data of one location. The framework keeps the pointer (the
 * buffer must stay valid) and assumes a buffer of APP_ADV_MAX_LEN bytes:
 * len is clipped to it, and AppAdvSetAdValue edits the buffer within it,
 * even when the buffer is larger. Nothing past len is read. While the
 * location's mode is advertising the data goes to the stack at once,
 * otherwise with the next start. A location beyond
 * APP_NUM_DATA_LOCATIONS is ignored.
 */
void AppAdvSetData(uint8_t location, uint8_t len, uint8_t *pData);

/* Starts advertising at APP_ADV_STATE1 in a mode (APP_MODE_...). Nothing
 * starts while the connection limit (connMax of appSlaveCfg_t) is reached
 * with a connectable type, or when state 1's interval is 0. */
void AppAdvStart(uint8_t mode);

/* Stops advertising; it is not restarted when a connection closes. */
void AppAdvStop(void);

/*
 * Directed advertising (DM_ADV_CONN_DIRECT, or DM_ADV_CONN_DIRECT_LO_DUTY
 * with a non-zero state 1 interval) towards a peer, when not advertising.
 * High duty lasts at most 1280 ms. With link-layer privacy on, only a
 * bonded peer that resolves addresses is accepted.
 */
void AppConnAccept(uint8_t advType, uint8_t addrType, uint8_t *pAddr);

/* Changes the undirected advertising type; advertising in progress is
 * stopped and restarted at state 1 with the new type. */
void AppSetAdvType(uint8_t advType);

/*
 * Replaces or adds one AD element in a location's buffer (type 9, the
 * local name, or any other), then hands the data on as AppAdvSetData does.
 * FALSE when the location has no buffer or the element does not fit.
 */
bool_t AppAdvSetAdValue(uint8_t location, uint8_t adType, uint8_t len, uint8_t *pValue);

/* The peer address given to the stack with the advertising parameters. */
void AppSetAdvPeerAddr(uint8_t addrType, uint8_t *pAddr);

/* TRUE while advertising runs (a state below APP_ADV_STOPPED). */
bool_t AppSlaveIsAdvertising(void);

/* Peripheral handling of a device-manager event: advertising states,
 * connection entries, parameter updates, address resolution, and a radio
 * reboot on DM_HW_ERROR_IND. */
void AppSlaveProcDmMsg(dmEvt_t *pMsg);

/* ---- Security and privacy ---- */

/* Security handling of a device-manager event: pairing answers, keys,
 * long-term key requests, the resolving list. */
void AppSlaveSecProcDmMsg(dmEvt_t *pMsg);

/* Pairing requests with bonding are accepted (TRUE) or refused. A
 * completed bonding clears it. */
void AppSetBondable(bool_t bondable);

/* Asks the central for security (appSecCfg_t auth) when the link is not
 * encrypted. */
void AppSlaveSecurityReq(dmConnId_t connId);

/* Adds the connection's bonded peer to the controller's resolving list
 * (when the controller supports privacy and the record holds the peer's
 * IRK); DM_PRIV_ADD_DEV_TO_RES_LIST_IND follows with pMsg's param. */
void AppAddDevToResList(dmEvt_t *pMsg, dmConnId_t connId);

/* When the record's peer is in the resolving list, does not use private
 * addresses only and has an IRK: switches it to device privacy mode. */
void AppUpdatePrivacyMode(appDbHdl_t hdl);

/* The peripheral role as at power-on (test fixture). */
void AppSlaveResetState(void);

#ifdef __cplusplus
}
#endif

#endif /* APP_SLAVE_H */

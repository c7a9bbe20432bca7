/*
 * Central role of the application framework: scanning with the
 * application's scan settings, a table of the distinct advertisers of the
 * current scan, opening connections bound to the peer's bond record,
 * resolving an advertiser's resolvable private address against the bond
 * records before connecting, and the security of the central side
 * (encryption with a stored key or pairing, the keys the peripheral
 * distributes, the resolving list).
 *
 * Use. The application calls AppMasterInit once from its handler-init
 * function (after setting pAppMasterCfg and pAppSecCfg) and passes every
 * device-manager event to AppMasterProcDmMsg and then AppMasterSecProcDmMsg
 * before acting on it. An application that plays both roles also calls
 * AppSlaveInit and hands each event to the handlers of the role the local
 * device has on the event's connection (both for events without one).
 *
 * The framework drives legacy scanning on the 1M PHY. Every call runs in
 * the scheduler task.
 */
#ifndef APP_MASTER_H
#define APP_MASTER_H

#include "app_db.h"
#include "dm_api.h"
#include "wsf_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Distinct advertisers kept per scan. */
#define APP_SCAN_RESULT_MAX 10

/* Resolve types of AppMasterResolveAddr. */
#define APP_RESOLVE_ADV_RPA 0    /* the advertiser's address, with the bonds' peer IRKs */
#define APP_RESOLVE_DIRECT_RPA 1 /* the report's target address, with the local IRK */

/* One advertiser of the current scan. addrType 0xFF marks a free entry. */
typedef struct
{
    bdAddr_t addr;
    uint8_t addrType;
    uint8_t directAddrType; /* target of a directed report */
    bdAddr_t directAddr;
} appDevInfo_t;

/* Sets the central role up: no address resolution running, no scan mode
 * chosen. */
void AppMasterInit(void);

/* Scans (legacy, 1M) with the interval and window of pAppMasterCfg, in a
 * discovery mode (DM_DISC_MODE_...) and scan type (DM_SCAN_TYPE_...),
 * duplicate filtering on, for duration ms (0: until AppScanStop). */
void AppScanStart(uint8_t mode, uint8_t scanType, uint16_t duration);

/* Stops scanning; a running address resolution ends. */
void AppScanStop(void);

/*
 * Opens a connection to a peer (address type, 6-byte address) and binds
 * the bond record: dbHdl when it is a valid record, else the record found
 * by the peer's address, else none. DM_CONN_ID_NONE, with nothing changed,
 * when the device manager cannot open one.
 */
dmConnId_t AppConnOpen(uint8_t addrType, uint8_t *pAddr, appDbHdl_t dbHdl);

/* Advertisers found by the current (or last) scan. */
uint8_t AppScanGetNumResults(void);

/* Entry idx of the scan results; NULL for an index of
 * APP_SCAN_RESULT_MAX or more, or a free entry. */
appDevInfo_t *AppScanGetResult(uint8_t idx);

/*
 * Resolves the address of the advertiser of a scan report (pMsg, a
 * DM_SCAN_REPORT_IND) that is among the scan results (APP_RESOLVE_...).
 * When the advertiser is resolved the scan stops and a connection opens
 * with dbHdl (APP_RESOLVE_DIRECT_RPA) or the bond record whose key
 * resolved it. One resolution runs at a time; a call while one runs does
 * nothing.
 */
void AppMasterResolveAddr(dmEvt_t *pMsg, appDbHdl_t dbHdl, uint8_t resolveType);

/* Starts security on the application's request (a stored key encrypts,
 * else pairing) when the configuration does not start it at open, none is
 * being started and the link is not encrypted. */
void AppMasterSecurityReq(dmConnId_t connId);

/* Central handling of a device-manager event: scan results, connection
 * entries, address resolution, the peripheral's parameter requests. */
void AppMasterProcDmMsg(dmEvt_t *pMsg);

/* Security handling of a device-manager event: encryption or pairing at
 * open and on the peripheral's request, keys, the resolving list, and the
 * radio reboot on a hardware error (left to the peripheral role when it
 * was initialised too, so that the radio reboots once). */
void AppMasterSecProcDmMsg(dmEvt_t *pMsg);

/* The central role as at power-on (test fixture). */
void AppMasterResetState(void);

/* What AppScanPickPeer made of a scan report. */
#define APP_SCAN_PICK_NONE 0      /* not a peer to connect to */
/* handed to the framework's address resolution, which connects when it
 * resolves */
#define APP_SCAN_PICK_RESOLVING 1
#define APP_SCAN_PICK_CHOSEN 2    /* connect to it */

/*
 * The central applications' choice of the advertiser to connect to, from
 * a scan report (DM_SCAN_REPORT_IND, its data behind the record):
 *   - a bonded advertiser: when the report is directed at a resolvable
 *     private address, resolution decides whether it is meant for this
 *     device (RESOLVING); otherwise CHOSEN, *pDbHdl its bond record;
 *   - an unknown resolvable private address: resolution against the
 *     bonds' keys (RESOLVING);
 *   - otherwise CHOSEN (*pDbHdl none) when its manufacturer data name
 *     companyId (AppAdvHasCompanyId), else NONE.
 */
uint8_t AppScanPickPeer(dmEvt_t *pMsg, uint16_t companyId, appDbHdl_t *pDbHdl);

/* Whether advertising data hold a whole manufacturer-specific element
 * (length byte at least 3) whose first two data bytes are companyId,
 * little-endian. Only elements wholly inside the len bytes count. */
bool_t AppAdvHasCompanyId(uint16_t len, uint8_t *pData, uint16_t companyId);

#ifdef __cplusplus
}
#endif

#endif /* APP_MASTER_H */

/*
 * The URI configuration service of a URL beacon, handles 0x80 to 0x9B
 * (128-bit UUIDs ee0c20xx-8786-40ba-ab96-99b91ac981d8): lock state, lock,
 * unlock, URI data, URI flags, advertised transmit power levels, transmit
 * power mode, beacon period and reset, each with a user description. Every
 * write goes to the write callback (the URI configuration profile).
 *
 * Lock and unlock carry the 16-byte lock code: they are written on an
 * encrypted link only, so the code never crosses the air in the clear (a
 * phone pairs on the error and writes again).
 *
 * All calls run in the scheduler task.
 */
#ifndef SVC_URICFG_H
#define SVC_URICFG_H

#include "att_api.h"
#include "wsf_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define URICFG_START_HDL 0x0080
#define URICFG_LOCK_STATE_HDL 0x0082
#define URICFG_LOCK_HDL 0x0085
#define URICFG_UNLOCK_HDL 0x0088
#define URICFG_URI_DATA_HDL 0x008B
#define URICFG_URI_FLAGS_HDL 0x008E
#define URICFG_TX_PWR_LEVELS_HDL 0x0091
#define URICFG_TX_PWR_MODE_HDL 0x0094
#define URICFG_BEACON_PERIOD_HDL 0x0097
#define URICFG_RESET_HDL 0x009A
#define URICFG_END_HDL 0x009B

#define URICFG_LOCK_LEN 16
#define URICFG_URI_DATA_MAX_LEN 18
#define URICFG_TX_PWR_LEVELS_LEN 4

/* The service's 128-bit UUID, little-endian. */
extern const uint8_t svcUriCfgUuid[ATT_128_UUID_LEN];

/* Adds the group to the attribute server, or takes it away. */
void SvcUriCfgAddGroup(void);
void SvcUriCfgRemoveGroup(void);

/* The group's write callback (null: none). */
void SvcUriCfgCbackRegister(attsWriteCback_t writeCback);

/* The service as at power-on (test fixture). */
void SvcUriCfgResetState(void);

#ifdef __cplusplus
}
#endif

#endif /* SVC_URICFG_H */

/*
 * The Battery service: the battery level (read through the application's
 * read callback, notified by the battery profile) and its client
 * characteristic configuration.
 *
 * The group takes four handles from its start handle, 0x60 by default:
 * service, declaration, level (start + 2), CCC (start + 3). An image that
 * also serves HID, whose group covers 0x50 to 0x73, places the battery
 * after it with SvcBattSetStartHdl(0x74) before adding the group; the
 * declaration then names the level's handle as placed, and the battery
 * profile notifies on it (SvcBattLevelHdl).
 *
 * All calls run in the scheduler task.
 */
#ifndef SVC_BATT_H
#define SVC_BATT_H

#include "att_api.h"
#include "wsf_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Handles at the default start. */
#define BATT_START_HDL 0x0060
#define BATT_LVL_HDL 0x0062        /* Battery Level */
#define BATT_LVL_CH_CCC_HDL 0x0063 /* its CCC */
#define BATT_END_HDL 0x0063
#define BATT_NUM_HDL 4

/* Places the group at startHdl (to 0xFFFF - 3) for the next
 * SvcBattAddGroup; ignored while the group is installed. */
void SvcBattSetStartHdl(uint16_t startHdl);

/* The handles as placed: the service, the level and its CCC. */
uint16_t SvcBattStartHdl(void);
uint16_t SvcBattLevelHdl(void);
uint16_t SvcBattLevelCccHdl(void);

/* Adds the group to the attribute server, or takes it away. */
void SvcBattAddGroup(void);
void SvcBattRemoveGroup(void);

/* The group's read and write callbacks (null: none). The level is read
 * through the read callback. */
void SvcBattCbackRegister(attsReadCback_t readCback, attsWriteCback_t writeCback);

/* The service as at power-on (test fixture). */
void SvcBattResetState(void);

#ifdef __cplusplus
}
#endif

#endif /* SVC_BATT_H */

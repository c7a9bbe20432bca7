/*
 * The proprietary data service, handles 0x200 to 0x203: one data
 * characteristic (128-bit UUIDs), written by the peer without response
 * through the write callback and notified by the server, with its CCC.
 *
 * All calls run in the scheduler task.
 */
#ifndef SVC_WP_H
#define SVC_WP_H

#include "att_api.h"
#include "wsf_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define WP_START_HDL 0x0200
#define WP_SVC_HDL 0x0200
#define WP_DAT_CH_HDL 0x0201
#define WP_DAT_HDL 0x0202        /* data, up to WP_DAT_MAX_LEN bytes */
#define WP_DAT_CH_CCC_HDL 0x0203 /* its CCC */
#define WP_END_HDL 0x0203
#define WP_MAX_HDL 0x0204

#define WP_DAT_MAX_LEN 512

/* Adds the group to the attribute server, or takes it away. */
void SvcWpAddGroup(void);
void SvcWpRemoveGroup(void);

/* The group's read and write callbacks (null: none). */
void SvcWpCbackRegister(attsReadCback_t readCback, attsWriteCback_t writeCback);

/* The service as at power-on (test fixture). */
void SvcWpResetState(void);

#ifdef __cplusplus
}
#endif

#endif /* SVC_WP_H */

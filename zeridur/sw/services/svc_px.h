/*
 * The proximity services, one group over handles 0x50 to 0x58: Link Loss
 * (an alert level the peer reads and writes), Immediate Alert (an alert
 * level written without response, through the write callback) and Tx Power
 * (the level, 0 dBm).
 *
 * All calls run in the scheduler task.
 */
#ifndef SVC_PX_H
#define SVC_PX_H

#include "att_api.h"
#include "wsf_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define PX_START_HDL 0x0050
#define LLS_SVC_HDL 0x0050 /* Link Loss */
#define LLS_AL_HDL 0x0052  /* its Alert Level */
#define IAS_SVC_HDL 0x0053 /* Immediate Alert */
#define IAS_AL_HDL 0x0055  /* its Alert Level */
#define TXS_SVC_HDL 0x0056 /* Tx Power */
#define TXS_TX_HDL 0x0058  /* Tx Power Level */
#define PX_END_HDL 0x0058

/* Adds the group to the attribute server, or takes it away. */
void SvcPxAddGroup(void);
void SvcPxRemoveGroup(void);

/* The group's read and write callbacks (null: none). */
void SvcPxCbackRegister(attsReadCback_t readCback, attsWriteCback_t writeCback);

/* The services as at power-on (test fixture). */
void SvcPxResetState(void);

#ifdef __cplusplus
}
#endif

#endif /* SVC_PX_H */

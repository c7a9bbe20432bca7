/*
 * The GAP and GATT services, served by every image.
 *
 * GAP, handles 1 to 7: Appearance (0x0000), Central Address Resolution and
 * Resolvable Private Address Only, all read-only. There is no Device Name
 * characteristic. GATT, handles 0x10 to 0x13: Service Changed (its value
 * is not readable) with its client characteristic configuration, which
 * the application puts first in its CCC table.
 *
 * All calls run in the scheduler task.
 */
#ifndef SVC_CORE_H
#define SVC_CORE_H

#include "att_api.h"
#include "wsf_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* GAP service handles. */
#define GAP_START_HDL 0x0001
#define GAP_APPEARANCE_HDL 0x0003
#define GAP_CAR_HDL 0x0005  /* Central Address Resolution */
#define GAP_RPAO_HDL 0x0007 /* Resolvable Private Address Only */
#define GAP_END_HDL 0x0007

/* GATT service handles. */
#define GATT_START_HDL 0x0010
#define GATT_SC_HDL 0x0012     /* Service Changed */
#define GATT_SC_CH_CCC_HDL 0x0013
#define GATT_END_HDL 0x0013

/* Adds the GAP and the GATT groups to the attribute server. */
void SvcCoreAddGroup(void);

/* Sets the Central Address Resolution value: 1 when the device resolves
 * its peers' private addresses in the controller, 0 otherwise. */
void SvcCoreGapCentAddrResUpdate(bool_t value);

/* Makes the GAP group reach at least the Resolvable Private Address Only
 * characteristic (handle 7), which it already does. */
void SvcCoreGapAddRpaoCh(void);

/* The services as at power-on (test fixture). */
void SvcCoreResetState(void);

#ifdef __cplusplus
}
#endif

#endif /* SVC_CORE_H */

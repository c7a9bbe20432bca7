/*
 * The Device Information service, handles 0x30 to 0x40, all read-only:
 * manufacturer name, System ID, model and serial number, firmware, hardware
 * and software revisions and the regulatory certification data.
 *
 * Every value is fixed but the System ID, which an application may set with
 * AttsSetAttr(DIS_SID_HDL, DIS_SYSTEM_ID_LEN, ...) (a beacon derives it from
 * its device address).
 *
 * All calls run in the scheduler task.
 */
#ifndef SVC_DIS_H
#define SVC_DIS_H

#include "att_api.h"
#include "wsf_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define DIS_START_HDL 0x0030
#define DIS_MFR_HDL 0x0032 /* Manufacturer Name */
#define DIS_SID_HDL 0x0034 /* System ID */
#define DIS_MN_HDL 0x0036  /* Model Number */
#define DIS_SN_HDL 0x0038  /* Serial Number */
#define DIS_FWR_HDL 0x003A /* Firmware Revision */
#define DIS_HWR_HDL 0x003C /* Hardware Revision */
#define DIS_SWR_HDL 0x003E /* Software Revision */
#define DIS_RCD_HDL 0x0040 /* IEEE 11073-20601 Regulatory Certification Data */
#define DIS_END_HDL 0x0040

#define DIS_SYSTEM_ID_LEN 8

/* Adds the group to the attribute server, or takes it away. */
void SvcDisAddGroup(void);
void SvcDisRemoveGroup(void);

/* The service as at power-on (test fixture). */
void SvcDisResetState(void);

#ifdef __cplusplus
}
#endif

#endif /* SVC_DIS_H */

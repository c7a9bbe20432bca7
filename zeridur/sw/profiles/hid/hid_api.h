/*
 * HID device server profile: maps report ids to the HID service's report
 * handles, notifies input reports and routes the host's writes (output and
 * feature reports, the control point, the protocol mode) to the
 * application's callbacks.
 *
 * The application registers HidAttsWriteCback as the HID service's write
 * callback, gives its report map with HidInit, and checks the input
 * report's CCC before HidSendInputReport.
 *
 * All calls run in the scheduler task.
 */
#ifndef HID_API_H
#define HID_API_H

#include "att_api.h"
#include "wsf_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Report types of the map. */
#define HID_REPORT_TYPE_INPUT 1
#define HID_REPORT_TYPE_OUTPUT 2
#define HID_REPORT_TYPE_FEATURE 3

/* Types of the info callback. */
#define HID_INFO_CONTROL_POINT 0
#define HID_INFO_PROTOCOL_MODE 1

/* Control point commands. */
#define HID_CONTROL_POINT_SUSPEND 0
#define HID_CONTROL_POINT_EXIT_SUSPEND 1

/* One report: its type, id and the handle of its value. */
typedef struct
{
    uint8_t type;
    uint8_t id;
    uint16_t handle;
} hidReportIdMap_t;

typedef void (*hidOutputReportCback_t)(dmConnId_t connId, uint8_t id, uint16_t len,
                                       uint8_t *pReport);
typedef void (*hidFeatureReportCback_t)(dmConnId_t connId, uint8_t id, uint16_t len,
                                        uint8_t *pReport);
typedef void (*hidInfoCback_t)(dmConnId_t connId, uint8_t type, uint8_t value);

typedef struct
{
    const hidReportIdMap_t *pReportIdMap;
    uint8_t reportIdMapSize;
    hidOutputReportCback_t outputCback;   /* null: none */
    hidFeatureReportCback_t featureCback; /* null: none */
    hidInfoCback_t infoCback;             /* null: none */
} hidConfig_t;

/* Installs the configuration (kept by pointer). */
void HidInit(const hidConfig_t *pConfig);

/* Sets the value of input report reportId and notifies it to connId; an
 * id missing from the map, or a report longer than the attribute holds,
 * sends nothing. */
void HidSendInputReport(dmConnId_t connId, uint8_t reportId, uint16_t len, uint8_t *pValue);

/* The protocol mode attribute (HID_PROTOCOL_MODE_REPORT when unreadable). */
uint8_t HidGetProtocolMode(void);
void HidSetProtocolMode(uint8_t protocolMode);

/* Write callback of the HID service; always accepts. A write of a handle
 * the map does not name (other than the control point, the protocol mode
 * and the boot keyboard output) is ignored. */
uint8_t HidAttsWriteCback(dmConnId_t connId, uint16_t handle, uint8_t operation, uint16_t offset,
                          uint16_t len, uint8_t *pValue, attsAttr_t *pAttr);

/* The profile as at power-on (test fixture). */
void HidResetState(void);

#ifdef __cplusplus
}
#endif

#endif /* HID_API_H */

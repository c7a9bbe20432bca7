/*
 * The HID service, handles 0x50 to 0x73: HID Information, the Report Map
 * (the application's report descriptor, set with AttsSetAttr), the External
 * Report Reference (the Battery Level), the control point, the boot
 * keyboard input and output and boot mouse input reports, three input
 * reports (ids 1 to 3), an output and a feature report, and the protocol
 * mode (report mode at start). Reports and the map are read only on an
 * encrypted link; writes of the control point, the output reports, the
 * feature report and the protocol mode go to the write callback.
 *
 * It shares handles 0x50 to 0x58 with the proximity group and 0x60 to 0x63
 * with the battery group at its default place (SvcBattSetStartHdl).
 *
 * All calls run in the scheduler task.
 */
#ifndef SVC_HID_H
#define SVC_HID_H

#include "att_api.h"
#include "wsf_types.h"

#ifdef __cplusplus
extern "C" {
#endif

#define HID_START_HDL 0x0050
#define HID_INFO_HDL 0x0052                 /* HID Information */
#define HID_REPORT_MAP_HDL 0x0054           /* Report Map */
#define HID_EXT_REPORT_HDL 0x0055           /* External Report Reference */
#define HID_CONTROL_POINT_HDL 0x0057        /* HID Control Point */
#define HID_KEYBOARD_BOOT_IN_HDL 0x0059     /* Boot Keyboard Input Report */
#define HID_KEYBOARD_BOOT_IN_CH_CCC_HDL 0x005A
#define HID_KEYBOARD_BOOT_OUT_HDL 0x005C    /* Boot Keyboard Output Report */
#define HID_MOUSE_BOOT_IN_HDL 0x005E        /* Boot Mouse Input Report */
#define HID_MOUSE_BOOT_IN_CH_CCC_HDL 0x005F
#define HID_INPUT_REPORT_1_HDL 0x0061
#define HID_INPUT_REPORT_1_CH_CCC_HDL 0x0062
#define HID_INPUT_REPORT_1_REFERENCE_HDL 0x0063
#define HID_INPUT_REPORT_2_HDL 0x0065
#define HID_INPUT_REPORT_2_CH_CCC_HDL 0x0066
#define HID_INPUT_REPORT_2_REFERENCE_HDL 0x0067
#define HID_INPUT_REPORT_3_HDL 0x0069
#define HID_INPUT_REPORT_3_CH_CCC_HDL 0x006A
#define HID_INPUT_REPORT_3_REFERENCE_HDL 0x006B
#define HID_OUTPUT_REPORT_HDL 0x006D
#define HID_OUTPUT_REPORT_REFERENCE_HDL 0x006E
#define HID_FEATURE_REPORT_HDL 0x0070
#define HID_FEATURE_REPORT_REFERENCE_HDL 0x0071
#define HID_PROTOCOL_MODE_HDL 0x0073        /* Protocol Mode */
#define HID_END_HDL 0x0073

#define HID_REPORT_MAP_MAX_LEN 512
#define HID_REPORT_MAX_LEN 32

/* Protocol modes. */
#define HID_PROTOCOL_MODE_BOOT 0
#define HID_PROTOCOL_MODE_REPORT 1

/* Adds the group to the attribute server, or takes it away. */
void SvcHidAddGroup(void);
void SvcHidRemoveGroup(void);

/* The group's write and read callbacks (null: none), in that order. */
void SvcHidRegister(attsWriteCback_t writeCback, attsReadCback_t readCback);

/* The service as at power-on (test fixture). */
void SvcHidResetState(void);

#ifdef __cplusplus
}
#endif

#endif /* SVC_HID_H */

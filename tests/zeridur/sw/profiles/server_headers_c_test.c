/* The server profiles' and the service tables' public headers compile as C,
 * beside the client profiles' headers, with the handles the applications
 * name. */
#include "anpc_api.h"
#include "bas_api.h"
#include "dis_api.h"
#include "fmpl_api.h"
#include "gap_api.h"
#include "gatt_api.h"
#include "hid_api.h"
#include "hrpc_api.h"
#include "hrps_api.h"
#include "paspc_api.h"
#include "rscps_api.h"
#include "svc_batt.h"
#include "svc_core.h"
#include "svc_dis.h"
#include "svc_hid.h"
#include "svc_hrs.h"
#include "svc_px.h"
#include "svc_rscs.h"
#include "svc_uricfg.h"
#include "svc_wp.h"
#include "tipc_api.h"
#include "uricfg_api.h"
#include "wpc_api.h"

_Static_assert(BATT_LVL_HDL == 0x62 && BATT_LVL_CH_CCC_HDL == 0x63, "battery");
_Static_assert(HRS_HRM_HDL == 0x22 && HRS_CP_HDL == 0x27, "heart rate");
_Static_assert(RSCS_RSF_HDL == 0x4A2 && RSCS_RSM_HDL == 0x4A4, "running speed");
_Static_assert(HID_CONTROL_POINT_HDL == 0x57 && HID_KEYBOARD_BOOT_OUT_HDL == 0x5C &&
                   HID_PROTOCOL_MODE_HDL == 0x73,
               "HID");
_Static_assert(URICFG_LOCK_STATE_HDL == 0x82 && URICFG_RESET_HDL == 0x9A, "URI configuration");
_Static_assert(DIS_SID_HDL == 0x34 && WP_DAT_HDL == 0x202 && TXS_TX_HDL == 0x58, "others");

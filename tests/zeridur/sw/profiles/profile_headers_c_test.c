/* The profiles' public headers compile as C, with the list lengths the
 * applications size their handle lists by. */
#include "anpc_api.h"
#include "dis_api.h"
#include "fmpl_api.h"
#include "gap_api.h"
#include "gatt_api.h"
#include "hrpc_api.h"
#include "paspc_api.h"
#include "tipc_api.h"
#include "wpc_api.h"

/* Each list length must equal its last index plus one, so an application that sizes an array by
   the length can index every entry; the C build fails if an entry is added or moved without the
   other. The proprietary data list is checked by its length alone. */
_Static_assert(ANPC_ANS_HDL_LIST_LEN == 7 && ANPC_ANS_ANCP_HDL_IDX == 6, "alert notification");
_Static_assert(PASPC_PASS_HDL_LIST_LEN == 5 && PASPC_PASS_RCP_HDL_IDX == 4, "phone alert status");
_Static_assert(TIPC_CTS_HDL_LIST_LEN == 4 && TIPC_CTS_RTI_HDL_IDX == 3, "current time");
_Static_assert(GATT_HDL_LIST_LEN == 2 && GATT_SC_CCC_HDL_IDX == 1, "GATT");
_Static_assert(HRPC_HRS_HDL_LIST_LEN == 4 && HRPC_HRS_HRCP_HDL_IDX == 3, "heart rate");
_Static_assert(DIS_HDL_LIST_LEN == 7 && DIS_SID_HDL_IDX == 6, "device information");
_Static_assert(GAP_HDL_LIST_LEN == 2 && GAP_RPAO_HDL_IDX == 1, "GAP");
_Static_assert(FMPL_IAS_HDL_LIST_LEN == 1 && FMPL_IAS_AL_HDL_IDX == 0, "immediate alert");
_Static_assert(WPC_P1_HDL_LIST_LEN == 2, "proprietary data");

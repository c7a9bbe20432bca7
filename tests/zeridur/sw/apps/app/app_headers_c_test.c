/* The framework's public headers compile as C, with the values the
 * applications build their records from. */
#include "app_api.h"
#include "app_common.h"
#include "app_db.h"
#include "app_disc.h"
#include "app_disc_main.h"
#include "app_dispatch.h"
#include "app_hw.h"
#include "app_main.h"
#include "app_ui.h"

/* Each assert pins a value that C applications build records and switch cases from, so a change
   breaks this C build before any application runs. */
_Static_assert(APP_MAX_CONN == 8, "the framework keeps eight connections");
_Static_assert(APP_DB_NUM_RECS == 3, "three bonds");
_Static_assert(APP_UI_ALERT_HIGH == 17 && APP_UI_SCAN_REQ_RCVD_IND == 20, "UI action codes");
_Static_assert(APP_UI_BTN_2_EX_LONG == 10, "button codes");
_Static_assert(APP_ACT_NONE == 2, "request actions");
_Static_assert(APP_CONN_UPDATE_TIMEOUT_IND == 16, "the update timer's event");
_Static_assert(APP_MSG_START == 0xA0 && APP_MSG_KIND_OWN == 4, "the application's own ids");
_Static_assert(APP_DISC_INIT == 0 && APP_DISC_SEC_REQUIRED == 1 && APP_DISC_CFG_CMPL == 7,
               "discovery status codes");

int app_headers_c_check(void);

int app_headers_c_check(void)
{
    /* The nested braces check, as C reads them, that the type's first two members take three
       values each. */
    static const appAdvCfg_t advCfg = {{30000, 30000, 0}, {48, 800, 1600}};
    appConnCb_t conn = {0};
    appHrm_t hrm = {0};
    appDiscCb_t disc = {0};
    conn.dbHdl = APP_DB_HDL_NONE;
    /* The sum only makes every object and type take part; its value means nothing. */
    return (int)(advCfg.advInterval[2] + conn.connId + hrm.numIntervals + disc.hdlListLen +
                 sizeof(appSecCfg_t) + sizeof(appUpdateCfg_t) + sizeof(appMasterCfg_t));
}

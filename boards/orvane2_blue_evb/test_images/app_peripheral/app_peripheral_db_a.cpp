// Database A of the peripheral test image: a fitness sensor (heart rate,
// running speed, battery) with the proximity services, a URL beacon's
// configuration service and the proprietary data service; see
// app_peripheral_server.h.

#include <cstring>

#include "app_api.h"
#include "app_hw.h"
#include "app_peripheral_db.h"
#include "bas_api.h"
#include "hrps_api.h"
#include "rscps_api.h"
#include "svc_batt.h"
#include "svc_core.h"
#include "svc_dis.h"
#include "svc_hrs.h"
#include "svc_px.h"
#include "svc_rscs.h"
#include "svc_wp.h"
#include "uricfg_api.h"
#include "wsf_timer.h"
#include "wsf_trace.h"

namespace
{

// The image's own ids after its button timer's (APP_MSG_START): the heart
// rate and battery ids are handed to their profiles, whose timers they
// name; procMsg passes their expiries back to them.
constexpr uint8_t kHrTimerInd = APP_MSG_START + 1;
constexpr uint8_t kBattTimerInd = APP_MSG_START + 2;
// Unlike the two ids above, this one names the image's own timer, g_rscTimer, whose expiry procMsg
// turns into another rscMeasure call.
constexpr uint8_t kRscTimerInd = APP_MSG_START + 3;

// Positions in g_cccSet, which are the indexes AttsCccEnabled and the CCC events use. The order
// must match the table's entries, and kNumCccIdx is the count passed to AttsCccRegister.
enum : uint8_t
{
    kScCccIdx,
    kHrmCccIdx,
    kBattCccIdx,
    kRscCccIdx,
    kWpCccIdx,
    kNumCccIdx
};

attsCccSet_t g_cccSet[kNumCccIdx] = {
    {GATT_SC_CH_CCC_HDL, ATT_CLIENT_CFG_INDICATE, DM_SEC_LEVEL_NONE},
    {HRS_HRM_CH_CCC_HDL, ATT_CLIENT_CFG_NOTIFY, DM_SEC_LEVEL_NONE},
    {BATT_LVL_CH_CCC_HDL, ATT_CLIENT_CFG_NOTIFY, DM_SEC_LEVEL_NONE},
    {RSCS_RSM_CH_CCC_HDL, ATT_CLIENT_CFG_NOTIFY, DM_SEC_LEVEL_NONE},
    {WP_DAT_CH_CCC_HDL, ATT_CLIENT_CFG_NOTIFY, DM_SEC_LEVEL_NONE},
};

// Heart rate every second; the battery checked every third 30 s period.
hrpsCfg_t g_hrpsCfg = {1000};
basCfg_t g_basCfg = {30, 3, 100};
constexpr uint8_t kHrFlagsRr = CH_HRM_FLAGS_RR_INTERVAL;
// btn toggles between this and kHrFlagsRr; init starts on the RR interval alone.
constexpr uint8_t kHrFlagsFull =
    CH_HRM_FLAGS_VALUE_16BIT | CH_HRM_FLAGS_ENERGY_EXP | CH_HRM_FLAGS_RR_INTERVAL;
constexpr uint32_t kRscPeriodSec = 1;

// A single timer for the RSC measurements. rscMeasure writes the link's id into msg.param before
// each start, and procMsg reads it back as connId on expiry.
wsfTimer_t g_rscTimer;
uint8_t g_hrFlags;
// Flips on every rscMeasure pass with the CCC enabled. It starts false, so the first send after
// init is the full measurement.
bool g_running;

// The beacon's settings: "http://www.zeridur.com" (scheme 0, ".com" 7).
uint8_t g_uri[] = {0x00, 'z', 'e', 'r', 'i', 'd', 'u', 'r', 0x07};
int8_t g_txPwrLevels[URICFG_TX_PWR_LEVELS_LEN] = {-80, -60, -40, -20};
uint8_t g_lockCode[URICFG_LOCK_LEN] = {0x10, 0x11, 0x12, 0x13, 0x14, 0x15, 0x16, 0x17,
                                       0x18, 0x19, 0x1A, 0x1B, 0x1C, 0x1D, 0x1E, 0x1F};

// Each accepted setting, with the value the service now holds in hex; the
// lock code, which a reset reports too, is never shown.
void uriWrite(const uriCfgSetting_t *pSetting)
{
    const uint16_t handle = pSetting->handle;
    uint16_t len = 0;
    uint8_t *pValue = nullptr;
    // Reads back what the service now holds for the handle. If the read fails or gives no value,
    // nothing is traced.
    if (AttsGetAttr(handle, &len, &pValue) != ATT_SUCCESS || pValue == nullptr)
    {
        return;
    }
    if (handle == URICFG_LOCK_HDL)
    {
        WSF_TRACE_INFO2("URI write 0x%04x len %u", handle, len);
        return;
    }
    static const char kHex[] = "0123456789abcdef";
    // Room for two hex digits per byte of the longest URI data, plus the terminator. The loop
    // stops at that many bytes even when len is larger, while the trace still prints the full len.
    char hex[2 * URICFG_URI_DATA_MAX_LEN + 1];
    uint16_t n = 0;
    for (uint16_t i = 0; i < len && i < URICFG_URI_DATA_MAX_LEN; i++)
    {
        // High nibble first: a byte 0x7A gives '7' then 'a'.
        hex[n++] = kHex[pValue[i] >> 4];
        hex[n++] = kHex[pValue[i] & 0x0F];
    }
    hex[n] = '\0';
    WSF_TRACE_INFO3("URI write 0x%04x len %u value %s", handle, len, hex);
}

void uriLock(uint8_t lockState, uint8_t *)
{
    WSF_TRACE_INFO1("URI lock state %u", lockState);
}

uint8_t iasWrite(dmConnId_t, uint16_t, uint8_t, uint16_t, uint16_t len, uint8_t *pValue,
                 attsAttr_t *)
{
    // Only a one-byte write is traced. Writes of any length are answered with ATT_SUCCESS.
    if (len == 1)
    {
        WSF_TRACE_INFO1("IAS alert %u", pValue[0]);
    }
    return ATT_SUCCESS;
}

// The proprietary data comes back as a notification while enabled.
uint8_t wpWrite(dmConnId_t connId, uint16_t, uint8_t, uint16_t, uint16_t len, uint8_t *pValue,
                attsAttr_t *)
{
    WSF_TRACE_INFO1("WP write len %u", len);
    // The written bytes are echoed back on WP_DAT_HDL with the same length. Nothing is sent when
    // the CCC entry is off, but the write still succeeds.
    if (AttsCccEnabled(connId, kWpCccIdx) != 0)
    {
        AttsHandleValueNtf(connId, WP_DAT_HDL, len, pValue);
    }
    return ATT_SUCCESS;
}

// Every second while enabled: a full measurement (running, with stride and
// distance), then one with nothing set, which goes out as zeros.
void rscMeasure(dmConnId_t connId)
{
    // With the CCC off, nothing is sent but the timer is still restarted. The cycle runs until
    // cccChanged or a link close stops it.
    if (AttsCccEnabled(connId, kRscCccIdx) != 0)
    {
        g_running = !g_running;
        if (g_running)
        {
            // Fixed test values, set only on the running pass, just before that pass's send.
            RscpsSetParameter(RSCPS_SM_PARAM_SPEED, 1);
            RscpsSetParameter(RSCPS_SM_PARAM_CADENCE, 2);
            RscpsSetParameter(RSCPS_SM_PARAM_STRIDE_LENGTH, 3);
            RscpsSetParameter(RSCPS_SM_PARAM_TOTAL_DISTANCE, 4);
            RscpsSetParameter(RSCPS_SM_PARAM_STATUS, 1);
        }
        RscpsSendSpeedMeasurement(connId);
    }
    // Records the link so that the expiry's param brings it back to procMsg.
    g_rscTimer.msg.param = connId;
    WsfTimerStartSec(&g_rscTimer, kRscPeriodSec);
}

void cccChanged(const attsCccEvt_t *pEvt)
{
    const dmConnId_t connId = static_cast<dmConnId_t>(pEvt->hdr.param);
    // Only the notify value counts as on. Any other value, 0 included, stops the measurement.
    const bool on = pEvt->value == ATT_CLIENT_CFG_NOTIFY;
    switch (pEvt->idx)
    {
        case kHrmCccIdx:
            // The profile is given its timer's id and this entry's CCC index.
            on ? HrpsMeasStart(connId, kHrTimerInd, kHrmCccIdx) : HrpsMeasStop(connId);
            break;
        case kBattCccIdx:
            on ? BasMeasBattStart(connId, kBattTimerInd, kBattCccIdx) : BasMeasBattStop(connId);
            break;
        case kRscCccIdx:
            if (on)
            {
                rscMeasure(connId);
            }
            else
            {
                // Stopping the timer ends the rscMeasure cycle. g_running keeps its value, so the
                // next cycle may start on either pass.
                WsfTimerStop(&g_rscTimer);
            }
            break;
        default:
            break;
    }
}

void init(wsfHandlerId_t handlerId)
{
    // Reset and bound to the handler at init, so that its expiries arrive in procMsg as
    // kRscTimerInd.
    g_rscTimer = wsfTimer_t{};
    g_rscTimer.handlerId = handlerId;
    g_rscTimer.msg.event = kRscTimerInd;
    g_running = false;
    g_hrFlags = kHrFlagsRr;
    HrpsInit(handlerId, &g_hrpsCfg);
    HrpsSetFlags(g_hrFlags);
    BasInit(handlerId, &g_basCfg);
}

void start(attsCccCback_t cccCback)
{
    // The whole CCC table is registered before any group is added, with the callback the image
    // passes in.
    AttsCccRegister(kNumCccIdx, g_cccSet, cccCback);
    SvcHrsCbackRegister(nullptr, HrpsWriteCback);
    SvcHrsAddGroup();
    SvcDisAddGroup();
    // The battery's start handle is set ahead of SvcBattAddGroup.
    SvcBattSetStartHdl(BATT_START_HDL);
    SvcBattCbackRegister(BasReadCback, nullptr);
    SvcBattAddGroup();
    SvcRscsAddGroup();
    RscpsSetFeatures(7);
    SvcPxCbackRegister(nullptr, iasWrite);
    SvcPxAddGroup();
    UriCfgStart(g_uri, sizeof(g_uri), URICFG_RESET_URI_FLAGS, g_txPwrLevels,
                URICFG_ATT_TXPWRMODE_LOW, URICFG_RESET_BEACON_PERIOD);
    UriCfgAttWriteCbackRegister(uriWrite);
    UriCfgMakeLockable(URICFG_UNLOCKED, g_lockCode, uriLock);
    uint8_t resetUri[URICFG_URI_DATA_MAX_LEN];
    // The reset URI fills the maximum length: the 9 bytes of g_uri first, then 0xFF in every byte
    // after them.
    std::memset(resetUri, 0xFF, sizeof(resetUri));
    std::memcpy(resetUri, g_uri, sizeof(g_uri));
    UriCfgSetUriDataResetValue(resetUri);
    SvcWpCbackRegister(nullptr, wpWrite);
    SvcWpAddGroup();
}

void procMsg(wsfMsgHdr_t *pMsg)
{
    // For the RSC timer, param holds the link id that rscMeasure stored.
    const dmConnId_t connId = static_cast<dmConnId_t>(pMsg->param);
    switch (pMsg->event)
    {
        // Both profiles see confirmations and link opens.
        case ATTS_HANDLE_VALUE_CNF:
        case DM_CONN_OPEN_IND:
            HrpsProcMsg(pMsg);
            BasProcMsg(pMsg);
            break;
        case ATTS_CCC_STATE_IND:
            cccChanged(AppMsgCcc(pMsg));
            break;
        // All three measurements stop for the closed link. The one RSC timer stops whichever link
        // it was started for.
        case DM_CONN_CLOSE_IND:
            HrpsMeasStop(connId);
            BasMeasBattStop(connId);
            WsfTimerStop(&g_rscTimer);
            break;
        case kHrTimerInd:
            HrpsProcMsg(pMsg);
            break;
        case kBattTimerInd:
            BasProcMsg(pMsg);
            break;
        case kRscTimerInd:
            rscMeasure(connId);
            break;
        default:
            break;
    }
}

void btn(dmConnId_t, uint8_t button)
{
    // Only the short presses of buttons 1 and 2 act here; the medium and long codes are ignored.
    if (button == APP_UI_BTN_1_SHORT)
    {
        g_hrFlags = g_hrFlags == kHrFlagsRr ? kHrFlagsFull : kHrFlagsRr;
        HrpsSetFlags(g_hrFlags);
        WSF_TRACE_INFO1("HRS flags 0x%02x", g_hrFlags);
    }
    else if (button == APP_UI_BTN_2_SHORT)
    {
        uint8_t level;
        AppHwBattRead(&level);
        // Sets the test level one below the current reading, so each press steps it down.
        AppHwBattTest(static_cast<uint8_t>(level - 1));
    }
}

} // namespace

// The fields follow app_peripheral_db_t's order: init, start, procMsg, btn.
const app_peripheral_db_t app_peripheral_db_a = {init, start, procMsg, btn};

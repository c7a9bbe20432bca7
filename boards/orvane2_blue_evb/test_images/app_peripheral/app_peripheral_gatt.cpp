// The peripheral test image's GATT client and server glue; see
// app_peripheral_gatt.h.
//
// The handle list of a link is cut into consecutive parts, one per selected
// profile in table order; the configuration list is built from the
// profiles' own lists with their indexes moved to their part. Both are
// built once at handler init, from the configuration.

#include "app_peripheral_gatt.h"

#include <cstring>

#include "app_api.h"
#include "app_disc.h"
#include "svc_core.h"
#include "wsf_msg.h"
#include "wsf_trace.h"

namespace
{

// ---- Profiles ----

const uint8_t kCccUuid[ATT_16_UUID_LEN] = {0x02, 0x29};
const uint8_t kNotify[] = {ATT_CLIENT_CFG_NOTIFY, 0};
const uint8_t kIndicate[] = {ATT_CLIENT_CFG_INDICATE, 0};

// GATT: Service Changed and its CCC.
constexpr uint8_t kGattScIdx = 0;
constexpr uint8_t kGattScCccIdx = 1;
constexpr uint8_t kGattListLen = 2;
const uint8_t kScUuid[ATT_16_UUID_LEN] = {0x05, 0x2A};
const uint8_t kGattSvcUuid[ATT_16_UUID_LEN] = {0x01, 0x18};
attcDiscChar_t gattSc = {kScUuid, 0};
attcDiscChar_t gattScCcc = {kCccUuid, ATTC_SET_DESCRIPTOR};
attcDiscChar_t *gattChars[kGattListLen] = {&gattSc, &gattScCcc};

void gattDiscover(dmConnId_t connId, uint16_t *pHdlList)
{
    AppDiscFindService(connId, ATT_16_UUID_LEN, const_cast<uint8_t *>(kGattSvcUuid), kGattListLen,
                       gattChars, pHdlList);
}

uint8_t gattValueUpdate(uint16_t *pHdlList, attEvt_t *pMsg)
{
    if (pMsg->handle == ATT_HANDLE_NONE || pMsg->handle != pHdlList[kGattScIdx])
    {
        return ATT_ERR_NOT_FOUND;
    }
    AppDiscServiceChanged(pMsg);
    return ATT_SUCCESS;
}

const attcDiscCfg_t gattCfg[] = {{kIndicate, sizeof(kIndicate), kGattScCccIdx}};

// Current Time: current time and its CCC, local time, reference time.
const uint8_t kCtsSvcUuid[ATT_16_UUID_LEN] = {0x05, 0x18};
const uint8_t kCtUuid[ATT_16_UUID_LEN] = {0x2B, 0x2A};
const uint8_t kLtiUuid[ATT_16_UUID_LEN] = {0x0F, 0x2A};
const uint8_t kRtiUuid[ATT_16_UUID_LEN] = {0x14, 0x2A};
attcDiscChar_t ctsCt = {kCtUuid, ATTC_SET_REQUIRED};
attcDiscChar_t ctsCtCcc = {kCccUuid, ATTC_SET_REQUIRED | ATTC_SET_DESCRIPTOR};
attcDiscChar_t ctsLti = {kLtiUuid, 0};
attcDiscChar_t ctsRti = {kRtiUuid, 0};
attcDiscChar_t *ctsChars[] = {&ctsCt, &ctsCtCcc, &ctsLti, &ctsRti};

void ctsDiscover(dmConnId_t connId, uint16_t *pHdlList)
{
    AppDiscFindService(connId, ATT_16_UUID_LEN, const_cast<uint8_t *>(kCtsSvcUuid), 4, ctsChars,
                       pHdlList);
}

const attcDiscCfg_t ctsCfg[] = {
    {nullptr, 0, 0}, {kNotify, sizeof(kNotify), 1}, {nullptr, 0, 2}, {nullptr, 0, 3}};

// Phone Alert Status: alert status, ringer setting (each with its CCC),
// ringer control point.
const uint8_t kPassSvcUuid[ATT_16_UUID_LEN] = {0x0E, 0x18};
const uint8_t kAsUuid[ATT_16_UUID_LEN] = {0x3F, 0x2A};
const uint8_t kRsUuid[ATT_16_UUID_LEN] = {0x41, 0x2A};
const uint8_t kRcpUuid[ATT_16_UUID_LEN] = {0x40, 0x2A};
attcDiscChar_t passAs = {kAsUuid, ATTC_SET_REQUIRED};
attcDiscChar_t passAsCcc = {kCccUuid, ATTC_SET_REQUIRED | ATTC_SET_DESCRIPTOR};
attcDiscChar_t passRs = {kRsUuid, ATTC_SET_REQUIRED};
attcDiscChar_t passRsCcc = {kCccUuid, ATTC_SET_REQUIRED | ATTC_SET_DESCRIPTOR};
attcDiscChar_t passRcp = {kRcpUuid, 0};
attcDiscChar_t *passChars[] = {&passAs, &passAsCcc, &passRs, &passRsCcc, &passRcp};

void passDiscover(dmConnId_t connId, uint16_t *pHdlList)
{
    AppDiscFindService(connId, ATT_16_UUID_LEN, const_cast<uint8_t *>(kPassSvcUuid), 5, passChars,
                       pHdlList);
}

const attcDiscCfg_t passCfg[] = {
    {nullptr, 0, 0}, {kNotify, sizeof(kNotify), 1}, {nullptr, 0, 2}, {kNotify, sizeof(kNotify), 3}};

// Heart Rate: measurement and its CCC, body sensor location, control point.
const uint8_t kHrsSvcUuid[ATT_16_UUID_LEN] = {0x0D, 0x18};
const uint8_t kHrmUuid[ATT_16_UUID_LEN] = {0x37, 0x2A};
const uint8_t kBslUuid[ATT_16_UUID_LEN] = {0x38, 0x2A};
const uint8_t kHrcpUuid[ATT_16_UUID_LEN] = {0x39, 0x2A};
attcDiscChar_t hrsHrm = {kHrmUuid, ATTC_SET_REQUIRED};
attcDiscChar_t hrsHrmCcc = {kCccUuid, ATTC_SET_REQUIRED | ATTC_SET_DESCRIPTOR};
attcDiscChar_t hrsBsl = {kBslUuid, 0};
attcDiscChar_t hrsHrcp = {kHrcpUuid, 0};
attcDiscChar_t *hrsChars[] = {&hrsHrm, &hrsHrmCcc, &hrsBsl, &hrsHrcp};

void hrsDiscover(dmConnId_t connId, uint16_t *pHdlList)
{
    AppDiscFindService(connId, ATT_16_UUID_LEN, const_cast<uint8_t *>(kHrsSvcUuid), 4, hrsChars,
                       pHdlList);
}

const attcDiscCfg_t hrsCfg[] = {{kNotify, sizeof(kNotify), 1}, {nullptr, 0, 2}};

struct Profile
{
    uint16_t bit;
    uint8_t hdlListLen;
    void (*discover)(dmConnId_t connId, uint16_t *pHdlList);
    uint8_t (*valueUpdate)(uint16_t *pHdlList, attEvt_t *pMsg);
    const attcDiscCfg_t *pCfg;
    uint8_t cfgLen;
};

template <size_t N> constexpr uint8_t lenOf(const attcDiscCfg_t (&)[N])
{
    return static_cast<uint8_t>(N);
}

// In discovery order.
const Profile kProfiles[] = {
    {APP_PERIPHERAL_GATT_PROFILE, kGattListLen, gattDiscover, gattValueUpdate, gattCfg,
     lenOf(gattCfg)},
    {APP_PERIPHERAL_CTS_PROFILE, 4, ctsDiscover, nullptr, ctsCfg, lenOf(ctsCfg)},
    {APP_PERIPHERAL_PASS_PROFILE, 5, passDiscover, nullptr, passCfg, lenOf(passCfg)},
    {APP_PERIPHERAL_HRS_PROFILE, 4, hrsDiscover, nullptr, hrsCfg, lenOf(hrsCfg)},
};
constexpr uint8_t kNumProfiles = sizeof(kProfiles) / sizeof(kProfiles[0]);

// ---- The image's selection ----

constexpr uint8_t kMaxCfg = 24;

struct Selected
{
    const Profile *pProfile;
    uint8_t offset; // first entry of its part of the handle list
};

Selected g_selected[kNumProfiles];
uint8_t g_numSelected;
uint8_t g_hdlListLen;
attcDiscCfg_t g_cfgList[kMaxCfg];
uint8_t g_cfgListLen;

// Per link: its handle list and the profile being discovered.
uint16_t g_hdlList[APP_MAX_CONN][APP_DISC_HDL_LIST_MAX];
uint8_t g_discState[APP_MAX_CONN];

uint16_t *hdlListOf(dmConnId_t connId)
{
    return g_hdlList[connId - 1];
}

void discoverFrom(dmConnId_t connId, uint8_t state)
{
    g_discState[connId - 1] = state;
    if (state < g_numSelected)
    {
        const Selected &s = g_selected[state];
        s.pProfile->discover(connId, hdlListOf(connId) + s.offset);
        return;
    }
    AppDiscComplete(connId, APP_DISC_CMPL);
    AppDiscConfigure(connId, APP_DISC_CFG_START, g_cfgListLen, g_cfgList, g_hdlListLen,
                     hdlListOf(connId));
}

void discCback(dmConnId_t connId, uint8_t status)
{
    WsfTrace("AppDiscCback connId:%d status:%d", connId, status);
    if (connId == DM_CONN_ID_NONE || connId > APP_MAX_CONN)
    {
        return;
    }
    switch (status)
    {
        case APP_DISC_INIT:
            AppDiscSetHdlList(connId, g_hdlListLen, hdlListOf(connId));
            break;
        case APP_DISC_SEC_REQUIRED:
            AppSlaveSecurityReq(connId);
            break;
        case APP_DISC_START:
            discoverFrom(connId, 0);
            break;
        case APP_DISC_FAILED: // the image needs no single service: go on
        case APP_DISC_CMPL:
            discoverFrom(connId, static_cast<uint8_t>(g_discState[connId - 1] + 1));
            break;
        case APP_DISC_CFG_START:
            AppDiscConfigure(connId, APP_DISC_CFG_START, g_cfgListLen, g_cfgList, g_hdlListLen,
                             hdlListOf(connId));
            break;
        case APP_DISC_CFG_CMPL:
            AppDiscComplete(connId, status);
            break;
        default:
            break;
    }
}

} // namespace

extern "C" void app_peripheral_gatt_init(uint16_t clientProfiles)
{
    AppDiscInit();
    std::memset(g_hdlList, 0, sizeof(g_hdlList));
    std::memset(g_discState, 0, sizeof(g_discState));
    g_numSelected = 0;
    g_hdlListLen = 0;
    g_cfgListLen = 0;
    for (const Profile &p : kProfiles)
    {
        if ((clientProfiles & p.bit) == 0 || g_hdlListLen + p.hdlListLen > APP_DISC_HDL_LIST_MAX)
        {
            continue;
        }
        g_selected[g_numSelected++] = {&p, g_hdlListLen};
        for (uint8_t i = 0; i < p.cfgLen && g_cfgListLen < kMaxCfg; i++)
        {
            g_cfgList[g_cfgListLen] = p.pCfg[i];
            g_cfgList[g_cfgListLen].hdlIdx = static_cast<uint8_t>(p.pCfg[i].hdlIdx + g_hdlListLen);
            g_cfgListLen++;
        }
        g_hdlListLen = static_cast<uint8_t>(g_hdlListLen + p.hdlListLen);
    }
}

extern "C" void app_peripheral_gatt_start(void)
{
    AttConnRegister(AppServerConnCback);
    AppDiscRegister(discCback);
}

extern "C" void app_peripheral_gatt_forward(attEvt_t *pEvt, wsfHandlerId_t appId)
{
    const uint16_t len = static_cast<uint16_t>(sizeof(attEvt_t) + pEvt->valueLen);
    auto *pMsg = static_cast<attEvt_t *>(WsfMsgAlloc(len));
    if (pMsg == nullptr)
    {
        return;
    }
    *pMsg = *pEvt;
    pMsg->pValue = reinterpret_cast<uint8_t *>(pMsg + 1);
    if (pEvt->valueLen != 0)
    {
        std::memcpy(pMsg->pValue, pEvt->pValue, pEvt->valueLen);
    }
    WsfMsgSend(appId, pMsg);
}

extern "C" void app_peripheral_gatt_att(attEvt_t *pMsg)
{
    const dmConnId_t connId = static_cast<dmConnId_t>(pMsg->hdr.param);
    if (connId == DM_CONN_ID_NONE || connId > APP_MAX_CONN || pMsg->hdr.status != ATT_SUCCESS)
    {
        return;
    }
    if (pMsg->hdr.event != ATTC_READ_RSP && pMsg->hdr.event != ATTC_HANDLE_VALUE_NTF &&
        pMsg->hdr.event != ATTC_HANDLE_VALUE_IND)
    {
        return;
    }
    for (uint8_t i = 0; i < g_numSelected; i++)
    {
        const Selected &s = g_selected[i];
        if (s.pProfile->valueUpdate != nullptr &&
            s.pProfile->valueUpdate(hdlListOf(connId) + s.offset, pMsg) != ATT_ERR_NOT_FOUND)
        {
            return;
        }
    }
}

extern "C" void app_peripheral_gatt_button(uint8_t btn)
{
    if (btn != APP_UI_BTN_2_SHORT)
    {
        return;
    }
    const dmConnId_t connId = AppConnIsOpen();
    // Entry 0 of the image's CCC table is Service Changed.
    if ((AttsCccEnabled(connId, 0) & ATT_CLIENT_CFG_INDICATE) == 0)
    {
        WsfTrace("Service changed: CCC off");
        return;
    }
    uint8_t range[4] = {0x01, 0x00, 0xFF, 0xFF};
    AttsHandleValueInd(connId, GATT_SC_HDL, sizeof(range), range);
}

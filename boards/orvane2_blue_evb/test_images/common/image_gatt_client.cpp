// The test images' GATT client; see image_gatt_client.h.
//
// The handle list of a link is cut into consecutive parts, one per selected
// profile in table order; the configuration list is built from the
// profiles' own lists with their indexes moved to their part. Both are
// built once at handler init, from the image's selection.

#include "image_gatt_client.h"

#include <cstring>

#include "link_table.h"

#include "anpc_api.h"
#include "app_api.h"
#include "dis_api.h"
#include "fmpl_api.h"
#include "gap_api.h"
#include "gatt_api.h"
#include "hrpc_api.h"
#include "paspc_api.h"
#include "tipc_api.h"
#include "wpc_api.h"
#include "wsf_trace.h"

namespace
{

// CCC values are two bytes: the notify or indicate bit in the low byte and a zero high byte.
const uint8_t kNotify[] = {ATT_CLIENT_CFG_NOTIFY, 0};
const uint8_t kIndicate[] = {ATT_CLIENT_CFG_INDICATE, 0};

// What each profile configures: its notifications and indications on, and
// its values read once.
const attcDiscCfg_t gattCfg[] = {{kIndicate, sizeof(kIndicate), GATT_SC_CCC_HDL_IDX}};
// A null value of length 0 makes the discovery framework read the characteristic instead of
// writing it.
const attcDiscCfg_t gapCfg[] = {{nullptr, 0, GAP_CAR_HDL_IDX}};
const attcDiscCfg_t ctsCfg[] = {{nullptr, 0, TIPC_CTS_CT_HDL_IDX},
                                {kNotify, sizeof(kNotify), TIPC_CTS_CT_CCC_HDL_IDX},
                                {nullptr, 0, TIPC_CTS_LTI_HDL_IDX},
                                {nullptr, 0, TIPC_CTS_RTI_HDL_IDX}};
const attcDiscCfg_t ansCfg[] = {{nullptr, 0, ANPC_ANS_SNAC_HDL_IDX},
                                {nullptr, 0, ANPC_ANS_SUAC_HDL_IDX},
                                {kNotify, sizeof(kNotify), ANPC_ANS_NA_CCC_HDL_IDX},
                                {kNotify, sizeof(kNotify), ANPC_ANS_UAS_CCC_HDL_IDX}};
const attcDiscCfg_t passCfg[] = {{nullptr, 0, PASPC_PASS_AS_HDL_IDX},
                                 {kNotify, sizeof(kNotify), PASPC_PASS_AS_CCC_HDL_IDX},
                                 {nullptr, 0, PASPC_PASS_RS_HDL_IDX},
                                 {kNotify, sizeof(kNotify), PASPC_PASS_RS_CCC_HDL_IDX}};
const attcDiscCfg_t hrsCfg[] = {{kNotify, sizeof(kNotify), HRPC_HRS_HRM_CCC_HDL_IDX},
                                {nullptr, 0, HRPC_HRS_BSL_HDL_IDX}};
const attcDiscCfg_t disCfg[] = {{nullptr, 0, DIS_MFNS_HDL_IDX}, {nullptr, 0, DIS_MNS_HDL_IDX},
                                {nullptr, 0, DIS_SNS_HDL_IDX},  {nullptr, 0, DIS_HRS_HDL_IDX},
                                {nullptr, 0, DIS_FRS_HDL_IDX},  {nullptr, 0, DIS_SRS_HDL_IDX},
                                {nullptr, 0, DIS_SID_HDL_IDX}};
const attcDiscCfg_t wpCfg[] = {{kNotify, sizeof(kNotify), WPC_P1_DAT_CCC_HDL_IDX}};

// One row per client profile. A profile with a null valueUpdate is never offered an ATT event, and
// one with cfgLen 0 adds nothing to the configuration list.
struct Profile
{
    uint16_t bit;
    uint8_t hdlListLen;
    void (*discover)(dmConnId_t connId, uint16_t *pHdlList);
    uint8_t (*valueUpdate)(uint16_t *pHdlList, attEvt_t *pMsg);
    const attcDiscCfg_t *pCfg;
    uint8_t cfgLen;
};

// Takes the entry count from the array type, so a row's cfgLen cannot drift from its array.
template <size_t N> constexpr uint8_t lenOf(const attcDiscCfg_t (&)[N])
{
    return static_cast<uint8_t>(N);
}

// In discovery order.
const Profile kProfiles[] = {
    {IMAGE_GATT_PROFILE, GATT_HDL_LIST_LEN, GattDiscover, GattValueUpdate, gattCfg, lenOf(gattCfg)},
    {IMAGE_GAP_PROFILE, GAP_HDL_LIST_LEN, GapDiscover, GapValueUpdate, gapCfg, lenOf(gapCfg)},
    {IMAGE_CTS_PROFILE, TIPC_CTS_HDL_LIST_LEN, TipcCtsDiscover, TipcCtsValueUpdate, ctsCfg,
     lenOf(ctsCfg)},
    {IMAGE_ANS_PROFILE, ANPC_ANS_HDL_LIST_LEN, AnpcAnsDiscover, AnpcAnsValueUpdate, ansCfg,
     lenOf(ansCfg)},
    {IMAGE_PASS_PROFILE, PASPC_PASS_HDL_LIST_LEN, PaspcPassDiscover, PaspcPassValueUpdate, passCfg,
     lenOf(passCfg)},
    {IMAGE_HRS_PROFILE, HRPC_HRS_HDL_LIST_LEN, HrpcHrsDiscover, HrpcHrsValueUpdate, hrsCfg,
     lenOf(hrsCfg)},
    {IMAGE_DIS_PROFILE, DIS_HDL_LIST_LEN, DisDiscover, DisValueUpdate, disCfg, lenOf(disCfg)},
    {IMAGE_IAS_PROFILE, FMPL_IAS_HDL_LIST_LEN, FmplIasDiscover, nullptr, nullptr, 0},
    {IMAGE_WP_PROFILE, WPC_P1_HDL_LIST_LEN, WpcP1Discover, nullptr, wpCfg, lenOf(wpCfg)},
};
constexpr uint8_t kNumProfiles = sizeof(kProfiles) / sizeof(kProfiles[0]);

// ---- The image's selection ----

constexpr uint8_t kMaxCfg = 24;

// A profile that fits into the handle list, with the start of its part.
struct Selected
{
    const Profile *pProfile;
    uint8_t offset; // first entry of its part of the handle list
};

Selected g_selected[kNumProfiles];
uint8_t g_numSelected;
uint8_t g_hdlListLen;
// kMaxCfg is 24. All the rows' cfgLen values sum to 1+1+4+4+4+2+7+1 = 24, so a full selection fits
// exactly; anything beyond 24 would be dropped in init.
attcDiscCfg_t g_cfgList[kMaxCfg];
uint8_t g_cfgListLen;

// One link's record (link_table.h): taken when its discovery starts, freed
// when it closes.
struct Link
{
    dmConnId_t connId;
    uint16_t hdlList[APP_DISC_HDL_LIST_MAX];
    // Index into g_selected; it equals g_numSelected once every profile has been discovered.
    uint8_t discState; // the profile being discovered
};

Link g_link[APP_MAX_CONN];
imageSecReq_t g_secReq;

// Starts the profile at index state. Past the last one, discovery is reported complete and
// configuration starts over the whole combined list.
void discoverFrom(dmConnId_t connId, Link &link, uint8_t state)
{
    link.discState = state;
    if (state < g_numSelected)
    {
        const Selected &s = g_selected[state];
        // The profile fills only its own part of the link's list, starting at its offset.
        s.pProfile->discover(connId, link.hdlList + s.offset);
        return;
    }
    AppDiscComplete(connId, APP_DISC_CMPL);
    AppDiscConfigure(connId, APP_DISC_CFG_START, g_cfgListLen, g_cfgList, g_hdlListLen,
                     link.hdlList);
}

void discCback(dmConnId_t connId, uint8_t status)
{
    WsfTrace("AppDiscCback connId:%d status:%d", connId, status);
    // The record is taken when the link's discovery starts; every other
    // status finds it or does nothing.
    Link *pLink = status == APP_DISC_INIT ? linkOpen(g_link, connId) : linkFind(g_link, connId);
    if (pLink == nullptr)
    {
        return;
    }
    switch (status)
    {
        case APP_DISC_INIT:
            AppDiscSetHdlList(connId, g_hdlListLen, pLink->hdlList);
            break;
        case APP_DISC_SEC_REQUIRED:
            if (g_secReq != nullptr)
            {
                g_secReq(connId);
            }
            break;
        case APP_DISC_START:
            // Discovery always begins with the first selected profile.
            discoverFrom(connId, *pLink, 0);
            break;
        case APP_DISC_FAILED: // an image needs no single service: go on
        case APP_DISC_CMPL:
            // Failure and completion both advance. With GATT and HRS selected, a result in state 0
            // starts HRS in state 1, and a result in state 1 reaches state 2 = g_numSelected,
            // which completes discovery and starts configuration.
            discoverFrom(connId, *pLink, static_cast<uint8_t>(pLink->discState + 1));
            break;
        case APP_DISC_CFG_START:
            // The configuration is restarted over the whole list.
            AppDiscConfigure(connId, APP_DISC_CFG_START, g_cfgListLen, g_cfgList, g_hdlListLen,
                             pLink->hdlList);
            break;
        case APP_DISC_CFG_CMPL:
            AppDiscComplete(connId, status);
            break;
        default:
            break;
    }
}

} // namespace

// With GATT (2) and HRS (4) selected, HRS's offset is 2, so idx 1 returns hdlList[3]. idx should
// be below that profile's hdlListLen.
extern "C" uint16_t image_gatt_client_handle(dmConnId_t connId, uint16_t bit, uint8_t idx)
{
    const Link *pLink = linkFind(g_link, connId);
    if (pLink == nullptr)
    {
        return ATT_HANDLE_NONE;
    }
    for (uint8_t i = 0; i < g_numSelected; i++)
    {
        if (g_selected[i].pProfile->bit == bit)
        {
            return pLink->hdlList[g_selected[i].offset + idx];
        }
    }
    return ATT_HANDLE_NONE;
}

extern "C" void image_gatt_client_init(uint16_t clientProfiles, imageSecReq_t secReq)
{
    AppDiscInit();
    g_secReq = secReq;
    std::memset(g_link, 0, sizeof(g_link));
    g_numSelected = 0;
    g_hdlListLen = 0;
    g_cfgListLen = 0;
    for (const Profile &p : kProfiles)
    {
        // A profile that would overflow the list is skipped, but later, smaller ones can still
        // fit. With the header's lengths and every bit set, GATT, GAP, CTS, ANS and PASS fill
        // exactly 20 entries and the rest are left out.
        if ((clientProfiles & p.bit) == 0 || g_hdlListLen + p.hdlListLen > APP_DISC_HDL_LIST_MAX)
        {
            continue;
        }
        // The offset is the running length before this profile is added.
        g_selected[g_numSelected++] = {&p, g_hdlListLen};
        for (uint8_t i = 0; i < p.cfgLen && g_cfgListLen < kMaxCfg; i++)
        {
            g_cfgList[g_cfgListLen] = p.pCfg[i];
            // Moves the profile's own index into its part. For example, HRS at offset 2 gets
            // HRPC_HRS_HRM_CCC_HDL_IDX + 2.
            g_cfgList[g_cfgListLen].hdlIdx = static_cast<uint8_t>(p.pCfg[i].hdlIdx + g_hdlListLen);
            g_cfgListLen++;
        }
        g_hdlListLen = static_cast<uint8_t>(g_hdlListLen + p.hdlListLen);
    }
}

extern "C" void image_gatt_client_start(void)
{
    AppDiscRegister(discCback);
}

extern "C" void image_gatt_client_att(attEvt_t *pMsg)
{
    // For these ATT events, hdr.param carries the connection id.
    Link *pLink = linkFind(g_link, static_cast<dmConnId_t>(pMsg->hdr.param));
    // Events for links without a record, and unsuccessful events, are ignored.
    if (pLink == nullptr || pMsg->hdr.status != ATT_SUCCESS)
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
        // Selected profiles are tried in discovery order, and the first whose valueUpdate does not
        // return ATT_ERR_NOT_FOUND claims the event.
        if (s.pProfile->valueUpdate != nullptr &&
            s.pProfile->valueUpdate(pLink->hdlList + s.offset, pMsg) != ATT_ERR_NOT_FOUND)
        {
            return;
        }
    }
}

extern "C" void image_gatt_client_closed(dmConnId_t connId)
{
    // Once the record is dropped, only the link's next APP_DISC_INIT takes one again.
    linkClose(linkFind(g_link, connId));
}

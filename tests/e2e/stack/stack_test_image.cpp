// The host stack test image; see stack_test_image.h.
#include "stack_test_image.h"

#include "att_api.h"
#include "bda.h"
#include "dm_api.h"
#include "hci_api.h"
#include "l2c_api.h"
#include "mv_util_stdio.h"
#include "stack_bring_up.hpp"
#include "stack_image_board.h"
#include "wsf_msg.h"
#include "wsf_os.h"
#include "wsf_timer.h"

namespace
{

// Handler id that WsfOsSetNextHandler returns in stackInit. Every message built by the callbacks
// and the quiet timer is sent to it, so stackInit must run before DmRegister and AttRegister in
// stackTestRun.
wsfHandlerId_t g_appId;
// Polled through stack_image_run(&g_done) and stack_test_done(). Set only by a script's end or by
// stack_test_att_done().
volatile bool g_done;
// Counts DM_RESET_CMPL_IND in the peripheral script. The first reset sets up advertising. The
// second follows resetWithTheLinkOpen, and only after it does a hardware error end the script.
unsigned g_resets;
bool g_central;                    // the central's script instead of the peripheral's
uint8_t g_peerAddr[6];             // the central's peer
unsigned g_reports;                // advertising reports of the peer
unsigned g_updates;                // successful parameter updates of the link
uint16_t g_txOctets;               // of the link, from its last data length change
bool g_dataLenAsked;               // the script waits for 251 octets
const stackTestAttApp_t *g_attApp; // the ATT application, if the test gave one

// The pause off the air after the timed advertising stopped.
constexpr uint8_t kQuietOverEvt = 0xF0;
// Milliseconds between DM_ADV_STOP_IND and the restart of advertising. The timer posts
// kQuietOverEvt to appHandler.
constexpr wsfTimerTicks_t kQuietMs = 300;
wsfTimer_t g_quietTimer;

// The central refuses parameter requests for intervals under 15 ms.
constexpr uint16_t kShortestInterval = 12;

// Compares all six bytes with g_peerAddr. The address type is not compared.
bool fromPeer(const uint8_t *pAddr)
{
    for (int i = 0; i < 6; i++)
    {
        if (pAddr[i] != g_peerAddr[i])
        {
            return false;
        }
    }
    return true;
}

// A report's data lives only while the callback runs: the central prints
// the first one of its peer here.
void printFirstReport(const hciLeAdvReportEvt_t &r)
{
    // A report from another device returns before the counter is touched. The post-increment is
    // zero only for the peer's first report, so later reports are counted but not printed.
    // DM_SCAN_STOP_IND reads the count as "peer seen".
    if (!fromPeer(r.addr) || g_reports++ != 0)
    {
        return;
    }
    mv_util_stdio_printf("DM_SCAN_REPORT_IND peer data");
    for (uint8_t i = 0; i < r.len; i++)
    {
        mv_util_stdio_printf(" %02x", r.pData[i]);
    }
    mv_util_stdio_printf("\n");
}

// As every application does: the event goes to the application's handler
// as a message.
void dmCback(dmEvt_t *pDmEvt)
{
    // Scan reports of the central are consumed here and never forwarded. centralEvent and an ATT
    // application's dmEvt therefore never see DM_SCAN_REPORT_IND.
    if (g_central && pDmEvt->hdr.event == DM_SCAN_REPORT_IND)
    {
        printFirstReport(pDmEvt->scanReport);
        return;
    }
    stack_image_forward(pDmEvt, g_appId);
}

// ATT events likewise: the record, then the value right after it.
void attCback(attEvt_t *pEvt)
{
    // One buffer holds the record followed by its value bytes. For example, a valueLen of 20
    // allocates sizeof(attEvt_t) + 20.
    const uint16_t len = static_cast<uint16_t>(sizeof(attEvt_t) + pEvt->valueLen);
    auto *pMsg = static_cast<attEvt_t *>(WsfMsgAlloc(len));
    // If the allocation fails, the event is dropped without notice.
    if (pMsg != nullptr)
    {
        *pMsg = *pEvt;
        // Repoints pValue at the bytes just past the copied record, so the handler reads the
        // message's own copy rather than the callback's buffer.
        pMsg->pValue = reinterpret_cast<uint8_t *>(pMsg + 1);
        for (uint16_t i = 0; i < pEvt->valueLen; i++)
        {
            pMsg->pValue[i] = pEvt->pValue[i];
        }
        WsfMsgSend(g_appId, pMsg);
    }
}

// A CCC event has no trailing value, so a copy of the record alone is sent.
void cccCback(attsCccEvt_t *pEvt)
{
    auto *pMsg = static_cast<attsCccEvt_t *>(WsfMsgAlloc(sizeof(attsCccEvt_t)));
    if (pMsg != nullptr)
    {
        *pMsg = *pEvt;
        WsfMsgSend(g_appId, pMsg);
    }
}

void printOpen(const dmEvt_t *e, dmConnId_t id)
{
    mv_util_stdio_printf("DM_CONN_OPEN_IND id %d role %d interval %d peer %s\n", id,
                         e->connOpen.role, e->connOpen.connInterval, Bda2Str(e->connOpen.peerAddr));
}

// A failed update prints only its status, without the interval.
void printUpdate(const wsfMsgHdr_t *pMsg, const dmEvt_t *e, dmConnId_t id)
{
    if (pMsg->status == HCI_SUCCESS)
    {
        mv_util_stdio_printf("DM_CONN_UPDATE_IND id %d status 0x00 interval %d\n", id,
                             e->connUpdate.connInterval);
    }
    else
    {
        mv_util_stdio_printf("DM_CONN_UPDATE_IND id %d status 0x%02x\n", id, pMsg->status);
    }
}

void updateLink(dmConnId_t id, uint16_t intervalMin, uint16_t intervalMax, uint16_t timeout)
{
    // Field order: interval min and max in 1.25 ms units, latency 0, supervision timeout in 10 ms
    // units, then CE lengths 0 and 0xFFFF. For example, 6–8 with 300 asks for 7.5–10 ms and 3 s.
    hciConnSpec_t spec = {intervalMin, intervalMax, 0, timeout, 0, 0xFFFF};
    DmConnUpdate(id, &spec);
}

// The end of the script: a reset with the link open.
void resetWithTheLinkOpen()
{
    // Cleared so that a later 251-octet data length change cannot start another reset.
    g_dataLenAsked = false;
    DmDevReset();
}

// One advertising set on the default handle. The duration is in ms, and 0 advertises without a
// time limit.
void startAdvertising(uint16_t duration)
{
    uint8_t handle = DM_ADV_HANDLE_DEFAULT;
    DmAdvStart(1, &handle, &duration, nullptr);
}

// Flags and the complete local name; a manufacturer element in the scan
// response. Built with the editors, handed over in two fragments as the
// framework hands longer data over.
void setAdvertisingData()
{
    // Static, so the buffers outlive this call.
    static uint8_t adv[HCI_ADV_DATA_LEN];
    static uint8_t scan[HCI_ADV_DATA_LEN];
    uint16_t advLen = 0, scanLen = 0;
    constexpr uint8_t kBrEdrNotSupported = 0x04;
    uint8_t flags = DM_FLAG_LE_GENERAL_DISC | kBrEdrNotSupported;
    uint8_t name[] = {'Z', 'e', 'r', 'i', 'd', 'u', 'r', ' ', 'T', 'a', 'g'};
    uint8_t maker[] = {0x5F, 0x00, 0x01, 0x02};
    DmAdvSetAdValue(DM_ADV_TYPE_FLAGS, 1, &flags, &advLen, adv, sizeof(adv));
    DmAdvSetName(sizeof(name), name, &advLen, adv, sizeof(adv));
    DmAdvSetAdValue(DM_ADV_TYPE_MANUFACTURER, sizeof(maker), maker, &scanLen, scan, sizeof(scan));
    // The first fragment is the first 7 bytes: the 3-byte flags element, the name element's 2
    // header bytes and 2 name characters. With the 11-character name, advLen is 16, so the last
    // fragment is 9 bytes. advLen must exceed 7 or the uint8_t length wraps.
    DmAdvSetData(0, HCI_ADV_DATA_OP_FRAG_FIRST, DM_DATA_LOC_ADV, 7, adv);
    DmAdvSetData(0, HCI_ADV_DATA_OP_FRAG_LAST, DM_DATA_LOC_ADV, static_cast<uint8_t>(advLen - 7),
                 adv + 7);
    // The 6-byte manufacturer element is small enough to go as one complete fragment.
    DmAdvSetData(0, HCI_ADV_DATA_OP_COMP_FRAG, DM_DATA_LOC_SCAN, static_cast<uint8_t>(scanLen),
                 scan);
}

// The central's script: scan for a second, connect to the peer, answer its
// parameter requests, update the link once itself, and end when the link
// drops.
void centralEvent(const wsfMsgHdr_t *pMsg, const dmEvt_t *e, dmConnId_t id)
{
    switch (pMsg->event)
    {
        case DM_RESET_CMPL_IND:
        {
            mv_util_stdio_printf("DM_RESET_CMPL_IND\n");
            // Interval and window are equal, at 0x20 × 0.625 ms = 20 ms, so the scan listens
            // continuously.
            uint16_t interval = 0x20, window = 0x20;
            uint8_t type = DM_SCAN_TYPE_PASSIVE;
            DmScanSetInterval(HCI_SCAN_PHY_LE_1M_BIT, &interval, &window);
            // Passive general discovery with duplicate filtering, stopping after 1000 ms. The stop
            // produces DM_SCAN_STOP_IND.
            DmScanStart(HCI_SCAN_PHY_LE_1M_BIT, DM_DISC_MODE_GENERAL, &type, TRUE, 1000, 0);
            break;
        }
        case DM_SCAN_START_IND:
            mv_util_stdio_printf("DM_SCAN_START_IND status 0x%02x\n", pMsg->status);
            break;
        case DM_SCAN_STOP_IND:
        {
            mv_util_stdio_printf("DM_SCAN_STOP_IND status 0x%02x peer seen %s\n", pMsg->status,
                                 g_reports != 0 ? "yes" : "no");
            // Connection interval 24 × 1.25 = 30 ms, with a 4 s supervision timeout.
            hciConnSpec_t spec = {24, 24, 0, 400, 0, 0};
            DmConnSetConnSpec(&spec);
            // Connects whether or not the peer was seen and prints the returned connection id.
            mv_util_stdio_printf(
                "DmConnOpen id %d\n",
                DmConnOpen(DM_CLIENT_ID_APP, HCI_INIT_PHY_LE_1M_BIT, DM_ADDR_PUBLIC, g_peerAddr));
            break;
        }
        case DM_CONN_OPEN_IND:
            printOpen(e, id);
            break;
        case DM_REM_CONN_PARAM_REQ_IND:
        {
            const hciLeRemConnParamReqEvt_t &r = e->remConnParamReq;
            // 12 units is 15 ms, and only intervalMax is tested. The peripheral's 6–8 request is
            // refused (8 < 12), while its 36–40 retry is accepted.
            const bool accept = r.intervalMax >= kShortestInterval;
            mv_util_stdio_printf("DM_REM_CONN_PARAM_REQ_IND id %d interval %d-%d %s\n", id,
                                 r.intervalMin, r.intervalMax, accept ? "accepted" : "refused");
            if (accept)
            {
                // Both bounds are set to intervalMax, pinning the interval. For example, 36–40 is
                // answered with 40 (50 ms).
                hciConnSpec_t spec = {r.intervalMax, r.intervalMax, r.latency, r.timeout, 0, 0};
                DmRemoteConnParamReqReply(id, &spec);
            }
            else
            {
                DmRemoteConnParamReqNegReply(id, HCI_ERR_UNACCEPT_CONN_INTERVAL);
            }
            break;
        }
        case DM_CONN_UPDATE_IND:
            printUpdate(pMsg, e, id);
            // The counter advances only on success, and only the first success triggers the
            // central's own 20–25 ms update. The success of that update is just counted.
            if (pMsg->status == HCI_SUCCESS && ++g_updates == 1)
            {
                updateLink(id, 16, 20, 400);
            }
            break;
        case DM_CONN_CLOSE_IND:
            mv_util_stdio_printf("DM_CONN_CLOSE_IND id %d reason 0x%02x\n", id,
                                 e->connClose.reason);
            mv_util_stdio_printf("script done\n");
            // Any close ends the central script, whatever its reason.
            g_done = true;
            break;
        default:
            // Data length changes and the like: not part of the script.
            break;
    }
}

void peripheralEvent(const wsfMsgHdr_t *pMsg, const dmEvt_t *e, dmConnId_t id)
{
    switch (pMsg->event)
    {
        case DM_RESET_CMPL_IND:
            mv_util_stdio_printf("DM_RESET_CMPL_IND\n");
            // The second reset, made with the link open, does not advertise again.
            if (++g_resets == 1)
            {
                setAdvertisingData();
                DmAdvSetInterval(0, 0x20, 0x20);
                DmAdvConfig(0, DM_ADV_CONN_UNDIRECT, 0, nullptr);
                startAdvertising(500);
            }
            break;
        case DM_ADV_START_IND:
            mv_util_stdio_printf("DM_ADV_START_IND status 0x%02x\n", pMsg->status);
            break;
        case DM_ADV_STOP_IND:
            mv_util_stdio_printf("DM_ADV_STOP_IND status 0x%02x\n", pMsg->status);
            // The timer's destination and event are filled in before each start. stackTestRun
            // zeroes the timer beforehand.
            g_quietTimer.handlerId = g_appId;
            g_quietTimer.msg.event = kQuietOverEvt;
            WsfTimerStartMs(&g_quietTimer, kQuietMs);
            break;
        case kQuietOverEvt:
            // Zero duration: advertising continues until a central connects.
            startAdvertising(0);
            break;
        case DM_CONN_OPEN_IND:
            printOpen(e, id);
            // Too fast for most centrals; the next request asks for less.
            updateLink(id, 6, 8, 300);
            break;
        case DM_CONN_UPDATE_IND:
            printUpdate(pMsg, e, id);
            // Every failed update retries 45–50 ms with a 5 s timeout, so repeated refusals repeat
            // the same request.
            if (pMsg->status != HCI_SUCCESS)
            {
                updateLink(id, 36, 40, 500);
            }
            else if (++g_updates == 2)
            {
                DmConnReadRssi(id);
            }
            break;
        case DM_REM_CONN_PARAM_REQ_IND:
        {
            const hciLeRemConnParamReqEvt_t &r = e->remConnParamReq;
            mv_util_stdio_printf("DM_REM_CONN_PARAM_REQ_IND id %d interval %d-%d\n", id,
                                 r.intervalMin, r.intervalMax);
            // Unlike the central, the reply keeps the requested range unchanged.
            hciConnSpec_t spec = {r.intervalMin, r.intervalMax, r.latency, r.timeout, 0, 0};
            DmRemoteConnParamReqReply(id, &spec);
            break;
        }
        case DM_CONN_READ_RSSI_IND:
            mv_util_stdio_printf("DM_CONN_READ_RSSI_IND id %d status 0x%02x rssi %d\n", id,
                                 pMsg->status, e->readRssi.rssi);
            // The white list takes the peer. Commands go out in order, so
            // it is done by the time the features arrive (a reset drops
            // commands still waiting).
            DmDevWhiteListAdd(DmConnPeerAddrType(id), DmConnPeerAddr(id));
            DmReadRemoteFeatures(id);
            break;
        case DM_REMOTE_FEATURES_IND:
            mv_util_stdio_printf("DM_REMOTE_FEATURES_IND id %d status 0x%02x features 0x%02x\n", id,
                                 pMsg->status, e->readRemoteFeat.features[0]);
            // Asks for 251 transmit octets and 2120 µs of transmit time.
            DmConnSetDataLen(id, 251, 2120);
            // A link already at 251 octets reports no change.
            if (g_txOctets == 251)
            {
                resetWithTheLinkOpen();
            }
            else
            {
                // The reset now waits for a DM_CONN_DATA_LEN_CHANGE_IND reporting 251.
                g_dataLenAsked = true;
            }
            break;
        case DM_CONN_DATA_LEN_CHANGE_IND:
            mv_util_stdio_printf("DM_CONN_DATA_LEN_CHANGE_IND id %d tx %d\n", id,
                                 e->dataLenChange.maxTxOctets);
            // Also recorded when no request is pending, for example a change right after the link
            // opens. DM_REMOTE_FEATURES_IND relies on this value.
            g_txOctets = e->dataLenChange.maxTxOctets;
            if (g_dataLenAsked && g_txOctets == 251)
            {
                resetWithTheLinkOpen();
            }
            break;
        case DM_CONN_CLOSE_IND:
            mv_util_stdio_printf("DM_CONN_CLOSE_IND id %d reason 0x%02x\n", id,
                                 e->connClose.reason);
            break;
        case DM_HW_ERROR_IND:
            mv_util_stdio_printf("DM_HW_ERROR_IND code 0x%02x\n", e->hwError.code);
            // A hardware error before the second reset complete is only printed.
            if (g_resets == 2)
            {
                mv_util_stdio_printf("script done\n");
                g_done = true;
            }
            break;
        default:
            mv_util_stdio_printf("event %d\n", pMsg->event);
            break;
    }
}

// With an ATT application: the link is made as the role asks, and every
// event goes on to the application.
void attAppEvent(const wsfMsgHdr_t *pMsg, const dmEvt_t *e, dmConnId_t id)
{
    // ATT and CCC events are numbered at or below ATT_EVT_END and device manager events above it.
    // Those messages are the copies from attCback and cccCback, and go only to the application.
    if (pMsg->event <= ATT_EVT_END)
    {
        if (pMsg->event == ATTS_CCC_STATE_IND)
        {
            if (g_attApp->cccEvt != nullptr)
            {
                g_attApp->cccEvt(reinterpret_cast<const attsCccEvt_t *>(pMsg));
            }
        }
        else if (g_attApp->attEvt != nullptr)
        {
            g_attApp->attEvt(reinterpret_cast<const attEvt_t *>(pMsg));
        }
        return;
    }
    // Everything but a close goes through the central script. A close takes the branch below
    // instead, so it prints but never sets g_done; ATT runs end only through
    // stack_test_att_done().
    if (g_central && pMsg->event != DM_CONN_CLOSE_IND)
    {
        centralEvent(pMsg, e, id);
    }
    else if (pMsg->event == DM_RESET_CMPL_IND)
    {
        mv_util_stdio_printf("DM_RESET_CMPL_IND\n");
        // Unlike the peripheral script, this branch re-establishes advertising on every reset,
        // with no time limit.
        setAdvertisingData();
        DmAdvSetInterval(0, 0x20, 0x20);
        DmAdvConfig(0, DM_ADV_CONN_UNDIRECT, 0, nullptr);
        startAdvertising(0);
    }
    else if (pMsg->event == DM_CONN_OPEN_IND)
    {
        printOpen(e, id);
    }
    else if (pMsg->event == DM_CONN_CLOSE_IND)
    {
        mv_util_stdio_printf("DM_CONN_CLOSE_IND id %d reason 0x%02x\n", id, e->connClose.reason);
        if (!g_central)
        {
            startAdvertising(0);
        }
    }
    // Runs after the image's own handling, for every device manager event in either role.
    if (g_attApp->dmEvt != nullptr)
    {
        g_attApp->dmEvt(e);
    }
}

void appHandler(wsfEventMask_t, wsfMsgHdr_t *pMsg)
{
    // The event mask is ignored. A call without a message does nothing.
    if (pMsg == nullptr)
    {
        return;
    }
    // Every message is viewed as a dmEvt_t. Fields past the header are meaningful only for device
    // manager events, and hdr.param carries the connection id.
    const dmEvt_t *e = reinterpret_cast<const dmEvt_t *>(pMsg);
    const dmConnId_t id = static_cast<dmConnId_t>(pMsg->param);
    if (g_attApp != nullptr)
    {
        attAppEvent(pMsg, e, id);
    }
    else if (g_central)
    {
        centralEvent(pMsg, e, id);
    }
    else
    {
        peripheralEvent(pMsg, e, id);
    }
}

// The stack bring-up of a central-and-peripheral image.
void stackInit()
{
    em9304_image_pools();
    testsupport::stackBringUp({.hci = true, .advertising = true, .security = true, .att = true});
    // Registered before any callback can forward a message to g_appId.
    g_appId = WsfOsSetNextHandler(appHandler);
    em9304_image_register_data_ready();
}

void stackTestRun();

} // namespace

extern "C" bool stack_test_done(void)
{
    return g_done;
}

// pPeerAddr must point to six readable bytes.
extern "C" void stack_test_central_main(const uint8_t *pPeerAddr)
{
    g_central = true;
    g_attApp = nullptr;
    for (int i = 0; i < 6; i++)
    {
        g_peerAddr[i] = pPeerAddr[i];
    }
    stackTestRun();
}

extern "C" void stack_test_main(void)
{
    g_central = false;
    g_attApp = nullptr;
    stackTestRun();
}
extern "C" void stack_test_att_main(const stackTestAttApp_t *pApp, const uint8_t *pPeerAddr)
{
    g_attApp = pApp;
    // A null address selects the peripheral. The loop copies the address only for a central.
    g_central = pPeerAddr != nullptr;
    for (int i = 0; g_central && i < 6; i++)
    {
        g_peerAddr[i] = pPeerAddr[i];
    }
    stackTestRun();
}

// The only way an ATT run ends. The application calls it, typically from one of its event
// functions.
extern "C" void stack_test_att_done(void)
{
    mv_util_stdio_printf("script done\n");
    g_done = true;
}

namespace
{

void stackTestRun()
{
    // Every counter, the timer and the flags return to their start values, so each run begins with
    // the same state. 27 is the LE minimum data length.
    g_reports = 0;
    g_updates = 0;
    g_quietTimer = wsfTimer_t{};
    g_done = false;
    g_resets = 0;
    g_txOctets = 27;
    g_dataLenAsked = false;
    // Order matters: start-up, bring-up with handler registration, device manager callbacks, then
    // ATT registration and the application's start, all before stack_image_run loops until g_done.
    stack_image_start("Orvane2 host stack test");
    stackInit();
    DmRegister(dmCback);
    DmConnRegister(DM_CLIENT_ID_APP, dmCback);
    if (g_attApp != nullptr)
    {
        AttRegister(attCback);
        AttsCccRegister(g_attApp->cccSetLen, g_attApp->pCccSet, cccCback);
        if (g_attApp->start != nullptr)
        {
            g_attApp->start();
        }
    }
    stack_image_run(&g_done);
}

} // namespace

// The host stack test image; see stack_test_image.h.
#include "stack_test_image.h"

#include "dm_api.h"
#include "hci_api.h"
#include "l2c_api.h"
#include "mv_util_stdio.h"
#include "stack_image_board.h"
#include "wsf_os.h"

// Flags, complete local name; a manufacturer element in the scan response.
const uint8_t stack_test_adv_data[] = {0x02, 0x01, 0x06, 0x0C, 0x09, 'Z', 'e', 'r',
                                       'i',  'd',  'u',  'r',  ' ',  'T', 'a', 'g'};
const uint8_t stack_test_adv_data_len = sizeof(stack_test_adv_data);
const uint8_t stack_test_scan_data[] = {0x05, 0xFF, 0x5F, 0x00, 0x01, 0x02};
const uint8_t stack_test_scan_data_len = sizeof(stack_test_scan_data);

namespace
{

wsfHandlerId_t g_appId;
volatile bool g_done;
unsigned g_resets;
bool g_central;        // the central's script instead of the peripheral's
uint8_t g_peerAddr[6]; // the central's peer
unsigned g_reports;    // advertising reports of the peer
uint16_t g_txOctets;   // of the link, from its last data length change
bool g_dataLenAsked;   // the script waits for 251 octets

void dmCback(dmEvt_t *pDmEvt)
{
    stack_image_forward(pDmEvt, g_appId);
}

// The end of the script: the white list takes the peer, then a reset with
// the link open.
void whiteListAndReset(dmConnId_t id)
{
    g_dataLenAsked = false;
    DmDevWhiteListAdd(DmConnPeerAddrType(id), DmConnPeerAddr(id));
    DmDevReset();
}

void startAdvertising(uint16_t duration)
{
    uint8_t handle = DM_ADV_HANDLE_DEFAULT;
    DmAdvStart(1, &handle, &duration, nullptr);
}

// The central's script: scan for a second, connect to the peer, accept its
// parameter request, and end when the peer's reset has dropped the link.
void centralEvent(const wsfMsgHdr_t *pMsg, const dmEvt_t *e, dmConnId_t id)
{
    switch (pMsg->event)
    {
        case DM_RESET_CMPL_IND:
        {
            mv_util_stdio_printf("DM_RESET_CMPL_IND\n");
            uint16_t interval = 0x20, window = 0x20;
            uint8_t type = DM_SCAN_TYPE_PASSIVE;
            DmScanSetInterval(HCI_SCAN_PHY_LE_1M_BIT, &interval, &window);
            DmScanStart(HCI_SCAN_PHY_LE_1M_BIT, DM_DISC_MODE_GENERAL, &type, TRUE, 1000, 0);
            break;
        }
        case DM_SCAN_START_IND:
            mv_util_stdio_printf("DM_SCAN_START_IND status 0x%02x\n", pMsg->status);
            break;
        case DM_SCAN_REPORT_IND:
            for (int i = 0; i < 6; i++)
            {
                if (e->scanReport.addr[i] != g_peerAddr[i])
                {
                    return;
                }
            }
            g_reports++;
            break;
        case DM_SCAN_STOP_IND:
        {
            mv_util_stdio_printf("DM_SCAN_STOP_IND status 0x%02x peer seen %s\n", pMsg->status,
                                 g_reports != 0 ? "yes" : "no");
            hciConnSpec_t spec = {24, 24, 0, 400, 0, 0};
            DmConnSetConnSpec(&spec);
            mv_util_stdio_printf(
                "DmConnOpen id %d\n",
                DmConnOpen(DM_CLIENT_ID_APP, HCI_INIT_PHY_LE_1M_BIT, DM_ADDR_PUBLIC, g_peerAddr));
            break;
        }
        case DM_CONN_OPEN_IND:
            mv_util_stdio_printf("DM_CONN_OPEN_IND id %d role %d interval %d\n", id,
                                 e->connOpen.role, e->connOpen.connInterval);
            break;
        case DM_REM_CONN_PARAM_REQ_IND:
        {
            const hciLeRemConnParamReqEvt_t &r = e->remConnParamReq;
            mv_util_stdio_printf("DM_REM_CONN_PARAM_REQ_IND id %d interval %d-%d\n", id,
                                 r.intervalMin, r.intervalMax);
            hciConnSpec_t spec = {r.intervalMax, r.intervalMax, r.latency, r.timeout, 0, 0};
            DmRemoteConnParamReqReply(id, &spec);
            break;
        }
        case DM_CONN_UPDATE_IND:
            mv_util_stdio_printf("DM_CONN_UPDATE_IND id %d status 0x%02x interval %d\n", id,
                                 pMsg->status, e->connUpdate.connInterval);
            break;
        case DM_CONN_CLOSE_IND:
            mv_util_stdio_printf("DM_CONN_CLOSE_IND id %d reason 0x%02x\n", id,
                                 e->connClose.reason);
            mv_util_stdio_printf("script done\n");
            g_done = true;
            break;
        default:
            // Data length changes and the like: not part of the script.
            break;
    }
}

void appHandler(wsfEventMask_t, wsfMsgHdr_t *pMsg)
{
    if (pMsg == nullptr)
    {
        return;
    }
    const dmEvt_t *e = reinterpret_cast<const dmEvt_t *>(pMsg);
    const dmConnId_t id = static_cast<dmConnId_t>(pMsg->param);
    if (g_central)
    {
        centralEvent(pMsg, e, id);
        return;
    }
    switch (pMsg->event)
    {
        case DM_RESET_CMPL_IND:
            mv_util_stdio_printf("DM_RESET_CMPL_IND\n");
            if (++g_resets == 1)
            {
                uint8_t *adv = const_cast<uint8_t *>(stack_test_adv_data);
                // Two fragments, as the framework hands longer data over.
                DmAdvSetData(0, HCI_ADV_DATA_OP_FRAG_FIRST, DM_DATA_LOC_ADV, 7, adv);
                DmAdvSetData(0, HCI_ADV_DATA_OP_FRAG_LAST, DM_DATA_LOC_ADV,
                             static_cast<uint8_t>(stack_test_adv_data_len - 7), adv + 7);
                DmAdvSetData(0, HCI_ADV_DATA_OP_COMP_FRAG, DM_DATA_LOC_SCAN,
                             stack_test_scan_data_len, const_cast<uint8_t *>(stack_test_scan_data));
                DmAdvSetInterval(0, 0x20, 0x20);
                DmAdvConfig(0, DM_ADV_CONN_UNDIRECT, 0, nullptr);
                startAdvertising(500);
            }
            else
            {
                mv_util_stdio_printf("script done\n");
                g_done = true;
            }
            break;
        case DM_ADV_START_IND:
            mv_util_stdio_printf("DM_ADV_START_IND status 0x%02x\n", pMsg->status);
            break;
        case DM_ADV_STOP_IND:
            mv_util_stdio_printf("DM_ADV_STOP_IND status 0x%02x\n", pMsg->status);
            startAdvertising(0);
            break;
        case DM_CONN_OPEN_IND:
        {
            mv_util_stdio_printf("DM_CONN_OPEN_IND id %d role %d interval %d\n", id,
                                 e->connOpen.role, e->connOpen.connInterval);
            hciConnSpec_t spec = {36, 40, 0, 500, 0, 0xFFFF};
            DmConnUpdate(id, &spec);
            break;
        }
        case DM_CONN_UPDATE_IND:
            mv_util_stdio_printf("DM_CONN_UPDATE_IND id %d status 0x%02x interval %d\n", id,
                                 pMsg->status, e->connUpdate.connInterval);
            DmConnReadRssi(id);
            break;
        case DM_CONN_READ_RSSI_IND:
            mv_util_stdio_printf("DM_CONN_READ_RSSI_IND id %d status 0x%02x\n", id, pMsg->status);
            DmReadRemoteFeatures(id);
            break;
        case DM_REMOTE_FEATURES_IND:
            mv_util_stdio_printf("DM_REMOTE_FEATURES_IND id %d status 0x%02x\n", id, pMsg->status);
            DmConnSetDataLen(id, 251, 2120);
            // A link already at 251 octets reports no change.
            if (g_txOctets == 251)
            {
                whiteListAndReset(id);
            }
            else
            {
                g_dataLenAsked = true;
            }
            break;
        case DM_CONN_DATA_LEN_CHANGE_IND:
            mv_util_stdio_printf("DM_CONN_DATA_LEN_CHANGE_IND id %d tx %d\n", id,
                                 e->dataLenChange.maxTxOctets);
            g_txOctets = e->dataLenChange.maxTxOctets;
            if (g_dataLenAsked && g_txOctets == 251)
            {
                whiteListAndReset(id);
            }
            break;
        case DM_CONN_CLOSE_IND:
            mv_util_stdio_printf("DM_CONN_CLOSE_IND id %d reason 0x%02x\n", id,
                                 e->connClose.reason);
            break;
        default:
            mv_util_stdio_printf("event %d\n", pMsg->event);
            break;
    }
}

// The stack bring-up of a peripheral image.
void stackInit()
{
    stack_image_pools();
    HciHandlerInit(WsfOsSetNextHandler(HciHandler));
    const wsfHandlerId_t dmId = WsfOsSetNextHandler(DmHandler);
    DmDevVsInit(0);
    DmAdvInit();
    DmScanInit();
    DmConnInit();
    DmConnMasterInit();
    DmConnSlaveInit();
    DmHandlerInit(dmId);
    L2cSlaveHandlerInit(WsfOsSetNextHandler(L2cSlaveHandler));
    L2cInit();
    L2cSlaveInit();
    L2cMasterInit();
    HciSetMaxRxAclLen(251);
    g_appId = WsfOsSetNextHandler(appHandler);
    stack_image_register_data_ready();
}

void stackTestRun();

} // namespace

extern "C" bool stack_test_done(void)
{
    return g_done;
}

extern "C" void stack_test_central_main(const uint8_t *pPeerAddr)
{
    g_central = true;
    for (int i = 0; i < 6; i++)
    {
        g_peerAddr[i] = pPeerAddr[i];
    }
    stackTestRun();
}

extern "C" void stack_test_main(void)
{
    g_central = false;
    stackTestRun();
}

namespace
{

void stackTestRun()
{
    g_reports = 0;
    g_done = false;
    g_resets = 0;
    g_txOctets = 27;
    g_dataLenAsked = false;
    stack_image_start("Orvane2 host stack test");
    stackInit();
    DmRegister(dmCback);
    DmConnRegister(DM_CLIENT_ID_APP, dmCback);
    stack_image_run(&g_done);
}

} // namespace

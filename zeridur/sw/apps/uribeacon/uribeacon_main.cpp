// The URL beacon; see uribeacon_api.h.
//
// It follows the shape every application has (app_dispatch.h): its DM
// callback copies the stack's events into messages for UriBeaconHandler,
// which passes them to the peripheral role and then to the beacon's own
// processing. The advertising type switches between connectable (0) and
// non-connectable (3): connectable for 30 s after each reset, close and
// button 1 short, non-connectable when the period's timer fires.

#include "uribeacon_api.h"

#include <cstring>

#include "app_api.h"
#include "app_common.h"
#include "app_dispatch.h"
#include "app_ui.h"
#include "byte_stream.h"
#include "hci_api.h"
#include "sec_api.h"
#include "smp_api.h"
#include "svc_core.h"
#include "svc_dis.h"
#include "uricfg_api.h"
#include "wsf_timer.h"
#include "wsf_trace.h"

namespace
{

// ---- Configuration ----

// AD types of the frame and the scan response.
constexpr uint8_t kAdTypeServiceData16 = 0x16; // service data, 16-bit UUID
constexpr uint8_t kAdType128Uuids = 0x07;      // complete list of 128-bit UUIDs

constexpr uint8_t kFrameLen = 31;
constexpr uint8_t kUriOffset = 13;                           // the encoded URI
constexpr uint8_t kSvcDataLenOffset = 7;                     // n + 5
constexpr uint8_t kFlagsOffset = 11;                         // the URI flags
constexpr uint8_t kPowerOffset = 12;                         // the advertised power
constexpr uint16_t kConnectableSec = 30;                     // the connectable period
constexpr uint16_t kDefaultPeriod = URICFG_RESET_BEACON_PERIOD;

const uint8_t uriBeaconDefaultUri[] = {URI_BEACON_DEFAULT_URI};
static_assert(sizeof(uriBeaconDefaultUri) == 5, "the default URI is 5 encoded bytes");
const uint8_t uriBeaconDefaultLock[] = {URI_BEACON_DEFAULT_LOCK};
static_assert(sizeof(uriBeaconDefaultLock) == URICFG_LOCK_LEN, "the lock code is 16 bytes");

const int8_t uriAdvertisedTxPwrLevelsDefault[URICFG_TX_PWR_LEVELS_LEN] = {-80, -60, -40, -20};

appAdvCfg_t uriBeaconAdvCfg = {{0, 0, 0}, {0, 0, 0}};

const appSlaveCfg_t uriBeaconSlaveCfg = {1};

const appSecCfg_t uriBeaconSecCfg = {
    SMP_AUTH_BOND_FLAG, // bonding
    0,                  // no keys from the central
    SMP_KEY_DIST_ENC,   // our encryption key
    FALSE,              // no out-of-band data
    FALSE,              // the peer starts security
};

// No connection parameter update requests.
const appUpdateCfg_t uriBeaconUpdateCfg = {0, 640, 800, 0, 600, 5};

attsCccSet_t uriBeaconCccSet[] = {
    {0x13, ATT_CLIENT_CFG_INDICATE, DM_SEC_LEVEL_NONE},
};

// The configuration service's UUID ee0c2080-8786-40ba-ab96-99b91ac981d8,
// least significant byte first.
const uint8_t uriBeaconSvcUuid[16] = {0xD8, 0x81, 0xC9, 0x1A, 0xB9, 0x99, 0x96, 0xAB,
                                      0xBA, 0x40, 0x86, 0x87, 0x80, 0x20, 0x0C, 0xEE};
const uint8_t uriBeaconName[] = {'U', 'r', 'i', 'B', 'c', 'n'};

// The URI's scheme prefixes and text expansions.
const char *const uriBeaconPrefixes[] = {"http://www.", "https://www.", "http://", "https://",
                                         "urn:uuid:"};
const char *const uriBeaconCodes[] = {".com/", ".org/", ".edu/", ".net/", ".info/",
                                      ".biz/", ".gov/", ".com",  ".org",  ".edu",
                                      ".net",  ".info", ".biz",  ".gov"};
constexpr uint8_t kNumPrefixes = sizeof(uriBeaconPrefixes) / sizeof(uriBeaconPrefixes[0]);
constexpr uint8_t kNumCodes = sizeof(uriBeaconCodes) / sizeof(uriBeaconCodes[0]);

// ---- State ----

wsfHandlerId_t uriBeaconHandlerId;
uint8_t uriBeaconAdvType;
uint8_t uriBeaconTxPwrMode;
int8_t uriBeaconAdvertisedTxPwrLevels[URICFG_TX_PWR_LEVELS_LEN];
wsfTimer_t uriBeaconAdvTimer;

// The frame's head up to the URI flags and the power.
// clang-format off
const uint8_t kFrameHead[] = {
    0x02, DM_ADV_TYPE_FLAGS, DM_FLAG_LE_LIMITED_DISC | DM_FLAG_LE_BREDR_NOT_SUP,
    0x03, DM_ADV_TYPE_16_UUID, 0xAA, 0xFE,
    0x05, kAdTypeServiceData16, 0xAA, 0xFE,
};
// clang-format on
static_assert(sizeof(kFrameHead) == kFlagsOffset);
uint8_t uriBeaconAdvDataDisc[32];
uint8_t uriBeaconScanDataDisc[32];
uint8_t uriBeaconScanDataConn[32];

// ---- The URI ----

// Appends as much of pText as the buffer holds (its last byte stays the
// terminating zero).
void appendCut(char *pBuf, size_t bufLen, size_t &pos, const char *pText)
{
    while (*pText != '\0' && pos + 1 < bufLen)
    {
        pBuf[pos++] = *pText++;
    }
}

// Traces the URI's text; a text longer than the print buffer is cut at
// its end.
void uriBeaconPrintUri(const uint8_t *pUri, uint8_t len)
{
    char text[36] = {};
    size_t pos = 0;
    if (len == 0 || pUri[0] >= kNumPrefixes)
    {
        appendCut(text, sizeof(text), pos, "?");
    }
    else
    {
        appendCut(text, sizeof(text), pos, uriBeaconPrefixes[pUri[0]]);
        for (uint8_t i = 1; i < len; i++)
        {
            const uint8_t c = pUri[i];
            if (c < kNumCodes)
            {
                appendCut(text, sizeof(text), pos, uriBeaconCodes[c]);
            }
            else if (c >= 0x21 && c <= 0x7E)
            {
                const char one[2] = {static_cast<char>(c), '\0'};
                appendCut(text, sizeof(text), pos, one);
            }
            else
            {
                break;
            }
        }
    }
    APP_TRACE_INFO1("URI = %s", text);
}

// The URI part of the frame: its length byte, the URI, zeros behind it.
void uriBeaconSetFrameUri(const uint8_t *pUri, uint8_t len)
{
    uriBeaconAdvDataDisc[kSvcDataLenOffset] = static_cast<uint8_t>(len + 5);
    std::memset(&uriBeaconAdvDataDisc[kUriOffset], 0, kFrameLen - kUriOffset);
    std::memcpy(&uriBeaconAdvDataDisc[kUriOffset], pUri, len);
}

// Both advertising locations take the frame: a change is on air at the
// next advertising start whichever the type.
void uriBeaconFrameChanged()
{
    AppAdvSetData(APP_ADV_DATA_DISCOVERABLE, kFrameLen, uriBeaconAdvDataDisc);
    AppAdvSetData(APP_ADV_DATA_CONNECTABLE, kFrameLen, uriBeaconAdvDataDisc);
}

// ---- Advertising ----

void uriBeaconSetAdvType(uint8_t advType)
{
    uriBeaconAdvType = advType;
    AppSetAdvType(advType);
}

// The beacon advertises in connectable mode only, where the framework does
// not bond on its own; a phone bonds as phones do, and the lock needs the
// encrypted link: each connectable period takes a bonding phone (the
// framework stops bonding after each bond).
void uriBeaconAcceptBonding()
{
    AppSetBondable(TRUE);
}

void uriBeaconStartConnectablePeriod()
{
    uriBeaconSetAdvType(DM_ADV_CONN_UNDIRECT);
    uriBeaconAcceptBonding();
    WsfTimerStartSec(&uriBeaconAdvTimer, kConnectableSec);
}

// The beacon period's advertising interval (UriCfgAdvInterval; 0 stops
// advertising), for the next start.
void uriBeaconSetAdvInterval(uint16_t advInterval)
{
    uriBeaconAdvCfg.advInterval[0] = advInterval;
}

void uriBeaconScanData(uint8_t location, uint8_t *pBuf)
{
    std::memset(pBuf, 0, 32);
    AppAdvSetData(location, 0, pBuf);
    AppAdvSetAdValue(location, DM_ADV_TYPE_LOCAL_NAME, sizeof(uriBeaconName),
                     const_cast<uint8_t *>(uriBeaconName));
    AppAdvSetAdValue(location, kAdType128Uuids, sizeof(uriBeaconSvcUuid),
                     const_cast<uint8_t *>(uriBeaconSvcUuid));
}

void uriBeaconSetup()
{
    AppAdvSetData(APP_ADV_DATA_DISCOVERABLE, kFrameLen, uriBeaconAdvDataDisc);
    uriBeaconScanData(APP_SCAN_DATA_DISCOVERABLE, uriBeaconScanDataDisc);
    AppAdvSetData(APP_ADV_DATA_CONNECTABLE, kFrameLen, uriBeaconAdvDataDisc);
    uriBeaconScanData(APP_SCAN_DATA_CONNECTABLE, uriBeaconScanDataConn);

    // The System ID from the controller's address a0..a5 (least
    // significant first): a0 a1 a2 FE FF a3 a4 a5.
    const uint8_t *a = HciGetBdAddr();
    uint8_t systemId[DIS_SYSTEM_ID_LEN] = {a[0], a[1], a[2], 0xFE, 0xFF, a[3], a[4], a[5]};
    AttsSetAttr(DIS_SID_HDL, sizeof(systemId), systemId);

    // A new random static address at every reset.
    bdAddr_t addr;
    SecRand(addr, sizeof(addr));
    addr[5] |= 0xC0;
    DmDevSetRandAddr(addr);
    DmAdvSetAddrType(DM_ADDR_RANDOM);

    std::memset(&uriBeaconAdvTimer, 0, sizeof(uriBeaconAdvTimer));
    uriBeaconAdvTimer.handlerId = uriBeaconHandlerId;
    uriBeaconAdvTimer.msg.event = URIBEACON_ADV_TIMER_IND;
    WsfTimerStartSec(&uriBeaconAdvTimer, kConnectableSec);

    uriBeaconSetAdvType(DM_ADV_CONN_UNDIRECT);
    uriBeaconAcceptBonding();
    AppAdvStart(APP_MODE_CONNECTABLE);
}

// ---- The configuration service's callbacks ----

void uriBeaconStored(uint16_t id, uint16_t len, const uint8_t *pValue)
{
    if (AppParamWrite(id, len, pValue) < len)
    {
        APP_TRACE_INFO0("URI failed to wr hostcfg");
    }
}

void uriBeaconSetPower()
{
    uriBeaconAdvDataDisc[kPowerOffset] =
        static_cast<uint8_t>(uriBeaconAdvertisedTxPwrLevels[uriBeaconTxPwrMode]);
}

void uriBeaconAttWriteCback(const uriCfgSetting_t *pSetting)
{
    uint16_t id;
    uint16_t len;
    const void *pStored;
    uint8_t period[2];
    bool frameChanged = false;
    const auto &v = pSetting->value;
    switch (pSetting->handle)
    {
        case URICFG_URI_DATA_HDL:
            APP_TRACE_INFO0("URI upd URI data");
            uriBeaconPrintUri(v.uri.data, v.uri.len);
            uriBeaconSetFrameUri(v.uri.data, v.uri.len);
            // All 18 bytes go to the store.
            id = URI_BEACON_PARAM_URI_DATA;
            pStored = v.uri.data;
            len = sizeof(v.uri.data);
            frameChanged = true;
            break;
        case URICFG_URI_FLAGS_HDL:
            APP_TRACE_INFO1("URI upd URI flags %02X", v.uriFlags);
            uriBeaconAdvDataDisc[kFlagsOffset] = v.uriFlags;
            id = URI_BEACON_PARAM_URI_FLAGS;
            pStored = &v.uriFlags;
            len = sizeof(v.uriFlags);
            frameChanged = true;
            break;
        case URICFG_TX_PWR_LEVELS_HDL:
        {
            // Traced as the bytes they are.
            const auto *pLevels = reinterpret_cast<const uint8_t *>(v.txPwrLevels);
            APP_TRACE_INFO2("URI upd adv tx pwr lvls {%d, %d,", pLevels[0], pLevels[1]);
            APP_TRACE_INFO2("                         %d, %d}", pLevels[2], pLevels[3]);
            std::memcpy(uriBeaconAdvertisedTxPwrLevels, v.txPwrLevels, URICFG_TX_PWR_LEVELS_LEN);
            uriBeaconSetPower();
            id = URI_BEACON_PARAM_ADVERTISED_TX_POWER_LEVELS;
            pStored = v.txPwrLevels;
            len = sizeof(v.txPwrLevels);
            frameChanged = true;
            break;
        }
        case URICFG_TX_PWR_MODE_HDL:
            APP_TRACE_INFO1("URI upd tx pwr mode %u", v.txPwrMode);
            uriBeaconTxPwrMode = v.txPwrMode;
            uriBeaconSetPower();
            id = URI_BEACON_PARAM_TX_POWER_MODE;
            pStored = &v.txPwrMode;
            len = sizeof(v.txPwrMode);
            frameChanged = true;
            break;
        case URICFG_BEACON_PERIOD_HDL:
        {
            APP_TRACE_INFO1("URI upd beacon period %u", v.beaconPeriod.ms);
            uriBeaconSetAdvInterval(v.beaconPeriod.advInterval);
            if (v.beaconPeriod.ms == 0)
            {
                return;
            }
            // Stored as the service holds it: two bytes, least significant
            // first.
            ByteWriter(period, sizeof(period)).u16(v.beaconPeriod.ms);
            id = URI_BEACON_PARAM_BEACON_PERIOD;
            pStored = period;
            len = sizeof(period);
            break;
        }
        case URICFG_LOCK_HDL:
            APP_TRACE_INFO0("URI upd lock");
            id = URI_BEACON_PARAM_LOCK;
            pStored = v.lock;
            len = sizeof(v.lock);
            break;
        default:
            APP_TRACE_INFO0("URI upd unknown attr");
            return;
    }
    uriBeaconStored(id, len, static_cast<const uint8_t *>(pStored));
    if (frameChanged)
    {
        uriBeaconFrameChanged();
    }
}

void uriBeaconLockChangeCback(uint8_t lockState, uint8_t *pLock)
{
    APP_TRACE_INFO1("URI upd lock state %u", lockState);
    if (lockState != URICFG_UNLOCKED &&
        AppParamWrite(URI_BEACON_PARAM_LOCK, URICFG_LOCK_LEN, pLock) < URICFG_LOCK_LEN)
    {
        APP_TRACE_INFO0("URI failed to wr lock state");
        return;
    }
    if (AppParamWrite(URI_BEACON_PARAM_LOCK_STATE, 1, &lockState) < 1)
    {
        APP_TRACE_INFO0("URI failed to wr lcok state");
    }
}

// ---- Messages ----

void uriBeaconProcMsg(wsfMsgHdr_t *pMsg)
{
    uint8_t ui = APP_UI_NONE;
    switch (pMsg->event)
    {
        case DM_RESET_CMPL_IND:
            uriBeaconSetup();
            ui = APP_UI_RESET_CMPL;
            break;
        case DM_ADV_START_IND:
            if (pMsg->status == HCI_SUCCESS)
            {
                ui = uriBeaconAdvType == DM_ADV_NONCONN_UNDIRECT ? APP_UI_DISCOVERABLE
                                                                 : APP_UI_ADV_START;
            }
            break;
        case DM_CONN_OPEN_IND:
            WsfTimerStop(&uriBeaconAdvTimer);
            ui = APP_UI_CONN_OPEN;
            break;
        case DM_CONN_CLOSE_IND:
            uriBeaconStartConnectablePeriod();
            ui = APP_UI_ADV_START;
            break;
        case URIBEACON_ADV_TIMER_IND:
            uriBeaconSetAdvType(DM_ADV_NONCONN_UNDIRECT);
            break;
        default:
            break;
    }
    if (ui != APP_UI_NONE)
    {
        AppUiAction(ui);
    }
}

void uriBeaconDmCback(dmEvt_t *pDmEvt)
{
    AppMsgSendDm(uriBeaconHandlerId, pDmEvt);
}

void uriBeaconCccCback(attsCccEvt_t *pEvt)
{
    AppCccStore(pEvt);
}

void uriBeaconBtnCback(uint8_t btn)
{
    if (AppConnIsOpen() == DM_CONN_ID_NONE && btn == APP_UI_BTN_1_SHORT)
    {
        uriBeaconStartConnectablePeriod();
    }
}

// A stored setting of `len` bytes, or FALSE when the store has none.
bool uriBeaconRead(uint16_t id, uint16_t len, void *pValue)
{
    return AppParamRead(id, len, static_cast<uint8_t *>(pValue)) == len;
}

} // namespace

// ---- Entry points ----

extern "C" void UriBeaconHandlerInit(wsfHandlerId_t handlerId)
{
    uriBeaconHandlerId = handlerId;
    pAppAdvCfg = &uriBeaconAdvCfg;
    pAppSlaveCfg = &uriBeaconSlaveCfg;
    pAppSecCfg = &uriBeaconSecCfg;
    pAppUpdateCfg = &uriBeaconUpdateCfg;
    AppSlaveInit();
}

extern "C" void UriBeaconHandler(wsfEventMask_t, wsfMsgHdr_t *pMsg)
{
    if (pMsg == nullptr)
    {
        return;
    }
    APP_TRACE_INFO1("UriBeacon got evt %d", pMsg->event);
    AppFrameworkProcMsg(pMsg, uriBeaconProcMsg);
}

extern "C" void UriBeaconStart(void)
{
    APP_TRACE_INFO0("URI starting app");

    uint8_t lockState = URICFG_UNLOCKED;
    if (uriBeaconRead(URI_BEACON_PARAM_LOCK_STATE, 1, &lockState))
    {
        APP_TRACE_INFO1("URI rd lock state from param DB %u", lockState);
    }
    uint8_t uri[URICFG_URI_DATA_MAX_LEN];
    uint8_t uriLen;
    if (uriBeaconRead(URI_BEACON_PARAM_URI_DATA, sizeof(uri), uri))
    {
        uriLen = UriCfgUriLen(uri);
        APP_TRACE_INFO0("URI rd URI data from param DB ");
        uriBeaconPrintUri(uri, uriLen);
    }
    else
    {
        std::memset(uri, 0xFF, sizeof(uri));
        std::memcpy(uri, uriBeaconDefaultUri, sizeof(uriBeaconDefaultUri));
        uriLen = sizeof(uriBeaconDefaultUri);
    }
    uint8_t flags = URICFG_RESET_URI_FLAGS;
    if (uriBeaconRead(URI_BEACON_PARAM_URI_FLAGS, 1, &flags))
    {
        APP_TRACE_INFO1("URI rd URI flags from param DB %02X", flags);
    }
    std::memcpy(uriBeaconAdvertisedTxPwrLevels, uriAdvertisedTxPwrLevelsDefault,
                sizeof(uriBeaconAdvertisedTxPwrLevels));
    int8_t levels[URICFG_TX_PWR_LEVELS_LEN];
    if (uriBeaconRead(URI_BEACON_PARAM_ADVERTISED_TX_POWER_LEVELS, sizeof(levels), levels))
    {
        std::memcpy(uriBeaconAdvertisedTxPwrLevels, levels, sizeof(levels));
        APP_TRACE_INFO2("URI rd adv tx pwr lvls from param DB {%d, %d,", levels[0], levels[1]);
        APP_TRACE_INFO2("                                      %d, %d}", levels[2], levels[3]);
    }
    uint8_t mode = URICFG_RESET_TX_PWR_MODE;
    if (uriBeaconRead(URI_BEACON_PARAM_TX_POWER_MODE, 1, &mode) &&
        mode <= URICFG_ATT_TXPWRMODE_HIGH)
    {
        APP_TRACE_INFO1("URI rd tx pwr mode from param DB %u", mode);
    }
    else
    {
        mode = URICFG_RESET_TX_PWR_MODE;
    }
    uriBeaconTxPwrMode = mode;
    uint8_t periodBytes[2];
    uint16_t period = kDefaultPeriod;
    if (uriBeaconRead(URI_BEACON_PARAM_BEACON_PERIOD, sizeof(periodBytes), periodBytes))
    {
        period = ByteReader(periodBytes, sizeof(periodBytes)).u16();
        APP_TRACE_INFO1("URI rd bcn per from param DB %u", period);
    }
    uint8_t lock[URICFG_LOCK_LEN];
    std::memcpy(lock, uriBeaconDefaultLock, sizeof(lock));
    if (uriBeaconRead(URI_BEACON_PARAM_LOCK, sizeof(lock), lock))
    {
        APP_TRACE_INFO0("URI rd lock from param DB");
    }

    DmRegister(uriBeaconDmCback);
    DmConnRegister(DM_CLIENT_ID_APP, uriBeaconDmCback);
    AttConnRegister(AppServerConnCback);
    AttsCccRegister(sizeof(uriBeaconCccSet) / sizeof(uriBeaconCccSet[0]), uriBeaconCccSet,
                    uriBeaconCccCback);

    std::memset(uriBeaconAdvDataDisc, 0, sizeof(uriBeaconAdvDataDisc));
    std::memcpy(uriBeaconAdvDataDisc, kFrameHead, sizeof(kFrameHead));
    uriBeaconSetFrameUri(uri, uriLen);
    uriBeaconAdvDataDisc[kFlagsOffset] = flags;
    uriBeaconSetPower();

    AppUiBtnRegister(uriBeaconBtnCback);
    SvcCoreAddGroup();
    SvcDisAddGroup();

    UriCfgStart(uri, uriLen, flags, uriBeaconAdvertisedTxPwrLevels, uriBeaconTxPwrMode, period);
    UriCfgAttWriteCbackRegister(uriBeaconAttWriteCback);
    UriCfgMakeLockable(lockState, lock, uriBeaconLockChangeCback);

    // A reset write restores the default URI.
    uint8_t resetUri[URICFG_URI_DATA_MAX_LEN];
    std::memset(resetUri, 0xFF, sizeof(resetUri));
    std::memcpy(resetUri, uriBeaconDefaultUri, sizeof(uriBeaconDefaultUri));
    UriCfgSetUriDataResetValue(resetUri);

    uriBeaconSetAdvInterval(UriCfgAdvInterval(period));
    DmDevReset();
}

extern "C" void UriBeaconResetState(void)
{
    uriBeaconHandlerId = 0;
    uriBeaconAdvType = 0;
    uriBeaconTxPwrMode = 0;
    std::memset(uriBeaconAdvertisedTxPwrLevels, 0, sizeof(uriBeaconAdvertisedTxPwrLevels));
    std::memset(&uriBeaconAdvTimer, 0, sizeof(uriBeaconAdvTimer));
    uriBeaconAdvCfg = appAdvCfg_t{{0, 0, 0}, {0, 0, 0}};
    std::memset(uriBeaconAdvDataDisc, 0, sizeof(uriBeaconAdvDataDisc));
    std::memset(uriBeaconScanDataDisc, 0, sizeof(uriBeaconScanDataDisc));
    std::memset(uriBeaconScanDataConn, 0, sizeof(uriBeaconScanDataConn));
}

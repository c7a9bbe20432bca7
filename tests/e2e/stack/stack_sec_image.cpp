// The host stack's security test image; see stack_sec_image.h.
#include "stack_sec_image.h"

#include <cstring>

#include "dm_api.h"
#include "hci_api.h"
#include "l2c_api.h"
#include "mv_util_stdio.h"
#include "sec_api.h"
#include "stack_bring_up.hpp"
#include "stack_image_board.h"
#include "wsf_os.h"
#include "wsf_timer.h"

namespace
{

// Flags (general discoverable, no BR/EDR) and the name.
const uint8_t kAdvData[] = {0x02, 0x01, 0x06, 0x09, 0x09, 'Z', 'e', 'r', 'i', 'd', 'u', 'r', 'S'};

// What the application keeps of its one bonded peer.
struct Bond
{
    // Set only for keys that arrive while g_bonding is true. It is used to answer the peer's LTK
    // request when the image is the peripheral.
    bool ltkLocal; // DM_KEY_LOCAL_LTK
    dmSecLtk_t local;
    uint8_t localLevel;
    // This LTK came from the peer. The central passes it with peerLevel to DmSecEncryptReq when
    // encryptWithKey is set.
    bool ltkPeer; // DM_KEY_PEER_LTK
    dmSecLtk_t peer;
    uint8_t peerLevel;
    // The peer's IRK and identity address. It is used to resolve its private addresses, to add it
    // to the resolving list and to set its privacy mode.
    bool irk; // DM_KEY_IRK
    dmSecIrk_t peerIrk;
    bool csrk;
};

// All of this state is reset at the top of stack_sec_main, so each run of the script starts with
// no bond.
stack_sec_config_t g_cfg;
wsfHandlerId_t g_appId;
volatile bool g_done;
Bond g_bond;
bool g_bonding; // keys of the running pairing go to the bond
// Counts closed links. The script ends once this reaches g_cfg.links.
uint8_t g_closes;
bool g_inResList;    // the bonded peer is in the controller's resolving list
bool g_connecting;   // central: a connection is being opened
// This is a copy, because the scan report that held the address is gone by the time
// DM_SCAN_STOP_IND opens the connection.
uint8_t g_target[6]; // central: the address to connect to
uint8_t g_targetType;
bool g_resolving; // central: an address resolution runs
dmSecLescOobCfg_t g_oob;
// Central: the secure link closes a second later, once the last keys are
// surely on the air (application timer ids start at 0xA0).
constexpr uint8_t kCloseTimerEvt = 0xA0;
wsfTimer_t g_closeTimer;

void closeSoon()
{
    // The message param is the connection id that appHandler closes. It is fixed at 1, the first
    // and only link open at a time.
    g_closeTimer.handlerId = g_appId;
    g_closeTimer.msg.event = kCloseTimerEvt;
    g_closeTimer.msg.param = 1;
    WsfTimerStartSec(&g_closeTimer, 1);
}

void dmCback(dmEvt_t *pDmEvt)
{
    // Forwarding hands every DM event to appHandler as a message, so all events are handled in the
    // application handler's context.
    stack_image_forward(pDmEvt, g_appId);
}

bool isRpa(uint8_t type, const uint8_t *pAddr)
{
    // Addresses are stored least significant byte first, so pAddr[5] holds the top bits. Top bits
    // 01 mark a resolvable private address: for example, 0x4F & 0xC0 == 0x40.
    return type == DM_ADDR_RANDOM && (pAddr[5] & 0xC0) == 0x40;
}

void startAdvertising()
{
    DmAdvSetData(0, HCI_ADV_DATA_OP_COMP_FRAG, DM_DATA_LOC_ADV, sizeof(kAdvData),
                 const_cast<uint8_t *>(kAdvData));
    // 0x20 units of 0.625 ms make a fixed 20 ms advertising interval.
    DmAdvSetInterval(0, 0x20, 0x20);
    DmAdvConfig(0, DM_ADV_CONN_UNDIRECT, 0, nullptr);
    uint8_t set = DM_ADV_HANDLE_DEFAULT;
    uint16_t duration = 0;
    DmAdvStart(1, &set, &duration, nullptr);
}

void startScanning()
{
    // When the window equals the interval, the scanner listens continuously.
    uint16_t interval = 0x20, window = 0x20;
    uint8_t type = DM_SCAN_TYPE_PASSIVE;
    DmScanSetInterval(HCI_SCAN_PHY_LE_1M_BIT, &interval, &window);
    DmScanStart(HCI_SCAN_PHY_LE_1M_BIT, DM_DISC_MODE_NONE, &type, TRUE, 0, 0);
}

void setup()
{
    // setup runs once bring-up has finished, and again after each close that does not end the
    // script.
    if (g_cfg.central)
    {
        startScanning();
    }
    else
    {
        startAdvertising();
    }
}

// Central: the advertiser to connect to, once scanning has stopped.
void connectTo(uint8_t type, const uint8_t *pAddr)
{
    g_connecting = true;
    g_targetType = type;
    std::memcpy(g_target, pAddr, 6);
    // Nothing connects yet. The connection opens on DM_SCAN_STOP_IND, which the g_connecting flag
    // marks as wanted.
    DmScanStop();
}

void scanReport(const dmEvt_t *e)
{
    const hciLeAdvReportEvt_t &r = e->scanReport;
    // Reports are ignored while one target is pending, so a second report cannot overwrite
    // g_target or start a second resolution.
    if (g_connecting || g_resolving)
    {
        return;
    }
    // The peer by its address, or by its identity when the controller
    // resolved its private address.
    if (std::memcmp(r.addr, g_cfg.peerAddr, 6) == 0 &&
        DmHostAddrType(r.addrType) == g_cfg.peerAddrType)
    {
        mv_util_stdio_printf("peer seen, address type %d\n", r.addrType);
        connectTo(r.addrType, r.addr);
        return;
    }
    // A private address: the bonded peer's when its IRK resolves it.
    if (g_bond.irk && isRpa(r.addrType, r.addr))
    {
        g_resolving = true;
        std::memcpy(g_target, r.addr, 6);
        // Tag 0x5A5A marks this resolution as the one that may lead to a connection. privacyEvent
        // acts only on that tag, and g_target already holds the private address to connect to.
        DmPrivResolveAddr(const_cast<uint8_t *>(r.addr), g_bond.peerIrk.key, 0x5A5A);
    }
}

void pairOrEncrypt(dmConnId_t id)
{
    if (g_cfg.central)
    {
        // A stored peer LTK takes priority over pairing. g_bonding is not set here, so encryption
        // alone stores no keys.
        if (g_cfg.encryptWithKey && g_bond.ltkPeer)
        {
            DmSecEncryptReq(id, g_bond.peerLevel, &g_bond.peer);
        }
        else if (g_cfg.pairOnConnect)
        {
            // Keys of this pairing are kept only if this side asks to bond. The peer's answer is
            // not known yet.
            g_bonding = (g_cfg.auth & SMP_AUTH_BOND_FLAG) != 0;
            DmSecPairReq(id, g_cfg.oob, g_cfg.auth, g_cfg.iKeyDist, g_cfg.rKeyDist);
        }
    }
    else if (g_cfg.pairOnConnect && !g_bond.ltkLocal)
    {
        // A peripheral that already holds a local LTK waits for the central to encrypt instead of
        // asking to pair again.
        DmSecSlaveReq(id, g_cfg.auth);
    }
}

void keyStored(const dmSecKeyIndEvt_t &k)
{
    mv_util_stdio_printf("DM_SEC_KEY_IND type %d level %d size %d\n", k.type, k.secLevel,
                         k.encKeyLen);
    // Every key is printed, but only keys from a bonding pairing go into g_bond.
    if (!g_bonding)
    {
        return;
    }
    switch (k.type)
    {
        case DM_KEY_LOCAL_LTK:
            g_bond.ltkLocal = true;
            g_bond.local = k.keyData.ltk;
            g_bond.localLevel = k.secLevel;
            break;
        case DM_KEY_PEER_LTK:
            g_bond.ltkPeer = true;
            g_bond.peer = k.keyData.ltk;
            g_bond.peerLevel = k.secLevel;
            break;
        case DM_KEY_IRK:
            g_bond.irk = true;
            g_bond.peerIrk = k.keyData.irk;
            break;
        case DM_KEY_CSRK:
            g_bond.csrk = true;
            break;
        default:
            break;
    }
}

void ltkRequest(dmConnId_t id, const hciLeLtkReqEvt_t &req)
{
    mv_util_stdio_printf("DM_SEC_LTK_REQ_IND id %d ediv 0x%04x\n", id, req.encDiversifier);
    // The LTK is given only when answering is enabled and both EDIV and Rand match the stored key.
    // Otherwise a negative reply lets the link fail to encrypt.
    if (g_cfg.answerLtk && g_bond.ltkLocal && g_bond.local.ediv == req.encDiversifier &&
        std::memcmp(g_bond.local.rand, req.randNum, 8) == 0)
    {
        DmSecLtkRsp(id, TRUE, g_bond.localLevel, g_bond.local.key);
    }
    else
    {
        DmSecLtkRsp(id, FALSE, 0, nullptr);
    }
}

void authRequest(dmConnId_t id, const dmSecAuthReqIndEvt_t &a)
{
    mv_util_stdio_printf("DM_SEC_AUTH_REQ_IND id %d oob %d display %d\n", id, a.oob, a.display);
    if (a.oob)
    {
        // Our values were made at reset; the peer's come from outside.
        if (g_cfg.oobFetch == nullptr || !g_cfg.oobFetch(g_oob.peerConfirm, g_oob.peerRandom))
        {
            std::memset(g_oob.peerConfirm, 0, 16);
            std::memset(g_oob.peerRandom, 0, 16);
        }
        DmSecSetOob(id, &g_oob);
        DmSecAuthRsp(id, 0, nullptr);
        return;
    }
    // The passkey goes little-endian in three bytes: 123456 = 0x01E240 gives {0x40, 0xE2, 0x01}.
    uint8_t pk[3] = {static_cast<uint8_t>(g_cfg.passkey), static_cast<uint8_t>(g_cfg.passkey >> 8),
                     static_cast<uint8_t>(g_cfg.passkey >> 16)};
    DmSecAuthRsp(id, 3, pk);
}

void linkClosed(dmConnId_t id, uint8_t reason)
{
    mv_util_stdio_printf("DM_CONN_CLOSE_IND id %d reason 0x%02x\n", id, reason);
    // Per-link state is cleared, so a new link's keys are stored only if its pairing bonds again.
    g_bonding = false;
    g_connecting = false;
    // Privacy mode is set only once the resolving-list add has reported success.
    if (g_cfg.central && g_inResList && g_bond.irk)
    {
        // Device privacy: the peer may come back with its identity address.
        DmPrivSetPrivacyMode(g_bond.peerIrk.addrType, g_bond.peerIrk.bdAddr, DM_PRIV_MODE_DEVICE);
        mv_util_stdio_printf("privacy mode device\n");
    }
    // The script ends here without restarting advertising or scanning. With links at 1 (the
    // default), the first close ends it.
    if (++g_closes >= g_cfg.links)
    {
        mv_util_stdio_printf("script done\n");
        g_done = true;
        return;
    }
    // Here setup is not called directly: DM_ADV_NEW_ADDR_IND with firstTime calls it once the
    // first private address exists.
    if (!g_cfg.central && g_cfg.privacyInterval != 0 && g_bond.irk)
    {
        // Advertising comes back with the first private address.
        DmAdvPrivStart(g_cfg.privacyInterval);
        return;
    }
    setup();
}

// The bring-up: the reset, the ECC key pair, the out-of-band values.
// False: not an event of this group.
bool bringUpEvent(const dmEvt_t *e)
{
    // Bring-up order: reset, then an ECC key request, then setting that key, then optionally the
    // OOB calculation. Advertising or scanning starts only after the last of these.
    const wsfMsgHdr_t &h = e->hdr;
    switch (h.event)
    {
        case DM_RESET_CMPL_IND:
            mv_util_stdio_printf("DM_RESET_CMPL_IND\n");
            DmSecGenerateEccKeyReq();
            return true;
        case DM_SEC_ECC_KEY_IND:
        {
            mv_util_stdio_printf("DM_SEC_ECC_KEY_IND status 0x%02x\n", h.status);
            secEccKey_t key = e->eccMsg.data.key;
            DmSecSetEccKey(&key);
            if (g_cfg.oob)
            {
                // Fresh random bytes for this run's OOB values. They are published through
                // oobPublish for the other image to fetch.
                uint8_t r[16];
                SecRand(r, sizeof(r));
                DmSecCalcOobReq(r, key.pubKey_x);
            }
            else
            {
                setup();
            }
            return true;
        }
        case DM_SEC_CALC_OOB_IND:
            mv_util_stdio_printf("DM_SEC_CALC_OOB_IND status 0x%02x\n", h.status);
            std::memcpy(g_oob.localConfirm, e->oobCalcInd.confirm, 16);
            std::memcpy(g_oob.localRandom, e->oobCalcInd.random, 16);
            if (g_cfg.oobPublish != nullptr)
            {
                g_cfg.oobPublish(g_oob.localConfirm, g_oob.localRandom);
            }
            setup();
            return true;
        default:
            return false;
    }
}

// Advertising and scanning, and the connection a scan leads to.
// False: not an event of this group.
bool advScanEvent(const dmEvt_t *e)
{
    const wsfMsgHdr_t &h = e->hdr;
    switch (h.event)
    {
        case DM_ADV_START_IND:
            mv_util_stdio_printf("DM_ADV_START_IND status 0x%02x\n", h.status);
            return true;
        case DM_ADV_NEW_ADDR_IND:
            mv_util_stdio_printf("DM_ADV_NEW_ADDR_IND private %d first %d\n",
                                 (e->advNewAddr.addr[5] & 0xC0) == 0x40, e->advNewAddr.firstTime);
            if (e->advNewAddr.firstTime)
            {
                setup();
            }
            return true;
        case DM_SCAN_REPORT_IND:
            scanReport(e);
            return true;
        case DM_SCAN_STOP_IND:
            if (g_connecting)
            {
                // The connection opens only if this stop came from connectTo. A stop for any other
                // reason opens nothing.
                mv_util_stdio_printf(
                    "DmConnOpen id %d\n",
                    DmConnOpen(DM_CLIENT_ID_APP, HCI_INIT_PHY_LE_1M_BIT, g_targetType, g_target));
            }
            return true;
        default:
            return false;
    }
}

// Links opened and closed.
// False: not an event of this group.
bool linkEvent(const dmEvt_t *e)
{
    // For these events the header param holds the connection id.
    const dmConnId_t id = static_cast<dmConnId_t>(e->hdr.param);
    switch (e->hdr.event)
    {
        case DM_CONN_OPEN_IND:
        {
            const hciLeConnCmplEvt_t &o = e->connOpen;
            mv_util_stdio_printf("DM_CONN_OPEN_IND id %d role %d peer type %d\n", id, o.role,
                                 o.addrType);
            g_connecting = false;
            // The controller resolved the peer's private address; the IRK
            // we hold says the same.
            if (g_cfg.central && g_cfg.usePrivacy && g_bond.irk && isRpa(DM_ADDR_RANDOM, o.peerRpa))
            {
                uint8_t rpa[6];
                std::memcpy(rpa, o.peerRpa, 6);
                DmPrivResolveAddr(rpa, g_bond.peerIrk.key, 0x7777);
            }
            pairOrEncrypt(id);
            return true;
        }
        case DM_CONN_CLOSE_IND:
            linkClosed(id, e->connClose.reason);
            return true;
        default:
            return false;
    }
}

// Pairing: the request, the user's part, the keys, the end.
// False: not an event of this group.
bool pairingEvent(const dmEvt_t *e)
{
    const wsfMsgHdr_t &h = e->hdr;
    const dmConnId_t id = static_cast<dmConnId_t>(h.param);
    switch (h.event)
    {
        case DM_SEC_PAIR_IND:
            mv_util_stdio_printf("DM_SEC_PAIR_IND id %d auth 0x%02x oob %d\n", id, e->pairInd.auth,
                                 e->pairInd.oob);
            // Bonding happens only if both sides set the bond flag. The key distribution answered
            // is the intersection of what each side offers.
            g_bonding = (e->pairInd.auth & g_cfg.auth & SMP_AUTH_BOND_FLAG) != 0;
            DmSecPairRsp(id, g_cfg.oob, g_cfg.auth,
                         static_cast<uint8_t>(g_cfg.iKeyDist & e->pairInd.iKeyDist),
                         static_cast<uint8_t>(g_cfg.rKeyDist & e->pairInd.rKeyDist));
            return true;
        case DM_SEC_SLAVE_REQ_IND:
            // This is only logged. The central already pairs on connect when pairOnConnect is set.
            mv_util_stdio_printf("DM_SEC_SLAVE_REQ_IND id %d\n", id);
            return true;
        case DM_SEC_AUTH_REQ_IND:
            authRequest(id, e->authReq);
            return true;
        case DM_SEC_COMPARE_IND:
        {
            uint8_t confirm[16];
            std::memcpy(confirm, e->cnfInd.confirm, 16);
            mv_util_stdio_printf("DM_SEC_COMPARE_IND id %d value %06u\n", id,
                                 static_cast<unsigned>(DmSecGetCompareValue(confirm)));
            // A negative compare leaves the comparison unanswered. 1 accepts it and any other
            // value rejects it.
            if (g_cfg.compare >= 0)
            {
                DmSecCompareRsp(id, g_cfg.compare == 1);
            }
            return true;
        }
        case DM_SEC_KEY_IND:
            keyStored(e->keyInd);
            return true;
        case DM_SEC_PAIR_CMPL_IND:
            mv_util_stdio_printf("DM_SEC_PAIR_CMPL_IND id %d auth 0x%02x level %d\n", id,
                                 e->pairCmpl.auth, DmConnSecLevel(id));
            // With privacy, the central adds the peer to the resolving list instead of closing.
            // The close then follows DM_PRIV_SET_ADDR_RES_ENABLE_IND.
            if (g_cfg.central && g_cfg.usePrivacy && g_bond.irk)
            {
                DmPrivAddDevToResList(g_bond.peerIrk.addrType, g_bond.peerIrk.bdAddr,
                                      g_bond.peerIrk.key, DmSecGetLocalIrk(), TRUE, id);
            }
            else if (g_cfg.closeWhenSecure)
            {
                closeSoon();
            }
            return true;
        case DM_SEC_PAIR_FAIL_IND:
            mv_util_stdio_printf("DM_SEC_PAIR_FAIL_IND id %d status 0x%02x\n", id, h.status);
            return true;
        default:
            return false;
    }
}

// Encryption with a stored key.
// False: not an event of this group.
bool encryptionEvent(const dmEvt_t *e)
{
    const wsfMsgHdr_t &h = e->hdr;
    const dmConnId_t id = static_cast<dmConnId_t>(h.param);
    switch (h.event)
    {
        case DM_SEC_LTK_REQ_IND:
            ltkRequest(id, e->ltkReqInd);
            return true;
        case DM_SEC_ENCRYPT_IND:
            mv_util_stdio_printf("DM_SEC_ENCRYPT_IND id %d ltk %d level %d\n", id,
                                 e->encryptInd.usingLtk, DmConnSecLevel(id));
            // Only encryption with a stored LTK closes the link here. Encryption made by pairing
            // is handled at DM_SEC_PAIR_CMPL_IND.
            if (g_cfg.closeWhenSecure && e->encryptInd.usingLtk)
            {
                closeSoon();
            }
            return true;
        case DM_SEC_ENCRYPT_FAIL_IND:
            mv_util_stdio_printf("DM_SEC_ENCRYPT_FAIL_IND id %d status 0x%02x\n", id, h.status);
            return true;
        default:
            return false;
    }
}

// Address resolution: a resolved address, the resolving list.
// False: not an event of this group.
bool privacyEvent(const dmEvt_t *e)
{
    const wsfMsgHdr_t &h = e->hdr;
    switch (h.event)
    {
        case DM_PRIV_RESOLVED_ADDR_IND:
            mv_util_stdio_printf("DM_PRIV_RESOLVED_ADDR_IND status 0x%02x param 0x%04x\n", h.status,
                                 h.param);
            if (g_resolving && h.param == 0x5A5A)
            {
                g_resolving = false;
                // A failed resolution or a pending connection drops this advertiser, and the next
                // scan report can start over.
                if (h.status == HCI_SUCCESS && !g_connecting)
                {
                    connectTo(DM_ADDR_RANDOM, g_target);
                }
            }
            return true;
        case DM_PRIV_ADD_DEV_TO_RES_LIST_IND:
            mv_util_stdio_printf("DM_PRIV_ADD_DEV_TO_RES_LIST_IND status 0x%02x param %d\n",
                                 h.status, h.param);
            // A failed add leaves g_inResList false, so linkClosed then sets no privacy mode.
            g_inResList = h.status == HCI_SUCCESS;
            return true;
        case DM_PRIV_SET_ADDR_RES_ENABLE_IND:
            mv_util_stdio_printf("DM_PRIV_SET_ADDR_RES_ENABLE_IND status 0x%02x on %d\n", h.status,
                                 DmLlPrivEnabled());
            // Connection id 1 is assumed. Only the master side schedules the close.
            if (g_cfg.closeWhenSecure && DmConnRole(1) == DM_ROLE_MASTER)
            {
                closeSoon();
            }
            return true;
        default:
            return false;
    }
}

// Each group handles its own events.
void appEvent(const dmEvt_t *e)
{
    using Group = bool (*)(const dmEvt_t *);
    // Each event belongs to one group at most. The first group that returns true ends the search,
    // and events no group knows are dropped.
    constexpr Group kGroups[] = {bringUpEvent,    advScanEvent,    linkEvent,
                                 pairingEvent,    encryptionEvent, privacyEvent};
    for (Group group : kGroups)
    {
        if (group(e))
        {
            return;
        }
    }
}

void appHandler(wsfEventMask_t, wsfMsgHdr_t *pMsg)
{
    if (pMsg == nullptr)
    {
        return;
    }
    // The close timer's message is not a DM event, so it is picked out by its event number before
    // the cast below.
    if (pMsg->event == kCloseTimerEvt)
    {
        DmConnClose(DM_CLIENT_ID_APP, static_cast<dmConnId_t>(pMsg->param),
                    HCI_ERR_REMOTE_TERMINATED);
        return;
    }
    appEvent(reinterpret_cast<const dmEvt_t *>(pMsg));
}

// The bring-up of the central-and-peripheral images, SMP included.
void stackInit()
{
    // Pools and the data-ready registration frame the stack bring-up, with the application handler
    // created between them.
    em9304_image_pools();
    testsupport::stackBringUp({.hci = true, .advertising = true, .security = true, .att = false});
    g_appId = WsfOsSetNextHandler(appHandler);
    em9304_image_register_data_ready();
}

} // namespace

extern "C" void stack_sec_default_config(stack_sec_config_t *pCfg)
{
    *pCfg = stack_sec_config_t{};
    pCfg->smp = smpCfg_t{3000, SMP_IO_NO_IN_NO_OUT, 7, 16, 3, 0};
    // The default is to bond with LE Secure Connections and to distribute the encryption, identity
    // and signing keys both ways.
    pCfg->auth = SMP_AUTH_BOND_FLAG | SMP_AUTH_SC_FLAG;
    pCfg->iKeyDist = SMP_KEY_DIST_ENC | SMP_KEY_DIST_ID | SMP_KEY_DIST_SIGN;
    pCfg->rKeyDist = SMP_KEY_DIST_ENC | SMP_KEY_DIST_ID | SMP_KEY_DIST_SIGN;
    pCfg->passkey = 123456;
    pCfg->compare = 1;
    pCfg->answerLtk = true;
    pCfg->links = 1;
    // The local IRK is 0xA0 to 0xAF: for example, byte 15 is 0xA0 + 15 = 0xAF.
    for (uint8_t i = 0; i < 16; i++)
    {
        pCfg->localIrk[i] = static_cast<uint8_t>(0xA0 + i);
    }
}

extern "C" bool stack_sec_done(void)
{
    // This polls the flag that linkClosed sets once the last link has closed.
    return g_done;
}

extern "C" void stack_sec_main(const stack_sec_config_t *pCfg)
{
    // The config is copied, so the caller's struct need not outlive the run, and pSmpCfg below
    // points at this global copy.
    g_cfg = *pCfg;
    g_done = false;
    g_bond = Bond{};
    g_bonding = false;
    g_closes = 0;
    g_inResList = false;
    g_connecting = false;
    g_resolving = false;
    g_oob = dmSecLescOobCfg_t{};
    g_closeTimer = wsfTimer_t{};

    stack_image_start("Orvane2 host stack security test");
    stackInit();
    // This comes after stackInit, so the bring-up cannot replace the SMP configuration afterwards.
    pSmpCfg = &g_cfg.smp;
    DmSecSetLocalIrk(g_cfg.localIrk);
    DmRegister(dmCback);
    DmConnRegister(DM_CLIENT_ID_APP, dmCback);
    // The image runs until linkClosed sets g_done.
    stack_image_run(&g_done);
}

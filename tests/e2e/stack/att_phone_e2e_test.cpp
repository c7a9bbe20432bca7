// ATT of the host stack test image on the virtual orvane2_blue_evb against
// the phone peer (BlueZ's GATT client and server), in one process on the
// EM9304's radio medium.
//
// Server: the image serves the GATT tables of the applications and the MVDTP
// group (test data, gatt_tables.hpp); its application pairs and bonds as the
// framework will, keeps the bonded phone's CCC values and gives them back at
// the next encrypted link. The phone discovers, reads and writes, sends what
// a client must not, pairs, subscribes, and signs a write.
//
// Client: the phone serves a Current Time service; the image's application
// discovers it, configures it (asking for security when refused), reads,
// writes, and takes notifications and indications, until the phone stops
// answering.
#include <gtest/gtest.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "att_api.h"
#include "att_main.h"
#include "bluez_port/bluez_port.hpp"
#include "gatt_tables.hpp"
#include "image_world.hpp"
#include "mv_util_stdio.h"
#include "phone_signed_write.hpp"
#include "smp_api.h"
#include "stack_log_check.hpp"
#include "stack_test_image.h"

namespace
{

using namespace sim::peers::phone;
using Bytes = std::vector<uint8_t>;

constexpr sim::Time kMs = sim::kNsPerMs;
constexpr sim::Time kSec = sim::kNsPerSec;
const Address kImageAddr = Address::publicAddress("00:00:00:00:00:01"); // the EM9304's default

// The image and a phone on the board's medium; virtual time runs the image
// and the phone's controller together, whichever waits.
class AttPhoneE2e : public testsupport::ImageWorld
{
  protected:
    // The chip with the EM9304 and its HCI log, and the phone; the image
    // (with `app`) starts with the first step of virtual time.
    Phone &build(const stackTestAttApp_t *app)
    {
        buildChip();
        logHci("att-phone");
        phone = &newPhone(phoneConfig());
        startOnFirstStep([app] { stack_test_att_main(app, nullptr); });
        return *phone;
    }

    void TearDown() override
    {
        stacke2e::expectLogDecodes(closeHciLog());
        ImageWorld::TearDown();
    }

    // Runs until the image's trace holds `line`.
    bool waitTrace(const std::string &line, sim::Time timeout = 10 * kSec)
    {
        return phone->runUntil([&] { return trace().find(line) != std::string::npos; }, timeout,
                               "image trace \"" + line + "\"");
    }
    // Connects the phone to the image's advertising.
    bool connect()
    {
        return phone->wait(phone->connect(kImageAddr)) && waitTrace("DM_CONN_OPEN_IND");
    }

  private:
    static PhoneConfig phoneConfig()
    {
        PhoneConfig c;
        c.identity = Address::publicAddress("00:1B:DC:00:00:0A");
        c.seed = 5;
        return c;
    }
};

// ---- The application of the server scenarios ----

// The phone's signing key as a bond would hand it over (as SMP carries it).
const uint8_t kPhoneCsrk[16] = {0x10, 0x32, 0x54, 0x76, 0x98, 0xBA, 0xDC, 0xFE,
                                0x01, 0x23, 0x45, 0x67, 0x89, 0xAB, 0xCD, 0xEF};
constexpr unsigned kBurst = 40;

// Commands of the heart rate control point, the phone's remote control of
// the application.
constexpr uint8_t kCmdNotifyBurst = 0x01;
constexpr uint8_t kCmdIndicateSc = 0x02;

struct ServerApp
{
    bool bonded;
    uint8_t bondAddr[6];
    uint8_t ltk[16];
    uint8_t ltkLevel;
    uint16_t cccTbl[3];
    unsigned burstSent;
    unsigned burstConfirmed;
    unsigned burstHeld; // sent while the link's flow was off: they waited in ATT's queue
    bool burstRight;
} g_srv;

void srvSendBurstValue(dmConnId_t connId)
{
    uint8_t value[20];
    for (uint8_t i = 0; i < sizeof(value); i++)
    {
        value[i] = static_cast<uint8_t>(g_srv.burstSent + i);
    }
    g_srv.burstSent++;
    const attCcb_t *pCcb = attCcbByConnId(connId);
    if (pCcb != nullptr && pCcb->flowDisabled)
    {
        g_srv.burstHeld++;
    }
    AttsHandleValueNtf(connId, gatttables::kHrmHdl, sizeof(value), value);
}

void srvCommand(dmConnId_t connId, const gatttables::Write &w)
{
    if (w.handle != 0x0027 || w.value.size() != 1)
    {
        return;
    }
    // As applications do: notify only while the peer has enabled it.
    if (w.value[0] == kCmdNotifyBurst && g_srv.burstSent == 0 &&
        (AttsCccEnabled(connId, gatttables::kHrmCccIdx) & ATT_CLIENT_CFG_NOTIFY) != 0)
    {
        srvSendBurstValue(connId);
    }
    else if (w.value[0] == kCmdIndicateSc)
    {
        uint8_t range[4] = {0x01, 0x00, 0xFF, 0xFF};
        AttsHandleValueInd(connId, gatttables::kScHdl, sizeof(range), range);
    }
}

void srvStart()
{
    g_srv = ServerApp{};
    g_srv.burstRight = true;
    gatttables::onWrite = srvCommand;
    gatttables::addGroups();
    // Both overlap the HID group: refused.
    AttsAddGroup(gatttables::batteryGroup());
    AttsAddGroup(gatttables::proximityGroup());
}

// The application's part of security, as the framework does it: a new
// P-256 key at every reset, and a bonding Secure Connections pairing when
// the phone asks. FALSE when the event is not one of these.
bool answerSecurity(const dmEvt_t *e)
{
    const dmConnId_t id = static_cast<dmConnId_t>(e->hdr.param);
    switch (e->hdr.event)
    {
        case DM_RESET_CMPL_IND:
            DmSecGenerateEccKeyReq();
            return true;
        case DM_SEC_ECC_KEY_IND:
        {
            secEccKey_t key = e->eccMsg.data.key;
            DmSecSetEccKey(&key);
            return true;
        }
        case DM_SEC_PAIR_IND:
            DmSecPairRsp(id, FALSE, SMP_AUTH_BOND_FLAG | SMP_AUTH_SC_FLAG, e->pairInd.iKeyDist,
                         static_cast<uint8_t>(e->pairInd.rKeyDist & SMP_KEY_DIST_ENC));
            return true;
        default:
            return false;
    }
}

void srvDmEvt(const dmEvt_t *e)
{
    const dmConnId_t id = static_cast<dmConnId_t>(e->hdr.param);
    if (answerSecurity(e))
    {
        return;
    }
    switch (e->hdr.event)
    {
        case DM_CONN_OPEN_IND:
            // As the framework's server glue: the bonded phone's CCC values
            // (it does not write them again), else the defaults; and the
            // signing key. (The glue restores them when the link is
            // encrypted with the stored key; encrypting a reconnected link
            // does not complete on this rig yet, so the application takes the
            // bond by address here.)
            if (g_srv.bonded && std::memcmp(e->connOpen.peerAddr, g_srv.bondAddr, 6) == 0)
            {
                AttsCccInitTable(id, g_srv.cccTbl);
            }
            else
            {
                AttsCccInitTable(id, nullptr);
            }
            AttsSetCsrk(id, const_cast<uint8_t *>(kPhoneCsrk));
            AttsSetSignCounter(id, 0);
            break;
        case DM_SEC_KEY_IND:
            if (e->keyInd.type == DM_KEY_LOCAL_LTK)
            {
                std::memcpy(g_srv.ltk, e->keyInd.keyData.ltk.key, 16);
                g_srv.ltkLevel = e->keyInd.secLevel;
                g_srv.bonded = true;
            }
            break;
        case DM_SEC_LTK_REQ_IND:
            DmSecLtkRsp(id, g_srv.bonded, g_srv.ltkLevel, g_srv.bonded ? g_srv.ltk : nullptr);
            break;
        case DM_SEC_PAIR_CMPL_IND:
            mv_util_stdio_printf("DM_SEC_PAIR_CMPL_IND\n");
            std::memcpy(g_srv.bondAddr, DmConnPeerAddr(id), 6);
            break;
        case DM_SEC_ENCRYPT_IND:
            mv_util_stdio_printf("DM_SEC_ENCRYPT_IND usingLtk %d\n", e->encryptInd.usingLtk);
            // A bonded phone does not write its CCCs again: they come back.
            if (e->encryptInd.usingLtk && g_srv.bonded)
            {
                AttsCccInitTable(id, g_srv.cccTbl);
            }
            break;
        default:
            break;
    }
}

void srvAttEvt(const attEvt_t *e)
{
    const dmConnId_t id = static_cast<dmConnId_t>(e->hdr.param);
    if (e->hdr.event == ATT_MTU_UPDATE_IND)
    {
        mv_util_stdio_printf("ATT_MTU_UPDATE_IND mtu %d\n", e->mtu);
    }
    else if (e->hdr.event == ATTS_HANDLE_VALUE_CNF && e->handle == gatttables::kHrmHdl)
    {
        g_srv.burstRight &= e->hdr.status == ATT_SUCCESS;
        if (++g_srv.burstConfirmed == kBurst)
        {
            mv_util_stdio_printf("burst of %u confirmed%s\n", kBurst,
                                 g_srv.burstRight ? "" : " with failures");
        }
        else if (g_srv.burstSent < kBurst)
        {
            srvSendBurstValue(id);
        }
    }
    else if (e->hdr.event == ATTS_HANDLE_VALUE_CNF && e->handle == gatttables::kScHdl)
    {
        mv_util_stdio_printf("ATTS_HANDLE_VALUE_CNF service changed status 0x%02x\n",
                             e->hdr.status);
    }
}

void srvCccEvt(const attsCccEvt_t *e)
{
    mv_util_stdio_printf("ATTS_CCC_STATE_IND handle 0x%04x idx %d value 0x%04x\n", e->handle,
                         e->idx, e->value);
    // A new write goes into the bond record; a restored value is in it.
    if (e->handle != ATT_HANDLE_NONE)
    {
        g_srv.cccTbl[e->idx] = e->value;
    }
}

const stackTestAttApp_t kServerApp = {gatttables::cccSet, 3,         srvStart,
                                      srvDmEvt,           srvAttEvt, srvCccEvt};

// The phone's raw request and our server's answer to it (an error
// response naming its opcode, or its response). The phone's own client must
// be idle: the phone gives the next answers to raw requests to the log.
Bytes rawExchange(Phone &phone, const Bytes &pdu)
{
    const size_t before = phone.fixedChannelLog().size();
    const auto answer = [&]() -> const Bytes *
    {
        for (size_t i = before; i < phone.fixedChannelLog().size(); i++)
        {
            const FixedChannelPdu &p = phone.fixedChannelLog()[i];
            if (p.cid == 0x0004 && !p.pdu.empty() &&
                ((p.pdu[0] == 0x01 && p.pdu.size() >= 2 && p.pdu[1] == pdu[0]) ||
                 p.pdu[0] == pdu[0] + 1))
            {
                return &p.pdu;
            }
        }
        return nullptr;
    };
    phone.sendFixed(0x0004, pdu);
    if (!phone.runUntil([&] { return answer() != nullptr; }, 2 * kSec,
                        "an answer to a raw request"))
    {
        return {};
    }
    return *answer();
}

Bytes errRsp(uint8_t opcode, uint16_t handle, uint8_t err)
{
    return {0x01, opcode, static_cast<uint8_t>(handle), static_cast<uint8_t>(handle >> 8), err};
}

TEST_F(AttPhoneE2e, ThePhonesClientFindsTheTablesAndGetsTheServersAnswers)
{
    Phone &phone = build(&kServerApp);
    ASSERT_TRUE(connect());

    auto mtu = phone.exchangeMtu(247);
    ASSERT_TRUE(phone.wait(mtu));
    EXPECT_TRUE(mtu->ok);
    EXPECT_EQ(247, phone.link()->mtu);
    ASSERT_TRUE(waitTrace("ATT_MTU_UPDATE_IND mtu 247"));

    // Handles and UUIDs as tabled; the overlapping groups are not there.
    auto disc = phone.discoverAll();
    ASSERT_TRUE(phone.wait(disc));
    ASSERT_TRUE(disc->ok);
    const auto expected = gatttables::expectedServices();
    std::vector<gatt::DiscoveredService> found;
    for (const gatt::DiscoveredService &s : phone.services())
    {
        found.push_back(s);
    }
    ASSERT_EQ(expected.size(), found.size());
    for (size_t i = 0; i < expected.size(); i++)
    {
        const auto &e = expected[i];
        const auto &f = found[i];
        EXPECT_EQ(e.start, f.startHandle) << i;
        EXPECT_EQ(e.end, f.endHandle) << i;
        const auto le = f.uuid.le128();
        const Bytes uuid = f.uuid.is16()
                               ? Bytes{uint8_t(f.uuid.value16()), uint8_t(f.uuid.value16() >> 8)}
                               : Bytes(le.begin(), le.end());
        EXPECT_EQ(e.uuid, uuid) << "service at 0x" << std::hex << e.start;
        ASSERT_EQ(e.characteristics.size(), f.characteristics.size()) << i;
        for (size_t c = 0; c < e.characteristics.size(); c++)
        {
            const auto &fc = f.characteristics[c];
            const auto fle = fc.uuid.le128();
            const Bytes fu =
                fc.uuid.is16() ? Bytes{uint8_t(fc.uuid.value16()), uint8_t(fc.uuid.value16() >> 8)}
                               : Bytes(fle.begin(), fle.end());
            EXPECT_EQ(e.characteristics[c].valueHandle, fc.valueHandle) << i << "/" << c;
            EXPECT_EQ(e.characteristics[c].uuid, fu) << i << "/" << c;
        }
    }

    // Requests and their errors (once the phone's client has subscribed to
    // Service Changed, as it does after discovery).
    ASSERT_TRUE(waitTrace("ATTS_CCC_STATE_IND handle 0x0013 idx 0 value 0x0002"));
    phone.runFor(200 * kMs);
    EXPECT_EQ(errRsp(0x04, 0x0000, 0x01), rawExchange(phone, {0x04, 0x00, 0x00, 0xFF, 0xFF}))
        << "start 0";
    EXPECT_EQ(errRsp(0x08, 0x0030, 0x01),
              rawExchange(phone, {0x08, 0x30, 0x00, 0x20, 0x00, 0x03, 0x28}))
        << "start above end";
    EXPECT_EQ(errRsp(0x0A, 0x0000, 0x04), rawExchange(phone, {0x0A, 0x61})) << "short";
    struct Rejected
    {
        const char *name;
        RequestPtr request;
        uint8_t error;
    };
    const Rejected rejected[] = {
        {"17 bytes to the 16-byte lock", phone.write(gatttables::kUriLockHdl, Bytes(17, 0x4C)),
         0x0D},
        {"Service Changed value", phone.read(gatttables::kScHdl), 0x02},
        {"HID report unencrypted", phone.read(gatttables::kHidInput1Hdl), 0x0F},
        {"RSC feature unencrypted", phone.read(0x04A2), 0x0F},
        {"notify on the indicate-only CCC", phone.write(gatttables::kScCccHdl, {0x01, 0x00}), 0xFD},
    };
    for (const Rejected &r : rejected)
    {
        ASSERT_TRUE(phone.wait(r.request)) << r.name;

        EXPECT_FALSE(r.request->ok) << r.name;
        EXPECT_EQ(r.error, r.request->attError) << r.name;
    }
    EXPECT_TRUE(gatttables::writes.empty()) << "no refused write reached a callback";
    auto rpm = phone.read(0x0034);
    ASSERT_TRUE(phone.wait(rpm));
    EXPECT_EQ((Bytes{0x01, 0x02, 0x03, 0x04, 0x05, 0x5F, 0x00, 0x00}), rpm->value);

    // A long write in parts; then an execute whose check fails writes
    // nothing.
    Bytes data(300);
    for (size_t i = 0; i < data.size(); i++)
    {
        data[i] = static_cast<uint8_t>(i * 3);
    }
    auto lw = phone.writeLong(gatttables::kWpDataHdl, data);
    ASSERT_TRUE(phone.wait(lw));
    EXPECT_TRUE(lw->ok);
    Bytes joined;
    for (const auto &w : gatttables::writes)
    {
        EXPECT_EQ(gatttables::kWpDataHdl, w.handle);
        EXPECT_EQ(ATT_PDU_EXEC_WRITE_REQ, w.operation);
        EXPECT_EQ(joined.size(), w.offset);
        joined.insert(joined.end(), w.value.begin(), w.value.end());
    }
    EXPECT_EQ(data, joined);
    gatttables::writes.clear();
    EXPECT_EQ((Bytes{0x17, 0x02, 0x02, 0x00, 0x00, 1, 2, 3}),
              rawExchange(phone, {0x16, 0x02, 0x02, 0x00, 0x00, 1, 2, 3}));
    EXPECT_EQ((Bytes{0x17, 0x85, 0x00, 0x00, 0x00, 9, 9, 9, 9}),
              rawExchange(phone, {0x16, 0x85, 0x00, 0x00, 0x00, 9, 9, 9, 9}));
    EXPECT_EQ(errRsp(0x18, gatttables::kUriLockHdl, 0x0D), rawExchange(phone, {0x18, 0x01}));
    EXPECT_TRUE(gatttables::writes.empty()) << "the failing execute wrote nothing";

    // After pairing the HID report is readable.
    auto pairing = phone.pair();
    ASSERT_TRUE(phone.wait(pairing));
    ASSERT_TRUE(phone.pairing() && phone.pairing()->ok());
    ASSERT_TRUE(waitTrace("DM_SEC_PAIR_CMPL_IND"));
    auto hid = phone.read(gatttables::kHidInput1Hdl);
    ASSERT_TRUE(phone.wait(hid));
    EXPECT_TRUE(hid->ok);
    EXPECT_EQ(Bytes(1, 0), hid->value);
}

Bytes signedWrite(uint16_t handle, const Bytes &value, uint32_t counter)
{
    return testsupport::phoneSignedWrite(kPhoneCsrk, handle, value, counter);
}

TEST_F(AttPhoneE2e, SignedWritesNotificationsIndicationsAndBondedCccs)
{
    Phone &phone = build(&kServerApp);
    ASSERT_TRUE(connect());
    ASSERT_TRUE(phone.wait(phone.discoverAll()));

    // A signed write is taken; its replay is dropped; a newer counter is
    // taken; a bad signature is dropped.
    const Bytes v1 = {0x51, 0x52};
    phone.sendFixed(0x0004, signedWrite(gatttables::kWpDataHdl, v1, 0));
    phone.runFor(200 * kMs);
    ASSERT_EQ(1u, gatttables::writes.size());
    EXPECT_EQ(ATT_PDU_SIGNED_WRITE_CMD, gatttables::writes[0].operation);
    EXPECT_EQ(v1, gatttables::writes[0].value);
    phone.sendFixed(0x0004, signedWrite(gatttables::kWpDataHdl, v1, 0));
    phone.runFor(200 * kMs);
    EXPECT_EQ(1u, gatttables::writes.size()) << "the replay";
    Bytes forged = signedWrite(gatttables::kWpDataHdl, {0x61}, 7);
    forged.back() ^= 0x01;
    phone.sendFixed(0x0004, forged);
    phone.sendFixed(0x0004, signedWrite(gatttables::kWpDataHdl, {0x62}, 5));
    phone.runFor(200 * kMs);
    ASSERT_EQ(2u, gatttables::writes.size()) << "the forged one dropped, the newer one taken";
    EXPECT_EQ(Bytes{0x62}, gatttables::writes[1].value);

    // Pair and bond; subscribe to the measurement and Service Changed.
    ASSERT_TRUE(phone.wait(phone.pair()));
    ASSERT_TRUE(phone.pairing() && phone.pairing()->ok());
    ASSERT_TRUE(phone.wait(phone.subscribe(gatttables::kHrmHdl, true)));
    ASSERT_TRUE(phone.wait(phone.subscribe(gatttables::kScHdl, false, true)));
    ASSERT_TRUE(waitTrace("ATTS_CCC_STATE_IND handle 0x0023 idx 1 value 0x0001"));
    ASSERT_TRUE(waitTrace("ATTS_CCC_STATE_IND handle 0x0013 idx 0 value 0x0002"));

    // An indication, confirmed by the phone.
    ASSERT_TRUE(phone.wait(phone.writeWithoutResponse(0x0027, {kCmdIndicateSc})));
    ASSERT_TRUE(waitTrace("ATTS_HANDLE_VALUE_CNF service changed status 0x00"));
    ASSERT_TRUE(phone.runUntil([&] { return !phone.serviceChanges().empty(); }, 5 * kSec,
                               "the phone's Service Changed"));
    EXPECT_EQ(std::make_pair(uint16_t(0x0001), uint16_t(0xFFFF)), phone.serviceChanges()[0]);

    // Reconnect: the bonded phone does not write its CCCs again; the values
    // come back with their callbacks (handle 0).
    ASSERT_TRUE(phone.wait(phone.disconnect()));
    ASSERT_TRUE(waitTrace("DM_CONN_CLOSE_IND"));
    ASSERT_TRUE(phone.wait(phone.connect(kImageAddr)));
    ASSERT_TRUE(waitTrace("ATTS_CCC_STATE_IND handle 0x0000 idx 0 value 0x0002"));
    ASSERT_TRUE(waitTrace("ATTS_CCC_STATE_IND handle 0x0000 idx 1 value 0x0001"));

    // Notifications paced by their confirmations, through the controller's
    // flow control, all in order.
    ASSERT_TRUE(phone.wait(phone.writeWithoutResponse(0x0027, {kCmdNotifyBurst})));
    ASSERT_TRUE(waitTrace("burst of 40 confirmed\n", 20 * kSec)) << trace();
    ASSERT_TRUE(phone.runUntil([&]
                               { return phone.receivedOn(gatttables::kHrmHdl).size() == kBurst; },
                               5 * kSec, "the burst at the phone"));
    EXPECT_GT(g_srv.burstHeld, 0u) << "the burst met the controller's flow control";
    const auto got = phone.receivedOn(gatttables::kHrmHdl);
    for (unsigned i = 0; i < kBurst; i++)
    {
        ASSERT_EQ(20u, got[i].value.size());
        EXPECT_EQ(static_cast<uint8_t>(i), got[i].value[0]) << "in order";
        EXPECT_FALSE(got[i].indication);
    }

    // The phone stops answering: the next indication is not confirmed, and
    // 30 s later the application hears so.
    phone.setAttSilent(true);
    ASSERT_TRUE(phone.wait(phone.writeWithoutResponse(0x0027, {kCmdIndicateSc})));
    phone.runFor(29 * kSec);
    EXPECT_EQ(std::string::npos, trace().find("service changed status 0x71"));
    ASSERT_TRUE(waitTrace("ATTS_HANDLE_VALUE_CNF service changed status 0x71", 2 * kSec));
}

// ---- The application of the client scenario: finds the phone's Current
// Time service (and a Heart Rate service that lacks its measurement),
// configures it, reads, writes, and takes its values ----

const uint8_t uCt[] = {0x2B, 0x2A};
const uint8_t uCcc[] = {0x02, 0x29};
const uint8_t uLti[] = {0x0F, 0x2A};
const uint8_t uRti[] = {0x14, 0x2A};
const uint8_t uHrm[] = {0x37, 0x2A};
const uint8_t uBsl[] = {0x38, 0x2A};
attcDiscChar_t cCt = {uCt, ATTC_SET_REQUIRED};
attcDiscChar_t cCtCcc = {uCcc, ATTC_SET_REQUIRED | ATTC_SET_DESCRIPTOR};
attcDiscChar_t cLti = {uLti, 0};
attcDiscChar_t cRti = {uRti, 0};
attcDiscChar_t cHrm = {uHrm, ATTC_SET_REQUIRED};
attcDiscChar_t cHrmCcc = {uCcc, ATTC_SET_REQUIRED | ATTC_SET_DESCRIPTOR};
attcDiscChar_t cBsl = {uBsl, 0};
attcDiscChar_t *ctsList[] = {&cCt, &cCtCcc, &cLti, &cRti};
attcDiscChar_t *hrsList[] = {&cHrm, &cHrmCcc, &cBsl};
const uint8_t kEnableBoth[] = {0x03, 0x00};
attcDiscCfg_t ctsCfg[] = {{kEnableBoth, 2, 1}, {nullptr, 0, 2}};
constexpr unsigned kWriteCmds = 3;

enum class Step
{
    CtsService,
    CtsChars,
    HrsService,
    HrsChars,
    Config,
    Ready
};

struct ClientApp
{
    attcDiscCb_t cts;
    uint16_t ctsHdl[4];
    attcDiscCb_t hrs;
    uint16_t hrsHdl[3];
    Step step;
    bool secRequired;
    unsigned cmdRsps;
    unsigned cmdRspsFailed;
} g_cli;

void cliStartHrs(dmConnId_t id)
{
    g_cli.hrs = attcDiscCb_t{};
    g_cli.hrs.pCharList = hrsList;
    g_cli.hrs.pHdlList = g_cli.hrsHdl;
    g_cli.hrs.charListLen = 3;
    g_cli.step = Step::HrsService;
    uint8_t uuid[] = {0x0D, 0x18};
    AttcDiscService(id, &g_cli.hrs, 2, uuid);
}

void cliStartConfig(dmConnId_t id)
{
    g_cli.step = Step::Config;
    g_cli.cts.pCfgList = ctsCfg;
    g_cli.cts.cfgListLen = 2;
    if (AttcDiscConfigStart(id, &g_cli.cts) == ATT_SUCCESS)
    {
        g_cli.step = Step::Ready;
    }
}

// The configured link: a read, a write and write commands of the writable
// reference time.
void cliReady(dmConnId_t id)
{
    mv_util_stdio_printf("config done\n");
    g_cli.step = Step::Ready;
    const uint16_t rti = g_cli.ctsHdl[3];
    AttcReadReq(id, rti);
    uint8_t value[4] = {0x11, 0x22, 0x33, 0x44};
    AttcWriteReq(id, rti, sizeof(value), value);
    for (uint8_t n = 0; n < kWriteCmds; n++)
    {
        uint8_t cmd[4] = {0xC0, n, n, n};
        AttcWriteCmd(id, rti, sizeof(cmd), cmd);
    }
}

void cliDmEvt(const dmEvt_t *e)
{
    const dmConnId_t id = static_cast<dmConnId_t>(e->hdr.param);
    if (answerSecurity(e))
    {
        return;
    }
    switch (e->hdr.event)
    {
        case DM_CONN_OPEN_IND:
        {
            g_cli = ClientApp{};
            g_cli.cts.pCharList = ctsList;
            g_cli.cts.pHdlList = g_cli.ctsHdl;
            g_cli.cts.charListLen = 4;
            g_cli.step = Step::CtsService;
            uint8_t uuid[] = {0x05, 0x18};
            AttcDiscService(id, &g_cli.cts, 2, uuid);
            break;
        }
        case DM_SEC_PAIR_CMPL_IND:
            mv_util_stdio_printf("DM_SEC_PAIR_CMPL_IND\n");
            // The refused configuration step again, now that the link is
            // secure.
            if (g_cli.secRequired)
            {
                g_cli.secRequired = false;
                if (AttcDiscConfigResume(id, &g_cli.cts) == ATT_SUCCESS)
                {
                    cliReady(id);
                }
            }
            break;
        default:
            break;
    }
}

void cliAttEvt(const attEvt_t *e)
{
    const dmConnId_t id = static_cast<dmConnId_t>(e->hdr.param);
    const uint8_t ev = e->hdr.event;
    attEvt_t evt = *e;
    switch (g_cli.step)
    {
        case Step::CtsService:
        case Step::HrsService:
            if (ev == ATTC_FIND_BY_TYPE_VALUE_RSP)
            {
                const bool cts = g_cli.step == Step::CtsService;
                attcDiscCb_t *pCb = cts ? &g_cli.cts : &g_cli.hrs;
                const uint8_t st = AttcDiscServiceCmpl(pCb, &evt);
                if (st == ATT_SUCCESS)
                {
                    g_cli.step = cts ? Step::CtsChars : Step::HrsChars;
                    AttcDiscCharStart(id, pCb);
                }
                else
                {
                    mv_util_stdio_printf("service discovery status 0x%02x\n", st);
                }
            }
            return;
        case Step::CtsChars:
        case Step::HrsChars:
            if (ev == ATTC_READ_BY_TYPE_RSP || ev == ATTC_FIND_INFO_RSP)
            {
                const bool cts = g_cli.step == Step::CtsChars;
                const uint8_t st = AttcDiscCharCmpl(cts ? &g_cli.cts : &g_cli.hrs, &evt);
                if (st == ATT_CONTINUING)
                {
                    return;
                }
                if (cts)
                {
                    mv_util_stdio_printf("CTS status 0x%02x handles 0x%04x 0x%04x 0x%04x 0x%04x\n",
                                         st, g_cli.ctsHdl[0], g_cli.ctsHdl[1], g_cli.ctsHdl[2],
                                         g_cli.ctsHdl[3]);
                    cliStartHrs(id);
                }
                else
                {
                    mv_util_stdio_printf("HRS status 0x%02x\n", st);
                    cliStartConfig(id);
                }
            }
            return;
        case Step::Config:
            if (ev == ATTC_READ_RSP || ev == ATTC_WRITE_RSP)
            {
                if ((e->hdr.status == ATT_ERR_AUTH || e->hdr.status == ATT_ERR_ENC) &&
                    DmConnSecLevel(id) == DM_SEC_LEVEL_NONE)
                {
                    mv_util_stdio_printf("config needs security 0x%02x\n", e->hdr.status);
                    g_cli.secRequired = true;
                    DmSecSlaveReq(id, SMP_AUTH_BOND_FLAG | SMP_AUTH_SC_FLAG);
                    return;
                }
                if (ev == ATTC_READ_RSP)
                {
                    mv_util_stdio_printf("config read status 0x%02x len %d\n", e->hdr.status,
                                         e->valueLen);
                }
                if (AttcDiscConfigCmpl(id, &g_cli.cts) != ATT_CONTINUING)
                {
                    cliReady(id);
                }
            }
            return;
        case Step::Ready:
            break;
    }
    switch (ev)
    {
        case ATTC_READ_RSP:
            mv_util_stdio_printf("ATTC_READ_RSP status 0x%02x len %d\n", e->hdr.status,
                                 e->valueLen);
            break;
        case ATTC_WRITE_RSP:
            mv_util_stdio_printf("ATTC_WRITE_RSP status 0x%02x\n", e->hdr.status);
            break;
        case ATTC_WRITE_CMD_RSP:
            // Every one counts: a second event for one command shows.
            g_cli.cmdRspsFailed += e->hdr.status != ATT_SUCCESS ? 1u : 0u;
            if (++g_cli.cmdRsps == kWriteCmds && g_cli.cmdRspsFailed == 0)
            {
                mv_util_stdio_printf("write commands %u handed over\n", kWriteCmds);
            }
            break;
        case ATTC_HANDLE_VALUE_NTF:
        case ATTC_HANDLE_VALUE_IND:
            mv_util_stdio_printf("%s handle 0x%04x len %d\n",
                                 ev == ATTC_HANDLE_VALUE_NTF ? "ATTC_HANDLE_VALUE_NTF"
                                                             : "ATTC_HANDLE_VALUE_IND",
                                 e->handle, e->valueLen);
            // The phone's cue for one more read.
            if (e->valueLen == 2 && e->pValue[0] == 0xDE && e->pValue[1] == 0xAD)
            {
                AttcReadReq(id, g_cli.ctsHdl[2]);
            }
            break;
        default:
            break;
    }
}

const stackTestAttApp_t kClientApp = {nullptr, 0, nullptr, cliDmEvt, cliAttEvt, nullptr};

std::vector<gatt::ServiceDef> phoneServices()
{
    gatt::ServiceDef cts;
    cts.uuid = Uuid::of16(0x1805);
    gatt::CharacteristicDef ct;
    ct.uuid = Uuid::of16(0x2A2B);
    ct.properties = gatt::prop::kRead | gatt::prop::kNotify | gatt::prop::kIndicate;
    ct.value = {0xE8, 0x07, 12, 14, 10, 30, 0, 6, 0, 0};
    // The CCC takes writes only on an encrypted link.
    ct.cccPermissions = gatt::perm::kRead | gatt::perm::kWrite | gatt::perm::kWriteEncrypt;
    cts.characteristics.push_back(ct);
    gatt::CharacteristicDef lti;
    lti.uuid = Uuid::of16(0x2A0F);
    lti.value = {0x08, 0x04};
    cts.characteristics.push_back(lti);
    gatt::CharacteristicDef rti;
    rti.uuid = Uuid::of16(0x2A14);
    rti.properties = gatt::prop::kRead | gatt::prop::kWrite | gatt::prop::kWriteWithoutResponse;
    rti.permissions = gatt::perm::kReadWrite;
    rti.value = {1, 2, 3, 4};
    cts.characteristics.push_back(rti);

    gatt::ServiceDef hrs;
    hrs.uuid = Uuid::of16(0x180D);
    gatt::CharacteristicDef bsl;
    bsl.uuid = Uuid::of16(0x2A38);
    bsl.value = {0x02};
    hrs.characteristics.push_back(bsl);
    return {cts, hrs};
}

TEST_F(AttPhoneE2e, OurClientDiscoversConfiguresAndUsesThePhonesServer)
{
    Phone &phone = build(&kClientApp);
    phone.serve(phoneServices());
    const gatt::ServedCharacteristic *ct = phone.servedCharacteristic(Uuid::of16(0x2A2B));
    const gatt::ServedCharacteristic *lti = phone.servedCharacteristic(Uuid::of16(0x2A0F));
    const gatt::ServedCharacteristic *rti = phone.servedCharacteristic(Uuid::of16(0x2A14));
    ASSERT_TRUE(ct && lti && rti);
    ASSERT_TRUE(connect());

    // Discovery with the framework's lists: the handles the phone serves;
    // a service without its required characteristic fails.
    char line[96];
    std::snprintf(line, sizeof(line), "CTS status 0x00 handles 0x%04x 0x%04x 0x%04x 0x%04x\n",
                  ct->valueHandle, ct->cccHandle, lti->valueHandle, rti->valueHandle);
    ASSERT_TRUE(waitTrace(line)) << trace();
    ASSERT_TRUE(waitTrace("HRS status 0x76\n"));

    // The CCC write is refused on the plain link; after pairing it resumes.
    ASSERT_TRUE(waitTrace("config needs security 0x0f\n"));
    ASSERT_TRUE(phone.runUntil([&] { return phone.securityRequests() > 0; }, 2 * kSec,
                               "our Security Request"));
    ASSERT_TRUE(phone.wait(phone.pair()));
    ASSERT_TRUE(phone.pairing() && phone.pairing()->ok());
    ASSERT_TRUE(waitTrace("config read status 0x00 len 2\n"));
    ASSERT_TRUE(waitTrace("config done\n"));
    EXPECT_EQ(0x0003, phone.cccValue(ct->valueHandle));

    // A read, a write, and write commands (one event each).
    ASSERT_TRUE(waitTrace("ATTC_READ_RSP status 0x00 len 4\n"));
    ASSERT_TRUE(waitTrace("ATTC_WRITE_RSP status 0x00\n"));
    ASSERT_TRUE(waitTrace("write commands 3 handed over\n"));
    ASSERT_TRUE(phone.runUntil([&] { return phone.writesReceived().size() >= 1 + kWriteCmds; },
                               2 * kSec, "the writes at the phone"));
    // Commands do not wait behind requests: the write request follows the
    // read it queued behind, the commands go at once, in their order.
    std::vector<Bytes> requests, commands;
    for (const ReceivedWrite &w : phone.writesReceived())
    {
        if (w.handle == rti->valueHandle)
        {
            (w.command ? commands : requests).push_back(w.value);
        }
    }
    EXPECT_EQ((std::vector<Bytes>{{0x11, 0x22, 0x33, 0x44}}), requests);
    ASSERT_EQ(kWriteCmds, commands.size());
    EXPECT_EQ(kWriteCmds, g_cli.cmdRsps) << "one ATTC_WRITE_CMD_RSP per command";
    for (unsigned n = 0; n < kWriteCmds; n++)
    {
        EXPECT_EQ((Bytes{0xC0, uint8_t(n), uint8_t(n), uint8_t(n)}), commands[n]);
    }

    // A notification, and an indication our client confirms.
    ASSERT_TRUE(phone.wait(phone.notify(ct->valueHandle, {1, 2, 3})));
    char ntf[64];
    std::snprintf(ntf, sizeof(ntf), "ATTC_HANDLE_VALUE_NTF handle 0x%04x len 3\n", ct->valueHandle);
    ASSERT_TRUE(waitTrace(ntf));
    auto ind = phone.indicate(ct->valueHandle, {4, 5, 6, 7});
    ASSERT_TRUE(phone.wait(ind));
    EXPECT_TRUE(ind->ok) << "confirmed";
    char indLine[64];
    std::snprintf(indLine, sizeof(indLine), "ATTC_HANDLE_VALUE_IND handle 0x%04x len 4\n",
                  ct->valueHandle);
    EXPECT_NE(std::string::npos, trace().find(indLine));

    // The phone stops answering: 30 s after our read the application hears
    // so, and the link closes.
    phone.setAttSilent(true);
    ASSERT_TRUE(phone.wait(phone.notify(ct->valueHandle, {0xDE, 0xAD})));
    ASSERT_TRUE(waitTrace("ATTC_HANDLE_VALUE_NTF"));
    phone.runFor(29 * kSec);
    EXPECT_EQ(std::string::npos, trace().find("status 0x71"));
    ASSERT_TRUE(waitTrace("ATTC_READ_RSP status 0x71 len 0\n", 2 * kSec));
    ASSERT_TRUE(waitTrace("DM_CONN_CLOSE_IND"));
    ASSERT_TRUE(phone.runUntil([&] { return !phone.connected(); }, 2 * kSec, "the link closed"));
}

} // namespace

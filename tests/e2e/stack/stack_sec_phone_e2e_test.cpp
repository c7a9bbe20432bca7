// The security test image on the virtual orvane2_blue_evb against the phone
// peer in the same process (its host is BlueZ's protocol code, its Security
// Manager written apart from ours), on the EM9304's radio medium: legacy
// and Secure Connections pairing in both roles, Just Works, passkey entry
// with either side entering, numeric comparison confirmed and rejected,
// bonding with every key, encrypted reconnection either way, a refused LTK
// request, a comparison left unanswered until the 30 s time-out, and bad
// input the phone sends raw on channel 6, each followed by a good pairing.
//
// The image prints one line per event; the tests read its security lines
// and what the phone saw. Every test's HCI log of the image is decoded by
// btmon.
#include <gtest/gtest.h>

#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <optional>
#include <sstream>
#include <string>
#include <vector>

#include "image_world.hpp"
#include "l2cap_log.hpp"
#include "scheduler_time.hpp"
#include "stack_log_check.hpp"
#include "stack_sec_image.h"
#include "test_bytes.hpp"

namespace
{

using namespace sim::peers::phone;
using Status = PairingResult::Status;

constexpr sim::Time kMs = sim::kNsPerMs;
constexpr sim::Time kSec = sim::kNsPerSec;

// The EM9304's own public address.
const Address kImage = Address::publicAddress("00:00:00:00:00:01");
const Address kPhone = Address::publicAddress("00:00:00:00:00:0A");

class SecPhone : public testsupport::ImageWorld
{
  protected:
    SecPhone() { saysWithin = 5 * kSec; }

    // The image starts as the phone comes up.
    void start(const stack_sec_config_t &image, PhoneConfig pc)
    {
        logHci("stack-sec-phone");
        buildChip();
        cfg = image;
        addPhone(pc, [this](Phone &)
                 { board.run([this] { stack_sec_main(&cfg); }, board.clock().now()); });
    }

    // The image's security lines (DM_SEC_...), in order.
    std::vector<std::string> secLines()
    {
        std::vector<std::string> out;
        std::istringstream in(trace());
        std::string line;
        while (std::getline(in, line))
        {
            if (line.rfind("DM_SEC_", 0) == 0 && line.rfind("DM_SEC_ECC_KEY_IND", 0) != 0)
            {
                out.push_back(line);
            }
        }
        return out;
    }

    void connect()
    {
        ASSERT_TRUE(imageSays("DM_ADV_START_IND", advStarts + 1));
        advStarts++;
        ASSERT_TRUE(phone->wait(phone->connect(kImage)));
        ASSERT_TRUE(imageSays("DM_CONN_OPEN_IND", ++opens));
    }

    void disconnect()
    {
        ASSERT_TRUE(phone->wait(phone->disconnect()));
        ASSERT_TRUE(imageSays("DM_CONN_CLOSE_IND", ++closes));
    }

    PairingResult pair()
    {
        auto p = phone->pair();
        EXPECT_TRUE(phone->wait(p, 40 * kSec));
        return phone->pairing().value_or(PairingResult{});
    }

    // The SMP PDUs the phone received from us.
    std::vector<std::vector<uint8_t>> ourSmp()
    {
        std::vector<std::vector<uint8_t>> out;
        for (const FixedChannelPdu &f : phone->fixedChannelLog())
        {
            if (f.cid == 6)
            {
                out.push_back(f.pdu);
            }
        }
        return out;
    }

    // Commands of the image, from its HCI log.
    std::vector<uint16_t> imageCommands()
    {
        std::vector<uint16_t> out;
        for (const auto &r : hciLog())
        {
            if (r.type == 1 && r.bytes.size() >= 2)
            {
                out.push_back(testsupport::get16(r.bytes, 0));
            }
        }
        return out;
    }

    void expectLogDecodes() { stacke2e::expectLogDecodes(closeHciLog()); }

    static stack_sec_config_t peripheral(uint8_t links = 2)
    {
        stack_sec_config_t c;
        stack_sec_default_config(&c);
        c.links = links;
        return c;
    }

    stack_sec_config_t cfg{};
    size_t advStarts = 0, opens = 0, closes = 0;
};

const Key128 kImageIrk = {0xA0, 0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7,
                          0xA8, 0xA9, 0xAA, 0xAB, 0xAC, 0xAD, 0xAE, 0xAF};

TEST_F(SecPhone, SecureConnectionsJustWorksAsPeripheralBondsAndReconnectsEncrypted)
{
    start(peripheral(), PhoneConfig{});
    connect();
    const PairingResult r = pair();
    ASSERT_TRUE(r.ok()) << toString(r);
    EXPECT_TRUE(r.secureConnections);
    EXPECT_EQ(PairingMethod::JustWorks, r.method);
    ASSERT_TRUE(imageSays("DM_SEC_PAIR_CMPL_IND"));
    const std::vector<std::string> lines = secLines();
    ASSERT_GE(lines.size(), 4u);
    EXPECT_EQ("DM_SEC_PAIR_IND id 1 auth 0x09 oob 0", lines[0]);
    EXPECT_EQ("DM_SEC_ENCRYPT_IND id 1 ltk 0 level 1", lines[1]);
    EXPECT_EQ("DM_SEC_KEY_IND type 1 level 1 size 16", lines[2]) << "the shared LTK, as peripheral";
    EXPECT_NE(lines.end(),
              std::find(lines.begin(), lines.end(), "DM_SEC_KEY_IND type 4 level 1 size 16"));
    EXPECT_EQ("DM_SEC_PAIR_CMPL_IND id 1 auth 0x09 level 1", lines.back());
    // The phone knows us by our public identity and the IRK we set.
    const Bond *b = phone->bondFor(kImage);
    ASSERT_NE(nullptr, b);
    EXPECT_EQ(kImage, b->peerIdentity);
    ASSERT_TRUE(b->peerIrk);
    EXPECT_EQ(kImageIrk, *b->peerIrk);

    disconnect();
    connect();
    auto e = phone->encrypt();
    ASSERT_TRUE(phone->wait(e));
    EXPECT_TRUE(e->ok) << "status " << int(e->hciStatus);
    ASSERT_TRUE(imageSays("DM_SEC_ENCRYPT_IND id 1 ltk 1 level 1"));
    EXPECT_EQ(1u, count("DM_SEC_LTK_REQ_IND id 1 ediv 0x0000"));
    disconnect();
    ASSERT_TRUE(imageSays("script done"));
    expectLogDecodes();
}

TEST_F(SecPhone, LegacyJustWorksAsPeripheralReportsEveryKeyTypeAndReconnects)
{
    PhoneConfig pc;
    pc.security = securitySettings(IoCapability::NoInputNoOutput, false, false);
    start(peripheral(), pc);
    connect();
    const PairingResult r = pair();
    ASSERT_TRUE(r.ok()) << toString(r);
    EXPECT_FALSE(r.secureConnections);
    ASSERT_TRUE(imageSays("DM_SEC_PAIR_CMPL_IND"));
    const std::vector<std::string> lines = secLines();
    for (int type : {1, 2, 4, 8})
    {
        EXPECT_NE(lines.end(),
                  std::find(lines.begin(), lines.end(),
                            "DM_SEC_KEY_IND type " + std::to_string(type) + " level 1 size 16"))
            << "key type " << type;
    }
    EXPECT_EQ("DM_SEC_PAIR_CMPL_IND id 1 auth 0x01 level 1", lines.back());
    const Bond *b = phone->bondFor(kImage);
    ASSERT_NE(nullptr, b);
    ASSERT_TRUE(b->peerLtk) << "the LTK we distributed";

    // The phone encrypts with the key we gave it; we find it by EDIV.
    disconnect();
    connect();
    auto e = phone->encrypt();
    ASSERT_TRUE(phone->wait(e));
    EXPECT_TRUE(e->ok) << "status " << int(e->hciStatus);
    char ediv[64];
    std::snprintf(ediv, sizeof(ediv), "DM_SEC_LTK_REQ_IND id 1 ediv 0x%04x", b->peerLtk->ediv);
    EXPECT_EQ(1u, count(ediv));
    ASSERT_TRUE(imageSays("DM_SEC_ENCRYPT_IND id 1 ltk 1 level 1"));
    disconnect();
    expectLogDecodes();
}

struct PasskeyCase
{
    const char *name;
    bool sc;
    uint8_t imageIo;
    IoCapability phoneIo;
    bool imageDisplays;
    const char *level;
};

class SecPhonePasskey : public SecPhone, public ::testing::WithParamInterface<PasskeyCase>
{
};

TEST_P(SecPhonePasskey, TheSideThatEntersTypesWhatTheOtherShows)
{
    const PasskeyCase &c = GetParam();
    stack_sec_config_t img = peripheral(1);
    img.smp.ioCap = c.imageIo;
    img.auth = static_cast<uint8_t>(SMP_AUTH_BOND_FLAG | SMP_AUTH_MITM_FLAG |
                                    (c.sc ? SMP_AUTH_SC_FLAG : 0));
    img.passkey = 402519;
    PhoneConfig pc;
    pc.security = securitySettings(c.phoneIo, true, c.sc);
    if (c.imageDisplays)
    {
        pc.script.passkey = 402519;
    }
    else
    {
        pc.script.displayPasskey = 402519;
    }
    start(img, pc);
    connect();
    const PairingResult r = pair();
    ASSERT_TRUE(r.ok()) << toString(r);
    EXPECT_EQ(PairingMethod::PasskeyEntry, r.method);
    EXPECT_TRUE(r.authenticated);
    EXPECT_EQ(1u, count(std::string("DM_SEC_AUTH_REQ_IND id 1 oob 0 display ") +
                        (c.imageDisplays ? "1" : "0")));
    ASSERT_TRUE(imageSays(std::string("DM_SEC_PAIR_CMPL_IND id 1 auth ") +
                          (c.sc ? "0x0d" : "0x05") + " level " + c.level));
    disconnect();
    expectLogDecodes();
}

INSTANTIATE_TEST_SUITE_P(
    Methods, SecPhonePasskey,
    ::testing::Values(PasskeyCase{"ScImageShowsPhoneEnters", true, SMP_IO_DISP_ONLY,
                                  IoCapability::KeyboardOnly, true, "3"},
                      PasskeyCase{"ScPhoneShowsImageEnters", true, SMP_IO_KEY_ONLY,
                                  IoCapability::DisplayOnly, false, "3"},
                      PasskeyCase{"LegacyImageShowsPhoneEnters", false, SMP_IO_DISP_ONLY,
                                  IoCapability::KeyboardOnly, true, "2"},
                      PasskeyCase{"LegacyPhoneShowsImageEnters", false, SMP_IO_KEY_ONLY,
                                  IoCapability::DisplayOnly, false, "2"}),
    [](const ::testing::TestParamInfo<PasskeyCase> &i) { return i.param.name; });

TEST_F(SecPhone, NumericComparisonConfirmedShowsTheSameNumberOnBothSides)
{
    stack_sec_config_t img = peripheral(1);
    img.smp.ioCap = SMP_IO_DISP_YES_NO;
    img.auth = SMP_AUTH_BOND_FLAG | SMP_AUTH_MITM_FLAG | SMP_AUTH_SC_FLAG;
    PhoneConfig pc;
    pc.security = securitySettings(IoCapability::DisplayYesNo, true, true);
    pc.script.confirmNumeric = true;
    start(img, pc);
    connect();
    const PairingResult r = pair();
    ASSERT_TRUE(r.ok()) << toString(r);
    EXPECT_EQ(PairingMethod::NumericComparison, r.method);
    ASSERT_TRUE(phone->comparedNumber().has_value());
    char shown[64];
    std::snprintf(shown, sizeof(shown), "DM_SEC_COMPARE_IND id 1 value %06u",
                  *phone->comparedNumber());
    EXPECT_EQ(1u, count(shown));
    ASSERT_TRUE(imageSays("DM_SEC_PAIR_CMPL_IND id 1 auth 0x0d level 3"));
    disconnect();
}

TEST_F(SecPhone, NumericComparisonRejectedByTheImageFailsOnBothSides)
{
    stack_sec_config_t img = peripheral(1);
    img.smp.ioCap = SMP_IO_DISP_YES_NO;
    img.auth = SMP_AUTH_BOND_FLAG | SMP_AUTH_MITM_FLAG | SMP_AUTH_SC_FLAG;
    img.compare = 0;
    PhoneConfig pc;
    pc.security = securitySettings(IoCapability::DisplayYesNo, true, true);
    pc.script.confirmNumeric = true;
    start(img, pc);
    connect();
    const PairingResult r = pair();
    EXPECT_EQ(Status::Failed, r.status);
    EXPECT_EQ(smp_reason::kNumericComparisonFailed, r.reason);
    EXPECT_TRUE(r.reasonFromPeer);
    ASSERT_TRUE(imageSays("DM_SEC_PAIR_FAIL_IND id 1 status 0x0c"));
    EXPECT_EQ(0u, count("DM_SEC_KEY_IND"));
    EXPECT_TRUE(phone->bonds().empty());
    disconnect();
}

TEST_F(SecPhone, AnUnansweredComparisonFailsAfterThirtySeconds)
{
    stack_sec_config_t img = peripheral(1);
    img.smp.ioCap = SMP_IO_DISP_YES_NO;
    img.auth = SMP_AUTH_BOND_FLAG | SMP_AUTH_MITM_FLAG | SMP_AUTH_SC_FLAG;
    img.compare = -1;
    PhoneConfig pc;
    pc.security = securitySettings(IoCapability::DisplayYesNo, true, true);
    pc.script.confirmNumeric = true;
    start(img, pc);
    connect();
    auto p = phone->pair();
    ASSERT_TRUE(imageSays("DM_SEC_COMPARE_IND", 1, 5 * kSec));
    ASSERT_TRUE(imageSays("DM_SEC_PAIR_FAIL_IND id 1 status 0xe1", 1, 40 * kSec));
    const sim::Time failed = board.clock().now();
    // Every PDU restarts the 30 s, the last one we sent (our nonce) too.
    // The phone hears a PDU up to a connection interval after we queue it,
    // and the failure line reaches the console a few milliseconds late.
    sim::Time firstOurs = 0, lastOurs = 0;
    for (const FixedChannelPdu &f : phone->fixedChannelLog())
    {
        if (f.cid == 6)
        {
            firstOurs = firstOurs == 0 ? f.time : firstOurs;
            lastOurs = f.time;
        }
    }
    const sim::Time timeout = testsupport::schedulerTime(30 * kSec);
    EXPECT_GE(failed - lastOurs, timeout - 50 * kMs);
    EXPECT_LE(failed - lastOurs, timeout + 50 * kMs);
    EXPECT_GT(failed - firstOurs, timeout + 50 * kMs) << "the time-out counts from the last PDU";
    EXPECT_EQ(0u, count("DM_SEC_KEY_IND"));
    ASSERT_TRUE(phone->wait(p, 40 * kSec));
    EXPECT_FALSE(phone->pairing()->ok());
}

TEST_F(SecPhone, ARefusedLtkRequestFailsTheEncryptionOnBothSides)
{
    stack_sec_config_t img = peripheral(2);
    img.answerLtk = false;
    start(img, PhoneConfig{});
    connect();
    ASSERT_TRUE(pair().ok());
    disconnect();
    connect();
    auto e = phone->encrypt();
    ASSERT_TRUE(phone->wait(e));
    EXPECT_FALSE(e->ok);
    EXPECT_EQ(0x06, e->hciStatus) << "PIN or key missing";
    ASSERT_TRUE(imageSays("DM_SEC_ENCRYPT_FAIL_IND id 1 status 0x06"));
    EXPECT_EQ(1u, count("DM_SEC_LTK_REQ_IND"));
    disconnect();
}

class SecPhoneCentral : public SecPhone, public ::testing::WithParamInterface<bool>
{
};

TEST_P(SecPhoneCentral, TheImagePairsAsCentralThenEncryptsTheNextLinkWithTheStoredKey)
{
    const bool sc = GetParam();
    stack_sec_config_t img;
    stack_sec_default_config(&img);
    img.central = true;
    img.peerAddrType = 0;
    std::copy(kPhone.bytes.begin(), kPhone.bytes.end(), img.peerAddr);
    img.pairOnConnect = true;
    img.encryptWithKey = true;
    img.closeWhenSecure = true;
    img.links = 2;
    img.auth = static_cast<uint8_t>(SMP_AUTH_BOND_FLAG | (sc ? SMP_AUTH_SC_FLAG : 0));
    PhoneConfig pc;
    pc.security = securitySettings(IoCapability::NoInputNoOutput, false, sc);
    start(img, pc);

    AdvertisingParameters adv;
    adv.data = {0x02, 0x01, 0x06};
    ASSERT_TRUE(phone->wait(phone->startAdvertising(adv)));
    ASSERT_TRUE(phone->wait(phone->acceptConnection()));
    ASSERT_TRUE(phone->runUntil([&] { return phone->pairing().has_value(); }, 10 * kSec,
                                "the image's pairing"));
    EXPECT_TRUE(phone->pairing()->ok()) << toString(*phone->pairing());
    EXPECT_EQ(sc, phone->pairing()->secureConnections);
    ASSERT_TRUE(imageSays("DM_SEC_PAIR_CMPL_IND"));
    EXPECT_EQ(1u, count("DM_SEC_KEY_IND type 2 level 1 size 16")) << "the key as central";

    // The image closes, scans again and encrypts with the stored key.
    ASSERT_TRUE(phone->runUntil([&] { return !phone->connected(); }, 5 * kSec, "the close"));
    ASSERT_TRUE(phone->wait(phone->startAdvertising(adv)));
    ASSERT_TRUE(phone->wait(phone->acceptConnection()));
    ASSERT_TRUE(imageSays("DM_SEC_ENCRYPT_IND id 1 ltk 1 level 1", 1, 5 * kSec));
    EXPECT_EQ(1u, phone->pairings().size()) << "no second pairing";
    ASSERT_TRUE(imageSays("script done", 1, 5 * kSec));
    expectLogDecodes();
}

INSTANTIATE_TEST_SUITE_P(Pairing, SecPhoneCentral, ::testing::Values(false, true),
                         [](const ::testing::TestParamInfo<bool> &i)
                         { return i.param ? "SecureConnections" : "Legacy"; });

// ---- Against BlueZ's own Security Manager ----
//
// The phone's SMP is BlueZ's test host's (emulator/smp.c), sending its
// requests as it makes them: on a dual-mode controller, as desktop hosts
// have, both key distributions of its Pairing Request are 0x0F (the
// link-key bit set). It has Just Works and, with a passkey of zero (it
// neither shows nor asks for one), Passkey Entry in legacy pairing and
// Secure Connections; it confirms every numeric comparison. It
// distributes keys of zeros.

struct BluezCase
{
    const char *name;
    bool imageCentral;
    bool sc;
    uint8_t imageIo;
    IoCapability phoneIo;
    bool mitm;
    const char *level; // of the pairing, as the image prints it
};

class SecAgainstBluez : public SecPhone, public ::testing::WithParamInterface<BluezCase>
{
  protected:
    // SMP PDUs the image received (from its HCI log).
    std::vector<std::vector<uint8_t>> smpReceived()
    {
        std::vector<std::vector<uint8_t>> out;
        for (const testsupport::L2capFrame &f :
             testsupport::channelFrames(hciLog(), testsupport::kSmpCid, testsupport::Direction::ToHost))
        {
            if (!f.pdu.empty())
            {
                out.push_back(f.pdu);
            }
        }
        return out;
    }
};

TEST_P(SecAgainstBluez, PairsInEveryMethodBluezHas)
{
    const BluezCase &c = GetParam();
    stack_sec_config_t img = peripheral(1);
    img.smp.ioCap = c.imageIo;
    img.auth = static_cast<uint8_t>(SMP_AUTH_BOND_FLAG | (c.mitm ? SMP_AUTH_MITM_FLAG : 0) |
                                    (c.sc ? SMP_AUTH_SC_FLAG : 0));
    img.passkey = 0; // what BlueZ's test host types or shows
    img.compare = 1;
    if (c.imageCentral)
    {
        img.central = true;
        img.peerAddrType = 0;
        std::copy(kPhone.bytes.begin(), kPhone.bytes.end(), img.peerAddr);
        img.pairOnConnect = true;
    }
    PhoneConfig pc;
    pc.smp = SmpImplementation::BlueZTestHost;
    pc.controller.bredrFeatures = true;
    pc.security = securitySettings(c.phoneIo, c.mitm, c.sc);
    start(img, pc);

    if (c.imageCentral)
    {
        AdvertisingParameters adv;
        adv.data = {0x02, 0x01, 0x06};
        ASSERT_TRUE(phone->wait(phone->startAdvertising(adv)));
        ASSERT_TRUE(phone->wait(phone->acceptConnection()));
    }
    else
    {
        connect();
        auto p = phone->pair();
        ASSERT_TRUE(phone->wait(p));
        EXPECT_TRUE(p->ok);
    }
    const std::string done = std::string("DM_SEC_PAIR_CMPL_IND id 1 auth 0x") +
                             (c.mitm ? (c.sc ? "0d" : "05") : (c.sc ? "09" : "01")) + " level " +
                             c.level;
    ASSERT_TRUE(imageSays(done, 1, 10 * kSec)) << trace();
    EXPECT_EQ(0u, count("DM_SEC_PAIR_FAIL_IND"));
    ASSERT_TRUE(phone->runUntil([&] { return phone->link() && phone->link()->encrypted; }, kSec,
                                "the phone's link to be encrypted"));
    if (c.mitm && !(c.sc && c.imageIo == SMP_IO_DISP_YES_NO))
    {
        EXPECT_EQ(1u, count("DM_SEC_AUTH_REQ_IND"));
    }

    // BlueZ's request as it sent it.
    const auto got = smpReceived();
    ASSERT_FALSE(got.empty());
    if (!c.imageCentral)
    {
        // The same bonding, MITM and Secure Connections bits as ours.
        EXPECT_EQ((std::vector<uint8_t>{0x01, static_cast<uint8_t>(c.phoneIo), 0x00, img.auth, 0x10,
                                        0x0F, 0x0F}),
                  got[0]);
    }
    else
    {
        EXPECT_EQ(0x02, got[0][0]) << "BlueZ's response";
    }
    disconnect();
    expectLogDecodes();
}

INSTANTIATE_TEST_SUITE_P(
    BothRoles, SecAgainstBluez,
    ::testing::Values(BluezCase{"BluezCentralLegacyJustWorks", false, false, SMP_IO_NO_IN_NO_OUT,
                                IoCapability::NoInputNoOutput, false, "1"},
                      BluezCase{"BluezCentralScJustWorks", false, true, SMP_IO_NO_IN_NO_OUT,
                                IoCapability::NoInputNoOutput, false, "1"},
                      BluezCase{"BluezCentralLegacyPasskeyImageShows", false, false,
                                SMP_IO_DISP_ONLY, IoCapability::KeyboardOnly, true, "2"},
                      BluezCase{"BluezCentralScPasskeyImageEnters", false, true, SMP_IO_KEY_ONLY,
                                IoCapability::DisplayOnly, true, "3"},
                      BluezCase{"BluezCentralScNumericComparison", false, true, SMP_IO_DISP_YES_NO,
                                IoCapability::DisplayYesNo, true, "3"},
                      BluezCase{"BluezPeripheralLegacyJustWorks", true, false, SMP_IO_NO_IN_NO_OUT,
                                IoCapability::NoInputNoOutput, false, "1"},
                      BluezCase{"BluezPeripheralScJustWorks", true, true, SMP_IO_NO_IN_NO_OUT,
                                IoCapability::NoInputNoOutput, false, "1"},
                      BluezCase{"BluezPeripheralLegacyPasskeyImageEnters", true, false,
                                SMP_IO_KEY_ONLY, IoCapability::DisplayOnly, true, "2"},
                      BluezCase{"BluezPeripheralScPasskeyImageShows", true, true, SMP_IO_DISP_ONLY,
                                IoCapability::KeyboardOnly, true, "3"},
                      BluezCase{"BluezPeripheralScNumericComparison", true, true,
                                SMP_IO_DISP_YES_NO, IoCapability::DisplayYesNo, true, "3"}),
    [](const ::testing::TestParamInfo<BluezCase> &i) { return std::string(i.param.name); });

// BlueZ's SMP as central starts the encryption as soon as it has our
// Pairing Random, while our STK still comes back from the controller's LE
// Encrypt (a busy device takes its time over it): with that answer slowed
// down, the central's LTK request reaches us before the STK. It waits for
// the STK, is answered with it, and the pairing completes on the encrypted
// link.
TEST_F(SecPhone, ALegacyLtkRequestBeforeOurStkIsAnsweredWithIt)
{
    stack_sec_config_t img = peripheral(1);
    img.auth = SMP_AUTH_BOND_FLAG;
    PhoneConfig pc;
    pc.smp = SmpImplementation::BlueZTestHost;
    pc.controller.bredrFeatures = true;
    pc.security = securitySettings(IoCapability::NoInputNoOutput, false, false);
    start(img, pc);
    connect();
    constexpr uint16_t kLeEncrypt = 0x2017, kLtkReply = 0x201A;
    em->controller().slowCommand(kLeEncrypt, 500 * kMs);
    auto p = phone->pair();
    ASSERT_TRUE(phone->wait(p));
    EXPECT_TRUE(p->ok);
    ASSERT_TRUE(imageSays("DM_SEC_PAIR_CMPL_IND id 1 auth 0x01 level 1", 1, 10 * kSec)) << trace();
    EXPECT_EQ(0u, count("DM_SEC_PAIR_FAIL_IND"));
    EXPECT_EQ(0u, count("DM_SEC_LTK_REQ_IND")) << "the pairing answers its own request";
    EXPECT_EQ(1u, count("DM_SEC_ENCRYPT_IND id 1 ltk 0 level 1"));
    ASSERT_TRUE(phone->runUntil([&] { return phone->link() && phone->link()->encrypted; }, kSec,
                                "the phone's link to be encrypted"));

    // The race took place: in the image's HCI log the LTK request came
    // before the answer of the last LE Encrypt (the STK), and the reply
    // with the key went out after it.
    const std::vector<testsupport::SnoopRecord> recs = hciLog();
    ASSERT_FALSE(recs.empty());
    auto opcodeAt = [](const std::vector<uint8_t> &b, size_t i)
    { return testsupport::get16(b, i); };
    std::optional<size_t> ltkRequest, stk, reply;
    for (size_t i = 0; i < recs.size(); i++)
    {
        const std::vector<uint8_t> &b = recs[i].bytes;
        if (recs[i].type == 4 && b.size() >= 3 && b[0] == 0x3E && b[2] == 0x05 && !ltkRequest)
        {
            ltkRequest = i;
        }
        if (recs[i].type == 4 && b.size() >= 5 && b[0] == 0x0E && opcodeAt(b, 3) == kLeEncrypt &&
            !reply)
        {
            stk = i;
        }
        if (recs[i].type == 1 && b.size() >= 2 && opcodeAt(b, 0) == kLtkReply)
        {
            EXPECT_FALSE(reply.has_value()) << "a second LTK reply";
            reply = i;
        }
    }
    ASSERT_TRUE(ltkRequest && stk && reply);
    EXPECT_LT(*ltkRequest, *stk);
    EXPECT_LT(*stk, *reply);
    disconnect();
    expectLogDecodes();
}

TEST_F(SecPhone, BadInputFromThePhoneFailsThePairingAndAGoodOneFollows)
{
    stack_sec_config_t img = peripheral(1);
    img.smp.ioCap = SMP_IO_DISP_ONLY; // shows its passkey when MITM is asked for
    start(img, PhoneConfig{});
    connect();
    const std::vector<uint8_t> preq = {0x01, 0x03, 0x00, 0x09, 0x10, 0x03, 0x03};
    auto goodPairing = [&]
    {
        phone->setSecurity(securitySettings(IoCapability::NoInputNoOutput, false, true));
        phone->setScript(PairingScript{});
        phone->runFor(200 * kMs); // the phone's answers to the raw exchange settle
        const PairingResult r = pair();
        EXPECT_TRUE(r.ok()) << toString(r);
    };
    auto ourLastReason = [&]() -> int
    {
        const auto all = ourSmp();
        return !all.empty() && all.back().size() == 2 && all.back()[0] == 0x05 ? all.back()[1] : -1;
    };

    // 1. A public key off the curve: DHKey Check Failed, and no DH key is
    //    asked of the controller.
    {
        std::vector<uint8_t> pk(65, 0x11);
        pk[0] = 0x0C;
        const auto before = imageCommands();
        const auto dhBefore = std::count(before.begin(), before.end(), 0x2026);
        phone->sendFixed(6, preq);
        phone->sendFixed(6, pk);
        ASSERT_TRUE(imageSays("DM_SEC_PAIR_FAIL_IND id 1 status 0x0b", 1));
        const auto after = imageCommands();
        EXPECT_EQ(dhBefore, std::count(after.begin(), after.end(), 0x2026))
            << "no LE Generate DHKey for a key off the curve";
        goodPairing();
    }
    // 2. A wrong confirm value: the phone enters another passkey than the
    //    one the image shows.
    {
        phone->setSecurity(securitySettings(IoCapability::KeyboardOnly, true, true));
        PairingScript wrong;
        wrong.passkey = 111111;
        phone->setScript(wrong);
        const PairingResult r = pair();
        EXPECT_EQ(Status::Failed, r.status);
        ASSERT_TRUE(imageSays("DM_SEC_PAIR_FAIL_IND id 1 status 0x04", 1));
        EXPECT_EQ(SMP_ERR_CONFIRM_VALUE, ourLastReason());
        goodPairing();
    }
    // 3. A second Pairing Request in the middle of a pairing.
    {
        auto p = phone->pair();
        ASSERT_TRUE(imageSays("DM_SEC_PAIR_IND", 4));
        phone->sendFixed(6, preq);
        ASSERT_TRUE(imageSays("DM_SEC_PAIR_FAIL_IND id 1 status 0x08", 1));
        ASSERT_TRUE(phone->wait(p));
        EXPECT_EQ(SMP_ERR_UNSPECIFIED, ourLastReason());
        EXPECT_EQ(SMP_ERR_UNSPECIFIED, phone->pairing()->reason);
        goodPairing();
    }
    // 4. A PDU the pairing does not expect (a DHKey check before any key).
    {
        auto p = phone->pair();
        ASSERT_TRUE(imageSays("DM_SEC_PAIR_IND", 6));
        std::vector<uint8_t> check(17, 0x5A);
        check[0] = 0x0D;
        phone->sendFixed(6, check);
        ASSERT_TRUE(imageSays("DM_SEC_PAIR_FAIL_IND id 1 status 0x08", 2));
        ASSERT_TRUE(phone->wait(p));
        EXPECT_EQ(SMP_ERR_UNSPECIFIED, ourLastReason());
        goodPairing();
    }
    // 5. Three failed pairings in a row, then a fourth request within 3 s:
    //    Repeated Attempts, and the application hears nothing of it.
    for (int i = 0; i < 3; i++)
    {
        auto p = phone->pair();
        ASSERT_TRUE(imageSays("DM_SEC_PAIR_IND", 8 + i));
        phone->sendFixed(6, preq);
        ASSERT_TRUE(imageSays("DM_SEC_PAIR_FAIL_IND id 1 status 0x08", 3 + i));
        ASSERT_TRUE(phone->wait(p));
    }
    const size_t pairInds = count("DM_SEC_PAIR_IND");
    phone->runFor(100 * kMs);
    phone->sendFixed(6, preq);
    ASSERT_TRUE(phone->runUntil([&] { return ourLastReason() == SMP_ERR_ATTEMPTS; }, kSec,
                                "Repeated Attempts"));
    EXPECT_EQ(pairInds, count("DM_SEC_PAIR_IND"));
    phone->runFor(3 * kSec);
    goodPairing();
    ASSERT_TRUE(imageSays("DM_SEC_PAIR_CMPL_IND", 5));
    disconnect();
    expectLogDecodes();
}

} // namespace

// The proximity tag images against the phone peer (BlueZ's protocol code):
// tag_demo on the orvane2_blue_evb with its EM9304, or tag_demo_o3 on the
// orvane3_evb with its BLE core (TAG_DEMO_O3), each flashed as built and
// started through its reset handler.
//
// The phone serves Immediate Alert and GAP's Central Address Resolution, so
// the tag finds what it looks for. The tests read the image's trace, what
// the phone saw and received, the frames on the air and the image's HCI
// log. Button codes the board's buttons do not give are handed to the image
// between two passes of its loop (EvaluationBoard::callInImage).
#include <gtest/gtest.h>

#include <algorithm>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "app_db.h"
#include "app_dispatch.h"
#include "app_ui.h"
#include "dm_main.h"
#include "held_buffers.hpp"
#include "image_fixture.hpp"
#include "tag_api.h"
#ifdef TAG_DEMO_O3
#include "mv_shell_orvane3.h"
#else
#include "mv_shell_orvane2.h"
#endif

namespace
{

using namespace sim::peers::phone;
using Bytes = std::vector<uint8_t>;

constexpr sim::Time kMs = sim::kNsPerMs;
constexpr sim::Time kSec = sim::kNsPerSec;

#ifdef TAG_DEMO_O3
using TagBoard = sim::boards::Orvane3Evb;
const char *const kBanner = "Dozara Tag Example\n";
#else
using TagBoard = sim::boards::Orvane2BlueEvb;
const char *const kBanner = "Orvane2 Dozara Tag Example\n";
#endif

// The tag's own attributes.
constexpr uint16_t kServiceChangedCcc = 0x0013;
constexpr uint16_t kLinkLossLevel = 0x0052;
constexpr uint16_t kImmediateAlertLevel = 0x0055;

constexpr uint16_t kSetAdvParams = 0x2006;
constexpr uint16_t kWhiteListAdd = 0x2011;

constexpr uint8_t kAttErrInsufficientAuthentication = 0x05;
constexpr uint8_t kAttErrInsufficientEncryption = 0x0F;

// One name per image, so that both images' tests can sit in one test list.
#ifdef TAG_DEMO_O3
#define TAG_FIXTURE TagDemoO3
#else
#define TAG_FIXTURE TagDemo
#endif
#define TAG_TEST_(fixture, name) TEST_F(fixture, name)
#define TAG_TEST(name) TAG_TEST_(TAG_FIXTURE, name)

class TAG_FIXTURE : public testsupport::ImageFixture<TagBoard>
{
  protected:
    void SetUp() override
    {
        pressTime = 200 * kMs;
        logHci("tag_demo");
        captureAdvertising();
        start();
    }

    // A phone 2 m away that serves Immediate Alert and says it resolves
    // private addresses.
    Phone *addPhone(PhoneConfig pc = {})
    {
        pc.seed = phones.size() + 1;
        pc.centralAddressResolution = 1;
        return &ImageFixture::addPhone(pc, [this](Phone &p)
                                       { phoneAlertLevel = serveImmediateAlert(p); });
    }

    void connect()
    {
        ASSERT_TRUE(phone->wait(phone->connect(image())));
        ASSERT_TRUE(imageSays(">>> Connection opened <<<", ++opens));
    }

    void pair()
    {
        ASSERT_TRUE(phone->wait(phone->pair(), 40 * kSec));
        ASSERT_TRUE(phone->pairing().has_value());
        ASSERT_TRUE(phone->pairing()->ok()) << toString(*phone->pairing());
    }

    // The tag is done with the phone's services once it has switched the
    // phone's Service Changed indications on.
    bool configured(size_t n = 1)
    {
        return phone->runUntil([&] { return serviceChangedCccWrites() >= n; }, 20 * kSec,
                               "the tag to configure the phone's Service Changed");
    }

    size_t serviceChangedCccWrites()
    {
        size_t n = 0;
        for (const ReceivedWrite &w : phone->writesReceived())
        {
            if (w.handle == phoneServiceChangedCcc() && w.value == Bytes{0x02, 0x00})
            {
                n++;
            }
        }
        return n;
    }

    uint16_t phoneServiceChangedCcc()
    {
        const auto *c = phone->servedCharacteristic(Uuid::of16(gatt::kServiceChanged));
        return c != nullptr ? c->cccHandle : 0;
    }

    void code(uint8_t btn)
    {
        evb->callInImage([btn] { AppUiBtnTest(btn); });
    }

    // A button code handed to the image, and the loop run that takes it.
    void codeRun(uint8_t btn)
    {
        code(btn);
        runFor(300 * kMs);
    }

    // Whether the image's database holds a bond.
    bool bondedInImage()
    {
        bool bonded = false;
        evb->callInImage([&bonded] { bonded = AppDbCheckBonded() != FALSE; });
        runFor(50 * kMs);
        return bonded;
    }

    // The phone connected, paired and bonded, and gone again.
    void bondThenLeave()
    {
        ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
        connect();
        pair();
        ASSERT_TRUE(phone->pairing()->bonded);
        ASSERT_TRUE(configured());
        ASSERT_TRUE(phone->wait(phone->disconnect()));
        ASSERT_TRUE(imageSays(">>> Connection closed <<<"));
        runFor(500 * kMs);
    }

    std::vector<testsupport::SnoopRecord> commandsOf(uint16_t opcode)
    {
        std::vector<testsupport::SnoopRecord> out;
        for (const auto &r : hciLog())
        {
            if (testsupport::isCommand(r, opcode))
            {
                out.push_back(r);
            }
        }
        return out;
    }

    // Start-to-start times of the ADV_INDs on the first advertising channel
    // heard between from and to.
    std::vector<sim::Time> advGaps(sim::Time from, sim::Time to)
    {
        std::vector<sim::Time> starts;
        int channel = -1;
        for (const testsupport::AirPdu &p : airPdus)
        {
            if (p.type != 0 || p.at < from || p.at >= to)
            {
                continue;
            }
            if (channel < 0)
            {
                channel = p.channel;
            }
            if (p.channel == channel)
            {
                starts.push_back(p.at);
            }
        }
        std::vector<sim::Time> gaps;
        for (size_t i = 1; i < starts.size(); i++)
        {
            gaps.push_back(starts[i] - starts[i - 1]);
        }
        return gaps;
    }

    uint16_t phoneAlertLevel = 0;
    size_t opens = 0;
};

// ---- Start-up and advertising ----

TAG_TEST(StartsWithItsBannerAndAdvertises)
{
    phone = addPhone();
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    const std::string t = trace();
    std::vector<std::string> lines = {kBanner, "TagHandlerInit\n", ">>> Reset complete <<<\n",
                                      ">>> Advertising started <<<\n"};
#ifndef TAG_DEMO_O3
    lines.insert(lines.begin() + 1, "HciDrvRadioBoot complete\n");
#endif
    ASSERT_TRUE(testsupport::tracedInOrder(t, lines));
#ifdef TAG_DEMO_O3
    // The core's reset sets its address with vendor command 0xFC32, whose
    // completion reaches the tag; this image keeps quiet about it.
    EXPECT_NE(std::string::npos, t.find("Tag got evt 84\n")) << t;
    EXPECT_EQ(std::string::npos, t.find("VSC ")) << t;
#endif
}

TAG_TEST(TheBringUpMatchesTheImagesRow)
{
    phone = addPhone();
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
#ifdef TAG_DEMO_O3
    EXPECT_EQ(std::vector<std::string>{},
              bringUpDifferences(
                  "tag_demo_o3",
                  {{"TagHandler", TagHandler},
                   {"button_handler", button_handler},
                   {"HciDrvHandler", HciDrvHandler}},
                  {{"button_handler", &ButtonHandlerId}, {"HciDrvHandler", &g_HciDrvHandleID}}));
#else
    EXPECT_EQ(std::vector<std::string>{},
              bringUpDifferences("tag_demo",
                                 {{"TagHandler", TagHandler},
                                  {"button_handler", button_handler},
                                  {"ble_data_ready_handler", ble_data_ready_handler}},
                                 {{"button_handler", &ButtonHandlerId},
                                  {"ble_data_ready_handler", &g_bleDataReadyHandlerId}}));
#endif
}

TAG_TEST(AdvertisesFastThenSlowThenSlowestAndSleepsInBetween)
{
    phone = addPhone();
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    const sim::Time start = board.clock().now();
    const sim::Time slept = board.cpu().sleepTime();
    runFor(60 * kSec);
    // A minute of advertising with no link: the core sleeps most of it.
    EXPECT_GT(board.cpu().sleepTime() - slept, 54 * kSec);
    runFor(15 * kSec);

    const Bytes advData = {0x02, 0x01, 0x05, 0x02, 0x0A, 0x00, 0x04, 0x09, 0x54, 0x61, 0x67};
    const Bytes scanData = {0x07, 0x03, 0x03, 0x18, 0x02, 0x18, 0x04, 0x18};
    ASSERT_FALSE(airPdus.empty());
    EXPECT_EQ(advData, airPdus.front().data);
    phone->clearReports();
    // Scan responses need a scanner asking for them.
    ASSERT_TRUE(phone->wait(phone->startScan(true)));
    ASSERT_TRUE(phone->runUntil(
        [&]
        {
            for (const AdvReport &r : phone->reports())
            {
                if (r.eventType == 4 && r.address == image())
                {
                    return r.data == scanData;
                }
            }
            return false;
        },
        5 * kSec, "the tag's scan response"));

    struct State
    {
        const char *what;
        sim::Time from, to;
        sim::Time interval;
    };
    const State states[] = {
        {"35 ms for 15 s", start + kSec, start + 14 * kSec, 35 * kMs},
        {"400 ms for 45 s", start + 16 * kSec, start + 59 * kSec, 400 * kMs},
        {"1140 ms after that", start + 61 * kSec, start + 75 * kSec, 1140 * kMs},
    };
    for (const State &s : states)
    {
        SCOPED_TRACE(s.what);
        std::vector<sim::Time> gaps = advGaps(s.from, s.to);
        ASSERT_GE(gaps.size(), 5u);
        std::sort(gaps.begin(), gaps.end());
        const sim::Time median = gaps[gaps.size() / 2];
        // The link layer adds 0..10 ms to every interval.
        EXPECT_GE(median, s.interval);
        EXPECT_LE(median, s.interval + 10 * kMs);
    }
}

// ---- The phone's services ----

TAG_TEST(FindsThePhonesServicesAndSwitchesItsServiceChangedOn)
{
    phone = addPhone();
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    connect();
    ASSERT_TRUE(configured());
    // The tag read the phone's Central Address Resolution (a Read Request
    // on the phone's ATT channel).
    const auto *car = phone->servedCharacteristic(Uuid::of16(gatt::kCentralAddressResolution));
    ASSERT_NE(nullptr, car);
    const Bytes readCar = {0x0A, static_cast<uint8_t>(car->valueHandle),
                           static_cast<uint8_t>(car->valueHandle >> 8)};
    EXPECT_TRUE(phone->runUntil(
        [&]
        {
            for (const FixedChannelPdu &f : phone->fixedChannelLog())
            {
                if (f.cid == 0x0004 && f.pdu == readCar)
                {
                    return true;
                }
            }
            return false;
        },
        5 * kSec, "the tag's read of Central Address Resolution"));
}

TAG_TEST(TheTagsServiceChangedCccWantsAnEncryptedLink)
{
    phone = addPhone();
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    connect();
    auto refused = phone->write(kServiceChangedCcc, {0x02, 0x00});
    ASSERT_TRUE(phone->wait(refused));
    EXPECT_FALSE(refused->ok);
    EXPECT_TRUE(refused->attError == kAttErrInsufficientEncryption ||
                refused->attError == kAttErrInsufficientAuthentication)
        << int(refused->attError);

    pair();
    EXPECT_TRUE(phone->pairing()->bonded);
    ASSERT_TRUE(imageSays(">>> Pairing completed successfully <<<"));
    auto accepted = phone->write(kServiceChangedCcc, {0x02, 0x00});
    ASSERT_TRUE(phone->wait(accepted));
    EXPECT_TRUE(accepted->ok) << int(accepted->attError);
}

// A desktop host asks for every key, the link key (0x08) included, and for
// Secure Connections, which the tag does not do: legacy Just Works with the
// keys the tag has.
TAG_TEST(ADesktopHostsPairingRequestBondsWithTheTag)
{
    PhoneConfig pc;
    pc.security.pairingRequest = std::array<uint8_t, 6>{0x03, 0x00, 0x09, 0x10, 0x0F, 0x0F};
    phone = addPhone(pc);
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    connect();
    pair();
    EXPECT_TRUE(phone->pairing()->bonded);
    EXPECT_FALSE(phone->pairing()->secureConnections);
    ASSERT_TRUE(imageSays(">>> Pairing completed successfully <<<"));
    EXPECT_EQ(0u, count(">>> Pairing failed <<<"));
    const Bytes response = {0x02, 0x03, 0x00, 0x01, 0x10, 0x02, 0x03};
    bool answered = false;
    for (const FixedChannelPdu &f : phone->fixedChannelLog())
    {
        answered = answered || (f.cid == 0x0006 && f.pdu == response);
    }
    EXPECT_TRUE(answered) << "the tag's Pairing Response";
    const Bond *b = phone->bondFor(image());
    ASSERT_NE(nullptr, b);
    EXPECT_TRUE(b->peerLtk.has_value()) << "the tag's LTK";
    EXPECT_TRUE(b->peerIrk.has_value()) << "the tag's IRK";
}

TAG_TEST(ABondedPhoneComesBackEncryptedWithItsCccStillSet)
{
    phone = addPhone();
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    connect();
    pair();
    ASSERT_TRUE(phone->wait(phone->write(kServiceChangedCcc, {0x02, 0x00})));
    ASSERT_TRUE(phone->wait(phone->disconnect()));
    ASSERT_TRUE(imageSays(">>> Connection closed <<<"));
    ASSERT_TRUE(imageSays(">>> Advertising started <<<", 2));

    connect();
    ASSERT_TRUE(phone->wait(phone->encrypt()));
    ASSERT_TRUE(imageSays(">>> Connection encrypted <<<", 2));
    auto read = phone->read(kServiceChangedCcc);
    ASSERT_TRUE(phone->wait(read));
    ASSERT_TRUE(read->ok);
    EXPECT_EQ((Bytes{0x02, 0x00}), read->value);
}

// ---- Alerts ----

TAG_TEST(ThePhonesImmediateAlertWriteRaisesTheAlert)
{
    phone = addPhone();
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    connect();
    ASSERT_TRUE(phone->wait(phone->writeWithoutResponse(kImmediateAlertLevel, {0x01})));
    ASSERT_TRUE(imageSays(">>> Low alert <<<"));
    EXPECT_EQ(1u, count("tagIasWriteCback connId:1 handle:0x0055 op:0x52\n"));
    EXPECT_EQ(1u, count("                 offset:0x0000 len:0x0001\n"));
    // A level the characteristic does not know raises nothing.
    ASSERT_TRUE(phone->wait(phone->writeWithoutResponse(kImmediateAlertLevel, {0x07})));
    ASSERT_TRUE(imageSays("tagIasWriteCback", 2));
    runFor(200 * kMs);
    EXPECT_EQ(0u, count(">>> High alert <<<"));
    EXPECT_EQ(0u, count(">>> Cancel a low or high alert <<<"));
}

TAG_TEST(LosingThePhoneWithLinkLossArmedRaisesAHighAlert)
{
    phone = addPhone();
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    connect();
    ASSERT_TRUE(phone->wait(phone->write(kLinkLossLevel, {0x02})));
    phone->controller()->setPosition({1000, 0, 0}); // out of range
    ASSERT_TRUE(imageSays(">>> Connection closed <<<", 1, 30 * kSec));
    const std::string t = trace();
    const size_t high = t.find(">>> High alert <<<");
    ASSERT_NE(std::string::npos, high);
    EXPECT_LT(high, t.find(">>> Connection closed <<<"));
}

TAG_TEST(AClosedLinkWithoutLinkLossArmedRaisesNothing)
{
    phone = addPhone();
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    connect();
    ASSERT_TRUE(phone->wait(phone->disconnect()));
    ASSERT_TRUE(imageSays(">>> Connection closed <<<"));
    EXPECT_EQ(0u, count("alert <<<")) << trace();
}

// The tag's copy of the close is lost: its DM callback runs while every
// buffer is taken (a busy stack), so the application never hears the close.
// The framework still does, from the device manager's own event, and the
// tag advertises again by itself: the phone finds it and connects.
dmCback_t gTagConnCback;
void closeCopyLost(dmEvt_t *pEvt)
{
    if (pEvt->hdr.event != DM_CONN_CLOSE_IND)
    {
        gTagConnCback(pEvt);
        return;
    }
    testsupport::holdEveryBuffer();
    gTagConnCback(pEvt);
    testsupport::releaseHeldBuffers();
}

TAG_TEST(AfterALostCloseCopyTheTagAdvertisesAgainByItself)
{
    phone = addPhone();
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    connect();
    ASSERT_TRUE(configured());
    uint32_t drops = 0;
    evb->callInImage(
        [&drops]
        {
            drops = AppMsgDropCount();
            gTagConnCback = dmCb.connCback[DM_CLIENT_ID_APP];
            DmConnRegister(DM_CLIENT_ID_APP, closeCopyLost);
        });
    runFor(50 * kMs);
    ASSERT_NE(nullptr, gTagConnCback);
    const size_t starts = count(">>> Advertising started <<<");
    ASSERT_TRUE(phone->wait(phone->disconnect()));
    runFor(500 * kMs);
    uint32_t dropsAfter = 0;
    evb->callInImage([&dropsAfter] { dropsAfter = AppMsgDropCount(); });
    runFor(50 * kMs);
    ASSERT_EQ(drops + 1, dropsAfter) << "the close's copy was not lost";
    EXPECT_EQ(0u, count(">>> Connection closed <<<"));

    EXPECT_TRUE(imageSays(">>> Advertising started <<<", starts + 1));
    ASSERT_TRUE(phone->wait(phone->connect(image())));
    EXPECT_TRUE(imageSays(">>> Connection opened <<<", ++opens));
}

// Every buffer held for 100 ms with the link up, while the phone writes:
// the controller's data waits in the driver without stopping time, and
// once the buffers are free the link serves the phone as before.
TAG_TEST(HoldingEveryBufferForAWhileDoesNotStopTheTag)
{
    phone = addPhone();
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    connect();
    ASSERT_TRUE(configured());
    evb->callInImage(testsupport::holdEveryBuffer);
    (void)phone->writeWithoutResponse(kImmediateAlertLevel, {0x01});
    const sim::Time before = board.clock().now();
    runFor(100 * kMs);
    EXPECT_GE(board.clock().now(), before + 100 * kMs);
    evb->callInImage(testsupport::releaseHeldBuffers);
    runFor(300 * kMs);
    ASSERT_TRUE(phone->connected());
    ASSERT_TRUE(phone->wait(phone->write(kLinkLossLevel, {0x02})));
    const auto r = phone->read(kLinkLossLevel);
    ASSERT_TRUE(phone->wait(r));
    EXPECT_EQ(Bytes{0x02}, r->value);
}

TAG_TEST(TheButtonMakesThePhoneAlertHigh)
{
    phone = addPhone();
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    connect();
    ASSERT_TRUE(configured());
    ASSERT_NE(0, phoneAlertLevel);
    // The shell polls the buttons from 2 s after its set-up, which follows
    // the radio's boot.
    runFor(board.clock().now() < 4 * kSec ? 4 * kSec - board.clock().now() : 0);
    press(0);
    ASSERT_TRUE(phone->runUntil(
        [&]
        {
            for (const ReceivedWrite &w : phone->writesReceived())
            {
                if (w.handle == phoneAlertLevel && w.command && w.value == Bytes{0x02})
                {
                    return true;
                }
            }
            return false;
        },
        5 * kSec, "the tag's alert level write"));
    EXPECT_EQ(1u, count("Got Button 0 Press\n"));
}

TAG_TEST(WithoutThePhonesImmediateAlertTheButtonWritesNothing)
{
    phone = addPhone();
    // This phone serves no Immediate Alert: discovery fails on it and the
    // tag gives up the rest.
    phone->serve({});
    phoneAlertLevel = 0;
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    connect();
    ASSERT_TRUE(imageSays("AppDiscComplete connId:1 status:0x04"));
    runFor(board.clock().now() < 4 * kSec ? 4 * kSec - board.clock().now() : 0);
    const size_t before = phone->writesReceived().size();
    press(0);
    ASSERT_TRUE(imageSays("Got Button 0 Press"));
    runFor(500 * kMs);
    EXPECT_EQ(before, phone->writesReceived().size());
    EXPECT_EQ(0u, serviceChangedCccWrites());
    EXPECT_TRUE(phone->connected());
}

// ---- RSSI ----

TAG_TEST(RssiEveryThreeSecondsUntilTheLinkCloses)
{
    phone = addPhone();
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    connect();
    code(APP_UI_BTN_2_SHORT);
    ASSERT_TRUE(imageSays(">>> RSSI: "));
    const sim::Time first = board.clock().now();
    ASSERT_TRUE(imageSays(">>> RSSI: ", 4, 12 * kSec));
    // Three periods of 300 scheduler ticks, a tick being 5/512 s.
    const sim::Time period = 300 * 5 * kSec / 512;
    EXPECT_GE(board.clock().now() - first, 3 * period - 50 * kMs);
    EXPECT_LE(board.clock().now() - first, 3 * period + 200 * kMs);
    EXPECT_NE(std::string::npos, trace().find(" dBm<<<\n"));

    ASSERT_TRUE(phone->wait(phone->disconnect()));
    ASSERT_TRUE(imageSays(">>> Connection closed <<<"));
    const size_t shown = count(">>> RSSI: ");
    runFor(7 * kSec);
    EXPECT_EQ(shown, count(">>> RSSI: "));
}

TAG_TEST(RssiReadingStopsOnTheSecondPress)
{
    phone = addPhone();
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    connect();
    code(APP_UI_BTN_2_SHORT);
    ASSERT_TRUE(imageSays(">>> RSSI: ", 2, 8 * kSec));
    code(APP_UI_BTN_2_SHORT);
    runFor(500 * kMs);
    const size_t shown = count(">>> RSSI: ");
    runFor(7 * kSec);
    EXPECT_EQ(shown, count(">>> RSSI: "));
    EXPECT_TRUE(phone->connected());
}

// ---- White list ----

TAG_TEST(OnlyAPublicPhoneGoesOnTheWhiteList)
{
    // The private phone first: once a phone is on the list, advertising
    // takes connections from listed devices only.
    for (const bool privatePhone : {true, false})
    {
        SCOPED_TRACE(privatePhone ? "a phone on a private address"
                                  : "a phone on its public address");
        if (phone != nullptr)
        {
            ASSERT_TRUE(phone->wait(phone->disconnect()));
            ASSERT_TRUE(imageSays(">>> Advertising started <<<", 2));
        }
        PhoneConfig pc;
        pc.privateAddress = privatePhone;
        pc.identity =
            Address::publicAddress(privatePhone ? "00:00:00:00:00:0B" : "00:00:00:00:00:0A");
        phone = addPhone(pc);
        ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
        connect();
        const size_t added = commandsOf(kWhiteListAdd).size();
        code(APP_UI_BTN_2_MED);
        runFor(500 * kMs);
        const auto adds = commandsOf(kWhiteListAdd);
        if (privatePhone)
        {
            EXPECT_EQ(added, adds.size());
            continue;
        }
        ASSERT_EQ(added + 1, adds.size());
        // Behind the opcode and the length: the address type and address.
        const Bytes &p = adds.back().bytes;
        ASSERT_EQ(3u + 7u, p.size());
        EXPECT_EQ(0x00, p[3]);
        const Address identity = phone->identity();
        EXPECT_TRUE(std::equal(identity.bytes.begin(), identity.bytes.end(), p.begin() + 4));
    }
}

// ---- Service changes ----

TAG_TEST(AServiceChangeOverAFoundHandleStartsDiscoveryAgain)
{
    phone = addPhone();
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    connect();
    pair(); // indications need the encrypted link the tag asked for
    ASSERT_TRUE(configured());
    ASSERT_TRUE(phone->wait(phone->indicateServiceChanged(phoneAlertLevel, phoneAlertLevel)));
    EXPECT_TRUE(configured(2));
}

// ---- Privacy ----

TAG_TEST(DirectedAdvertisingGoesToTheBondedPhonesIdentity)
{
    PhoneConfig pc;
    pc.privateAddress = true;
    phone = addPhone(pc);
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    connect();
    pair();
    ASSERT_TRUE(phone->pairing()->bonded);
    ASSERT_TRUE(imageSays(">>> Pairing completed successfully <<<"));
    // Read with the bond in place, the phone's Central Address Resolution
    // goes to its record: the controller may then resolve for it.
    ASSERT_TRUE(configured());
    ASSERT_TRUE(imageSays("Central address resolution: 1"));
    ASSERT_TRUE(phone->wait(phone->disconnect()));
    ASSERT_TRUE(imageSays(">>> Connection closed <<<"));

    // Directed advertising starts from a stopped advertiser.
    code(APP_UI_BTN_2_SHORT);
    ASSERT_TRUE(imageSays(">>> Advertising stopped <<<"));
    code(APP_UI_BTN_2_LONG);
    runFor(2000 * kMs);
    const auto params = commandsOf(kSetAdvParams);
    ASSERT_FALSE(params.empty());
    const Bytes &p = params.back().bytes;
    // Behind the opcode and the length: intervals, type, own and peer
    // address types, the peer address.
    ASSERT_GE(p.size(), 3u + 13u);
    EXPECT_EQ(0x04, p[3 + 4]) << "low-duty-cycle directed advertising";
    const Address identity = phone->identity();
    EXPECT_EQ(static_cast<uint8_t>(identity.type), p[3 + 6] & 0x01);
    EXPECT_TRUE(std::equal(identity.bytes.begin(), identity.bytes.end(), p.begin() + 3 + 7));
}

// ---- Buttons: what each press leaves behind ----

// Unconnected, a long press of button 1 deletes every bond: the records go
// from the database, address resolution goes off and the controller's
// resolving list is emptied; the phone that comes back with its old key
// finds none.
TAG_TEST(TheUnconnectedLongPressDeletesTheBondsAndTheResolvingList)
{
    PhoneConfig pc;
    pc.privateAddress = true;
    phone = addPhone(pc);
    bondThenLeave();
    ASSERT_TRUE(bondedInImage());
    ASSERT_LE(1u, controller->resolvingListSize());
    ASSERT_TRUE(controller->addressResolutionEnabled());

    codeRun(APP_UI_BTN_1_LONG);
    EXPECT_FALSE(bondedInImage());
    EXPECT_EQ(0u, controller->resolvingListSize());
    EXPECT_FALSE(controller->addressResolutionEnabled());

    ASSERT_TRUE(imageSays(">>> Advertising started <<<", 2));
    connect();
    auto again = phone->encrypt();
    phone->wait(again);
    EXPECT_FALSE(again->ok) << "the tag still had the phone's key";
}

// Unconnected, the extra-long presses add GAP's Resolvable Private Address
// Only characteristic (button 1) and start device privacy (button 2): the
// advertising that follows comes from a private address, which the bonded
// phone resolves to the tag, never from the public one, and the phone finds
// the new characteristic on the link it makes to that address.
TAG_TEST(TheExtraLongPressesAdvertiseFromAPrivateAddressWithItsCharacteristic)
{
    phone = addPhone();
    bondThenLeave();
    codeRun(APP_UI_BTN_1_EX_LONG);
    codeRun(APP_UI_BTN_2_SHORT);
    ASSERT_TRUE(imageSays(">>> Advertising stopped <<<"));
    codeRun(APP_UI_BTN_2_EX_LONG);
    ASSERT_TRUE(phone->wait(phone->startScan()));
    phone->clearReports();
    const size_t starts = count(">>> Advertising started <<<");
    codeRun(APP_UI_BTN_1_SHORT);
    ASSERT_TRUE(imageSays(">>> Advertising started <<<", starts + 1));
    runFor(3 * kSec);
    ASSERT_TRUE(phone->wait(phone->stopScan()));

    std::optional<Address> privateAddress;
    for (const AdvReport &r : phone->reports())
    {
        EXPECT_FALSE(r.address == image()) << "the public address advertised";
        if (r.address.isResolvablePrivate())
        {
            const auto who = phone->resolve(r.address);
            if (who.has_value() && *who == image())
            {
                privateAddress = r.address;
            }
        }
    }
    ASSERT_TRUE(privateAddress.has_value()) << "no advertising the phone resolves to the tag";

    ASSERT_TRUE(phone->wait(phone->connect(*privateAddress)));
    ASSERT_TRUE(imageSays(">>> Connection opened <<<", ++opens));
    ASSERT_TRUE(phone->wait(phone->discoverAll()));
    EXPECT_NE(nullptr, phone->findCharacteristic(Uuid::of16(0x2AC9)))
        << "no Resolvable Private Address Only characteristic";
}

// Unconnected, a medium press of button 2 empties the white list and lets
// every device connect again.
TAG_TEST(TheUnconnectedMediumPressClearsTheWhiteList)
{
    phone = addPhone();
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    connect();
    codeRun(APP_UI_BTN_2_MED);
    ASSERT_EQ(1u, controller->whiteListSize());
    ASSERT_TRUE(phone->wait(phone->disconnect()));
    ASSERT_TRUE(imageSays(">>> Connection closed <<<"));
    runFor(500 * kMs);

    codeRun(APP_UI_BTN_2_MED);
    EXPECT_EQ(0u, controller->whiteListSize());
    // Advertising started again takes a device that was never listed.
    codeRun(APP_UI_BTN_2_SHORT);
    ASSERT_TRUE(imageSays(">>> Advertising stopped <<<"));
    const size_t starts = count(">>> Advertising started <<<");
    codeRun(APP_UI_BTN_1_SHORT);
    ASSERT_TRUE(imageSays(">>> Advertising started <<<", starts + 1));
    PhoneConfig pc;
    pc.identity = Address::publicAddress("00:00:00:00:00:0C");
    phone = addPhone(pc);
    connect();
}

// Directed advertising that finds no peer ends in a close of its own, with
// no stop: after it the tag does not count itself as advertising, and the
// unconnected medium press of button 2 empties the white list at once.
TAG_TEST(AfterDirectedAdvertisingEndsTheWhiteListIsClearedAtOnce)
{
    phone = addPhone();
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    connect();
    codeRun(APP_UI_BTN_2_MED);
    ASSERT_EQ(1u, controller->whiteListSize());
    ASSERT_TRUE(phone->wait(phone->disconnect()));
    ASSERT_TRUE(imageSays(">>> Connection closed <<<"));
    runFor(500 * kMs);
    codeRun(APP_UI_BTN_2_SHORT);
    ASSERT_TRUE(imageSays(">>> Advertising stopped <<<"));

    // Low-duty directed advertising to the phone, which does not connect:
    // it ends with the first state's 15 s in a close.
    const size_t closes = count(">>> Connection closed <<<");
    codeRun(APP_UI_BTN_2_LONG);
    ASSERT_TRUE(imageSays(">>> Connection closed <<<", closes + 1, 20 * kSec));
    runFor(200 * kMs);
    codeRun(APP_UI_BTN_2_MED);
    EXPECT_EQ(0u, controller->whiteListSize());
}

// Connected, a medium press of button 1 cancels the phone's alert (level 0
// written to its Immediate Alert) and a long press closes the link.
TAG_TEST(TheConnectedMediumPressCancelsThePhonesAlertAndTheLongPressCloses)
{
    phone = addPhone();
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    connect();
    ASSERT_TRUE(configured());
    ASSERT_NE(0, phoneAlertLevel);
    codeRun(APP_UI_BTN_1_MED);
    ASSERT_TRUE(phone->runUntil(
        [&]
        {
            for (const ReceivedWrite &w : phone->writesReceived())
            {
                if (w.handle == phoneAlertLevel && w.command && w.value == Bytes{0x00})
                {
                    return true;
                }
            }
            return false;
        },
        5 * kSec, "the tag's alert level write"));

    codeRun(APP_UI_BTN_1_LONG);
    ASSERT_TRUE(phone->runUntil([&] { return !phone->connected(); }, 5 * kSec,
                                "the tag to close the link"));
    EXPECT_TRUE(imageSays(">>> Connection closed <<<"));
}

// The Immediate Alert write callback takes a write without a value and reads
// nothing (the server refuses an empty write before it, so only a direct
// call reaches this): a value block of no bytes, as the address sanitizer
// of the host build watches it, and no value at all.
TAG_TEST(AnAlertWriteWithoutAValueReadsNothing)
{
    phone = addPhone();
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    const size_t alerts = count(" alert <<<");
    auto empty = std::make_unique<uint8_t[]>(0);
    uint8_t status[2] = {0xFF, 0xFF};
    evb->callInImage(
        [&]
        {
            status[0] = tagIasWriteCback(1, kImmediateAlertLevel, 0x52, 0, 0, empty.get(), nullptr);
            status[1] = tagIasWriteCback(1, kImmediateAlertLevel, 0x52, 0, 1, nullptr, nullptr);
        });
    runFor(100 * kMs);
    EXPECT_EQ(0x00, status[0]);
    EXPECT_EQ(0x00, status[1]);
    EXPECT_EQ(alerts, count(" alert <<<"));
}

} // namespace

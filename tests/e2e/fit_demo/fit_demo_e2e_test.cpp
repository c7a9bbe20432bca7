// The fitness sensor as flashed (fit_demo bare-metal, fit_rtos_demo in the
// RTOS shell: this source is built against each), on its virtual board,
// with the phone peer (BlueZ's host) as the collector: the image's rows,
// its advertising, LE Secure Connections pairing, and the three
// measurements as the collector turns them on and off.
//
// Periods count scheduler ticks of 5/512 s (the 512 Hz clock, or 10 kernel
// ticks of 1/1024 s): 100 ms is 10 ticks, 1 s 100 ticks, 30 s 3000 ticks.
#include "image_fixture.hpp"

#include "app_api.h"
#include "app_ui.h"
#include "bring_up_rows.hpp"
#include "fit_api.h"
#include "zeridur_stack.h"

#ifdef FIT_RTOS
#include "mv_rtos_shell_orvane2.h"
#include "rtos_image_rows.hpp"
#else
#include "mv_shell_orvane2.h"
#endif
#include "test_bytes.hpp"

namespace
{

using namespace sim::peers::phone;
using Bytes = std::vector<uint8_t>;

constexpr uint16_t kHrm = 0x22, kHrmCcc = 0x23;   // heart rate measurement
constexpr uint16_t kBatt = 0x62, kBattCcc = 0x63; // battery level
constexpr uint16_t kRsc = 0x4A4, kRscCcc = 0x4A5; // running speed measurement
const Bytes kNotify = {0x01, 0x00}, kOff = {0x00, 0x00};

constexpr sim::Time kTick = 5 * sim::kNsPerSec / 512;

// Walking, then running: flags (stride, distance, status), speed 1,
// cadence 2, stride 3, distance 4.
const Bytes kWalking = {0x03, 0x01, 0x00, 0x02, 0x03, 0x00, 0x04, 0x00, 0x00, 0x00};
const Bytes kRunning = {0x07, 0x01, 0x00, 0x02, 0x03, 0x00, 0x04, 0x00, 0x00, 0x00};

class FitImage : public testsupport::Orvane2Image
{
  protected:
    // The phone connects and pairs (the collector's default: LE Secure
    // Connections, no I/O, so Just Works).
    void connectAndPair()
    {
        addPhone();
        ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
        ASSERT_TRUE(phone->wait(phone->connect(image())));
        ASSERT_TRUE(phone->wait(phone->pair()));
        ASSERT_TRUE(phone->pairing().has_value());
        ASSERT_TRUE(phone->pairing()->ok());
        EXPECT_TRUE(phone->pairing()->secureConnections);
        EXPECT_EQ(PairingMethod::JustWorks, phone->pairing()->method);
    }
    void writeCcc(Phone &p, uint16_t ccc, const Bytes &value)
    {
        const RequestPtr w = p.write(ccc, value);
        ASSERT_TRUE(p.wait(w));
        ASSERT_TRUE(w->ok) << "CCC " << ccc << " refused with " << int(w->attError);
    }
    std::vector<ReceivedValue> on(const Phone &p, uint16_t handle, sim::Time from = 0) const
    {
        std::vector<ReceivedValue> v;
        for (const ReceivedValue &r : p.receivedOn(handle))
        {
            if (r.time >= from)
            {
                v.push_back(r);
            }
        }
        return v;
    }
};

// Each image's tests under a name of its own.
using FIT_FIXTURE = FitImage;
#define FIT_TEST(name) TEST_F(FIT_FIXTURE, name)

FIT_TEST(TheBringUpAndTheShellRecordMatchTheImagesRows)
{
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    std::vector<std::string> lines = {"FitHandlerInit\n", ">>> Reset complete <<<\n",
                                      ">>> Advertising started <<<\n"};
#ifdef FIT_RTOS
    lines.insert(lines.begin(), {"FreeRTOS Fit Example\n", "Running setup tasks...\r\n",
                                 "RadioTask: setup\r\n", "HciDrvRadioBoot complete\n",
                                 "Starting davuzidir trace:\n\n"});
#else
    lines.insert(lines.begin(), {"Orvane2 ZeridUR Fit Example\n", "HciDrvRadioBoot complete\n"});
#endif
    EXPECT_TRUE(testsupport::tracedInOrder(trace(), lines)) << trace();
    EXPECT_EQ(std::vector<std::string>{},
              bringUpDifferences(
                  FIT_IMAGE,
                  {{"FitHandler", FitHandler}, {"ble_data_ready_handler", ble_data_ready_handler}},
                  {{"ble_data_ready_handler", &g_bleDataReadyHandlerId}}));
#ifdef FIT_RTOS
    testsupport::RtosImage shell;
    shell.startFunctions = {{"FitStart", FitStart}};
    shell.sramBanksSeen = evb->chip().pwrctrl().memoryEnable() & 0x7FFu;
    EXPECT_EQ(std::vector<std::string>{},
              testsupport::checkRtosImage(testsupport::rtosImageRow(FIT_IMAGE), shell));
#endif
}

// Connectable advertising with the four services, the name in the scan
// response, every 500 ms.
FIT_TEST(AdvertisesItsServicesAndItsName)
{
    addPhone();
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    // Scanning all the time (window = interval).
    const testsupport::HeardAdvertising heard =
        advertisingIn(scanReports(*phone, 3 * kSec, true, 0x60, 0x60));
    const std::vector<sim::Time> &advTimes = heard.advTimes;
    EXPECT_EQ((Bytes{0x02, 0x01, 0x06, 0x02, 0x0A, 0x00, 0x09, 0x03, 0x0D, 0x18, 0x14, 0x18, 0x0A,
                     0x18, 0x0F, 0x18}),
              heard.adv);
    EXPECT_EQ((Bytes{0x04, 0x09, 'F', 'i', 't'}), heard.scanRsp);
    // 500 ms apart, plus the link layer's random delay of up to 10 ms.
    ASSERT_GE(advTimes.size(), 4u);
    for (size_t i = 1; i < advTimes.size(); i++)
    {
        const sim::Time gap = advTimes[i] - advTimes[i - 1];
        EXPECT_GE(gap, 500 * kMs);
        EXPECT_LE(gap, 511 * kMs);
    }
}

// The collector turns the three measurements on: heart rate every 10 ticks
// (energy expended one more each time), running speed at once and then
// every 100 ticks (walking, running, ...), the battery level once after
// 3000 ticks. Two presses of button 1 short raise the heart rate to 80; a
// CCC written 00 00 stops its measurement.
FIT_TEST(NotifiesEachMeasurementWhileItsCccIsOn)
{
    connectAndPair();
    const sim::Time rscOn = board.clock().now();
    writeCcc(*phone, kRscCcc, kNotify);
    writeCcc(*phone, kHrmCcc, kNotify);
    const sim::Time battOn = board.clock().now();
    writeCcc(*phone, kBattCcc, kNotify);
    ASSERT_TRUE(imageSays("ccc state ind value:1 handle:35 idx:1"));
    runFor(3 * kSec);

    // Heart rate: 08 4E, then the energy expended counting up by one.
    const std::vector<ReceivedValue> hr = on(*phone, kHrm);
    ASSERT_GE(hr.size(), 25u);
    for (size_t i = 0; i < hr.size(); i++)
    {
        ASSERT_EQ(4u, hr[i].value.size());
        EXPECT_EQ(0x08, hr[i].value[0]);
        EXPECT_EQ(0x4E, hr[i].value[1]);
        if (i > 0)
        {
            const unsigned prev = testsupport::get16(hr[i - 1].value, 2);
            EXPECT_EQ(prev + 1, unsigned{testsupport::get16(hr[i].value, 2)}) << i;
        }
    }
    const sim::Time mean = (hr.back().time - hr.front().time) / sim::Time(hr.size() - 1);
    EXPECT_NEAR(double(10 * kTick), double(mean), double(2 * kMs));

    // Running speed: one at once, then one each 100 ticks, alternating.
    const std::vector<ReceivedValue> rsc = on(*phone, kRsc);
    ASSERT_GE(rsc.size(), 3u);
    EXPECT_LT(rsc[0].time - rscOn, 200 * kMs);
    for (size_t i = 0; i < rsc.size(); i++)
    {
        EXPECT_EQ(i % 2 == 0 ? kWalking : kRunning, rsc[i].value) << i;
        if (i > 0)
        {
            EXPECT_NEAR(double(100 * kTick), double(rsc[i].time - rsc[i - 1].time),
                        double(100 * kMs))
                << i;
        }
    }

    // Two presses of button 1 short: 78 + 2.
    buttonCode(APP_UI_BTN_1_SHORT);
    buttonCode(APP_UI_BTN_1_SHORT);
    const sim::Time pressed = board.clock().now();
    runFor(500 * kMs);
    const std::vector<ReceivedValue> faster = on(*phone, kHrm, pressed + 150 * kMs);
    ASSERT_FALSE(faster.empty());
    for (const ReceivedValue &r : faster)
    {
        EXPECT_EQ(0x50, r.value[1]);
    }

    // Heart rate and running speed off: nothing more of either.
    writeCcc(*phone, kHrmCcc, kOff);
    writeCcc(*phone, kRscCcc, kOff);
    const sim::Time off = board.clock().now() + 200 * kMs;
    ASSERT_TRUE(imageSays("ccc state ind value:0 handle:1189 idx:3"));

    // The battery level once, 3000 ticks after it was turned on.
    runUntil([&] { return board.clock().now() >= battOn + 3000 * kTick + 2 * kSec; }, 40 * kSec);
    EXPECT_TRUE(on(*phone, kHrm, off).empty());
    EXPECT_TRUE(on(*phone, kRsc, off).empty());
    const std::vector<ReceivedValue> batt = on(*phone, kBatt);
    ASSERT_EQ(1u, batt.size());
    EXPECT_EQ(Bytes{0x64}, batt[0].value);
    EXPECT_NEAR(double(3000 * kTick), double(batt[0].time - battOn), double(200 * kMs));
}

// The measurements' CCCs take notify alone: indications (02 00) are
// refused (0xFD) and start nothing.
FIT_TEST(IndicationsAreRefusedAndStartNothing)
{
    connectAndPair();
    for (uint16_t ccc : {kHrmCcc, kRscCcc, kBattCcc})
    {
        const RequestPtr w = phone->write(ccc, {0x02, 0x00});
        ASSERT_TRUE(phone->wait(w));
        EXPECT_FALSE(w->ok) << ccc;
        EXPECT_EQ(0xFD, w->attError) << ccc;
    }
    runFor(2 * kSec);
    EXPECT_TRUE(phone->received().empty());
    EXPECT_EQ(0u, count("ccc state ind"));
}

// A close stops every measurement: a new collector that pairs without
// bonding (so no CCC is restored) and turns only running speed on gets
// running speed alone, even after the battery's period.
FIT_TEST(AfterACloseANewCollectorGetsOnlyWhatItTurnsOn)
{
    connectAndPair();
    writeCcc(*phone, kHrmCcc, kNotify);
    writeCcc(*phone, kRscCcc, kNotify);
    writeCcc(*phone, kBattCcc, kNotify);
    runFor(1 * kSec);
    ASSERT_FALSE(on(*phone, kHrm).empty());
    ASSERT_TRUE(phone->wait(phone->disconnect()));
    ASSERT_TRUE(imageSays(">>> Connection closed <<<"));
    ASSERT_TRUE(imageSays(">>> Advertising started <<<", 2));

    PhoneConfig pc;
    pc.name = "second";
    pc.identity = Address::publicAddress("00:00:00:00:00:0B");
    pc.position = {0, 2, 0};
    pc.seed = 2;
    pc.security.bonding = false;
    Phone second(*medium, pc);
    failTestOnTimeout(second);
    second.setRunner([this](const std::function<bool()> &pred, sim::Time deadline)
                     { return testsupport::runBoardInSteps(board, pred, deadline, kMs); });
    ASSERT_TRUE(second.runUntil([&] { return second.ready(); }, kSec, "the second phone"));
    ASSERT_TRUE(second.wait(second.connect(image())));
    // The sensor's CCCs are written on an encrypted link only.
    ASSERT_TRUE(second.wait(second.pair()));
    ASSERT_TRUE(second.pairing()->ok());
    writeCcc(second, kRscCcc, kNotify);
    runFor(31 * kSec);
    EXPECT_GE(on(second, kRsc).size(), 30u);
    EXPECT_EQ(on(second, kRsc).size(), second.received().size())
        << "nothing but running speed reached the new collector";
    // The first collector heard nothing after its link closed.
    const sim::Time closed = board.clock().now() - 31 * kSec;
    EXPECT_TRUE(on(*phone, kHrm, closed).empty());
}

// The fitness sensor, like any application, may change the controller's
// lists while it advertises; the controller takes no such change then (it
// answers Command Disallowed). The device manager pauses the advertising
// around each change, unreported: advertising that takes white-listed
// centrals only gets the phone on its list, address resolution goes on, and
// the phone connects to the advertising that went on.
FIT_TEST(ListsChangedWhileAdvertisingAreTakenAndAdvertisingGoesOn)
{
    addPhone();
    logHci("fit-lists");
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    evb->callInImage([] { AppAdvStop(); }, "advertising stopped");
    ASSERT_TRUE(imageSays(">>> Advertising stopped <<<"));
    evb->callInImage(
        []
        {
            DmDevSetFilterPolicy(DM_FILT_POLICY_MODE_ADV, HCI_ADV_FILT_ALL);
            AppAdvStart(APP_MODE_AUTO_INIT);
        },
        "advertising for white-listed centrals only");
    ASSERT_TRUE(imageSays(">>> Advertising started <<<", 2));
    runFor(500 * kMs);

    static bdAddr_t phoneAddr;
    const auto phoneAddress = phone->address();
    std::copy(phoneAddress.bytes.begin(), phoneAddress.bytes.end(), phoneAddr);
    evb->callInImage(
        []
        {
            DmDevWhiteListAdd(DM_ADDR_PUBLIC, phoneAddr);
            DmPrivSetAddrResEnable(TRUE);
        },
        "the lists changed while advertising");
    runFor(500 * kMs);
    EXPECT_EQ(1u, em->controller().whiteListSize());
    EXPECT_TRUE(em->controller().addressResolutionEnabled());
    for (const auto &r : hciLog())
    {
        // Command Complete: code, length, packets, opcode, status.
        if (r.type == 0x04 && r.bytes.size() > 5 && r.bytes[0] == 0x0E)
        {
            EXPECT_NE(0x0C, r.bytes[5])
                << "opcode 0x" << std::hex << testsupport::get16(r.bytes, 3) << " refused";
        }
    }
    // The pause is the device manager's own: no stop or start reported.
    EXPECT_EQ(2u, count(">>> Advertising started <<<"));
    EXPECT_EQ(1u, count(">>> Advertising stopped <<<"));
    ASSERT_TRUE(phone->wait(phone->connect(image())));
    EXPECT_TRUE(imageSays(">>> Connection opened <<<"));
}

} // namespace

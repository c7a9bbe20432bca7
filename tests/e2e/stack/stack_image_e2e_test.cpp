// The host stack test image on the virtual orvane2_blue_evb (the EM9304 on
// SPI master 5) against the phone peer in the same process, on the EM9304's
// radio medium: a host that shares no code with ours (BlueZ's protocol code
// on its own virtual controller). As a peripheral the image advertises for
// a while, is connected by the phone, asks for new parameters over L2CAP
// (refused first, then accepted), answers the phone's link-layer request,
// reads the link's facts, white-lists the phone and resets with the link
// open; as a central it finds the advertising phone, connects and answers
// the phone's requests. The image's trace is the log of its events; both
// HCI logs are decoded by btmon.
#include <gtest/gtest.h>

#include <unistd.h>

#include <cstdio>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "image_world.hpp"
#include "scheduler_time.hpp"
#include "stack_log_check.hpp"
#include "stack_test_image.h"

namespace
{

using namespace sim::peers::phone;
using Bytes = std::vector<uint8_t>;

constexpr sim::Time kMs = sim::kNsPerMs;
constexpr sim::Time kSec = sim::kNsPerSec;
constexpr sim::Time kTick = testsupport::kSchedulerTickNs;

// The EM9304's default address, and the phone's.
const Address kOurs = Address::publicAddress("00:00:00:00:00:01");
const Address kPhoneAddr = Address::publicAddress("00:1B:DC:00:00:0A");

// What the image's AD editors must put on the air: flags (LE general
// discoverable, no BR/EDR) and the complete local name; a manufacturer
// element in the scan response.
const Bytes kAdvData = {0x02, 0x01, 0x06, 0x0C, 0x09, 'Z', 'e', 'r',
                        'i',  'd',  'u',  'r',  ' ',  'T', 'a', 'g'};
const Bytes kScanData = {0x05, 0xFF, 0x5F, 0x00, 0x01, 0x02};

// L2CAP LE signalling.
constexpr uint16_t kCidLeSignalling = 0x0005;
constexpr uint8_t kConnParamReq = 0x12;

std::string logPath(const std::string &who)
{
    return std::string(::testing::TempDir()) + "/stack-image-" + who + "-" +
           std::to_string(::getpid()) + ".btsnoop";
}

ConnectionParameters params(uint16_t intervalMin, uint16_t intervalMax, uint16_t timeout)
{
    ConnectionParameters p;
    p.intervalMin = intervalMin;
    p.intervalMax = intervalMax;
    p.supervisionTimeout = timeout;
    return p;
}

// The image on its board and the phone on the EM9304's medium. The phone's
// waits run the board in steps of a millisecond, and every line the image
// prints is kept with the virtual time it appeared at.
class StackImageE2e : public testsupport::ImageWorld
{
  protected:
    // The chip with the EM9304 (`emCfg`), its HCI log, and the phone.
    Phone &build(const std::string &name, PhoneConfig phoneCfg,
                 const sim::em9304::Em9304Config &emCfg = {})
    {
        emConfig = emCfg;
        buildChip();
        logHci("stack-image-" + name + "-ours");
        phoneCfg.snoopPath = logPath(name + "-phone");
        eachStep = [this] { collectLines(); };
        phone = &newPhone(phoneCfg);
        return *phone;
    }

    void TearDown() override
    {
        const std::string phoneLog = phone != nullptr ? phone->config().snoopPath : "";
        ImageWorld::TearDown();
        if (!phoneLog.empty())
        {
            std::remove(phoneLog.c_str());
        }
    }

    sim::Time now() { return board.clock().now(); }

    // Starts the image; it runs whenever the phone waits.
    void start(std::function<void()> entry)
    {
        board.run(std::move(entry), now() + 1);
        collectLines();
    }

    // Waits for the n-th line (from 1) of the trace that starts with `prefix`;
    // returns its time.
    sim::Time waitLine(const std::string &prefix, size_t n = 1, sim::Time timeout = 10 * kSec)
    {
        sim::Time at = 0;
        phone->runUntil([&] { return lineTime(prefix, n, at); }, timeout,
                        "line " + std::to_string(n) + " \"" + prefix + "\" of the image");
        return at;
    }

    // Runs until the image's script is done.
    bool waitDone(sim::Time timeout = 20 * kSec)
    {
        return phone->runUntil([&] { return board.outcome() != sim::Outcome::Deadline; }, timeout,
                               "the image's script to end") &&
               board.outcome() == sim::Outcome::Returned && stack_test_done();
    }

    std::string scriptTrace() { return stacke2e::scriptTrace(trace()); }
    std::string outcome() const
    {
        return std::string(sim::outcomeName(board.outcome())) + " " + board.haltName();
    }

    // Both HCI logs are whole and btmon decodes them without a broken packet.
    void expectLogsDecode()
    {
        stacke2e::expectLogDecodes(closeHciLog());
        stacke2e::expectLogDecodes(phone->config().snoopPath);
    }

  private:
    void collectLines()
    {
        const std::string &text = board.console().text();
        size_t end;
        while ((end = text.find('\n', seen_)) != std::string::npos)
        {
            lines_.emplace_back(now(), text.substr(seen_, end - seen_));
            seen_ = end + 1;
        }
    }

    bool lineTime(const std::string &prefix, size_t n, sim::Time &at) const
    {
        for (const auto &[t, line] : lines_)
        {
            if (line.compare(0, prefix.size(), prefix) == 0 && --n == 0)
            {
                at = t;
                return true;
            }
        }
        return false;
    }

    size_t seen_ = 0;
    std::vector<std::pair<sim::Time, std::string>> lines_;
};

PhoneConfig phoneConfig()
{
    PhoneConfig c;
    c.name = "phone";
    c.identity = kPhoneAddr;
    c.seed = 5;
    return c;
}

// The LE signalling PDUs the phone received, in order.
std::vector<Bytes> signallingReceived(const Phone &phone)
{
    std::vector<Bytes> out;
    for (const FixedChannelPdu &p : phone.fixedChannelLog())
    {
        if (p.cid == kCidLeSignalling)
        {
            out.push_back(p.pdu);
        }
    }
    return out;
}

Bytes updateRequest(uint8_t ident, uint16_t intervalMin, uint16_t intervalMax, uint16_t timeout)
{
    return {kConnParamReq,
            ident,
            8,
            0,
            static_cast<uint8_t>(intervalMin),
            static_cast<uint8_t>(intervalMin >> 8),
            static_cast<uint8_t>(intervalMax),
            static_cast<uint8_t>(intervalMax >> 8),
            0,
            0,
            static_cast<uint8_t>(timeout),
            static_cast<uint8_t>(timeout >> 8)};
}

TEST_F(StackImageE2e, PeripheralAdvertisesIsConnectedUpdatesAndResetsWithTheLinkOpen)
{
    // The phone's controller asks the peripheral before it updates, as
    // phones' controllers do; the phone refuses intervals under 15 ms.
    PhoneConfig pc = phoneConfig();
    pc.controller.centralParamRequest = true;
    Phone &phone = build("peripheral", pc);
    phone.setUpdateRequestAnswer([](const ConnectionParameters &asked)
                                 { return asked.intervalMax >= 12; });
    start([] { stack_test_main(); });
    ASSERT_TRUE(phone.runUntil([&] { return phone.ready(); }, kSec, "the phone's bring-up"));

    // The phone scans actively: what is on the air is exactly the image's
    // data, for 500 ms, then nothing for 300 ms.
    ASSERT_TRUE(phone.wait(phone.startScan(true)));
    const sim::Time started = waitLine("DM_ADV_START_IND");
    const sim::Time stopped = waitLine("DM_ADV_STOP_IND");
    EXPECT_GE(stopped - started, testsupport::schedulerTime(500 * kMs) - kTick)
        << "the duration, in scheduler ticks";
    EXPECT_LT(stopped - started, 600 * kMs);
    const sim::Time restarted = waitLine("DM_ADV_START_IND", 2);
    EXPECT_GE(restarted - stopped, testsupport::schedulerTime(300 * kMs) - kTick);
    bool sawAdv = false, sawScanRsp = false;
    for (const AdvReport &r : phone.reports())
    {
        ASSERT_EQ(kOurs, r.address);
        EXPECT_FALSE(r.time > stopped + kMs && r.time < restarted) << "on the air after the stop";
        if (r.eventType == 0x00)
        {
            sawAdv = true;
            EXPECT_EQ(kAdvData, r.data);
        }
        else if (r.eventType == 0x04)
        {
            sawScanRsp = true;
            EXPECT_EQ(kScanData, r.data);
        }
    }
    EXPECT_TRUE(sawAdv);
    EXPECT_TRUE(sawScanRsp);
    ASSERT_TRUE(phone.wait(phone.stopScan()));

    // The phone connects: id 1.
    auto connected = phone.connect(kOurs, params(24, 24, 400));
    ASSERT_TRUE(phone.wait(connected));
    ASSERT_TRUE(connected->ok) << int(connected->hciStatus);
    waitLine("DM_CONN_OPEN_IND");

    // Our L2CAP requests: the first refused by the phone, the second
    // accepted; BlueZ updates the link, its controller asking ours first.
    waitLine("DM_CONN_UPDATE_IND id 1 status 0x00");
    const std::vector<Bytes> sig = signallingReceived(phone);
    ASSERT_EQ(2u, sig.size());
    EXPECT_EQ(updateRequest(sig[0][1], 6, 8, 300), sig[0]);
    EXPECT_EQ(updateRequest(sig[1][1], 36, 40, 500), sig[1]);
    EXPECT_NE(sig[0][1], sig[1][1]) << "each request has its own identifier";
    ASSERT_TRUE(phone.runUntil([&] { return phone.link()->interval == 36; }, kSec,
                               "the phone's side of the update"));

    // The phone's own link-layer request: the image accepts it as asked.
    auto ll = phone.updateConnection(params(16, 20, 400));
    ASSERT_TRUE(phone.wait(ll));
    EXPECT_TRUE(ll->ok) << int(ll->hciStatus);
    EXPECT_EQ(16, phone.link()->interval);

    // The rest of the script ends in a reset with the link open: the phone
    // loses the link.
    waitLine("DM_RESET_CMPL_IND", 2);
    ASSERT_TRUE(
        phone.runUntil([&] { return !phone.connected(); }, 10 * kSec, "the link to be lost"));
    EXPECT_EQ(std::vector<uint8_t>{0x08}, phone.disconnections());

    // A controller hardware error reaches the application.
    controller->injectHardwareError(0x2A);
    ASSERT_TRUE(waitDone()) << outcome() << "\n" << scriptTrace();

    EXPECT_EQ("DM_RESET_CMPL_IND\n"
              "DM_ADV_START_IND status 0x00\n"
              "DM_ADV_STOP_IND status 0x00\n"
              "DM_ADV_START_IND status 0x00\n"
              "DM_CONN_OPEN_IND id 1 role 1 interval 24 peer 001BDC00000A\n"
              "DM_CONN_DATA_LEN_CHANGE_IND id 1 tx 251\n"
              "DM_CONN_UPDATE_IND id 1 status 0x3b\n"
              "DM_REM_CONN_PARAM_REQ_IND id 1 interval 36-40\n"
              "DM_CONN_UPDATE_IND id 1 status 0x00 interval 36\n"
              "DM_REM_CONN_PARAM_REQ_IND id 1 interval 16-20\n"
              "DM_CONN_UPDATE_IND id 1 status 0x00 interval 16\n"
              "DM_CONN_READ_RSSI_IND id 1 status 0x00 rssi N\n"
              "DM_REMOTE_FEATURES_IND id 1 status 0x00 features 0x7f\n"
              "DM_CONN_CLOSE_IND id 1 reason 0x16\n"
              "DM_RESET_CMPL_IND\n"
              "DM_HW_ERROR_IND code 0x2a\n"
              "script done\n",
              stacke2e::withRssiChecked(scriptTrace()));

    // The white list took the phone (public address).
    Bytes whiteListed = {0x00};
    whiteListed.insert(whiteListed.end(), kPhoneAddr.bytes.begin(), kPhoneAddr.bytes.end());
    const std::string ourLog = closeHciLog();
    EXPECT_TRUE(stacke2e::commandSucceeded(ourLog, 0x2011, whiteListed));
    // The script's own data length request went out for 251 octets (2120 us)
    // on the link (handle 1, our controller's first) and was taken.
    EXPECT_TRUE(stacke2e::commandSucceeded(ourLog, 0x2022, {0x01, 0x00, 0xFB, 0x00, 0x48, 0x08}));
    expectLogsDecode();
}

TEST_F(StackImageE2e, CentralFindsThePhoneConnectsAndAnswersItsRequests)
{
    // Our controller asks the phone's before it updates; the phone's link
    // layer answers for its host.
    sim::em9304::Em9304Config emCfg;
    emCfg.controller.centralParamRequest = true;
    Phone &phone = build("central", phoneConfig(), emCfg);
    ASSERT_TRUE(phone.runUntil([&] { return phone.ready(); }, kSec, "the phone's bring-up"));
    AdvertisingParameters adv;
    adv.data = {0x02, 0x01, 0x06, 0x06, 0x09, 'p', 'h', 'o', 'n', 'e'};
    adv.intervalMin = adv.intervalMax = 0x40;
    ASSERT_TRUE(phone.wait(phone.startAdvertising(adv)));
    auto accepted = phone.acceptConnection();
    start([] { stack_test_central_main(kPhoneAddr.bytes.data()); });

    // A second of scanning, then the connection.
    const sim::Time scanning = waitLine("DM_SCAN_START_IND");
    const sim::Time scanned = waitLine("DM_SCAN_STOP_IND");
    EXPECT_GE(scanned - scanning, testsupport::schedulerTime(kSec) - kTick);
    ASSERT_TRUE(phone.wait(accepted));
    waitLine("DM_CONN_OPEN_IND");

    // The phone's L2CAP requests: too fast is refused, the next accepted.
    auto refused = phone.requestConnectionUpdate(params(6, 8, 300));
    ASSERT_TRUE(phone.wait(refused));
    EXPECT_FALSE(refused->ok);
    EXPECT_EQ((Bytes{0x01, 0x00}), refused->value);
    auto granted = phone.requestConnectionUpdate(params(36, 40, 500));
    ASSERT_TRUE(phone.wait(granted));
    EXPECT_TRUE(granted->ok);
    ASSERT_TRUE(phone.runUntil([&] { return phone.link()->interval == 40; }, 2 * kSec,
                               "the accepted parameters"));
    // Then the image updates the link itself.
    ASSERT_TRUE(phone.runUntil([&] { return phone.link()->interval == 16; }, 2 * kSec,
                               "the central's own update"));

    // The phone's link-layer request, accepted.
    auto ll = phone.updateConnection(params(28, 32, 400));
    ASSERT_TRUE(phone.wait(ll));
    EXPECT_TRUE(ll->ok) << int(ll->hciStatus);
    EXPECT_EQ(32, phone.link()->interval);

    ASSERT_TRUE(phone.wait(phone.disconnect()));
    ASSERT_TRUE(waitDone()) << outcome() << "\n" << scriptTrace();
    EXPECT_EQ("DM_RESET_CMPL_IND\n"
              "DM_SCAN_START_IND status 0x00\n"
              "DM_SCAN_REPORT_IND peer data 02 01 06 06 09 70 68 6f 6e 65\n"
              "DM_SCAN_STOP_IND status 0x00 peer seen yes\n"
              "DmConnOpen id 1\n"
              "DM_CONN_OPEN_IND id 1 role 0 interval 24 peer 001BDC00000A\n"
              "DM_REM_CONN_PARAM_REQ_IND id 1 interval 6-8 refused\n"
              "DM_REM_CONN_PARAM_REQ_IND id 1 interval 36-40 accepted\n"
              "DM_CONN_UPDATE_IND id 1 status 0x00 interval 40\n"
              "DM_CONN_UPDATE_IND id 1 status 0x00 interval 16\n"
              "DM_REM_CONN_PARAM_REQ_IND id 1 interval 28-32 accepted\n"
              "DM_CONN_UPDATE_IND id 1 status 0x00 interval 32\n"
              "DM_CONN_CLOSE_IND id 1 reason 0x13\n"
              "script done\n",
              scriptTrace());
    expectLogsDecode();
}

} // namespace

// ota_server_demo as a board leaves production (its stand-in and image
// record in flash, the image at 0x8000), on its virtual board, against the
// phone peer (BlueZ's host) as the update client of sim/peers/mvota_client
// (its own framing and CRC): the image's rows and advertising, an update
// signed by the packer taken from a bonded phone and handed to the
// bootloader model at the reset, and the updates that must leave no OTA
// descriptor behind.
#include "ota_image_fixture.hpp"

#include "bring_up_rows.hpp"
#include "mv_rtos_shell_orvane2.h"
#include "mvota_app.h"
#include "rtos_image_rows.hpp"
#include "sim/peers/mvota_client.hpp"
#include "test_bytes.hpp"
#include "zeridur_stack.h"

namespace
{

using namespace otae2e;
using namespace sim::peers::phone;
using sim::peers::MvotaClient;

constexpr uint16_t kTx = MvotaClient::kTxHandle;
constexpr uint32_t kOtaPointer = sim::orvane2::MultibootModel::kOtaPointer;
constexpr uint32_t kOtaDescriptor = sim::orvane2::MultibootModel::kOtaDescriptor;
constexpr size_t kSecInfo = 64;

// The header's CRC made to match the stored data again (the bootloader's
// CRC, as the model computes it).
void fixCrc(Bytes &file)
{
    testsupport::set32(file, 12,
                       sim::orvane2::MultibootModel::crc(
                           Bytes(file.begin() + MvotaClient::kHeaderBytes, file.end())));
}

Bytes reply(uint8_t cmd, uint8_t status, std::optional<uint32_t> offset = std::nullopt)
{
    Bytes r = {uint8_t(offset ? 5 : 1), 0, cmd, status};
    if (offset)
    {
        for (int i = 0; i < 4; i++)
        {
            r.push_back(uint8_t(*offset >> (8 * i)));
        }
    }
    return r;
}

class OtaServerDemo : public OtaImage
{
  protected:
    void SetUp() override { startFromStandIn(OTA_SERVER_STAND_IN); }

    // The phone connects, bonds when asked, discovers, raises the MTU.
    void phoneConnects(bool bond)
    {
        addPhone();
        ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
        ASSERT_TRUE(phone->wait(phone->connect(image())));
        if (bond)
        {
            ASSERT_TRUE(phone->wait(phone->pair()));
            ASSERT_TRUE(imageSays(">>> Pairing completed successfully <<<"));
        }
        ASSERT_TRUE(phone->wait(phone->discoverAll()));
        ASSERT_TRUE(phone->wait(phone->exchangeMtu()));
    }
    // Tx notifications on (or off); the request as it ended.
    RequestPtr subscribe(bool on)
    {
        RequestPtr r = phone->subscribe(kTx, on);
        EXPECT_TRUE(phone->wait(r));
        return r;
    }
    // An update to its end (or until nothing happens any more).
    std::unique_ptr<MvotaClient> update(const Bytes &file, MvotaClient::Config config = {},
                                        sim::Time timeout = 30 * kSec)
    {
        auto client = std::make_unique<MvotaClient>(*phone, file, config);
        client->start();
        runUntil(
            [&]
            {
                client->poll();
                return client->finished();
            },
            timeout);
        return client;
    }
    std::vector<Bytes> replies(const MvotaClient &c)
    {
        std::vector<Bytes> v;
        for (const auto &r : c.replies())
        {
            v.push_back(r.bytes);
        }
        return v;
    }
    bool descriptorPending() { return evb->chip().flash().word(kOtaPointer) == kOtaDescriptor; }
};

TEST_F(OtaServerDemo, TheBringUpAndTheShellRecordMatchTheImagesRows)
{
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    EXPECT_TRUE(testsupport::tracedInOrder(
        trace(),
        {"FreeRTOS Fit MVOTA Example\n", "Running setup tasks...\r\n", "RadioTask: setup\r\n",
         "HciDrvRadioBoot complete\n", "Starting davuzidir trace:\n\n", "MvotaHandlerInit\n",
         ">>> Reset complete <<<\n", ">>> Advertising started <<<\n"}));
    EXPECT_EQ(std::vector<std::string>{},
              bringUpDifferences("ota_server_demo",
                                 {{"MvotaHandler", MvotaHandler},
                                  {"ble_data_ready_handler", ble_data_ready_handler}},
                                 {{"ble_data_ready_handler", &g_bleDataReadyHandlerId}}));
    testsupport::RtosImage shell;
    shell.startFunctions = {{"MvotaStart", MvotaStart}};
    shell.sramBanksSeen = evb->chip().pwrctrl().memoryEnable() & 0x7FFu;
    EXPECT_EQ(std::vector<std::string>{},
              testsupport::checkRtosImage(testsupport::rtosImageRow("ota_server_demo"), shell));
}

// Advertising without a time limit every 500 ms: flags, TX power, Device
// Information; the scan response names the device.
TEST_F(OtaServerDemo, AdvertisesAsMorvumicroOta)
{
    addPhone();
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    const testsupport::HeardAdvertising heard = advertisingIn(scanReports(*phone, 3 * kSec));
    const std::vector<sim::Time> &advAt = heard.advTimes;
    EXPECT_EQ((Bytes{0x02, 0x01, 0x06, 0x02, 0x0A, 0x00, 0x03, 0x03, 0x0A, 0x18}), heard.adv);
    Bytes name = {0x0F, 0x09};
    for (char c : std::string("morvumicro ota"))
    {
        name.push_back(uint8_t(c));
    }
    EXPECT_EQ(name, heard.scanRsp);
    // Every 500 ms (plus the advertising delay of up to 10 ms); the phone's
    // scan window does not catch every event.
    ASSERT_GE(advAt.size(), 2u);
    for (size_t i = 1; i < advAt.size(); i++)
    {
        const sim::Time gap = advAt[i] - advAt[i - 1];
        const sim::Time events = (gap + 250 * kMs) / (500 * kMs);
        EXPECT_GE(events, 1u);
        EXPECT_NEAR(double(gap), double(events * 500 * kMs), double(events * 11 * kMs)) << i;
    }
}

// The whole update: every reply byte for byte; RESET closes the link 500
// ms later and resets the chip 210 ms after that (the shell's time base:
// 1/1024 s kernel ticks, 10 to a scheduler tick, then a 10 ms delay); the
// bootloader installs the image sent at 0x8000 and boots ota_blinky_demo.
TEST_F(OtaServerDemo, ABondedPhonesSignedImageIsInstalledAtTheReset)
{
    const Bytes file = readFile(OTA_BLINKY_UPDATE);
    const Bytes blinky = readFile(OTA_BLINKY_STAND_IN);
    ASSERT_EQ(Bytes(file.begin() + MvotaClient::kHeaderBytes + kSecInfo, file.end()), blinky);
    phoneConnects(true);
    ASSERT_TRUE(subscribe(true)->ok);
    EXPECT_TRUE(imageSays("ccc state ind value:1 handle:773 idx:1"));

    auto client = update(file);
    ASSERT_EQ(MvotaClient::State::Done, client->state());
    const uint32_t stored = uint32_t(file.size() - MvotaClient::kHeaderBytes);
    std::vector<Bytes> expected = {{0x05, 0x00, 0x01, 0x00, 0x00, 0x00, 0x00, 0x00}};
    for (uint32_t at = 512; at < stored + 512; at += 512)
    {
        expected.push_back(reply(2, 0, std::min(at, stored)));
    }
    expected.push_back({0x01, 0x00, 0x03, 0x00});
    expected.push_back({0x01, 0x00, 0x04, 0x00});
    EXPECT_EQ(expected, replies(*client));
    EXPECT_TRUE(descriptorPending());

    // The RESET reply reached the phone within a connection interval of
    // the server's answer.
    const sim::Time answered = phone->receivedOn(kTx).back().time;
    ASSERT_TRUE(imageSays(">>> Connection closed reason 0x16 <<<", 1, 2 * kSec));
    const sim::Time closed = board.clock().now();
    ASSERT_TRUE(runUntil([&] { return board.outcome() == sim::Outcome::Reset; }, 2 * kSec));
    const sim::Time reset = board.clock().now();
    const sim::Time closeDelay = 500 * kSec / 1024;            // 50 scheduler ticks
    const sim::Time resetDelay = 200 * kSec / 1024 + 10 * kMs; // 20 ticks, then 10 ms
    EXPECT_GE(closed - answered, closeDelay - 60 * kMs) << closed - answered;
    EXPECT_LE(closed - answered, closeDelay + 60 * kMs) << closed - answered;
    EXPECT_GE(reset - closed, resetDelay - 60 * kMs) << reset - closed;
    EXPECT_LE(reset - closed, resetDelay + 2 * kMs) << reset - closed;

    const auto boot = bootloader->boot();
    EXPECT_EQ(1u, bootloader->installs());
    EXPECT_EQ(sim::orvane2::MultibootModel::Boot::Kind::Image, boot.kind);
    EXPECT_EQ(std::optional<std::string>("ota_blinky_demo"), boot.hostBuild);
    EXPECT_EQ(blinky, evb->chip().flash().bytes(kLinkBase, uint32_t(blinky.size())));
    EXPECT_FALSE(descriptorPending());
}

// No OTA descriptor results from an update over an unencrypted link, with
// a signature of another key, with one byte of the image changed (the CRC
// made to match: only the signature tells), or for an image linked at
// 0x4000; the board boots what it had.
TEST_F(OtaServerDemo, UpdatesThatLeaveNoDescriptor)
{
    const Bytes good = readFile(OTA_BLINKY_UPDATE);
    Bytes changed = good;
    changed[changed.size() - 100] ^= 0x01;
    fixCrc(changed);
    Bytes at0x4000 = good;
    testsupport::set32(at0x4000, 4, 0x4000);
    struct Case
    {
        const char *what;
        bool bond;
        Bytes file;
    };
    const Case cases[] = {
        {"unencrypted link", false, good},
        {"another key's signature", true, readFile(OTA_BLINKY_OTHER_KEY_UPDATE)},
        {"one byte changed", true, changed},
        {"linked at 0x4000", true, at0x4000},
    };
    phoneConnects(false);
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        if (c.bond && !phone->link()->encrypted)
        {
            ASSERT_TRUE(phone->wait(phone->pair()));
            ASSERT_TRUE(imageSays(">>> Pairing completed successfully <<<"));
        }
        const RequestPtr on = subscribe(true);
        EXPECT_EQ(c.bond, on->ok);
        if (!c.bond)
        {
            EXPECT_EQ(0x0F, on->attError) << "insufficient encryption";
        }
        auto client = update(c.file, {}, c.bond ? 30 * kSec : 3 * kSec);
        EXPECT_NE(MvotaClient::State::Done, client->state());
        if (!c.bond)
        {
            EXPECT_TRUE(client->replies().empty());
        }
        else if (testsupport::get32(c.file, 4) != kLinkBase)
        {
            ASSERT_FALSE(client->replies().empty());
            EXPECT_EQ(1, client->replies().front().command);
            EXPECT_EQ(2, client->replies().front().status) << "invalid header";
        }
        else
        {
            ASSERT_FALSE(client->replies().empty());
            EXPECT_EQ((Bytes{0x01, 0x00, 0x03, 0x01}), client->replies().back().bytes)
                << "VERIFY answered as a CRC failure";
        }
        EXPECT_FALSE(descriptorPending());
    }
    const auto boot = bootloader->boot();
    EXPECT_EQ(0u, bootloader->installs());
    EXPECT_EQ(std::optional<std::string>("ota_server_demo"), boot.hostBuild);
}

// A link encrypted by a pairing without bonding is not trusted: the phone
// may turn Tx notifications on (the link is encrypted), but the update
// server is not started for it, so an update gets no reply and leaves
// nothing behind.
TEST_F(OtaServerDemo, AnEncryptedLinkWithoutABondTakesNoUpdate)
{
    phoneConnects(false);
    SecuritySettings noBond;
    noBond.bonding = false;
    phone->setSecurity(noBond);
    ASSERT_TRUE(phone->wait(phone->pair()));
    ASSERT_TRUE(imageSays(">>> Pairing completed successfully <<<"));
    ASSERT_TRUE(phone->link()->encrypted);
    ASSERT_TRUE(phone->bonds().empty());

    ASSERT_TRUE(subscribe(true)->ok);
    ASSERT_TRUE(imageSays("ccc state ind value:1 handle:773 idx:1"));
    auto client = update(readFile(OTA_BLINKY_UPDATE), {}, 3 * kSec);
    EXPECT_NE(MvotaClient::State::Done, client->state());
    EXPECT_TRUE(client->replies().empty());
    EXPECT_TRUE(evb->chip().flash().eraseLog().empty());
    EXPECT_FALSE(descriptorPending());
    const auto boot = bootloader->boot();
    EXPECT_EQ(0u, bootloader->installs());
    EXPECT_EQ(std::optional<std::string>("ota_server_demo"), boot.hostBuild);
}

// Turning Tx notifications off stops the replies and keeps the transfer;
// turned on again, the same header resumes where it was.
TEST_F(OtaServerDemo, NotificationsOffKeepTheTransferForTheSameHeader)
{
    const Bytes file = readFile(OTA_BLINKY_UPDATE);
    phoneConnects(true);
    ASSERT_TRUE(subscribe(true)->ok);
    MvotaClient::Config stop;
    stop.stopAfter = 4096;
    auto first = update(file, stop);
    ASSERT_EQ(MvotaClient::State::Stopped, first->state());
    ASSERT_EQ(4096u, first->offset());

    ASSERT_TRUE(subscribe(false)->ok);
    ASSERT_TRUE(imageSays("ccc state ind value:0 handle:773 idx:1"));
    const size_t before = phone->receivedOn(kTx).size();
    ASSERT_TRUE(phone->wait(phone->writeWithoutResponse(
        MvotaClient::kRxHandle,
        MvotaClient::frame(MvotaClient::kHeader, Bytes(file.begin(), file.begin() + 48)))));
    runFor(500 * kMs);
    EXPECT_EQ(before, phone->receivedOn(kTx).size()) << "no reply without notifications";

    ASSERT_TRUE(subscribe(true)->ok);
    auto second = update(file);
    EXPECT_EQ(MvotaClient::State::Done, second->state());
    ASSERT_FALSE(second->replies().empty());
    EXPECT_EQ(reply(1, 0, 4096), second->replies().front().bytes);
    EXPECT_TRUE(descriptorPending());
}

} // namespace

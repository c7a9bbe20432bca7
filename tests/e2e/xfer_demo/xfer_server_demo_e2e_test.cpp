// xfer_server_demo as flashed, on its virtual board, against the phone peer
// (BlueZ's host) playing the MVDTP client by hand: the image's rows, its
// advertising, its service as BlueZ discovers it, the client's test control
// with a packet framed here, and the stream that follows.
#include "image_fixture.hpp"

#include "app_db.h"
#include "bring_up_rows.hpp"
#include "mv_rtos_shell_orvane2.h"
#include "mvdtps_app.h"
#include "reference_crc32.hpp"
#include "rtos_image_rows.hpp"
#include "zeridur_stack.h"

namespace
{

using namespace sim::peers::phone;
using Bytes = std::vector<uint8_t>;

constexpr uint16_t kRx = 0x0802, kTx = 0x0804, kAck = 0x0807;

// 00002760-08C2-11E1-9073-0E8AC72EXXXX, as attribute values hold it.
Uuid mvUuid(uint16_t part)
{
    return Uuid::fromLe({uint8_t(part), uint8_t(part >> 8), 0x2E, 0xC7, 0x8A, 0x0E, 0x73, 0x90,
                         0xE1, 0x11, 0xC2, 0x08, 0x60, 0x27, 0x00, 0x00});
}

// An MVDTP packet as the client frames it (independent of the firmware).
Bytes frame(uint8_t type, uint8_t sn, const Bytes &payload, bool ackEnabled = true)
{
    const uint16_t length = uint16_t(payload.size() + 4);
    const uint16_t header = uint16_t((type << 12) | (sn << 8) | (ackEnabled ? 0x40 : 0));
    Bytes b = {uint8_t(length), uint8_t(length >> 8), uint8_t(header), uint8_t(header >> 8)};
    b.insert(b.end(), payload.begin(), payload.end());
    const uint32_t crc = testsupport::referenceCrc32(payload.data(), payload.size());
    for (int i = 0; i < 4; i++)
    {
        b.push_back(uint8_t(crc >> (8 * i)));
    }
    return b;
}

// ACK SUCCESS as a client that follows the published format writes it
// (header 0x2000: serial number 0, no flag)...
const Bytes kAckSuccess = {0x05, 0x00, 0x00, 0x20, 0x00, 0x8D, 0xEF, 0x02, 0xD2};

// ... and as the server sends it: it checks serial numbers (header bit 5)
// and names the DATA packet it acknowledges.
Bytes serverAck(uint8_t sn)
{
    return {0x05, 0x00, 0x20, uint8_t(0x20 | sn), 0x00, 0x8D, 0xEF, 0x02, 0xD2};
}

class XferServerDemo : public testsupport::Orvane2Image
{
  protected:
    // The phone connects, discovers, and turns Tx notifications on, as the
    // MVDTP client does.
    void connectAndStart()
    {
        addPhone();
        ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
        ASSERT_TRUE(phone->wait(phone->connect(image())));
        ASSERT_TRUE(phone->wait(phone->discoverAll()));
        ASSERT_TRUE(phone->wait(phone->subscribe(kTx, true)));
        ASSERT_TRUE(imageSays("MTU size = 23 bytes"));
    }
    void clientSends(const Bytes &packet)
    {
        ASSERT_TRUE(phone->wait(phone->writeWithoutResponse(kRx, packet)));
        runFor(200 * kMs);
    }
    std::vector<Bytes> on(uint16_t handle)
    {
        std::vector<Bytes> v;
        for (const ReceivedValue &r : phone->receivedOn(handle))
        {
            v.push_back(r.value);
        }
        return v;
    }
};

TEST_F(XferServerDemo, TheBringUpAndTheShellRecordMatchTheImagesRows)
{
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    EXPECT_TRUE(testsupport::tracedInOrder(
        trace(),
        {"FreeRTOS MVDTP Example\n", "Running setup tasks...\r\n", "RadioTask: setup\r\n",
         "HciDrvRadioBoot complete\n", "Starting davuzidir trace:\n\n", "MvdtpHandlerInit\n",
         ">>> Reset complete <<<\n", ">>> Advertising started <<<\n"}));
    EXPECT_EQ(std::vector<std::string>{},
              bringUpDifferences("xfer_server_demo",
                                 {{"MvdtpHandler", MvdtpHandler},
                                  {"ble_data_ready_handler", ble_data_ready_handler}},
                                 {{"ble_data_ready_handler", &g_bleDataReadyHandlerId}}));
    testsupport::RtosImage shell;
    shell.startFunctions = {{"MvdtpStart", MvdtpStart}};
    shell.sramBanksSeen = evb->chip().pwrctrl().memoryEnable() & 0x7FFu;
    EXPECT_EQ(std::vector<std::string>{},
              testsupport::checkRtosImage(testsupport::rtosImageRow("xfer_server_demo"), shell));
}

// The advertising data and scan response, and the service as BlueZ's GATT
// client discovers it: Rx (write without response), Tx (notify), Ack
// (write without response, notify), each value where its declaration says.
TEST_F(XferServerDemo, AdvertisesTheServiceAndServesItAtItsHandles)
{
    addPhone();
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    // Connectable advertising (ADV_IND) and the scan response (SCAN_RSP).
    const testsupport::HeardAdvertising heard = advertisingIn(scanReports(*phone, 2 * kSec));
    EXPECT_EQ(
        (Bytes{0x02, 0x01, 0x06, 0x02, 0x0A, 0x00, 0x03, 0x03, 0x0A, 0x18, 0x11, 0x07, 0x11, 0x10,
               0x2E, 0xC7, 0x8A, 0x0E, 0x73, 0x90, 0xE1, 0x11, 0xC2, 0x08, 0x60, 0x27, 0x00, 0x00}),
        heard.adv);
    EXPECT_EQ((Bytes{0x06, 0x09, 'M', 'v', 'd', 't', 'p'}), heard.scanRsp);

    ASSERT_TRUE(phone->wait(phone->connect(image())));
    ASSERT_TRUE(phone->wait(phone->discoverAll()));
    const struct
    {
        uint16_t part;
        uint16_t valueHandle;
        uint8_t properties;
    } chars[] = {{0x0011, kRx, 0x04}, {0x0012, kTx, 0x10}, {0x0013, kAck, 0x14}};
    for (const auto &c : chars)
    {
        const auto *found = phone->findCharacteristic(mvUuid(c.part), mvUuid(0x1011));
        ASSERT_NE(found, nullptr) << c.part;
        EXPECT_EQ(c.valueHandle, found->valueHandle);
        EXPECT_EQ(c.properties, found->properties);
    }
}

// The client's test control: 01 starts the server's stream (a packet of
// MTU - 11 bytes, its first four a counter, the next after each ACK), 02
// stops it. Without the ACK the server asks for it every second.
TEST_F(XferServerDemo, TheClientsTestControlStartsAndStopsTheStream)
{
    connectAndStart();
    clientSends(frame(1, 0, {0x01, 0x00, 0x00, 0x00}));
    EXPECT_EQ(1u, count("send test data\n"));
    EXPECT_EQ(std::vector<Bytes>{serverAck(0)}, on(kAck));
    ASSERT_EQ(1u, on(kTx).size());
    Bytes first(12, 0);
    EXPECT_EQ(frame(1, 0, first, false), on(kTx)[0]);
    runFor(2100 * kMs);
    EXPECT_EQ(2u, count("mvdtps tx timeout, txPktSn = 0"));
    ASSERT_TRUE(phone->wait(phone->writeWithoutResponse(kAck, kAckSuccess)));
    runFor(200 * kMs);
    ASSERT_EQ(2u, on(kTx).size());
    Bytes second(12, 0);
    second[0] = 1;
    EXPECT_EQ(frame(1, 1, second, false), on(kTx)[1]);

    clientSends(frame(1, 1, {0x02, 0x00, 0x00, 0x00}));
    EXPECT_EQ(1u, count("send test data stop\n"));
    ASSERT_TRUE(phone->wait(phone->writeWithoutResponse(kAck, kAckSuccess)));
    runFor(500 * kMs);
    EXPECT_EQ(2u, on(kTx).size()) << "no packet after the stop";
}

// An empty DATA packet from the client is acknowledged, counted as 0 bytes
// and controls nothing (whatever its buffer holds from the packet before:
// the unit test mvdtps_app_test shows that part).
TEST_F(XferServerDemo, AnEmptyPayloadIsNoTestControl)
{
    connectAndStart();
    clientSends(frame(1, 0, {0x02, 0x00, 0x00, 0x00}));
    EXPECT_EQ(1u, count("send test data stop\n"));
    clientSends(frame(1, 1, {}));
    EXPECT_EQ(1u, count("send test data stop\n"));
    EXPECT_EQ(0u, count("send test data\n"));
    EXPECT_EQ((std::vector<Bytes>{serverAck(0), serverAck(1)}), on(kAck));
    runFor(1500 * kMs);
    EXPECT_EQ(1u, count("throughput : 4 Bytes/s\n")) << trace();
}

// The buttons (codes of the framework): with a link, 1 long closes it;
// without one, 1 long forgets every bond (advertising goes on: after a
// close the framework advertises again, and the configuration's second
// state has no end, so 1 short and 1 medium, which start advertising, find
// it running).
TEST_F(XferServerDemo, TheLongPressClosesTheLinkAndThenForgetsTheBonds)
{
    connectAndStart();
    ASSERT_TRUE(phone->wait(phone->pair()));
    ASSERT_TRUE(imageSays(">>> Pairing completed successfully <<<"));
    ASSERT_NE(APP_DB_HDL_NONE, AppDbGetNextRecord(APP_DB_HDL_NONE));
    buttonCode(APP_UI_BTN_1_LONG);
    ASSERT_TRUE(imageSays(">>> Connection closed <<<"));
    EXPECT_TRUE(imageSays("DM_CONN_CLOSE_IND, reason = 0x16"));
    ASSERT_TRUE(imageSays(">>> Advertising started <<<", 2));
    EXPECT_NE(APP_DB_HDL_NONE, AppDbGetNextRecord(APP_DB_HDL_NONE));
    buttonCode(APP_UI_BTN_1_LONG);
    EXPECT_EQ(APP_DB_HDL_NONE, AppDbGetNextRecord(APP_DB_HDL_NONE));
}

} // namespace

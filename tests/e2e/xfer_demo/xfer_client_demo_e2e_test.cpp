// xfer_client_demo as flashed, on its virtual board: the image's rows, its
// console on UART 0 (set up at 115200 baud, 8N1, receive interrupts at the
// kernel's ceiling), the main menu shown once the stack is up, and the
// menu's scan against the phone peer advertising beside it.
#include "image_fixture.hpp"

#include "app_db.h"
#include "bring_up_rows.hpp"
#include "cmsis_cm4.h"
#include "mv_rtos_shell_orvane2.h"
#include "mvdtpc_app.h"
#include "orvane2_regs.h"
#include "rtos_image_rows.hpp"
#include "uart_console.h"
#include "zeridur_stack.h"

namespace
{

using namespace sim::peers::phone;
using Bytes = std::vector<uint8_t>;

const std::string kMainMenu = "--------------------BLE main menu--------------------\r\n"
                              "1. BLE_MENU_ID_GAP\r\n"
                              "2. BLE_MENU_ID_GATT\r\n"
                              "3. BLE_MENU_ID_MVDTP\r\n"
                              "\r\n"
                              "hint: use 'h' to do main menu\r\n" +
                              std::string(53, '-') + "\r\n";

class XferClientDemo : public testsupport::Orvane2Image
{
  protected:
    sim::orvane2::UartModel &uart() { return evb->chip().uart(0); }
    // Types a line and lets the menu answer; what the console sent meanwhile.
    std::string type(const std::string &line)
    {
        uart().clearHostReceived();
        uart().hostSend(line + "\r");
        runFor(100 * kMs);
        return uart().hostReceived();
    }
};

TEST_F(XferClientDemo, TheBringUpAndTheShellRecordMatchTheImagesRows)
{
    ASSERT_TRUE(imageSays(">>> Reset complete <<<"));
    EXPECT_TRUE(testsupport::tracedInOrder(
        trace(), {"FreeRTOS MVDTP Example\n", "Running setup tasks...\r\n", "RadioTask: setup\r\n",
                  "HciDrvRadioBoot complete\n", "Starting davuzidir trace:\n\n",
                  "MvdtpcHandlerInit\n", ">>> Reset complete <<<\n"}));
    EXPECT_EQ(std::vector<std::string>{},
              bringUpDifferences("xfer_client_demo",
                                 {{"MvdtpcHandler", MvdtpcHandler},
                                  {"ble_data_ready_handler", ble_data_ready_handler},
                                  {"uart_data_ready_handler", uart_data_ready_handler}},
                                 {{"ble_data_ready_handler", &g_bleDataReadyHandlerId},
                                  {"uart_data_ready_handler", &g_uartDataReadyHandlerId}}));
    testsupport::RtosImage shell;
    shell.startFunctions = {{"MvdtpcStart", MvdtpcStart}};
    shell.sramBanksSeen = evb->chip().pwrctrl().memoryEnable() & 0x7FFu;
    EXPECT_EQ(std::vector<std::string>{},
              testsupport::checkRtosImage(testsupport::rtosImageRow("xfer_client_demo"), shell));
}

// The console: 115200 baud 8N1 on UART 0 with its receive interrupts at the
// kernel's ceiling, and the main menu once the stack is up.
TEST_F(XferClientDemo, TheConsoleShowsTheMainMenuOnceTheStackIsUp)
{
    ASSERT_TRUE(imageSays(">>> Reset complete <<<"));
    runFor(100 * kMs);
    EXPECT_EQ(kMainMenu, uart().hostReceived());
    // 24 MHz / (16 x 115200) = 13 + 1/64.
    EXPECT_EQ(13u, uart().integerDivisor());
    EXPECT_EQ(1u, uart().fractionalDivisor());
    EXPECT_EQ(0x60u, uart().lineControl() & 0xEEu) << "8 data bits, one stop bit, no parity";
    EXPECT_EQ(0x80u, board.bus().read(CM4_NVIC_IPR(ORVANE2_IRQ_UART0), 1));
    EXPECT_EQ(0u, uart().droppedBytes());
}

// The menu's scan lists the advertisers it heard, the phone among them, by
// address type and address (least significant byte first); connecting to
// the phone's index opens the link.
TEST_F(XferClientDemo, TheMenuListsTheScanAndConnectsToTheChosenResult)
{
    addPhone();
    AdvertisingParameters adv;
    adv.data = {0x02, 0x01, 0x06};
    ASSERT_TRUE(phone->wait(phone->startAdvertising(adv)));
    ASSERT_TRUE(imageSays(">>> Reset complete <<<"));
    runFor(100 * kMs);
    EXPECT_EQ(kMainMenu, type("h"));
    type("1");
    EXPECT_EQ("scan start\r\n", type("1"));
    ASSERT_TRUE(imageSays(">>> Scanning stopped <<<", 1, 6 * kSec));
    runFor(100 * kMs);
    EXPECT_EQ("scan start\r\nscan stop\r\n", uart().hostReceived());
    EXPECT_EQ("--------------------Scan Results--------------------\r\n"
              "0 : 0 0a0000000000 \r\n" +
                  std::string(53, '-') + "\r\n",
              type("3"));
    type("4");
    type("0");
    ASSERT_TRUE(imageSays(">>> Connection opened <<<"));
    EXPECT_TRUE(phone->connected());
}

// The phone advertising as a peripheral, with or without the MVDTP
// server's manufacturer data (company 0x005F).
class XferClientButtons : public XferClientDemo
{
  protected:
    void advertise(const Bytes &data)
    {
        addPhone();
        AdvertisingParameters adv;
        adv.data = data;
        ASSERT_TRUE(phone->wait(phone->startAdvertising(adv)));
        ASSERT_TRUE(imageSays(">>> Reset complete <<<"));
        runFor(100 * kMs);
    }
    static Bytes withCompany(uint8_t lo, uint8_t hi)
    {
        return {0x02, 0x01, 0x06, 0x04, 0xFF, lo, hi, 0x01};
    }
};

// Button 1 short scans for a server to connect to: the advertiser with the
// company 0x005F in its manufacturer data is chosen, the scan stops and the
// link opens at the stop; the MVDTP service is looked for.
TEST_F(XferClientButtons, AScanFromTheButtonConnectsToAnAdvertiserOfTheCompany)
{
    advertise(withCompany(0x5F, 0x00));
    buttonCode(APP_UI_BTN_1_SHORT);
    ASSERT_TRUE(imageSays(">>> Connection opened <<<", 1, 2 * kSec));
    EXPECT_TRUE(testsupport::tracedInOrder(trace(), {">>> Scanning started <<<\n",
                                                     ">>> Scanning stopped <<<\n",
                                                     ">>> Connection opened <<<\n"}));
    EXPECT_TRUE(phone->connected());
    EXPECT_EQ(1u, testsupport::occurrencesOf(uart().hostReceived(), "scan stop\r\n"));
}

// An advertiser without that company (another company, manufacturer data
// too short for one, or none) is not chosen: the scan runs out after its 4 s
// and no link opens.
class XferClientOtherAdvertisers : public XferClientButtons,
                                   public ::testing::WithParamInterface<Bytes>
{
};

TEST_P(XferClientOtherAdvertisers, AreNotConnectedTo)
{
    advertise(GetParam());
    buttonCode(APP_UI_BTN_1_SHORT);
    ASSERT_TRUE(imageSays(">>> Scanning stopped <<<", 1, 6 * kSec));
    runFor(kSec);
    EXPECT_EQ(0u, count(">>> Connection opened <<<"));
    EXPECT_FALSE(phone->connected());
}

INSTANTIATE_TEST_SUITE_P(XferClientButtons, XferClientOtherAdvertisers,
                         ::testing::Values(Bytes{0x02, 0x01, 0x06, 0x04, 0xFF, 0x59, 0x00, 0x01},
                                           Bytes{0x02, 0x01, 0x06, 0x02, 0xFF, 0x5F},
                                           Bytes{0x02, 0x01, 0x06}));

// Button 1 short while a scan runs stops it, without connecting.
TEST_F(XferClientButtons, ThePressWhileScanningStopsTheScan)
{
    advertise({0x02, 0x01, 0x06});
    buttonCode(APP_UI_BTN_1_SHORT);
    ASSERT_TRUE(imageSays(">>> Scanning started <<<"));
    const sim::Time started = board.clock().now();
    buttonCode(APP_UI_BTN_1_SHORT);
    ASSERT_TRUE(imageSays(">>> Scanning stopped <<<", 1, kSec));
    EXPECT_LT(board.clock().now() - started, kSec);
    runFor(kSec);
    EXPECT_EQ(0u, count(">>> Connection opened <<<"));
}

// 00002760-08C2-11E1-9073-0E8AC72EXXXX, as attribute values hold it.
Uuid mvUuid(uint16_t part)
{
    return Uuid::fromLe({uint8_t(part), uint8_t(part >> 8), 0x2E, 0xC7, 0x8A, 0x0E, 0x73, 0x90,
                         0xE1, 0x11, 0xC2, 0x08, 0x60, 0x27, 0x00, 0x00});
}

// The phone serves the MVDTP service, as an MVDTP server would.
void serveMvdtp(Phone &phone)
{
    using namespace gatt;
    CharacteristicDef rx{mvUuid(0x0011),
                         prop::kWriteWithoutResponse,
                         perm::kWrite,
                         {0},
                         {},
                         {},
                         perm::kReadWrite,
                         {}};
    CharacteristicDef tx{mvUuid(0x0012), prop::kNotify, 0, {0}, {}, {}, perm::kReadWrite, {}};
    CharacteristicDef ack{mvUuid(0x0013),
                          prop::kWriteWithoutResponse | prop::kNotify,
                          perm::kWrite,
                          {0},
                          {},
                          {},
                          perm::kReadWrite,
                          {}};
    phone.serve({{mvUuid(0x1011), true, {rx, tx, ack}}});
}

// A bonded peer is connected to whatever it advertises; with the link
// open, button 1 long closes it; without one, it deletes the bonds.
TEST_F(XferClientButtons, ABondedPeerIsChosenAndTheLongPressClosesAndForgets)
{
    advertise({0x02, 0x01, 0x06});
    serveMvdtp(*phone);
    // The menu connects to the phone, which asks for security: bonding.
    type("1");
    type("1");
    ASSERT_TRUE(imageSays(">>> Scanning stopped <<<", 1, 6 * kSec));
    runFor(100 * kMs);
    type("4");
    type("0");
    ASSERT_TRUE(imageSays(">>> Connection opened <<<"));
    ASSERT_TRUE(phone->wait(phone->pair()));
    ASSERT_TRUE(imageSays(">>> Pairing completed successfully <<<"));
    ASSERT_TRUE(imageSays("MTU size = 23 bytes")) << "the MVDTP client started";
    ASSERT_NE(APP_DB_HDL_NONE, AppDbGetNextRecord(APP_DB_HDL_NONE));
    // Mend: the client's identity key is the build setting SDK_LOCAL_IRK,
    // not a key built into the code.
    Address client;
    client.type = Address::Type::Public;
    client.bytes = em->controller().publicAddress();
    const Bond *bond = phone->bondFor(client);
    ASSERT_NE(nullptr, bond);
    ASSERT_TRUE(bond->peerIrk.has_value());
    const Key128 buildSetting = {APP_LOCAL_IRK};
    EXPECT_EQ(buildSetting, *bond->peerIrk);
    buttonCode(APP_UI_BTN_1_LONG);
    ASSERT_TRUE(imageSays(">>> Connection closed <<<"));

    // No company in its advertising, but bonded: chosen.
    ASSERT_TRUE(phone->wait(phone->startAdvertising({})));
    buttonCode(APP_UI_BTN_1_SHORT);
    ASSERT_TRUE(imageSays(">>> Connection opened <<<", 2, 2 * kSec));
    ASSERT_TRUE(imageSays("MTU size = 23 bytes", 2));
    buttonCode(APP_UI_BTN_1_LONG);
    ASSERT_TRUE(imageSays(">>> Connection closed <<<", 2));
    buttonCode(APP_UI_BTN_1_LONG);
    EXPECT_EQ(APP_DB_HDL_NONE, AppDbGetNextRecord(APP_DB_HDL_NONE)) << "the bonds deleted";
}

// A peer without the MVDTP service: the discovery fails while it looks for
// MVDTP, and the client closes the link.
TEST_F(XferClientButtons, APeerWithoutTheServiceIsLeft)
{
    advertise(withCompany(0x5F, 0x00));
    buttonCode(APP_UI_BTN_1_SHORT);
    ASSERT_TRUE(imageSays(">>> Connection opened <<<", 1, 2 * kSec));
    ASSERT_TRUE(imageSays(">>> Connection closed <<<", 1, 5 * kSec));
    EXPECT_EQ(0u, count("MTU size"));
    EXPECT_TRUE(phone->runUntil([&] { return !phone->connected(); }, kSec, "the close"));
}

// Button 1 extra long adds the resolvable-private-address-only
// characteristic to the client's GAP service, which a peer then finds;
// button 2 extra long starts private addresses (a resolvable one is set).
TEST_F(XferClientButtons, TheExtraLongPressesTurnToPrivacy)
{
    advertise({0x02, 0x01, 0x06});
    serveMvdtp(*phone); // so that the client keeps the link
    buttonCode(APP_UI_BTN_1_EX_LONG);
    buttonCode(APP_UI_BTN_2_EX_LONG);
    runFor(200 * kMs);
    const auto rpa = em->controller().randomAddress();
    EXPECT_EQ(0x40, rpa[5] & 0xC0) << "a resolvable private address";

    type("1");
    type("1");
    ASSERT_TRUE(imageSays(">>> Scanning stopped <<<", 1, 6 * kSec));
    runFor(100 * kMs);
    type("4");
    type("0");
    ASSERT_TRUE(imageSays(">>> Connection opened <<<"));
    ASSERT_TRUE(phone->wait(phone->discoverAll()));
    EXPECT_NE(nullptr, phone->findCharacteristic(Uuid::of16(0x2AC9), Uuid::of16(0x1800)));
}

} // namespace

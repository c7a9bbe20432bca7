// xfer_client_demo as flashed, on its virtual board: the image's rows, its
// console on UART 0 (set up at 115200 baud, 8N1, receive interrupts at the
// kernel's ceiling), the main menu shown once the stack is up, and the
// menu's scan against the phone peer advertising beside it.
#include "xfer_image_fixture.hpp"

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

using namespace xfere2e;
using namespace sim::peers::phone;

const std::string kMainMenu = "--------------------BLE main menu--------------------\r\n"
                              "1. BLE_MENU_ID_GAP\r\n"
                              "2. BLE_MENU_ID_GATT\r\n"
                              "3. BLE_MENU_ID_MVDTP\r\n"
                              "\r\n"
                              "hint: use 'h' to do main menu\r\n" +
                              std::string(53, '-') + "\r\n";

class XferClientDemo : public XferImage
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
    testsupport::BringUpImage img;
    img.handlers = {{"MvdtpcHandler", MvdtpcHandler},
                    {"ble_data_ready_handler", ble_data_ready_handler},
                    {"uart_data_ready_handler", uart_data_ready_handler}};
    img.storedIds = {{"ble_data_ready_handler", &g_bleDataReadyHandlerId},
                     {"uart_data_ready_handler", &g_uartDataReadyHandlerId}};
    img.pools = g_psPoolDescriptors;
    img.numPools = ZERIDUR_DEFAULT_POOL_COUNT;
    img.poolMemory = ZERIDUR_DEFAULT_POOL_MEMORY;
    EXPECT_EQ(std::vector<std::string>{},
              testsupport::checkBringUp(testsupport::bringUpRow("xfer_client_demo"), img, trace()));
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

} // namespace

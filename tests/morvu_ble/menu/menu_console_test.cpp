// The UART menu behind its console, against the UART model: lines typed on
// the host side of UART 0 at 115200 baud, the menu's answer read back byte
// for byte with its CR LF, its trace lines from the print engine, and the
// actions it asks of the MVDTP client application (recorded by stand-ins).
// The firmware runs the scheduler's dispatcher in a loop, as the radio task
// does, with the console's line handler registered after six others.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "app_master.h"
#include "ble_menu.h"
#include "cmsis_cm4.h"
#include "firmware_state.hpp"
#include "mv_util_stdio.h"
#include "mvdtpc_app.h"
#include "support/orvane2_test_support.hpp"
#include "trace_lines.hpp"
#include "uart_console.h"
#include "wsf_buf.h"
#include "wsf_msg.h"
#include "wsf_os.h"

namespace
{

using namespace orvane2_test;
using testsupport::occurrencesOf;

// ---- What the menu asked of the application ----
std::vector<std::string> g_actions;
std::vector<appDevInfo_t> g_results;
std::string g_trace;
// Messages that reached handler 0 (the HCI's in an image), and the times
// the line handler ran.
unsigned g_handler0Msgs;
std::vector<sim::Time> g_lineTimes;
bool g_registerLineHandler;

void capture(char *text)
{
    g_trace += text;
}

void handler0(wsfEventMask_t, wsfMsgHdr_t *pMsg)
{
    if (pMsg != nullptr)
    {
        g_handler0Msgs++;
    }
}

void otherHandler(wsfEventMask_t, wsfMsgHdr_t *) {}

std::vector<wsfMsgHdr_t> g_lineHeaders;

void lineHandler(wsfEventMask_t event, wsfMsgHdr_t *pMsg)
{
    g_lineTimes.push_back(sim::Board::current()->clock().now());
    if (pMsg != nullptr)
    {
        g_lineHeaders.push_back(*pMsg);
    }
    uart_data_ready_handler(event, pMsg);
}

wsfBufPoolDesc_t g_pools[] = {{16, 4}, {32, 4}};
uint32_t g_poolMem[64];

// The image's start as far as the console is concerned: handlers (the
// line handler's id 6, or not yet), pools, the console, the menu; then the
// radio task's loop.
void firmware()
{
    vectors::set(16 + 14, mv_uart_isr);
    vectors::install();
    WsfOsSetNextHandler(handler0);
    for (int i = 1; i < 6; i++)
    {
        WsfOsSetNextHandler(otherHandler);
    }
    WsfBufInit(sizeof(g_poolMem), reinterpret_cast<uint8_t *>(g_poolMem), 2, g_pools);
    // A buffer used before: the console's first message gets it back with
    // what it held.
    void *pUsed = WsfMsgAlloc(sizeof(wsfMsgHdr_t));
    std::memset(pUsed, 0xA5, sizeof(wsfMsgHdr_t));
    WsfMsgFree(pUsed);
    setup_serial(0);
    mv_util_stdio_printf_init(capture);
    for (;;)
    {
        if (g_registerLineHandler && g_uartDataReadyHandlerId == 0)
        {
            g_uartDataReadyHandlerId = WsfOsSetNextHandler(lineHandler);
            BleMenuInit();
        }
        wsfOsDispatcher();
        hw_spin_hint();
    }
}

class MenuConsoleTest : public Orvane2Test
{
  protected:
    void SetUp() override
    {
        Orvane2Test::SetUp();
        g_actions.clear();
        g_results.clear();
        g_trace.clear();
        g_handler0Msgs = 0;
        g_lineTimes.clear();
        g_lineHeaders.clear();
        g_registerLineHandler = true;
    }
    void TearDown() override
    {
        mv_util_stdio_printf_init(nullptr);
        testsupport::resetFirmwareState();
    }

    void start()
    {
        ASSERT_EQ(board.runFor(firmware, 50 * sim::kNsPerMs), sim::Outcome::Deadline)
            << board.haltName();
    }
    // Types a line (its characters back to back) and lets the menu answer;
    // returns what the console sent meanwhile.
    std::string type(const std::string &line)
    {
        chip.uart(0).clearHostReceived();
        chip.uart(0).hostSend(line);
        board.resume(board.clock().now() + 100 * sim::kNsPerMs);
        return chip.uart(0).hostReceived();
    }
    std::string traced()
    {
        std::string t;
        t.swap(g_trace);
        return t;
    }
};

const std::string kSeparator(53, '-');
const std::string kMainMenu = "--------------------BLE main menu--------------------\r\n"
                              "1. BLE_MENU_ID_GAP\r\n"
                              "2. BLE_MENU_ID_GATT\r\n"
                              "3. BLE_MENU_ID_MVDTP\r\n"
                              "\r\n"
                              "hint: use 'h' to do main menu\r\n" +
                              kSeparator + "\r\n";
const std::string kGapMenu = "1. Start Scan\r\n"
                             "2. Stop Scan\r\n"
                             "3. Show Scan Results\r\n"
                             "4. Create Connection\r\n"
                             "\r\n";
const std::string kMvdtpMenu = "1. Send test data continuously\r\n"
                               "2. Stop sending test data\r\n"
                               "3. Request Server to send\r\n"
                               "4. Request Server to stop sending\r\n"
                               "\r\n";

appDevInfo_t device(uint8_t addrType, std::initializer_list<uint8_t> addr)
{
    appDevInfo_t d{};
    std::copy(addr.begin(), addr.end(), d.addr);
    d.addrType = addrType;
    return d;
}

TEST_F(MenuConsoleTest, TheMainMenuIsShownAtStart)
{
    start();
    EXPECT_EQ(kMainMenu, chip.uart(0).hostReceived());
}

// h, 1, 4 (the prompt and the scan results), then 2 connects to result 2.
TEST_F(MenuConsoleTest, ConnectingToAScanResultTakesTheIndexOnTheNextLine)
{
    g_results = {device(0, {0x01, 0x02, 0x03, 0x04, 0x05, 0x06}),
                 device(1, {0xA0, 0xB1, 0xC2, 0xD3, 0xE4, 0xF5}),
                 device(0, {0x10, 0x00, 0x00, 0x00, 0x00, 0x00})};
    start();
    EXPECT_EQ(kMainMenu, type("h\r"));
    EXPECT_EQ(kGapMenu, type("1\r"));
    EXPECT_EQ("choose an idx from scan results to connect:\r\n"
              "--------------------Scan Results--------------------\r\n"
              "0 : 0 010203040506 \r\n"
              "1 : 1 a0b1c2d3e4f5 \r\n"
              "2 : 0 100000000000 \r\n" +
                  kSeparator + "\r\n",
              type("4\r"));
    EXPECT_EQ("", type("2\r"));
    EXPECT_EQ((std::vector<std::string>{"connect 2"}), g_actions);
    EXPECT_EQ("BleMenuRx data = h\nBleMenuRx data = 1\nBleMenuRx data = 4\nBleMenuRx data = 2\n",
              traced());
}

// 'h' at the index prompt shows the main menu; the prompt stays, so the
// next line in the GAP menu is the index.
TEST_F(MenuConsoleTest, HomeAtTheIndexPromptKeepsThePromptPending)
{
    start();
    type("1\r");
    type("4\r");
    EXPECT_EQ(kMainMenu, type("h\r"));
    EXPECT_EQ(kGapMenu, type("1\r"));
    EXPECT_EQ("", type("3\r"));
    EXPECT_EQ((std::vector<std::string>{"connect 3"}), g_actions);
    // A letter as the index names no result.
    type("4\r");
    type("x\r");
    EXPECT_EQ((std::vector<std::string>{"connect 3", "connect 72"}), g_actions);
}

TEST_F(MenuConsoleTest, GapAndMvdtpActions)
{
    start();
    type("1\r");
    EXPECT_EQ("scan start\r\n", type("1\r"));
    EXPECT_EQ("", type("2\r"));
    EXPECT_EQ("--------------------Scan Results--------------------\r\n" + kSeparator + "\r\n",
              type("3\r"));
    EXPECT_EQ("", type("9\r"));
    EXPECT_EQ(kMainMenu, type("h\r"));
    EXPECT_EQ("1. TBD\r\n\r\n", type("2\r"));
    EXPECT_EQ("", type("1\r"));
    type("h\r");
    EXPECT_EQ(kMvdtpMenu, type("3\r"));
    EXPECT_EQ("send data to server\r\n", type("1\r"));
    EXPECT_EQ("send data to server stop\r\n", type("2\r"));
    EXPECT_EQ("request server to send\r\n", type("3\r"));
    EXPECT_EQ("request server to stop\r\n", type("4\r"));
    EXPECT_EQ("", type("5\r"));
    EXPECT_EQ((std::vector<std::string>{"scan start", "scan stop", "send", "send stop",
                                        "server send", "server send stop"}),
              g_actions);
}

// 7 selects a menu that does not exist: nothing is shown, and every line
// until 'h' is answered on the trace with the unknown-input line.
TEST_F(MenuConsoleTest, AnUnknownMenuAnswersUnknownInputUntilHome)
{
    start();
    traced();
    EXPECT_EQ("", type("7\r"));
    EXPECT_EQ("", type("1\r"));
    EXPECT_EQ("", type("3\r"));
    EXPECT_EQ(kMainMenu, type("h\r"));
    EXPECT_EQ("BleMenuRx data = 7\n"
              "BleMenuRx data = 1\nhandleSelection() unknown input\n"
              "BleMenuRx data = 3\nhandleSelection() unknown input\n"
              "BleMenuRx data = h\n",
              traced());
    EXPECT_TRUE(g_actions.empty());
}

// Only the first character counts ("12" is the GAP menu), and of a long
// line the first 19 characters are kept.
TEST_F(MenuConsoleTest, OnlyTheFirstCharacterCountsAndNineteenAreKept)
{
    start();
    traced();
    EXPECT_EQ(kGapMenu, type("12\r"));
    EXPECT_EQ("scan start\r\n", type("123456789012345678901234567890\r"));
    EXPECT_EQ("BleMenuRx data = 12\nBleMenuRx data = 1234567890123456789\n", traced());
}

// Mend: the message of a line end is a header of zeros, whatever the pool
// buffer held before.
TEST_F(MenuConsoleTest, ALineEndsMessageHeaderIsZero)
{
    start();
    type("1\r");
    ASSERT_EQ(1u, g_lineHeaders.size());
    EXPECT_EQ(0u, g_lineHeaders[0].param);
    EXPECT_EQ(0u, g_lineHeaders[0].event);
    EXPECT_EQ(0u, g_lineHeaders[0].status);
}

// CR LF ends a line twice: two messages, the second finds an empty line and
// does nothing; Enter alone does nothing either.
TEST_F(MenuConsoleTest, CrLfGivesTwoMessagesAndTheSecondIsIgnored)
{
    start();
    traced();
    g_lineTimes.clear();
    EXPECT_EQ(kGapMenu, type("1\r\n"));
    EXPECT_EQ(2u, g_lineTimes.size());
    EXPECT_EQ("", type("\n"));
    EXPECT_EQ(3u, g_lineTimes.size());
    EXPECT_EQ("BleMenuRx data = 1\n", traced());
}

// Mend: a line arriving back to back is handled right after its line end
// arrives (within one receive time-out), not one time-out per character
// later; the interrupt drains the receive FIFO each time it runs.
TEST_F(MenuConsoleTest, ALineIsHandledWhenItsLineEndArrives)
{
    start();
    const std::string line = "3456789012345678\r"; // 17 characters
    const sim::Time charTime = chip.uart(0).characterTime();
    const sim::Time timeout = 32 * charTime / 10; // 32 bit times
    const sim::Time sent = board.clock().now();
    g_lineTimes.clear();
    type(line);
    ASSERT_EQ(1u, g_lineTimes.size());
    const sim::Time lineEndArrived = sent + line.size() * charTime;
    EXPECT_LT(g_lineTimes[0] - lineEndArrived, timeout + charTime)
        << "handled " << (g_lineTimes[0] - lineEndArrived) << " ns after its line end";
}

// Mend: a line ended before the bring-up has registered the handler (its id
// still 0) is dropped whole; nothing reaches handler 0, whose messages are
// the HCI's, and the next line is taken on its own.
TEST_F(MenuConsoleTest, ALineBeforeTheHandlerIsRegisteredIsDropped)
{
    g_registerLineHandler = false;
    start();
    EXPECT_EQ("", type("3\r"));
    EXPECT_EQ(0u, g_handler0Msgs);
    g_registerLineHandler = true;
    board.resume(board.clock().now() + 50 * sim::kNsPerMs); // the main menu
    traced();
    EXPECT_EQ(kGapMenu, type("1\r"));
    EXPECT_EQ("BleMenuRx data = 1\n", traced());
    EXPECT_EQ(0u, g_handler0Msgs);
}

// Mend: the console formats into its own buffer, bounded: a text longer than
// 255 characters is cut there, and the count sent is returned.
TEST_F(MenuConsoleTest, MenuPrintfIsCutAt255Characters)
{
    start();
    chip.uart(0).clearHostReceived();
    uint32_t n = 0;
    const std::string longText(300, 'a');
    ASSERT_EQ(board.runFor(
                  [&]
                  {
                      n = mv_menu_printf("%s%d", longText.c_str(), 42);
                      mv_util_stdio_printf("print engine\n");
                      while (chip.uart(0).hostReceived().size() < 255)
                      {
                          hw_spin_hint();
                      }
                  },
                  200 * sim::kNsPerMs),
              sim::Outcome::Returned);
    EXPECT_EQ(255u, n);
    EXPECT_EQ(std::string(255, 'a'), chip.uart(0).hostReceived());
}

} // namespace

// ---- Stand-ins of the application and the framework ----
extern "C"
{
    void MvdtpcScanStart(void)
    {
        g_actions.push_back("scan start");
    }
    void MvdtpcScanStop(void)
    {
        g_actions.push_back("scan stop");
    }
    void MvdtpcConnOpen(uint8_t idx)
    {
        g_actions.push_back("connect " + std::to_string(idx));
    }
    void MvdtpcSendTestData(void)
    {
        g_actions.push_back("send");
    }
    void MvdtpcSendTestDataStop(void)
    {
        g_actions.push_back("send stop");
    }
    void MvdtpcRequestServerSend(void)
    {
        g_actions.push_back("server send");
    }
    void MvdtpcRequestServerSendStop(void)
    {
        g_actions.push_back("server send stop");
    }
    uint8_t AppScanGetNumResults(void)
    {
        return static_cast<uint8_t>(g_results.size());
    }
    appDevInfo_t *AppScanGetResult(uint8_t idx)
    {
        return idx < g_results.size() ? &g_results[idx] : nullptr;
    }
}

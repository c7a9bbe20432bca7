// The UART menu; see ble_menu.h.
//
// The length the console's interrupt wrote is taken no further than the
// line buffer allows; everything after the first character is shown in the
// trace and otherwise ignored. A character that is no digit selects a menu
// or scan result that does not exist, which the menu and the application
// answer as such.

#include "ble_menu.h"

#include <cstring>

#include "app_master.h"
#include "mv_util_stdio.h"
#include "mvdtpc_app.h"

char menuRxData[MENU_RX_DATA_SIZE];
volatile uint32_t menuRxDataLen;

namespace
{

struct
{
    eBleMenuId prevMenuId;
    eBleMenuId menuId;
    eGapMenuId gapMenuSelected;
    eGattMenuId gattMenuSelected;
} sBleMenuCb;

// Menu texts: fixed-width entries; every entry is printed, an empty one as
// an empty line.
const char mainMenuContent[4][32] = {
    "1. BLE_MENU_ID_GAP",
    "2. BLE_MENU_ID_GATT",
    "3. BLE_MENU_ID_MVDTP",
    "",
};
const char gapMenuContent[5][32] = {
    "1. Start Scan", "2. Stop Scan", "3. Show Scan Results", "4. Create Connection", "",
};
const char gattMenuContent[2][32] = {
    "1. TBD",
    "",
};
const char mvdtpMenuContent[5][64] = {
    "1. Send test data continuously",
    "2. Stop sending test data",
    "3. Request Server to send",
    "4. Request Server to stop sending",
    "",
};

const char kSeparator[] = "-----------------------------------------------------";
static_assert(sizeof(kSeparator) - 1 == 53, "the separator line");

// The console's UART and the pause after each table entry (none: the
// console transmits polled, so its FIFO never overflows).
constexpr uint32_t kMenuUart = 0;
void uart_transmit_delay(uint32_t) {}

template <size_t N, size_t W> void showTable(const char (&table)[N][W])
{
    for (const char *entry : table)
    {
        mv_menu_printf("%s\r\n", entry);
        uart_transmit_delay(kMenuUart);
    }
}

void BLEMenuShowMainMenu()
{
    mv_menu_printf("--------------------BLE main menu--------------------\r\n");
    showTable(mainMenuContent);
    mv_menu_printf("hint: use 'h' to do main menu\r\n");
    mv_menu_printf("%s\r\n", kSeparator);
}

void BLEMenuShowGAPMenu()
{
    showTable(gapMenuContent);
}

void BLEMenuShowGATTMenu()
{
    showTable(gattMenuContent);
}

void BLEMenuShowMVDTPMenu()
{
    showTable(mvdtpMenuContent);
}

void showScanResults()
{
    mv_menu_printf("--------------------Scan Results--------------------\r\n");
    const uint8_t n = AppScanGetNumResults();
    for (uint8_t i = 0; i < n; i++)
    {
        const appDevInfo_t *p = AppScanGetResult(i);
        if (p == nullptr)
        {
            continue;
        }
        mv_menu_printf("%d : %d %02x%02x%02x%02x%02x%02x \r\n", i, p->addrType, p->addr[0],
                       p->addr[1], p->addr[2], p->addr[3], p->addr[4], p->addr[5]);
    }
    mv_menu_printf("%s\r\n", kSeparator);
}

bool isSelectionHome(char c)
{
    return c == 'h';
}

// A digit's value, as a byte; any other character gives a value no menu
// or list has.
uint8_t selectionOf(char c)
{
    return static_cast<uint8_t>(c - '0');
}

void handleGAPSlection(char c)
{
    const uint8_t selection = sBleMenuCb.gapMenuSelected != GAP_MENU_ID_NONE
                                  ? sBleMenuCb.gapMenuSelected
                                  : selectionOf(c);
    switch (selection)
    {
        case GAP_MENU_ID_SCAN_START:
            mv_menu_printf("scan start\r\n");
            MvdtpcScanStart();
            break;
        case GAP_MENU_ID_SCAN_STOP:
            MvdtpcScanStop();
            break;
        case GAP_MENU_ID_SCAN_RESULTS:
            showScanResults();
            break;
        case GAP_MENU_ID_CONNECT:
            if (sBleMenuCb.gapMenuSelected == GAP_MENU_ID_NONE)
            {
                mv_menu_printf("choose an idx from scan results to connect:\r\n");
                showScanResults();
                sBleMenuCb.gapMenuSelected = GAP_MENU_ID_CONNECT;
            }
            else
            {
                sBleMenuCb.gapMenuSelected = GAP_MENU_ID_NONE;
                MvdtpcConnOpen(selectionOf(c));
            }
            break;
        default:
            break;
    }
}

void handleMVDTPSlection(char c)
{
    switch (selectionOf(c))
    {
        case MVDTP_MENU_ID_SEND:
            mv_menu_printf("send data to server\r\n");
            MvdtpcSendTestData();
            break;
        case MVDTP_MENU_ID_SEND_STOP:
            mv_menu_printf("send data to server stop\r\n");
            MvdtpcSendTestDataStop();
            break;
        case MVDTP_MENU_ID_SERVER_SEND:
            mv_menu_printf("request server to send\r\n");
            MvdtpcRequestServerSend();
            break;
        case MVDTP_MENU_ID_SERVER_SEND_STOP:
            mv_menu_printf("request server to stop\r\n");
            MvdtpcRequestServerSendStop();
            break;
        default:
            break;
    }
}

void handleSelection(char c)
{
    if (isSelectionHome(c))
    {
        sBleMenuCb.menuId = BLE_MENU_ID_MAIN;
        sBleMenuCb.prevMenuId = BLE_MENU_ID_MAIN;
        BleMenuShowMenu();
        return;
    }
    switch (sBleMenuCb.menuId)
    {
        case BLE_MENU_ID_MAIN:
            sBleMenuCb.menuId = selectionOf(c);
            BleMenuShowMenu();
            break;
        case BLE_MENU_ID_GAP:
            handleGAPSlection(c);
            break;
        case BLE_MENU_ID_GATT:
            break;
        case BLE_MENU_ID_MVDTP:
            handleMVDTPSlection(c);
            break;
        default:
            mv_util_stdio_printf("handleSelection() unknown input\n");
            break;
    }
}

} // namespace

extern "C" void BleMenuInit(void)
{
    sBleMenuCb = {};
    BleMenuShowMenu();
}

extern "C" void BleMenuShowMenu(void)
{
    switch (sBleMenuCb.menuId)
    {
        case BLE_MENU_ID_MAIN:
            BLEMenuShowMainMenu();
            break;
        case BLE_MENU_ID_GAP:
            BLEMenuShowGAPMenu();
            break;
        case BLE_MENU_ID_GATT:
            BLEMenuShowGATTMenu();
            break;
        case BLE_MENU_ID_MVDTP:
            BLEMenuShowMVDTPMenu();
            break;
        default:
            break;
    }
}

extern "C" void BleMenuRx(void)
{
    uint32_t len = menuRxDataLen;
    if (len == 0)
    {
        return;
    }
    // The interrupt keeps at most MENU_RX_LINE_MAX characters; the length is
    // taken no further than that whatever it says.
    if (len > MENU_RX_LINE_MAX)
    {
        len = MENU_RX_LINE_MAX;
    }
    menuRxData[len] = '\0';
    mv_util_stdio_printf("BleMenuRx data = %s\n", menuRxData);
    handleSelection(menuRxData[0]);
    std::memset(menuRxData, 0, sizeof(menuRxData));
    menuRxDataLen = 0;
}

extern "C" void BleMenuResetState(void)
{
    sBleMenuCb = {};
    std::memset(menuRxData, 0, sizeof(menuRxData));
    menuRxDataLen = 0;
}

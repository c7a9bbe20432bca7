/*
 * The UART menu of the MVDTP client image: the user types a character and
 * Enter, and the menu starts or stops scanning, lists the scan results,
 * connects to a listed device, and starts or stops the MVDTP throughput
 * tests of the MVDTP client application (mvdtpc_app.h).
 *
 * The image's console collects each line into menuRxData/menuRxDataLen
 * from its receive interrupt and calls BleMenuRx in the scheduler task when
 * the line is complete. Menu text goes out on the console through
 * mv_menu_printf, each line ended by CR LF; the menu's trace lines go to
 * the print engine.
 *
 * Only the first character of a line counts:
 *   any menu   'h' shows the main menu
 *   main       '1' GAP, '2' GATT, '3' MVDTP, '0' the main menu again; any
 *              other character selects a menu that does not exist, where
 *              every line answers "handleSelection() unknown input" until 'h'
 *   GAP        '1' start scanning, '2' stop scanning, '3' list the scan
 *              results, '4' list them and take the next line (in the GAP
 *              menu) as the index to connect to
 *   GATT       nothing
 *   MVDTP      '1' send test data continuously, '2' stop, '3' ask the
 *              server to send, '4' ask it to stop
 * Actions do not show the menu again; only 'h' and entering a menu do.
 *
 * All calls run in the scheduler task; the line buffer is written by the
 * console's interrupt.
 */
#ifndef BLE_MENU_H
#define BLE_MENU_H

#include <stdint.h>

#ifdef __cplusplus
extern "C"
{
#endif

/* The input line: at most MENU_RX_LINE_MAX characters and a terminator. */
#define MENU_RX_DATA_SIZE 20u
#define MENU_RX_LINE_MAX (MENU_RX_DATA_SIZE - 1u)

    /* Menus (one byte). */
    enum
    {
        BLE_MENU_ID_MAIN = 0,
        BLE_MENU_ID_GAP = 1,
        BLE_MENU_ID_GATT = 2,
        BLE_MENU_ID_MVDTP = 3,
        BLE_MENU_ID_MAX = 4
    };
    typedef uint8_t eBleMenuId;

    /* Selections of the GAP menu (one byte). */
    enum
    {
        GAP_MENU_ID_NONE = 0,
        GAP_MENU_ID_SCAN_START = 1,
        GAP_MENU_ID_SCAN_STOP = 2,
        GAP_MENU_ID_SCAN_RESULTS = 3,
        GAP_MENU_ID_CONNECT = 4,
        GAP_MENU_ID_MAX = 5
    };
    typedef uint8_t eGapMenuId;

    /* Selections of the GATT menu (one byte). */
    enum
    {
        GATT_MENU_ID_NONE = 0,
        GATT_MENU_ID_TBD = 1,
        GATT_MENU_ID_MAX = 2
    };
    typedef uint8_t eGattMenuId;

    /* Selections of the MVDTP menu (one byte). */
    enum
    {
        MVDTP_MENU_ID_NONE = 0,
        MVDTP_MENU_ID_SEND = 1,
        MVDTP_MENU_ID_SEND_STOP = 2,
        MVDTP_MENU_ID_SERVER_SEND = 3,
        MVDTP_MENU_ID_SERVER_SEND_STOP = 4,
        MVDTP_MENU_ID_MAX = 5
    };
    typedef uint8_t eMvdtpMenuId;

    /* The line being typed (without its CR or LF) and its length, written
     * by the console's receive interrupt. */
    extern char menuRxData[MENU_RX_DATA_SIZE];
    extern volatile uint32_t menuRxDataLen;

    /* Main menu, nothing selected; shows the main menu. The image gives it
     * to the MVDTP client application as its console's reset (the menu
     * comes up once the device has reset). */
    void BleMenuInit(void);

    /* A line is complete: "BleMenuRx data = %s\n" (print engine), the
     * selection is acted on, and the line is emptied. An empty line does
     * nothing. */
    void BleMenuRx(void);

    /* Shows the current menu (nothing for a menu that does not exist). */
    void BleMenuShowMenu(void);

    /* The menu as at power-on (test fixture). */
    void BleMenuResetState(void);

    /* Provided by the image's console: formats like printf (at most 255
     * characters) and sends the text on the console's UART; returns the
     * number of characters sent. */
    uint32_t mv_menu_printf(const char *pcFmt, ...);

#ifdef __cplusplus
}
#endif

#endif /* BLE_MENU_H */

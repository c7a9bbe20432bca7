// UI hooks: the trace line of every UI action and value, one each, and the
// button callback.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "app_test_support.hpp"
#include "app_ui.h"

namespace
{

using apptest::AppTest;
using apptest::traceLines;

// Each code's output is checked on its own after clearing the trace, so each action must print
// exactly one line or nothing. Codes 21 and 0xFF, which are outside the listed set, must print
// nothing.
TEST_F(AppTest, EveryUiActionTracesItsTextAsOneLine)
{
    struct Case
    {
        uint8_t code;
        const char *text; // null: nothing is printed
    };
    const Case cases[] = {
        {APP_UI_NONE, nullptr},
        {APP_UI_RESET_CMPL, ">>> Reset complete <<<"},
        {APP_UI_DISCOVERABLE, nullptr},
        {APP_UI_ADV_START, ">>> Advertising started <<<"},
        {APP_UI_ADV_STOP, ">>> Advertising stopped <<<"},
        {APP_UI_SCAN_START, ">>> Scanning started <<<"},
        {APP_UI_SCAN_STOP, ">>> Scanning stopped <<<"},
        {APP_UI_SCAN_REPORT, ">>> Scan data received from peer <<<"},
        {APP_UI_CONN_OPEN, ">>> Connection opened <<<"},
        {APP_UI_CONN_CLOSE, ">>> Connection closed <<<"},
        {APP_UI_SEC_PAIR_CMPL, ">>> Pairing completed successfully <<<"},
        {APP_UI_SEC_PAIR_FAIL, ">>> Pairing failed <<<"},
        {APP_UI_SEC_ENCRYPT, ">>> Connection encrypted <<<"},
        {APP_UI_SEC_ENCRYPT_FAIL, ">>> Encryption failed <<<"},
        {APP_UI_PASSKEY_PROMPT, ">>> Prompt user to enter passkey <<<"},
        {APP_UI_ALERT_CANCEL, ">>> Cancel a low or high alert <<<"},
        {APP_UI_ALERT_LOW, ">>> Low alert <<<"},
        {APP_UI_ALERT_HIGH, ">>> High alert <<<"},
        {APP_UI_ADV_SET_START_IND, nullptr},
        {APP_UI_ADV_SET_STOP_IND, nullptr},
        {APP_UI_SCAN_REQ_RCVD_IND, nullptr},
        {21, nullptr},
        {0xFF, nullptr},
    };
    for (const Case &c : cases)
    {
        // Shows the failing code as a number, not as a character.
        SCOPED_TRACE(int(c.code));
        apptest::clearTrace();
        AppUiAction(c.code);
        EXPECT_EQ(c.text != nullptr ? std::vector<std::string>{c.text} : std::vector<std::string>{},
                  traceLines());
    }
}

TEST_F(AppTest, ValuesAreTracedInTheirFormats)
{
    // Values are printed in decimal with no zero padding: 7 gives "7".
    AppUiDisplayPasskey(123456);
    AppUiDisplayPasskey(7);
    AppUiDisplayConfirmValue(999999);
    AppUiDisplayConfirmValue(42);
    // RSSI is printed signed down to -128, with no space before the closing marks.
    AppUiDisplayRssi(-70);
    AppUiDisplayRssi(-128);
    AppUiDisplayRssi(5);
    EXPECT_EQ((std::vector<std::string>{
                  ">>> Passkey: 123456 <<<",
                  ">>> Passkey: 7 <<<",
                  ">>> Confirm Value: 999999 <<<",
                  ">>> Confirm Value: 42 <<<",
                  ">>> RSSI: -70 dBm<<<",
                  ">>> RSSI: -128 dBm<<<",
                  ">>> RSSI: 5 dBm<<<",
              }),
              traceLines());
}

// It lives at file scope and persists across tests, so the test clears it before use.
std::vector<uint8_t> gButtons;

void buttonCback(uint8_t btn)
{
    gButtons.push_back(btn);
}

TEST_F(AppTest, ButtonCodesReachTheRegisteredCallbackOnly)
{
    gButtons.clear();
    AppUiBtnTest(APP_UI_BTN_1_SHORT); // nothing registered: no effect
    EXPECT_TRUE(gButtons.empty());

    AppUiBtnRegister(buttonCback);
    // Each test press reaches the callback with its code unchanged, in the order pressed.
    AppUiBtnTest(APP_UI_BTN_1_SHORT);
    AppUiBtnTest(APP_UI_BTN_2_EX_LONG);
    AppUiBtnPressed(); // the polling reports presses, not this
    EXPECT_EQ((std::vector<uint8_t>{APP_UI_BTN_1_SHORT, APP_UI_BTN_2_EX_LONG}), gButtons);

    // Registering null removes the callback, so the next press is dropped and the count stays at
    // 2.
    AppUiBtnRegister(nullptr);
    AppUiBtnTest(APP_UI_BTN_1_LONG);
    EXPECT_EQ(2u, gButtons.size());
    // Button handling prints no trace lines.
    EXPECT_TRUE(traceLines().empty());
}

} // namespace

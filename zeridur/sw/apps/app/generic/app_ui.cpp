// UI hooks: each UI action, passkey, comparison value and RSSI is one trace
// line (the scheduler's trace service appends the line break), and the
// examples' button polling reaches the application through one callback.

#include "app_ui.h"

#include "wsf_trace.h"

namespace
{

appUiBtnCback_t appUiBtn;

// Texts of the UI actions, by code; codes without a text print nothing.
constexpr const char *kActionText[] = {
    nullptr,                                  // APP_UI_NONE
    ">>> Reset complete <<<",                 // APP_UI_RESET_CMPL
    nullptr,                                  // APP_UI_DISCOVERABLE
    ">>> Advertising started <<<",            // APP_UI_ADV_START
    ">>> Advertising stopped <<<",            // APP_UI_ADV_STOP
    ">>> Scanning started <<<",               // APP_UI_SCAN_START
    ">>> Scanning stopped <<<",               // APP_UI_SCAN_STOP
    ">>> Scan data received from peer <<<",   // APP_UI_SCAN_REPORT
    ">>> Connection opened <<<",              // APP_UI_CONN_OPEN
    ">>> Connection closed <<<",              // APP_UI_CONN_CLOSE
    ">>> Pairing completed successfully <<<", // APP_UI_SEC_PAIR_CMPL
    ">>> Pairing failed <<<",                 // APP_UI_SEC_PAIR_FAIL
    ">>> Connection encrypted <<<",           // APP_UI_SEC_ENCRYPT
    ">>> Encryption failed <<<",              // APP_UI_SEC_ENCRYPT_FAIL
    ">>> Prompt user to enter passkey <<<",   // APP_UI_PASSKEY_PROMPT
    ">>> Cancel a low or high alert <<<",     // APP_UI_ALERT_CANCEL
    ">>> Low alert <<<",                      // APP_UI_ALERT_LOW
    ">>> High alert <<<",                     // APP_UI_ALERT_HIGH
};
static_assert(sizeof(kActionText) / sizeof(kActionText[0]) == APP_UI_ALERT_HIGH + 1,
              "one entry per UI action up to the last with a text");

} // namespace

extern "C" void AppUiAction(uint8_t event)
{
    if (event < sizeof(kActionText) / sizeof(kActionText[0]) && kActionText[event] != nullptr)
    {
        // The text is the argument of "%s": the trace service formats its
        // first argument.
        APP_TRACE_INFO1("%s", kActionText[event]);
    }
}

extern "C" void AppUiDisplayPasskey(uint32_t passkey)
{
    APP_TRACE_INFO1(">>> Passkey: %d <<<", static_cast<int>(passkey));
}

extern "C" void AppUiDisplayConfirmValue(uint32_t confValue)
{
    APP_TRACE_INFO1(">>> Confirm Value: %d <<<", static_cast<int>(confValue));
}

extern "C" void AppUiDisplayRssi(int8_t rssi)
{
    APP_TRACE_INFO1(">>> RSSI: %d dBm<<<", static_cast<int>(rssi));
}

extern "C" void AppUiBtnRegister(appUiBtnCback_t cback)
{
    appUiBtn = cback;
}

extern "C" void AppUiBtnTest(uint8_t btn)
{
    if (appUiBtn != nullptr)
    {
        appUiBtn(btn);
    }
}

extern "C" void AppUiBtnPressed(void) {}

extern "C" void AppUiResetState(void)
{
    appUiBtn = nullptr;
}

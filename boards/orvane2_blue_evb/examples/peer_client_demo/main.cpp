// peer_client_demo: the data client (datc_api.h) on the orvane2_blue_evb
// with its EM9304, bare-metal, for up to eight links. Button 0 gives button
// code 1 short (scan and connect to a data server; with a link, write the
// test text), button 1 code 1 long (close the selected link; without one,
// forget the bonds); button 2 does nothing.
#include "app_ui.h"
#include "datc_api.h"
#include "mv_shell_orvane2.h"

namespace
{

const zeridur_handler_t kHandlers[] = {
    {DatcHandler, DatcHandlerInit, nullptr},
    MV_SHELL_DATA_READY_HANDLER,
    MV_SHELL_BUTTON_HANDLER,
};

const zeridur_stack_row_t kRow = {
    .group = ZERIDUR_GROUP_CENTRAL,
    ZERIDUR_DEFAULT_POOL_ROW,
    .poolCheck = TRUE,
    .pHandlers = kHandlers,
    .numHandlers = sizeof(kHandlers) / sizeof(kHandlers[0]),
};

const mv_shell_button_action_t kButtons[3] = {
    {nullptr, APP_UI_BTN_1_SHORT},
    {nullptr, APP_UI_BTN_1_LONG},
    {nullptr, APP_UI_BTN_NONE},
};

// Interrupts are masked before the wake-up is programmed.
const mv_shell_image_t kImage = {
    .pcBanner = "Orvane2 Dozara Datc Example\n",
    .psRow = &kRow,
    .psButtons = kButtons,
    .pfnStart = DatcStart,
    .bCacheEnable = false,
    .bMaskBeforeWakeup = true,
    .pfnButtonPress = nullptr,
};

} // namespace

extern "C" int main(void)
{
    mv_shell_main(&kImage);
    return 0;
}

// tag_demo: the proximity tag (tag_api.h) on the orvane2_blue_evb with its
// EM9304, bare-metal. Buttons 0 and 1 give button code 1 short (make the
// phone ring when connected, advertise when not); button 2 only says so.
#include "app_ui.h"
#include "mv_shell_orvane2.h"
#include "tag_api.h"

namespace
{

const zeridur_handler_t kHandlers[] = {
    {TagHandler, TagHandlerInit, nullptr},
    MV_SHELL_DATA_READY_HANDLER,
    MV_SHELL_BUTTON_HANDLER,
};

const zeridur_stack_row_t kRow = {
    .group = ZERIDUR_GROUP_PERIPHERAL,
    ZERIDUR_DEFAULT_POOL_ROW,
    .poolCheck = TRUE,
    .pHandlers = kHandlers,
    .numHandlers = sizeof(kHandlers) / sizeof(kHandlers[0]),
};

const mv_shell_button_action_t kButtons[3] = {
    {"Got Button 0 Press\n", APP_UI_BTN_1_SHORT},
    {"Got Button 1 Press\n", APP_UI_BTN_1_SHORT},
    {"Got Button 2 Press\n", APP_UI_BTN_NONE},
};

const mv_shell_image_t kImage = {
    .pcBanner = "Orvane2 Dozara Tag Example\n",
    .psRow = &kRow,
    .psButtons = kButtons,
    .pfnStart = TagStart,
    .bCacheEnable = false,
    .bMaskBeforeWakeup = false,
    .pfnButtonPress = nullptr,
};

} // namespace

extern "C" int main(void)
{
    mv_shell_main(&kImage);
    return 0;
}

// tag_demo_o3: the proximity tag (tag_api.h) on the orvane3_evb with the
// chip's own BLE core, bare-metal. Buttons 0 and 1 give button code 1 short
// (make the phone ring when connected, advertise when not); button 2 does
// nothing. The buttons are polled from start-up, as on the Orvane2 board.
#include "app_ui.h"
#include "mv_shell_orvane3.h"
#include "tag_api.h"

namespace
{

const zeridur_handler_t kHandlers[] = {
    {TagHandler, TagHandlerInit, nullptr},
    MV_SHELL_BUTTON_HANDLER,
    MV_SHELL_DRIVER_HANDLER,
};

// No pool check at run time: the build checks that the pools fit.
constexpr wsfBufPoolDesc_t kPools[] = ZERIDUR_DEFAULT_POOLS;
static_assert(zeridur_pool_bytes(kPools) <= ZERIDUR_DEFAULT_POOL_MEMORY);

const zeridur_stack_row_t kRow = {
    .group = ZERIDUR_GROUP_PERIPHERAL,
    ZERIDUR_DEFAULT_POOL_ROW,
    .poolCheck = FALSE,
    .pHandlers = kHandlers,
    .numHandlers = sizeof(kHandlers) / sizeof(kHandlers[0]),
};

const mv_shell_button_action_t kButtons[3] = {
    {"Got Button 0 Press\n", APP_UI_BTN_1_SHORT},
    {"Got Button 1 Press\n", APP_UI_BTN_1_SHORT},
    {nullptr, APP_UI_BTN_NONE},
};

const mv_shell_image_t kImage = {
    .pcBanner = "Dozara Tag Example\n",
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

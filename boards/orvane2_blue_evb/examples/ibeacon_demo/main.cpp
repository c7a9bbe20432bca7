// ibeacon_demo: the iBeacon (ibeacon_api.h) on the orvane2_blue_evb with its
// EM9304, bare-metal, the flash cache on. No buttons.
#include "ibeacon_api.h"
#include "mv_shell_orvane2.h"

namespace
{

const zeridur_handler_t kHandlers[] = {
    {iBeaconHandler, iBeaconHandlerInit, nullptr},
    MV_SHELL_DATA_READY_HANDLER,
};

const zeridur_stack_row_t kRow = {
    .group = ZERIDUR_GROUP_PERIPHERAL,
    ZERIDUR_DEFAULT_POOL_ROW,
    .poolCheck = TRUE,
    .pHandlers = kHandlers,
    .numHandlers = sizeof(kHandlers) / sizeof(kHandlers[0]),
};

const mv_shell_image_t kImage = {
    .pcBanner = "Dozara iBeacon Example\n",
    .psRow = &kRow,
    .psButtons = nullptr,
    .pfnStart = iBeaconStart,
    .bCacheEnable = true,
    .bMaskBeforeWakeup = false,
    .pfnButtonPress = nullptr,
};

} // namespace

extern "C" int main(void)
{
    mv_shell_main(&kImage);
    return 0;
}

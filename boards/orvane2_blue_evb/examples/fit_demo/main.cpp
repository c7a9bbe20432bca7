// fit_demo: the fitness sensor (fit_api.h) on the orvane2_blue_evb with its
// EM9304, bare-metal, the flash cache on. No buttons.
#include "fit_api.h"
#include "mv_shell_orvane2.h"

namespace
{

const zeridur_handler_t kHandlers[] = {
    {FitHandler, FitHandlerInit, nullptr},
    MV_SHELL_DATA_READY_HANDLER,
};

// No pool check: a shortfall would go unreported.
const zeridur_stack_row_t kRow = {
    .group = ZERIDUR_GROUP_PERIPHERAL,
    ZERIDUR_DEFAULT_POOL_ROW,
    .poolCheck = FALSE,
    .pHandlers = kHandlers,
    .numHandlers = sizeof(kHandlers) / sizeof(kHandlers[0]),
};

const mv_shell_image_t kImage = {
    .pcBanner = "Orvane2 ZeridUR Fit Example\n",
    .psRow = &kRow,
    .psButtons = nullptr,
    .pfnStart = FitStart,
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

// power_cycle_demo_o3: the proximity tag (tag_api.h) on the orvane3_evb
// with the chip's own BLE core, bare-metal, and beside it the core's power
// domain switched off and on again: first 4 s after start, then 10 s after
// each power-on, closing the connection and stopping advertising one step
// per second before the power goes (power_cycle.h). Buttons 0 and 1 give
// the tag button code 1 short while the core is on.
#include "mv_shell_orvane3.h"
#include "power_cycle.h"
#include "tag_api.h"

namespace
{

const power_cycle_config_t kPowerCycle = {
    "Power off Orvane3 BLE controller\n",
    "Power on Orvane3 BLE controller\n",
    TRUE,
};

void start()
{
    power_cycle_setup(&kPowerCycle);
    TagStart();
    power_cycle_started();
}

// The handler of both timers keeps its id where the button timer looks.
const zeridur_handler_t kHandlers[] = {
    {TagHandler, TagHandlerInit, nullptr},
    {generic_handler, nullptr, &ButtonHandlerId},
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

const mv_shell_image_t kImage = {
    .pcBanner = "Dozara Power Cycle Example\n",
    .psRow = &kRow,
    .psButtons = nullptr,
    .pfnStart = start,
    .bCacheEnable = false,
    .bMaskBeforeWakeup = false,
    .pfnButtonPress = power_cycle_button_press,
};

} // namespace

extern "C" int main(void)
{
    // Power-on values also where the image starts again without a reset of
    // its data (host runs).
    power_cycle_reset_state();
    mv_shell_main(&kImage);
    return 0;
}

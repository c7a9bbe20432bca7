// power_cycle_demo: the proximity tag (tag_api.h) on the orvane2_blue_evb
// with its EM9304, bare-metal, and beside it the EM9304 powered off and on
// again: first 4 s after start, then 10 s after each power-on, closing the
// connection and stopping advertising one step per second before the power
// goes (power_cycle.h). Buttons 0 and 1 give the tag button code 1 short
// while the EM9304 is on.
#include "mv_shell_orvane2.h"
#include "power_cycle.h"
#include "tag_api.h"

extern "C"
{
    /* The id of the handler of both timers. */
    wsfHandlerId_t GenericHandlerId;
}

namespace
{

const power_cycle_config_t kPowerCycle = {
    "Power off em9304\n",
    "Power on em9304\n",
    FALSE,
};

// The button timer goes to the same handler.
void genericHandlerInit(wsfHandlerId_t handlerId)
{
    ButtonHandlerId = handlerId;
}

void start()
{
    power_cycle_setup(&kPowerCycle);
    TagStart();
    power_cycle_started();
}

const zeridur_handler_t kHandlers[] = {
    {TagHandler, TagHandlerInit, nullptr},
    MV_SHELL_DATA_READY_HANDLER,
    {generic_handler, genericHandlerInit, &GenericHandlerId},
};

const zeridur_stack_row_t kRow = {
    .group = ZERIDUR_GROUP_PERIPHERAL,
    ZERIDUR_DEFAULT_POOL_ROW,
    .poolCheck = TRUE,
    .pHandlers = kHandlers,
    .numHandlers = sizeof(kHandlers) / sizeof(kHandlers[0]),
};

const mv_shell_image_t kImage = {
    .pcBanner = "Orvane2 Dozara Power Cycle Example\n",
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

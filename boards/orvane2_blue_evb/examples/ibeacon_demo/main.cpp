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
    ZERIDUR_GROUP_PERIPHERAL,
    ZERIDUR_DEFAULT_POOL_ROW,
    TRUE,
    kHandlers,
    sizeof(kHandlers) / sizeof(kHandlers[0]),
};

const mv_shell_image_t kImage = {
    "Dozara iBeacon Example\n", &kRow, nullptr, iBeaconStart, true, false, nullptr,
};

} // namespace

extern "C" int main(void)
{
    mv_shell_main(&kImage);
    return 0;
}

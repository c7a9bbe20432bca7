// peer_server_demo: the data server (dats_api.h) on the orvane2_blue_evb
// with its EM9304, bare-metal. It advertises as "Data TX"; a data client
// (peer_client_demo) or a phone connects, enables the data notifications
// and writes; each write is answered with five notifications. No buttons.
#include "dats_api.h"
#include "mv_shell_orvane2.h"

namespace
{

const zeridur_handler_t kHandlers[] = {
    {DatsHandler, DatsHandlerInit, nullptr},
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
    .pcBanner = "Orvane2 Dozara Dats Example\n",
    .psRow = &kRow,
    .psButtons = nullptr,
    .pfnStart = DatsStart,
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

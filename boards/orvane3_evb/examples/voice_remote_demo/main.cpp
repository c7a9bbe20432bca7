// voice_remote_demo: the voice remote (vole_api.h) on the orvane3_evb with
// the chip's own BLE core, on FreeRTOS: the scheduler and everything of the
// voice path run in the radio task. Button 0 asks the phone to start speech
// in mSBC, button 1 in Opus; button 2 only says it was pressed.
//
// The radio task's stack is large (0x3400 words): the Opus encoder runs in
// it. The kernel heap holds it and the other task stacks.
#include "app_ui.h"
#include "freertos_heap.h"
#include "mv_rtos_shell_orvane3.h"
#include "vole_api.h"

FREERTOS_HEAP_DEFINE(163840);

namespace
{

const zeridur_handler_t kHandlers[] = {
    {VoleHandler, VoleHandlerInit, nullptr},
    MV_SHELL_DRIVER_HANDLER,
    MV_SHELL_BUTTON_HANDLER,
};

// The voice image's own pool table (3560 of its 3616 bytes): with 128- and
// 256-byte buffers for the voice frames' notifications. The test of the
// image reads it (g_psVolePoolDescriptors).
#define VOLE_POOLS                                                                                 \
    {                                                                                              \
        {16, 8}, {32, 4}, {64, 6}, {128, 2}, {256, 2},                                             \
        {                                                                                          \
            520, 4                                                                                 \
        }                                                                                          \
    }
#define VOLE_POOL_COUNT 6
constexpr uint32_t kPoolMemory = 3616;
constexpr wsfBufPoolDesc_t kPools[] = VOLE_POOLS;
static_assert(zeridur_pool_bytes(kPools) == 3560 && zeridur_pool_bytes(kPools) <= kPoolMemory);
uint32_t g_pui32VoleBufMem[kPoolMemory / sizeof(uint32_t)];

} // namespace

extern "C"
{
    wsfBufPoolDesc_t g_psVolePoolDescriptors[VOLE_POOL_COUNT] = VOLE_POOLS;
}

namespace
{

const zeridur_stack_row_t kRow = {
    .group = ZERIDUR_GROUP_PERIPHERAL,
    .pMem = g_pui32VoleBufMem,
    .memLen = kPoolMemory,
    .pPools = g_psVolePoolDescriptors,
    .numPools = VOLE_POOL_COUNT,
    .poolCheck = TRUE,
    .pHandlers = kHandlers,
    .numHandlers = sizeof(kHandlers) / sizeof(kHandlers[0]),
};

const mv_shell_button_action_t kButtons[3] = {
    {"Got Button 0 Press\n", APP_UI_BTN_1_SHORT},
    {"Got Button 1 Press\n", APP_UI_BTN_2_SHORT},
    {"Got Button 2 Press\n", APP_UI_BTN_NONE},
};

const mv_rtos_shell_image_t kImage = {
    .pcBanner = "FreeRTOS VOLE Example\n",
    .pcTraceBanner = nullptr,
    .ui32SramBanks = 0,
    .psRow = &kRow,
    .psButtons = kButtons,
    .pfnStart = VoleStart,
    .ui16RadioStackWords = 0x3400,
    .bGpioEnabledStatusOnly = false,
    .pfnAfterBanner = nullptr,
    .pfnBeforeStart = nullptr,
};

} // namespace

extern "C" int main(void)
{
    mv_rtos_shell_main(&kImage);
    return 0;
}

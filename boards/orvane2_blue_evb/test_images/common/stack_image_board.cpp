// The test images' board runtime; see stack_image_board.h.
#include "stack_image_board.h"

#include "cmsis_cm4.h"
#include "hw/hw_reg.h"
#include "mv_hal_interrupt.h"
#include "mv_shell_orvane2.h"
#include "wsf_msg.h"

namespace
{

// The same count is given to the filler and to the VTOR address helper, so both see one table
// size.
constexpr unsigned kVectorCount = 48;
hw_vector_t g_vectors[kVectorCount];

void installVectors()
{
    em9304_image_vectors(g_vectors, kVectorCount);
    // VTOR is switched only after every slot is filled, so no slot is live before its handler is
    // set.
    hw_write32(CM4_SCB_VTOR, hw_vector_table_address(g_vectors, kVectorCount));
}

} // namespace

extern "C" void stack_image_start(const char *pBanner)
{
    installVectors();
    em9304_image_start(pBanner);
}

extern "C" void stack_image_run(volatile bool *pDone)
{
    mv_hal_interrupt_enable(MV_HAL_INTERRUPT_GPIO);
    // The GPIO interrupt is enabled before the reset because the header names it the controller's
    // interrupt.
    DmDevReset();
    // The bare-metal shell's loop, until the image is done.
    while (!*pDone)
    {
        mv_shell_loop_pass(false, pDone);
    }
}

extern "C" void stack_image_forward(dmEvt_t *pDmEvt, wsfHandlerId_t appId)
{
    // The copy is sized by the event type. If allocation fails, the event is silently dropped.
    const uint16_t len = DmSizeOfEvt(pDmEvt);
    auto *pMsg = static_cast<uint8_t *>(WsfMsgAlloc(len));
    if (pMsg != nullptr)
    {
        const auto *pSrc = reinterpret_cast<const uint8_t *>(pDmEvt);
        for (uint16_t i = 0; i < len; i++)
        {
            pMsg[i] = pSrc[i];
        }
        WsfMsgSend(appId, pMsg);
    }
}

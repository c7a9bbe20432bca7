// The EM9304's data path of both Orvane2 shells; see mv_shell_orvane2_radio.h.
#include "mv_shell_orvane2_radio.h"

#include "hci_drv_em9304.h"

extern "C"
{

    wsfHandlerId_t g_bleDataReadyHandlerId;

    void ble_data_ready_handler(wsfEventMask_t, wsfMsgHdr_t *)
    {
        if (!HciDataReadyISR())
        {
            WsfSetEvent(g_bleDataReadyHandlerId, MV_SHELL_DATA_READY_EVENT);
        }
    }

    void mv_shell_radio_reset_state(void)
    {
        g_bleDataReadyHandlerId = 0;
    }

} // extern "C"

// The EM9304's data path of both Orvane2 shells; see mv_shell_orvane2_radio.h.
#include "mv_shell_orvane2_radio.h"

#include "hci_drv_em9304.h"

#include "wsf_timer.h"

namespace
{

// Bytes the transport could not take (no buffer free) are offered again
// after this long: asking again at once would keep the scheduler from ever
// sleeping, and with it time, and so the buffers' release, from coming.
constexpr wsfTimerTicks_t kRxRetryMs = 1;
wsfTimer_t rxRetryTimer;

} // namespace

extern "C"
{

    wsfHandlerId_t g_bleDataReadyHandlerId;

    void ble_data_ready_handler(wsfEventMask_t, wsfMsgHdr_t *)
    {
        if (!HciDataReadyISR())
        {
            rxRetryTimer.handlerId = g_bleDataReadyHandlerId;
            WsfTimerStartMs(&rxRetryTimer, kRxRetryMs);
        }
    }

    void mv_shell_radio_reset_state(void)
    {
        // The scheduler's timer list is reset with the rest.
        rxRetryTimer = wsfTimer_t{};
        g_bleDataReadyHandlerId = 0;
    }

} // extern "C"

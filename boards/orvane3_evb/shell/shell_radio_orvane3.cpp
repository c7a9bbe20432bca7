// What both Orvane3 shells share; see mv_shell_orvane3_radio.h.
#include "mv_shell_orvane3_radio.h"

#include "cmsis_cm4.h"

extern "C"
{

    void __NVIC_EnableIRQ(IRQn_Type IRQn)
    {
        if (IRQn >= 0)
        {
            NVIC_EnableIRQ(static_cast<uint32_t>(IRQn));
        }
    }

    // The driver's handler id lives in the driver.
    void mv_shell_radio_reset_state(void) {}

} // extern "C"

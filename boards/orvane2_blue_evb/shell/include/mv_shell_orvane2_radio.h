/*
 * The EM9304's data path of the Orvane2 shells, bare-metal and RTOS alike:
 * the ready line (pad 46) interrupts through the GPIO vector, whose handler
 * posts the image's data-ready handler; that handler moves the controller's
 * data in slices, posting itself again while bytes are left, so other
 * handlers run between the slices and the scheduler does not go idle before
 * the data is drained.
 */
#ifndef MV_SHELL_ORVANE2_RADIO_H
#define MV_SHELL_ORVANE2_RADIO_H

#include "mv_shell_common.h"

#ifdef __cplusplus
extern "C"
{
#endif

/* The event the GPIO handler posts to the data-ready handler. */
#define MV_SHELL_DATA_READY_EVENT 0x01u

    /* The data-ready handler's id (stored by the bring-up through the row
     * entry MV_SHELL_DATA_READY_HANDLER). */
    extern wsfHandlerId_t g_bleDataReadyHandlerId;

    /* Moves the controller's data (HciDataReadyISR) and posts itself again
     * while bytes are left. Ignores its arguments. */
    void ble_data_ready_handler(wsfEventMask_t event, wsfMsgHdr_t *pMsg);

/* The row entry of the data-ready handler. */
/* clang-format off */
#define MV_SHELL_DATA_READY_HANDLER {ble_data_ready_handler, NULL, &g_bleDataReadyHandlerId}
    /* clang-format on */

#ifdef __cplusplus
}
#endif

#endif /* MV_SHELL_ORVANE2_RADIO_H */

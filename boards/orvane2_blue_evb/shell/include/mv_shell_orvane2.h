/*
 * The bare-metal shell's Orvane2 part (see mv_shell.h): start-up, segment B
 * of counter/timer 0 continuous (configuration word 0x114), and the EM9304's
 * data-ready path: the ready line (pad 46) interrupts through the GPIO
 * vector, whose handler posts the image's data-ready handler; that handler
 * moves the controller's data in slices, posting itself again while bytes
 * are left, so other handlers run between the slices and the core does not
 * sleep before the data is drained.
 *
 * An image's main:
 *
 *     static const zeridur_handler_t handlers[] = {
 *         {TagHandler, TagHandlerInit, NULL}, MV_SHELL_DATA_READY_HANDLER,
 *         MV_SHELL_BUTTON_HANDLER};
 *     static const zeridur_stack_row_t row = {ZERIDUR_GROUP_PERIPHERAL,
 *         ZERIDUR_DEFAULT_POOL_ROW, TRUE, handlers, 3};
 *     static const mv_shell_button_action_t buttons[3] = {...};
 *     static const mv_shell_image_t image = {"Orvane2 Dozara Tag Example\n",
 *         &row, buttons, TagStart, false, false};
 *     int main(void) { mv_shell_main(&image); }
 */
#ifndef MV_SHELL_ORVANE2_H
#define MV_SHELL_ORVANE2_H

#include "mv_shell.h"

#ifdef __cplusplus
extern "C"
{
#endif

/* Segment B of counter/timer 0: the 512 Hz clock, continuous. */
#define MV_SHELL_TIME_BASE_CONFIG 0x114u

    /* The data-ready handler's id (stored by the bring-up through the row
     * entry MV_SHELL_DATA_READY_HANDLER). */
    extern wsfHandlerId_t g_bleDataReadyHandlerId;

    /* Moves the controller's data (HciDataReadyISR) and posts itself again
     * while bytes are left. Ignores its arguments. */
    void ble_data_ready_handler(wsfEventMask_t event, wsfMsgHdr_t *pMsg);

    /* Interrupt handlers of the vector table: GPIO (vector 28) posts the
     * data-ready handler for the ready line; the counter/timer (vector 29)
     * only clears its status, which ends the sleep. */
    void mv_gpio_isr(void);
    void mv_ctimer_isr(void);

/* The row entry of the data-ready handler. */
/* clang-format off */
#define MV_SHELL_DATA_READY_HANDLER {ble_data_ready_handler, NULL, &g_bleDataReadyHandlerId}
    /* clang-format on */

#ifdef __cplusplus
}
#endif

#endif /* MV_SHELL_ORVANE2_H */

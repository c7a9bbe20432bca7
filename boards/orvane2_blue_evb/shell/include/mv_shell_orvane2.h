/*
 * The bare-metal shell's Orvane2 part (see mv_shell.h): start-up, segment B
 * of counter/timer 0 continuous (configuration word 0x114), and the
 * interrupt handlers; the EM9304's data-ready path is both Orvane2 shells'
 * (mv_shell_orvane2_radio.h).
 *
 * An image's main:
 *
 *     static const zeridur_handler_t handlers[] = {
 *         {TagHandler, TagHandlerInit, NULL}, MV_SHELL_DATA_READY_HANDLER,
 *         MV_SHELL_BUTTON_HANDLER};
 *     static const zeridur_stack_row_t row = {
 *         .group = ZERIDUR_GROUP_PERIPHERAL, ZERIDUR_DEFAULT_POOL_ROW,
 *         .poolCheck = TRUE, .pHandlers = handlers, .numHandlers = 3};
 *     static const mv_shell_button_action_t buttons[3] = {...};
 *     static const mv_shell_image_t image = {
 *         .pcBanner = "Orvane2 Dozara Tag Example\n", .psRow = &row,
 *         .psButtons = buttons, .pfnStart = TagStart};
 *     int main(void) { mv_shell_main(&image); }
 */
#ifndef MV_SHELL_ORVANE2_H
#define MV_SHELL_ORVANE2_H

#include "mv_shell.h"
#include "mv_shell_orvane2_radio.h"

#ifdef __cplusplus
extern "C"
{
#endif

/* Segment B of counter/timer 0: the 512 Hz clock, continuous. */
#define MV_SHELL_TIME_BASE_CONFIG 0x114u

    /* Interrupt handlers of the vector table: GPIO (vector 28) posts the
     * data-ready handler for the ready line; the counter/timer (vector 29)
     * only clears its status, which ends the sleep. */
    void mv_gpio_isr(void);
    void mv_ctimer_isr(void);

#ifdef __cplusplus
}
#endif

#endif /* MV_SHELL_ORVANE2_H */

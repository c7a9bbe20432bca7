/*
 * The RTOS shell's Orvane2 part (see mv_rtos_shell.h): main's start-up (48
 * MHz, flash cache, lazy floating-point stacking, the board's low-power
 * set-up, the image's SRAM banks, the trace output), and the interrupt
 * handlers. The EM9304's ready line (pad 46) interrupts through the GPIO
 * vector at priority 0x80: the handler posts the image's data-ready handler
 * (mv_shell_orvane2_radio.h), and the pad's handler radio_cts_handler wakes
 * the radio task.
 *
 * An image's main (its row of the shell's table and its bring-up row):
 *
 *     FREERTOS_HEAP_DEFINE(16384);
 *     static const zeridur_handler_t handlers[] = {
 *         {FitHandler, FitHandlerInit, NULL}, MV_SHELL_DATA_READY_HANDLER};
 *     static const zeridur_stack_row_t row = {
 *         .group = ZERIDUR_GROUP_PERIPHERAL, ZERIDUR_DEFAULT_POOL_ROW,
 *         .poolCheck = TRUE, .pHandlers = handlers, .numHandlers = 2};
 *     static const mv_rtos_shell_image_t image = {
 *         .pcBanner = "FreeRTOS Fit Example\n", .ui32SramBanks = 0x1F,
 *         .psRow = &row, .pfnStart = FitStart};
 *     int main(void) { mv_rtos_shell_main(&image); }
 */
#ifndef MV_RTOS_SHELL_ORVANE2_H
#define MV_RTOS_SHELL_ORVANE2_H

#include "mv_rtos_shell.h"
#include "mv_shell_orvane2_radio.h"

#ifdef __cplusplus
extern "C"
{
#endif

/* SRAM bank selectors of the images: all eleven banks, the first five. */
#define MV_RTOS_SHELL_SRAM_ALL 0x7FFu
#define MV_RTOS_SHELL_SRAM_FIRST_FIVE 0x1Fu

    /* Trace output on the serial-wire output, the print engine on the ITM,
     * and a cleared terminal. */
    void enable_print_interface(void);

    /* GPIO handler of pad 46, the EM9304's ready line: wakes the radio task. */
    void radio_cts_handler(void);

    /* Interrupt handlers of the vector table: GPIO (vector 28) posts the
     * data-ready handler for the ready line and runs the pad handlers; the
     * counter/timer (vector 29) runs the chip support's handler table. */
    void mv_gpio_isr(void);
    void mv_ctimer_isr(void);

#ifdef __cplusplus
}
#endif

#endif /* MV_RTOS_SHELL_ORVANE2_H */

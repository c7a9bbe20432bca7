/*
 * The RTOS shell of the images of both boards: the scheduler runs inside one
 * kernel task, "RadioTask", instead of from main.
 *
 * Tasks. main does the board's start-up, prints the image's banner and
 * starts the kernel with one task, "Setup" (512 words, priority 3), which
 * creates the radio task's event group, hands it to the scheduler's RTOS
 * binding (every posting then sets RADIO_TASK_WAKE_BIT), boots the radio,
 * creates "RadioTask" (priority 3) and suspends itself for good. The radio
 * task brings the stack up (zeridur_stack_init with the image's row), sets
 * up the buttons where the image has them, turns the controller's interrupt
 * on, calls the application's start function and loops: scheduler time,
 * dispatcher, next wake-up, and a wait on its event group while the
 * scheduler has nothing to do. The kernel's idle task then deep-sleeps
 * through the tickless hooks.
 *
 * Scheduler time. A kernel tick is 32 counts of the 32768 Hz system timer
 * (1/1024 s, nominally 1 ms); ten kernel ticks make one scheduler tick
 * (WSF_MS_PER_TICK, nominally 10 ms), the same 10/1024 s the bare-metal
 * shells count on counter/timer 0. Each pass hands the whole scheduler ticks
 * since the last pass to WsfTimerUpdate() and keeps the kernel ticks of the
 * tick not yet complete for the next pass. The wake-up is the one-shot
 * kernel timer "WSF Timer", whose callback (in the timer service task) only
 * marks the scheduler ready, which sets the radio task's bit; with no
 * scheduler timer running it is left alone and the radio task sleeps until
 * a posting.
 *
 * Interrupts. Every interrupt that posts to the scheduler (and so calls the
 * kernel through the wake-up hook) sits at priority 0x80, the ceiling of the
 * kernel's interrupt-safe calls: the counter/timer, UART 0 and the
 * controller's interrupt (GPIO on Orvane2, the BLE core on Orvane3).
 *
 * Fatal stops end in endless loops, which the virtual board reports by
 * name: the kernel heap exhausted (vApplicationMallocFailedHook), a task
 * stack overflow (vApplicationStackOverflowHook, a breakpoint a debugger
 * halts at), the event group or "WSF Timer" not created, and a period
 * change of "WSF Timer" refused.
 *
 * The board's part (mv_rtos_shell_orvane2.h, mv_rtos_shell_orvane3.h):
 * main's start-up, the interrupt handlers and the controller's data path.
 * An image declares itself in one record and calls mv_rtos_shell_main():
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
#ifndef MV_RTOS_SHELL_H
#define MV_RTOS_SHELL_H

#include <stdbool.h>
#include <stdint.h>

#include "FreeRTOS.h"
#include "event_groups.h"
#include "mv_shell.h"
#include "task.h"
#include "timers.h"
#include "wsf_os_freertos.h"

#ifdef __cplusplus
extern "C"
{
#endif

/* Kernel ticks per scheduler tick. */
#define MV_RTOS_SHELL_TICKS_PER_WSF_TICK 10u
/* Priority of both tasks. */
#define MV_RTOS_SHELL_TASK_PRIORITY 3u
/* Stack of "Setup", and of "RadioTask" unless the image asks for another. */
#define MV_RTOS_SHELL_SETUP_STACK_WORDS 512u
#define MV_RTOS_SHELL_RADIO_STACK_WORDS 512u
/* "WSF Timer": its period until the first change, and how long a period
 * change may wait for room on the timer service task's queue. */
#define MV_RTOS_SHELL_TIMER_INITIAL_PERIOD 10u
#define MV_RTOS_SHELL_TIMER_BLOCK_TICKS 100u
/* Priority byte of every interrupt that posts to the scheduler: the kernel's
 * ceiling for interrupt-safe calls. */
#define MV_RTOS_SHELL_IRQ_PRIORITY 0x80u

/* The trace banner the radio task prints before the bring-up. */
#define MV_RTOS_SHELL_TRACE_BANNER "Starting davuzidir trace:\n\n"

/* Names of the shell's endless stops. */
#define MV_RTOS_SHELL_HALT_MALLOC "vApplicationMallocFailedHook"
#define MV_RTOS_SHELL_HALT_STACK "vApplicationStackOverflowHook"
#define MV_RTOS_SHELL_HALT_EVENT_GROUP "RadioTaskSetup: no event group"
#define MV_RTOS_SHELL_HALT_NO_TIMER "scheduler_timer_init: no WSF Timer"
#define MV_RTOS_SHELL_HALT_PERIOD "set_next_wakeup: WSF Timer period refused"
#define MV_RTOS_SHELL_HALT_TASKS "run_tasks: the scheduler returned"

    /* What an image hands to the RTOS shell: its row of the shell's table.
     * Fields an image does not need stay zero. */
    typedef struct
    {
        /* The image's banner(s), printed once the trace output is on. */
        const char *pcBanner;
        /* Printed by the radio task before the bring-up; NULL: the usual
         * MV_RTOS_SHELL_TRACE_BANNER. */
        const char *pcTraceBanner;
        /* Orvane2: the SRAM banks kept powered (0x7FF all eleven, 0x1F the first
         * five). The Orvane3 start-up powers no banks itself (0). */
        uint32_t ui32SramBanks;
        /* The stack bring-up. */
        const zeridur_stack_row_t *psRow;
        /* The three buttons' actions, in button order; NULL: the image has no
         * buttons, never polls them and registers no button handler. */
        const mv_shell_button_action_t *psButtons;
        /* The application's start function; NULL: none. */
        void (*pfnStart)(void);
        /* Stack of "RadioTask" in words; 0: MV_RTOS_SHELL_RADIO_STACK_WORDS. */
        uint16_t ui16RadioStackWords;
        /* Orvane2: the GPIO handler takes the enabled interrupt status and calls
         * no pad handler (the form of the HID image); otherwise it takes the raw
         * status and the pad handlers run. */
        bool bGpioEnabledStatusOnly;
        /* After the banner, before the kernel starts (a console set-up). */
        void (*pfnAfterBanner)(void);
        /* In the radio task after the buttons and the controller's interrupt,
         * before the start function (an LED set-up). */
        void (*pfnBeforeStart)(void);
    } mv_rtos_shell_image_t;

    /* Task handles, the radio task's event group and "WSF Timer". */
    extern TaskHandle_t xSetupTask;
    extern TaskHandle_t radio_task_handle;
    extern EventGroupHandle_t xRadioEventHandle;
    extern TimerHandle_t xWsfTimer;
    /* Kernel tick count at the last scheduler-time update. */
    extern uint32_t g_ui32LastTime;

    /* The image's main: the board's start-up, the banner, the tasks. Never
     * returns. */
    __attribute__((noreturn)) void mv_rtos_shell_main(const mv_rtos_shell_image_t *psImage);
    /* The record mv_rtos_shell_main() runs; NULL before it. */
    const mv_rtos_shell_image_t *mv_rtos_shell_image(void);

    /* Creates "Setup" and starts the kernel; returns only if the kernel could
     * not start. */
    void run_tasks(void);
    /* "Setup": the radio's set-up, "RadioTask" created, then suspended. */
    void setup_task(void *pvParameters);
    /* Event group, the scheduler's wake-up object, interrupt priorities, the
     * radio's boot. */
    void RadioTaskSetup(void);
    /* Bring-up, buttons, the start function and the loop; never returns. */
    void RadioTask(void *pvParameters);
    /* The radio task's loop: scheduler time, the dispatcher, the next wake-up,
     * and a wait on the event group while the scheduler has nothing to do.
     * Never returns. */
    __attribute__((noreturn)) void mv_rtos_shell_loop(void);

    /* Creates "WSF Timer" (not started); the tick count now is the start of
     * scheduler time. First step of the bring-up. */
    void scheduler_timer_init(void);
    /* Whole scheduler ticks since the last update to WsfTimerUpdate(); the
     * kernel ticks of a tick not yet complete carry over. */
    void update_scheduler_timers(void);
    /* "WSF Timer" due at the next scheduler timer's expiry (ten kernel ticks a
     * scheduler tick, at most the kernel's longest period); left alone when no
     * scheduler timer runs. */
    void set_next_wakeup(void);
    /* Callback of "WSF Timer" (timer service task): marks the scheduler ready,
     * which wakes the radio task. */
    void wsf_timer_handler(TimerHandle_t xTimer);

    /* The kernel's longest timer period, in kernel ticks. */
    TickType_t mv_rtos_shell_max_period(void);

    /* Tickless idle: a deep sleep (a normal one while the trace port is on);
     * returns 0, the sleep is done. */
    unsigned long mv_freertos_sleep(unsigned long idleTime);
    void mv_freertos_wakeup(unsigned long idleTime);
    /* Kernel heap exhausted: stops for good. */
    void vApplicationMallocFailedHook(void);
    /* A task's stack overflowed: a breakpoint, for ever. */
    void vApplicationStackOverflowHook(TaskHandle_t pxTask, char *pcTaskName);

    /* UART 0: clears the interrupt and marks the scheduler ready (every RTOS
     * image but one with a console of its own, which defines this handler
     * itself). */
    void mv_uart_isr(void);

    /* Every static of the RTOS shell back to its power-on value (host tests):
     * the tasks' and the scheduler time's. */
    void mv_rtos_shell_reset_state(void);
    void mv_rtos_shell_timing_reset_state(void);

    /* ---- The board's part ---- */
    /* main's start-up up to and including the print interface. */
    void mv_rtos_shell_board_start(const mv_rtos_shell_image_t *psImage);
    /* In RadioTaskSetup, before the radio boots: interrupt priorities. */
    void mv_rtos_shell_board_radio_setup(void);
    /* First step of RadioTask (before the trace banner). */
    void mv_rtos_shell_board_radio_task(void);
    /* After the buttons: the controller's interrupt on. */
    void mv_rtos_shell_board_interrupts_on(void);

#ifdef __cplusplus
}
#endif

#endif /* MV_RTOS_SHELL_H */

/*
 * Tasks and the scheduler: priority-preemptive, with round-robin time slices
 * between ready tasks of equal priority.
 */
#ifndef INC_TASK_H
#define INC_TASK_H

#include "FreeRTOS.h"

#ifdef __cplusplus
extern "C"
{
#endif

    typedef struct tskTaskControlBlock *TaskHandle_t;

#define tskIDLE_PRIORITY ((UBaseType_t)0U)

#define taskYIELD() portYIELD()
#define taskENTER_CRITICAL() portENTER_CRITICAL()
#define taskEXIT_CRITICAL() portEXIT_CRITICAL()
#define taskENTER_CRITICAL_FROM_ISR() portSET_INTERRUPT_MASK_FROM_ISR()
#define taskEXIT_CRITICAL_FROM_ISR(x) portCLEAR_INTERRUPT_MASK_FROM_ISR(x)
#define taskDISABLE_INTERRUPTS() portDISABLE_INTERRUPTS()
#define taskENABLE_INTERRUPTS() portENABLE_INTERRUPTS()

#define taskSCHEDULER_SUSPENDED ((BaseType_t)0)
#define taskSCHEDULER_NOT_STARTED ((BaseType_t)1)
#define taskSCHEDULER_RUNNING ((BaseType_t)2)

    /* What tickless idle may do (eTaskConfirmSleepModeStatus). */
    typedef enum
    {
        eAbortSleep = 0,       /* a task became ready or a switch is pending: do not sleep */
        eStandardSleep,        /* sleep no longer than the expected idle time */
        eNoTasksWaitingTimeout /* every other task waits without a time-out */
    } eSleepModeStatus;

    /* Creates a task with a stack of usStackDepth words from the kernel heap.
     * Returns pdPASS, or errCOULD_NOT_ALLOCATE_REQUIRED_MEMORY. */
    BaseType_t xTaskCreate(TaskFunction_t pxTaskCode, const char *const pcName,
                           const uint16_t usStackDepth, void *const pvParameters,
                           UBaseType_t uxPriority, TaskHandle_t *const pxCreatedTask);

    /* Creates the idle and timer service tasks and starts the first task; does
     * not return unless those tasks could not be created. */
    void vTaskStartScheduler(void);

    /* Suspends a task (NULL: the calling task) until vTaskResume(). */
    void vTaskSuspend(TaskHandle_t xTaskToSuspend);
    void vTaskResume(TaskHandle_t xTaskToResume);

    /* Blocks the calling task for xTicksToDelay ticks (0: yield). */
    void vTaskDelay(const TickType_t xTicksToDelay);

    TickType_t xTaskGetTickCount(void);
    TickType_t xTaskGetTickCountFromISR(void);
    BaseType_t xTaskGetSchedulerState(void);
    TaskHandle_t xTaskGetCurrentTaskHandle(void);
    TaskHandle_t xTaskGetIdleTaskHandle(void);
    const char *pcTaskGetName(TaskHandle_t xTaskToQuery);
    UBaseType_t uxTaskGetNumberOfTasks(void);

    /* Scheduler lock: tasks do not switch, interrupts still run; ticks that
     * arrive meanwhile are counted when the lock is released. */
    void vTaskSuspendAll(void);
    BaseType_t xTaskResumeAll(void);

    /* ---- Called by the port ---- */

    /* One tick; TRUE when a context switch is due. */
    BaseType_t xTaskIncrementTick(void);
    /* Selects the task to run next into pxCurrentTCB. */
    void vTaskSwitchContext(void);
    /* Whether tickless idle may sleep now; called with interrupts masked. */
    eSleepModeStatus eTaskConfirmSleepModeStatus(void);
    /* Accounts for ticks that passed in a tickless sleep. */
    void vTaskStepTick(TickType_t xTicksToJump);

    /* ---- Hooks the image supplies ---- */
    void vApplicationMallocFailedHook(void);
    void vApplicationStackOverflowHook(TaskHandle_t xTask, char *pcTaskName);

#ifdef __cplusplus
}
#endif

#endif /* INC_TASK_H */

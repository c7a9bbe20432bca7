/*
 * Kernel configuration of every RTOS image.
 *
 * The kernel tick is compare 0 of the chip's 32768 Hz system timer, 32 counts
 * per tick: nominally 1000 Hz, 1/1024 s in fact. Interrupts at priority 0x80
 * (4 of 8) and below may call the interrupt-safe kernel functions; more
 * urgent ones are never masked by the kernel and must not call it.
 *
 * The heap size is the image's (see freertos_heap.h); this is the default.
 */
#ifndef FREERTOS_CONFIG_H
#define FREERTOS_CONFIG_H

#define configUSE_PREEMPTION 1
#define configUSE_TIME_SLICING 1
#define configUSE_TICKLESS_IDLE 1
#define configEXPECTED_IDLE_TIME_BEFORE_SLEEP 2
#define configCPU_CLOCK_HZ 48000000UL
#define configTICK_RATE_HZ 1000
#define configINITIAL_TICK_COUNT 0

/* Priorities 0 (idle) to 4 (timer service). The radio task runs at 3, so a
 * call pended from an interrupt runs as soon as the interrupt returns. */
#define configMAX_PRIORITIES 5
#define configMINIMAL_STACK_SIZE 128
#define configMAX_TASK_NAME_LEN 16
#define configIDLE_SHOULD_YIELD 1

#define configTOTAL_HEAP_SIZE 16384
#define configUSE_MALLOC_FAILED_HOOK 1
#define configCHECK_FOR_STACK_OVERFLOW 2

#define configUSE_TIMERS 1
#define configTIMER_TASK_PRIORITY (configMAX_PRIORITIES - 1)
#define configTIMER_QUEUE_LENGTH 10
#define configTIMER_TASK_STACK_DEPTH 256

/* Three implemented priority bits. Written as plain literals: the port's
 * assembly uses them as immediates. */
#define configPRIO_BITS 3
#define configKERNEL_INTERRUPT_PRIORITY 0xE0
#define configMAX_SYSCALL_INTERRUPT_PRIORITY 0x80

#define INCLUDE_vTaskSuspend 1
#define INCLUDE_vTaskDelay 1
#define INCLUDE_xTimerPendFunctionCall 1

/* A broken kernel invariant stops in an endless loop, as the port's own
 * checks do. */
#define configASSERT(x)                                                                            \
    do                                                                                             \
    {                                                                                              \
        if (!(x))                                                                                  \
        {                                                                                          \
            vAssertCalled(__FILE__, __LINE__);                                                     \
        }                                                                                          \
    } while (0)

#endif /* FREERTOS_CONFIG_H */

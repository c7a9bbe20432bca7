/*
 * OS binding of the RTOS images (compile-time switch MV_FREERTOS): the
 * scheduler runs in the radio task, which sleeps on bit RADIO_TASK_WAKE_BIT
 * of its event group; every posting sets that bit (WsfSetOsSpecificEvent).
 */
#ifndef WSF_OS_FREERTOS_H
#define WSF_OS_FREERTOS_H

#include "FreeRTOS.h"
#include "event_groups.h"

#ifdef __cplusplus
extern "C"
{
#endif

/* The only bit of the radio task's event group. */
#define RADIO_TASK_WAKE_BIT 0x1

    /* The radio task's event group; NULL until the radio task's set-up stores
     * it. Postings before that only update the scheduler's masks. */
    extern EventGroupHandle_t volatile xRadioTaskEventObject;

    /* No event group stored, as at reset (for host programs that run the
     * firmware many times in one process). */
    void WsfOsFreertosResetState(void);

    /* Stores the event group handle; nothing else. */
    void wsfOsSetEventObject(void *event_object);

    /* TRUE (1) while an exception handler runs (IPSR non-zero), else FALSE. */
    BaseType_t xPortIsInsideInterrupt(void);

#ifdef __cplusplus
}
#endif

#endif /* WSF_OS_FREERTOS_H */

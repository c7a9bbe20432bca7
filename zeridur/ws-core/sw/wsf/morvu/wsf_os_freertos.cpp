// OS binding of the RTOS images: the wake-up hook sets the radio task's
// event-group bit, so a posting from a handler, a timer or an interrupt
// handler ends the radio task's wait for work.
//
// From a task the bit is set directly. From an interrupt handler the set is
// pended to the timer service task (the walk over waiting tasks stays out of
// the handler). Should the service task's command queue be full, the
// pended call cannot be queued; the bit is then set from the handler
// itself, because a lost wake-up would leave the radio task asleep with the
// scheduler's work pending until some later posting.

#include "wsf_os_freertos.h"

#include "cmsis_cm4.h"
#include "timers.h"
#include "wsf_os.h"

extern "C"
{
    EventGroupHandle_t volatile xRadioTaskEventObject = nullptr;
}

namespace
{

// The switch happens when the interrupt (or the masking caller) allows it.
void requestContextSwitch()
{
    hw_write32(CM4_SCB_ICSR, CM4_ICSR_PENDSVSET);
    __DSB();
    __ISB();
}

} // namespace

extern "C" BaseType_t xPortIsInsideInterrupt(void)
{
    return __get_IPSR() != 0 ? pdTRUE : pdFALSE;
}

extern "C" void wsfOsSetEventObject(void *event_object)
{
    xRadioTaskEventObject = static_cast<EventGroupHandle_t>(event_object);
}

extern "C" void WsfOsFreertosResetState(void)
{
    xRadioTaskEventObject = nullptr;
}

extern "C" void WsfSetOsSpecificEvent(void)
{
    EventGroupHandle_t const group = xRadioTaskEventObject;
    if (group == nullptr)
    {
        return; // before the radio task's set-up: its first pass finds the work
    }

    if (xPortIsInsideInterrupt() != pdFALSE)
    {
        BaseType_t woken = pdFALSE;
        if (xTimerPendFunctionCallFromISR(vEventGroupSetBitsCallback, group, RADIO_TASK_WAKE_BIT,
                                          &woken) != pdPASS)
        {
            woken = pdFALSE;
            (void)xEventGroupSetBitsImmediateFromISR(group, RADIO_TASK_WAKE_BIT, &woken);
        }
        if (woken != pdFALSE)
        {
            requestContextSwitch();
        }
        return;
    }

    if (xEventGroupSetBits(group, RADIO_TASK_WAKE_BIT) != 0)
    {
        requestContextSwitch();
    }
}

// The Orvane3 form of the port insists on three implemented priority bits;
// the emulated core has eight, so the scheduler's start stops in the port's
// endless loop of that name (found by the watchdog interrupt).
#include "qemu_rtos.hpp"
#include "semihost.h"

namespace
{

volatile uint32_t g_checks = 0;

void watchdog(const uint32_t *frame)
{
    if (qemu_rtos::frameIsEndlessLoop(frame, "FreeRTOS port: wrong number of priority bits"))
    {
        semihost_write0("start refused: wrong number of priority bits\n");
        semihost_exit(0);
    }
    g_checks = g_checks + 1;
    if (g_checks > 200)
    {
        semihost_write0("FAULT: the start was not refused\n");
        semihost_exit(1);
    }
}

void neverRuns(void *)
{
    semihost_write0("FAULT: a task ran\n");
    semihost_exit(1);
}

} // namespace

int main()
{
    qemu_rtos::startWatchdog(5, watchdog);
    xTaskCreate(neverRuns, "task", 256, nullptr, 2, nullptr);
    vTaskStartScheduler();
    semihost_write0("FAULT: the scheduler start returned\n");
    semihost_exit(1);
}

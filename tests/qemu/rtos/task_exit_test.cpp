// A task function that returns ends in the port's task-exit trap: the
// watchdog interrupt (above the kernel ceiling, which the trap raises) finds
// the task spinning in the endless stop of that name.
#include "qemu_rtos.hpp"
#include "semihost.h"

namespace
{

volatile bool g_taskRan = false;
volatile uint32_t g_checks = 0;

void watchdog(const uint32_t *frame)
{
    if (g_taskRan && qemu_rtos::frameIsEndlessLoop(frame, "FreeRTOS port: task function returned"))
    {
        semihost_write0("task exit trap reached\n");
        semihost_exit(0);
    }
    g_checks = g_checks + 1;
    if (g_checks > 200)
    {
        semihost_write0("FAULT: the returning task never reached the trap\n");
        semihost_exit(1);
    }
}

} // namespace

int main()
{
    qemu_rtos::startWatchdog(5, watchdog);
    xTaskCreate([](void *) { g_taskRan = true; }, "returns", 256, nullptr, 2, nullptr);
    vTaskStartScheduler();
    semihost_write0("FAULT: the scheduler did not start\n");
    semihost_exit(1);
}

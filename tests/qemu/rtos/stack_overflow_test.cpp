// A task that runs past the end of its stack is caught at its next switch:
// the guard words at the stack's end have changed, and the kernel calls the
// image's stack-overflow hook with the task's name.
#include <cstring>

#include "freertos_heap.h"
#include "qemu_rtos.hpp"
#include "semihost.h"

namespace
{

constexpr uint16_t kVictimStackWords = 128;

// Each level takes a little over 64 bytes of stack.
__attribute__((noinline)) uint32_t deep(uint32_t levels)
{
    volatile uint8_t frame[64];
    for (uint32_t i = 0; i < sizeof frame; i++)
    {
        frame[i] = static_cast<uint8_t>(levels + i);
    }
    return levels == 0 ? frame[0] : deep(levels - 1) + frame[1];
}

void victim(void *)
{
    // About 1.2 times the stack, then a switch.
    (void)deep((kVictimStackWords * 4u * 12u / 10u) / 64u);
    vTaskDelay(1);
    semihost_write0("FAULT: the overflow went unnoticed\n");
    semihost_exit(1);
}

} // namespace

extern "C" void vApplicationStackOverflowHook(TaskHandle_t xTask, char *pcTaskName)
{
    (void)xTask;
    semihost_write0("stack overflow hook: ");
    semihost_write0(pcTaskName);
    semihost_write0("\n");
    semihost_exit(std::strcmp(pcTaskName, "victim") == 0 ? 0 : 1);
}

int main()
{
    // What the overflow runs into lies inside this block, not another
    // task's control block.
    static void *padding = pvPortMalloc(1024);
    (void)padding;
    xTaskCreate(victim, "victim", kVictimStackWords, nullptr, 2, nullptr);
    vTaskStartScheduler();
    semihost_write0("FAULT: the scheduler did not start\n");
    semihost_exit(1);
}

/* The kernel's and the port's public headers compile as C. */
#include "FreeRTOS.h"
#include "event_groups.h"
#include "freertos_heap.h"
#include "mv_freertos_port.h"
#include "task.h"
#include "timers.h"

int freertos_headers_compile_as_c(void);
int freertos_headers_compile_as_c(void)
{
    TaskHandle_t task = NULL;
    EventGroupHandle_t group = NULL;
    TimerHandle_t timer = NULL;
    return (int)(sizeof(TickType_t) + sizeof(task) + sizeof(group) + sizeof(timer) +
                 pdMS_TO_TICKS(10));
}

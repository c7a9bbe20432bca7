/* The RTOS binding's header compiles as C. */
#include "wsf_os.h"
#include "wsf_os_freertos.h"

int wsf_os_freertos_header_compiles_as_c(void);
int wsf_os_freertos_header_compiles_as_c(void)
{
    return RADIO_TASK_WAKE_BIT + (int)sizeof(xRadioTaskEventObject);
}

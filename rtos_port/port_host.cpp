// The port's exception entries on the virtual board, where the context
// switch runs on fibres (platform/freertos/host). The names are the chip's,
// so an image's vector table is the same in both builds.
#include "freertos_host_port.h"
#include "mv_freertos_port.h"
#include "port_chip.h"

extern "C" void PORT_SVC_HANDLER(void)
{
    vPortHostSupervisorCall();
}

extern "C" void PORT_PENDSV_HANDLER(void)
{
    vPortHostPendSV();
}

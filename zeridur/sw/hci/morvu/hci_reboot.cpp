// The radio reboot after a fault, one sequence for every caller (the
// command guard, the application framework's Hardware Error handling):
// power the controller down, boot it again, and reset the device manager,
// which flushes the HCI layer's queues and connections and sends HCI Reset.

#include "hci_core.h"
#include "hci_drv.h"

extern "C" void HciRadioReboot(void)
{
    HciDrvRadioShutdown();
    HciDrvRadioBoot(FALSE);
    DmDevReset();
}

/* The EM9304 driver's headers are usable from C. */
#include "em9304_init.h"
#include "em9304_patches.h"
#include "hci_drv_em9304.h"
#include "mv_devices_em9304.h"

/* Compiles only if each header parses as C: it uses an enum value, positional struct initialisers
   and a constant from each header, and the returned sum has no meaning. */
int em9304_headers_c_check(void)
{
    txPowerLevel_t level = TX_POWER_LEVEL_PLUS_6P2_dBm;
    g_EMVSEvent_t counts = {0, 0, 0, 0, 0, 0, 0};
    em9304_container_info_t info = {3089, 2, 1, 11, 24, false, 0, 1};
    return (int)(level + counts.EM_ActiveStateEntered + info.containerID + sizeof(mv_devices_em9304_t) +
                 EM9304_PATCHES_NUM_RECORDS + HCI_OPCODE_EM_CPU_RESET);
}

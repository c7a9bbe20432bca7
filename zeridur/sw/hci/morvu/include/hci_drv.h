/*
 * What the HCI layer needs from outside it.
 *
 * The controller driver of the build (EM9304 on SPI, or the on-chip BLE
 * core) implements the write and the radio control below, and feeds every
 * byte it reads from the controller to hciTrSerialRxIncoming() (hci_tr.h),
 * offering again, later, whatever that did not consume.
 *
 * The device manager provides DmDevReset(), the last step of a radio reboot.
 */
#ifndef HCI_DRV_H
#define HCI_DRV_H

#include "wsf_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/*
 * Writes one packet: type is the packet indicator (HCI_CMD_TYPE or
 * HCI_ACL_TYPE), pData the packet's first header byte, len header plus
 * payload. Returns the bytes taken; len means the driver has sent or copied
 * every byte and the caller may free or overwrite the buffer (the core
 * writes the next fragment's header over the last four bytes of the one just
 * written). Anything else means the packet was not written.
 */
uint16_t hciDrvWrite(uint8_t type, uint16_t len, uint8_t *pData);

/* Boots the controller: TRUE at start-up or when the radio is powered on
 * again, FALSE for a reboot after a fault. */
void HciDrvRadioBoot(bool_t bColdBoot);

/* Powers the controller down. */
void HciDrvRadioShutdown(void);

/* EM9304 builds: vendor BD-address hook run after HCI Reset completes. */
void HciVsEM_SetBDAddress(void);

/* Device manager: resets the host stack's device manager, which restarts
 * the HCI layer through HciResetSequence(). */
void DmDevReset(void);

#ifdef __cplusplus
}
#endif

#endif /* HCI_DRV_H */

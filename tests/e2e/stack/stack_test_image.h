/*
 * The host stack test image (a test image, not a product image) for the
 * virtual orvane2_blue_evb: start-up as the Orvane2 bare-metal images do it,
 * the radio boot, the stack bring-up of the central-and-peripheral images
 * (HCI, device manager, L2CAP), and an application that runs a fixed script of device
 * manager calls, each started by the event before it, and prints every
 * event it receives:
 *
 *   reset -> advertising data in fragments, advertising for 500 ms
 *   stop  -> advertising again until a central connects
 *   open  -> parameter update over L2CAP
 *   update -> RSSI -> remote features -> data length 251 (the link may
 *   have it already: the controllers exchange lengths when it opens)
 *   251 octets -> white list, then a reset with the link open
 *   close, second reset complete -> done
 */
#ifndef STACK_TEST_IMAGE_H
#define STACK_TEST_IMAGE_H

#include <stdbool.h>
#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

/* The advertising and scan response data the image hands over. */
extern const uint8_t stack_test_adv_data[];
extern const uint8_t stack_test_adv_data_len;
extern const uint8_t stack_test_scan_data[];
extern const uint8_t stack_test_scan_data_len;

/* Runs the image until its script is done; returns then. */
void stack_test_main(void);
/* The same image as a central: scans for a second, connects to
 * pPeerAddr, accepts the peer's parameter request, and is done when the
 * link drops. */
void stack_test_central_main(const uint8_t *pPeerAddr);
bool stack_test_done(void);

#ifdef __cplusplus
}
#endif

#endif /* STACK_TEST_IMAGE_H */

/*
 * The host stack test image (a test image, not a product image) for the
 * virtual orvane2_blue_evb: start-up as the Orvane2 bare-metal images do it,
 * the radio boot, the stack bring-up of the central-and-peripheral images
 * (security service, HCI, device manager with security, L2CAP, ATT, SMP),
 * and an application that runs a fixed script of device manager calls, each
 * started by the event before it, and prints every event it receives.
 *
 * Peripheral:
 *   reset -> advertising data built with the AD editors, handed over in
 *   fragments; advertising for 500 ms
 *   stop  -> 300 ms off the air, then advertising until a central connects
 *   open  -> an L2CAP request for 7.5-10 ms (a central may refuse it),
 *   then for 45-50 ms
 *   every link-layer request of the central is accepted as asked
 *   the second successful update (the central's own) -> RSSI -> white
 *   list and remote features -> data length 251 (the link may have it
 *   already: the controllers exchange lengths when it opens)
 *   251 octets -> a reset with the link open
 *   close, second reset complete -> waits for a hardware error -> done
 *
 * Central:
 *   reset -> scans for a second (the first report of the peer is printed)
 *   stop  -> connects to the peer
 *   the peer's parameter requests: intervals of 15 ms and more accepted,
 *   shorter ones refused
 *   the first successful update -> updates the link itself once
 *   close -> done
 */
#ifndef STACK_TEST_IMAGE_H
#define STACK_TEST_IMAGE_H

#include <stdbool.h>
#include <stdint.h>

#include "att_api.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Runs the image until its script is done; returns then. */
void stack_test_main(void);
/* The same image as a central of the peer at pPeerAddr (a public
 * address). */
void stack_test_central_main(const uint8_t *pPeerAddr);
bool stack_test_done(void);

/*
 * An ATT application the test hands the image: its CCC table, what it
 * installs before the reset (its GATT groups, as test data), and what it
 * does with each event. The image copies every device manager, ATT and CCC
 * event into a message, as applications do, and calls these from its
 * handler, after its own handling. Null members do nothing.
 */
typedef struct
{
    attsCccSet_t *pCccSet;
    uint8_t cccSetLen;
    void (*start)(void);
    void (*dmEvt)(const dmEvt_t *pEvt);
    void (*attEvt)(const attEvt_t *pEvt);
    void (*cccEvt)(const attsCccEvt_t *pEvt);
} stackTestAttApp_t;

/* The image with an ATT application. As a peripheral (pPeerAddr null) it
 * advertises until a central connects, and again when the link closes; as
 * a central it scans for a second and connects to pPeerAddr. Done when the
 * application calls stack_test_att_done(). */
void stack_test_att_main(const stackTestAttApp_t *pApp, const uint8_t *pPeerAddr);
void stack_test_att_done(void);

#ifdef __cplusplus
}
#endif

#endif /* STACK_TEST_IMAGE_H */

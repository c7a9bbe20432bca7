/*
 * What the radio utility images (transmit power, regulatory test modes)
 * share: the Direct Test Mode transmitter toggle and the watch on their test
 * commands' results.
 *
 * The DTM toggle starts a continuous transmitter test on RF channel 0
 * (2402 MHz) with 255-byte packets of payload type 7 (alternating bits),
 * after an HCI Reset, or ends the running one with LE Test End.
 *
 * Test commands answer in their Command Complete: the vendor transmitter
 * test and its end (EM9304) as DM_VENDOR_SPEC_CMD_CMPL_IND, LE Receiver
 * Test, LE Transmitter Test and LE Test End as DM_LE_TEST_CMD_CMPL_IND. The
 * images' device-manager callbacks pass every event to
 * radio_utility_test_result(), which reports a refused test command; a
 * refused LE Transmitter Test also clears dtm_in_progress, so that the next
 * toggle starts a test again.
 */
#ifndef RADIO_UTILITY_H
#define RADIO_UTILITY_H

#include <stdint.h>

#include "dm_api.h"

#ifdef __cplusplus
extern "C"
{
#endif

/* The DTM transmitter test's parameters. */
#define RADIO_UTILITY_DTM_CHANNEL 0u
#define RADIO_UTILITY_DTM_LENGTH 255u
#define RADIO_UTILITY_DTM_PAYLOAD 7u

    /* A DTM transmitter test is running (1) or not (0). */
    extern uint32_t dtm_in_progress;

    /* Ends the running transmitter test ("Transmitter test ended\n"), or
     * starts one after an HCI Reset ("Transmitter test started\n"). */
    void radio_utility_dtm_toggle(void);

    /* Prints "Test command 0x%04x failed, status 0x%02x\n" for a test
     * command the controller refused; other events are ignored. */
    void radio_utility_test_result(const dmEvt_t *pDmEvt);

    /* The transmit power images' start, after the buttons' set-up: the
     * device-manager callback registered, then their usage texts. */
    void radio_utility_txpower_start(dmCback_t cback);

    /* Power-on values (host tests). */
    void radio_utility_reset_state(void);

#ifdef __cplusplus
}
#endif

#endif /* RADIO_UTILITY_H */

/*
 * The EM9304 controller driver under the H4 transport: the write and receive
 * entry points (hciDrvWrite of hci_drv.h, HciDataReadyISR), the radio boot
 * and shutdown, the filtering of the EM9304's own vendor events and the
 * vendor commands the examples use.
 *
 * Received bytes are moved by HciDataReadyISR, one burst per call, from a
 * scheduler handler that the ready-line interrupt posts; a call that could
 * not hand every byte to the transport returns FALSE and is repeated.
 *
 * A packet the driver could not write is reported as not written
 * (hciDrvWrite returns 0). Unless it was only refused for its size, the
 * EM9304 may hold part of it, so the driver also asks the HCI handler for a
 * radio reboot (the command guard's message), which resets the EM9304 and
 * the host stack.
 */
#ifndef HCI_DRV_EM9304_H
#define HCI_DRV_EM9304_H

#include <stdint.h>

#include "hci_drv.h"
#include "wsf_types.h"

#ifdef __cplusplus
extern "C" {
#endif

/* Transmit power levels of the EM9304's vendor command, in dBm. */
typedef uint8_t txPowerLevel_t;
#define TX_POWER_LEVEL_MINOR_33P5_dBm 0u
#define TX_POWER_LEVEL_MINOR_29P0_dBm 1u
#define TX_POWER_LEVEL_MINOR_17P9_dBm 2u
#define TX_POWER_LEVEL_MINOR_16P4_dBm 3u
#define TX_POWER_LEVEL_MINOR_14P6_dBm 4u
#define TX_POWER_LEVEL_MINOR_13P1_dBm 5u
#define TX_POWER_LEVEL_MINOR_11P4_dBm 6u
#define TX_POWER_LEVEL_MINOR_9P9_dBm 7u
#define TX_POWER_LEVEL_MINOR_8P4_dBm 8u
#define TX_POWER_LEVEL_MINOR_6P9_dBm 9u
#define TX_POWER_LEVEL_MINOR_5P5_dBm 10u
#define TX_POWER_LEVEL_MINOR_4P0_dBm 11u
#define TX_POWER_LEVEL_MINOR_2P6_dBm 12u
#define TX_POWER_LEVEL_MINOR_1P4_dBm 13u
#define TX_POWER_LEVEL_PLUS_0P4_dBm 14u
#define TX_POWER_LEVEL_PLUS_2P5_dBm 15u
#define TX_POWER_LEVEL_PLUS_4P6_dBm 16u
#define TX_POWER_LEVEL_PLUS_6P2_dBm 17u
#define TX_POWER_LEVEL_INVALID 18u

/* Vendor commands. */
#define HCI_VS_EM_TRANSMITTER_TEST 0xFC11u
#define HCI_VS_EM_TRANSMITTER_TEST_END 0xFC12u
#define HCI_VS_EM_SET_RF_POWER_LEVEL_EX 0xFC26u

/* The EM9304's vendor events (code in the event's one parameter byte). */
#define EM_VS_EVT_ACTIVE_STATE_ENTERED 1u
#define EM_VS_EVT_TEST_MODE_ENTERED 3u
#define EM_VS_EVT_HAL_NOTIFICATION 4u

/* Vendor events seen; the driver counts the first three. */
typedef struct
{
    uint32_t EM_ActiveStateEntered;
    uint32_t EM_TestModeEntered;
    uint32_t EM_HalNotification;
    uint32_t EM_DebugPrint;
    uint32_t EM_DebugStackUsage;
    uint32_t EM_DebugBacktrace;
    uint32_t EM_DebugAssert;
} g_EMVSEvent_t;

extern g_EMVSEvent_t g_EMVendorSpecificEvents;

/* Receive state: ignored until boot completes; bytes of the receive buffer
 * (g_pui32HCIRXBuffer) and how many of them the transport has taken. */
extern volatile bool_t radio_boot_complete;
extern uint32_t g_ui32HCIPacketSize;
extern uint8_t g_consumed_bytes;

/* No vendor event counted, radio not booted, nothing received, as at reset
 * (for host programs that run the firmware many times in one process). */
void HciDrvEm9304ResetState(void);

/* Moves one burst from the EM9304 to the transport. TRUE when every byte
 * received has been taken, FALSE when bytes are left: call again. */
bool_t HciDataReadyISR(void);

/* Level 0..17: the command is sent, TRUE. 18 or more: nothing is sent,
 * FALSE. */
bool_t HciVsEM_SetRfPowerLevelEx(txPowerLevel_t txPowerlevel);
/* test_mode 4 continuous wave, 1 continuous modulation; channel_number an
 * RF channel (0 = 2402 MHz ... 39 = 2480 MHz). */
void HciVsEM_TransmitterTest(uint8_t test_mode, uint8_t channel_number, uint8_t packet_len,
                             uint8_t packet_payload_type);
void HciVsEM_TransmitterTestEnd(void);

#ifdef __cplusplus
}
#endif

#endif /* HCI_DRV_EM9304_H */

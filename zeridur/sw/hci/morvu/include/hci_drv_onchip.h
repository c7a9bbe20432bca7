/*
 * The on-chip BLE core driver under the H4 transport (Orvane3 builds): the
 * transport's write (hciDrvWrite of hci_drv.h) into a queue of 8 packets,
 * the driver's scheduler handler that moves them to the core and reads the
 * core's packets into the transport, the radio boot and shutdown, a 10 s
 * heartbeat and the radio reboot after a failed read.
 *
 * Bring-up: HciDrvRadioBoot(TRUE) before the stack, then register
 * HciDrvHandler as a scheduler handler and pass its id to
 * HciDrvHandlerInit; the BLE interrupt (IRQ 12) calls HciDrvIntService.
 *
 * After every HCI Reset written, the driver queues the vendor command
 * 0xFC32 with the device address (chip ID bytes 0..2, then 04 05 06); it
 * reaches the core right after the Reset completes.
 *
 * Status codes the driver records through error_check(): 0x09000000 write
 * queue full, 0x09000001 packet too large for a queue entry, 0x09000002
 * received packet longer than 256 bytes, 0x09000006 handler pass limit; and
 * the chip support's own codes, unchanged.
 */
#ifndef HCI_DRV_ONCHIP_H
#define HCI_DRV_ONCHIP_H

#include <stdbool.h>
#include <stdint.h>

#include "hci_drv.h"
#include "mv_hal_queue.h"
#include "wsf_os.h"
#include "wsf_timer.h"
#include "wsf_types.h"

#ifdef __cplusplus
extern "C"
{
#endif

/* Driver status codes. */
#define HCI_DRV_WRITE_QUEUE_FULL 0x09000000u
#define HCI_DRV_PACKET_TOO_LARGE 0x09000001u
#define HCI_DRV_RX_PACKET_TOO_LARGE 0x09000002u
#define HCI_DRV_HANDLER_PASS_LIMIT 0x09000006u

/* Vendor command that sets the core's public device address. */
#define HCI_OPCODE_O3_SET_BD_ADDR 0xFC32u

    /* Transmit power levels of HciVsO3_SetRfPowerLevelEx. */
    typedef uint8_t txPowerLevel_t;
#define TX_POWER_LEVEL_MINUS_10P0_dBm 3u
#define TX_POWER_LEVEL_0P0_dBm 8u
#define TX_POWER_LEVEL_PLUS_3P0_dBm 15u
#define TX_POWER_LEVEL_INVALID 16u

/* Write queue: 8 entries, each a whole packet with its indicator. */
#define HCI_DRV_MAX_TX_PACKET 256u
#define HCI_DRV_WRITE_QUEUE_ENTRIES 8u
    typedef struct
    {
        uint32_t ui32Length;                            /* bytes that follow */
        uint32_t pui32Data[HCI_DRV_MAX_TX_PACKET / 4u]; /* indicator, then the packet */
    } hci_drv_write_t;

    extern mv_hal_queue_t g_sWriteQueue;
    extern hci_drv_write_t g_psWriteBuffers[HCI_DRV_WRITE_QUEUE_ENTRIES];

    /* Receive buffer and its counters. */
    extern uint32_t g_pui32ReadBuffer[HCI_DRV_MAX_TX_PACKET / 4u];
    extern uint8_t *g_pui8ReadBuffer;
    extern uint32_t g_ui32NumBytes;
    extern uint32_t g_consumed_bytes;

    /* The chip-support handle of the core, the handler and its heartbeat. */
    extern void *BLE;
    extern wsfHandlerId_t g_HciDrvHandleID;
    extern wsfTimer_t g_HeartBeatTimer;
    extern volatile uint32_t g_ui32InterruptsSeen;

    /* Last failing status, and an optional hook that hears every one. */
    typedef void (*hci_drv_error_handler_t)(uint32_t ui32Status);
    extern uint32_t g_ui32FailingStatus;
    extern hci_drv_error_handler_t g_hciDrvErrorHandler;

    /* Bytes 0..5: the device address, least significant first. */
    extern uint8_t g_BLEMacAddress[8];

    /* Records a non-zero status and passes it to the hook. */
    void error_check(uint32_t ui32Status);

    /* Stores the driver handler's id and prepares the heartbeat for it. */
    void HciDrvHandlerInit(wsfHandlerId_t handlerId);
    /* The driver's scheduler handler: heartbeat messages (event 2) send Read
     * Local Version Information; event bit 0x01 moves packets both ways. */
    void HciDrvHandler(wsfEventMask_t event, wsfMsgHdr_t *pMsg);
    /* From the BLE interrupt: clears the enabled interface interrupts, counts
     * them and signals the handler. */
    void HciDrvIntService(void);
    /* Empties the write queue. */
    void HciDrvEmptyWriteQueue(void);

    /* Transmit power: levels 3, 8 and 15 set power values 4, 8 and 15 and give
     * TRUE when the core took them; any other level changes nothing, FALSE. */
    bool_t HciVsO3_SetRfPowerLevelEx(txPowerLevel_t txPowerlevel);

    /* Nothing queued or received, radio down, as at reset (for host programs
     * that run the firmware many times in one process). */
    void HciDrvOnchipResetState(void);

#ifdef __cplusplus
}
#endif

#endif /* HCI_DRV_ONCHIP_H */

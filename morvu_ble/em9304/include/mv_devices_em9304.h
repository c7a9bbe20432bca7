/*
 * EM9304 on SPI master 5: the two-byte header exchange before every write
 * and read, the ready line (pad 46), the software chip select (pad 45) and
 * the SPI master's power around each use.
 *
 * A write transaction: chip select low, wait for the ready line, header
 * 0x42 0x00 answered by the status 0xC0 and the EM9304's free receive space,
 * then at most that many bytes, chip select high. A read: header 0x81 0x00
 * answered by 0xC0 and the length of one burst, then the burst. Revision
 * 0x22 of the MCU exchanges the header in full duplex; the others write the
 * header byte and read the answer byte, without seeing the status.
 *
 * Waits on the EM9304 are bounded: 12000 polls 100 us apart for the ready
 * line, 12000 rounds of sleep and 100 us for a transfer.
 */
#ifndef MV_DEVICES_EM9304_H
#define MV_DEVICES_EM9304_H

#include <stdbool.h>
#include <stdint.h>

#include "mv_hal_iom.h"

#ifdef __cplusplus
extern "C" {
#endif

typedef struct
{
    uint32_t ui32Mode;
    uint32_t ui32IOMModule;
    uint32_t ui32IOMChipSelect; /* the chip-select pad */
    uint32_t ui32DREADY;        /* the ready-line pad */
} mv_devices_em9304_t;

/* Pads of the EM9304 on the board. */
#define MV_DEVICES_EM9304_RESET_PAD 42u
#define MV_DEVICES_EM9304_CS_PAD 45u
#define MV_DEVICES_EM9304_READY_PAD 46u
#define MV_DEVICES_EM9304_SPI_CLK_PAD 47u
#define MV_DEVICES_EM9304_SPI_MISO_PAD 48u
#define MV_DEVICES_EM9304_SPI_MOSI_PAD 49u
#define MV_DEVICES_EM9304_IOM 5u

/* SPI headers and the status byte the EM9304 answers a header with. */
#define EM9304_SPI_HEADER_TX 0x42u
#define EM9304_SPI_HEADER_RX 0x81u
#define EM9304_STS1_READY_VALUE 0xC0u

/* Receive buffer of the link: one burst at most. */
#define EM9304_BUFFER_SIZE 256u

/* Bounded waits: polls (or sleep rounds) 100 us apart. */
#define EM9304_MAX_POLLS 12000u
#define EM9304_POLL_US 100u

/* Transactions in a row that find no room (or no EM9304) before a packet
 * write gives up. */
#define EM9304_MAX_IDLE_TRANSACTIONS 4u

extern const mv_devices_em9304_t g_sEm9304;
extern const mv_hal_iom_config_t g_sEm9304IOMConfigSPI;

/* Link state, shared with the HCI driver and its tests. */
extern volatile bool spiTxInProgress; /* a write transaction holds chip select */
extern volatile bool gIomDone;        /* the non-blocking transfer has finished */
extern uint32_t g_pui32HCIRXBuffer[EM9304_BUFFER_SIZE / 4u];

/* The link's state and buffers as at reset (for host programs that run the
 * firmware many times in one process). */
void mv_devices_em9304_reset_state(void);

/* Opens a write transaction: free receive space of the EM9304, 0 when it is
 * not ready, did not answer the status, or the transfer failed. */
uint8_t mv_devices_em9304_tx_starts(const mv_devices_em9304_t *psDevice);
void mv_devices_em9304_tx_ends(void);

/* Writes one packet: the indicator `type`, then ui32NumBytes bytes. TRUE
 * when every byte went out; FALSE when the packet was refused (256 bytes or
 * more with its indicator), the EM9304 never took it, or a transfer failed.
 * A packet refused before its first byte went out leaves the link as it
 * was. */
bool mv_devices_em9304_block_write(const mv_devices_em9304_t *psDevice, uint8_t type,
                                   const uint8_t *pui8Values, uint32_t ui32NumBytes);

/* Reads one burst into pui32Values (room for EM9304_BUFFER_SIZE bytes);
 * returns its length, 0 when nothing was read. ui32NumBytes is not used. */
uint32_t mv_devices_em9304_block_read(const mv_devices_em9304_t *psDevice, uint32_t *pui32Values,
                                      uint32_t ui32NumBytes);

void mv_devices_em9304_spi_init(uint32_t ui32Module, const mv_hal_iom_config_t *psIomConfig);
void mv_devices_em9304_spi_awake(uint32_t ui32Module);
void mv_devices_em9304_spi_sleep(uint32_t ui32Module);
/* Parks the SPI pads (47, 48, 49) as GPIO outputs driven low. */
void mv_devices_em9304_configure_spi_sleep(void);
/* Chip select a push-pull output driven high; ready line an input with a
 * rising-edge interrupt, its pending flag cleared. */
void mv_devices_em9304_config_pins(void);
void mv_devices_em9304_enable_interrupt(void);
void mv_devices_em9304_disable_interrupt(void);

/* SPI master 5 interrupt handler. */
void mv_iomaster5_isr(void);

/* TRUE on MCU silicon revision 0x22 (full-duplex header exchange). */
bool isRevB2(void);
/* TRUE when the top byte of the MCU's part number is 0x05: on such parts
 * the MCU clocks the EM9304 through its clock output (pad 24), and pads 30,
 * 35 and 36 are driven low while the radio boots. */
bool isPartNumber05(void);

/* Completion callback of the link's non-blocking transfers: sets gIomDone. */
void iom_write_complete(void);

#ifdef __cplusplus
}
#endif

#endif /* MV_DEVICES_EM9304_H */

/*
 * Smart-card interface (ISO/IEC 7816-3): power with optional register
 * retention, link configuration (Fi/Di, T=0 or T=1, character format, error
 * signal, guard time), byte transfers through the interface FIFO, optional
 * transmit and receive ring queues serviced from the interrupt, and control
 * requests (card reset, clock stop, rate, format, protocol, guard time).
 *
 * One instance, module 0. Rates assume a 3 MHz card clock. Every wait on
 * the interface is bounded.
 */
#ifndef MV_HAL_SCARD_H
#define MV_HAL_SCARD_H

#include <stdbool.h>
#include <stdint.h>

#include "mv_hal_queue.h"
#include "mv_hal_status.h"

#ifdef __cplusplus
extern "C"
{
#endif

#define MV_HAL_SCARD_MAGIC 0xEA9E06u

/* Module status: received bytes did not fit the receive queue. */
#define MV_HAL_SCARD_ERR_QUEUE_FULL 0x08000001u
/* A write into the interface's clock domain was not taken over in time. */
#define MV_HAL_SCARD_ERR_SYNC_TIMEOUT MV_HAL_STATUS_MODULE_SPECIFIC_START

/* Power states. */
#define MV_HAL_SCARD_POWER_WAKE 0u
#define MV_HAL_SCARD_POWER_NORMAL_SLEEP 1u
#define MV_HAL_SCARD_POWER_DEEP_SLEEP 2u

/* Protocols and directions. */
#define MV_HAL_SCARD_PROTOCOL_T0 0u
#define MV_HAL_SCARD_PROTOCOL_T1 1u
#define MV_HAL_SCARD_READ 0u
#define MV_HAL_SCARD_WRITE 1u
#define MV_HAL_SCARD_NO_RETRY_LIMIT 0xFFFFFFFFu

/* Control requests. */
#define MV_HAL_SCARD_REQ_ACTIVATE 0u  /* reset the card: hold, then release */
#define MV_HAL_SCARD_REQ_DEACTIVATE 1u /* hold the card in reset */
#define MV_HAL_SCARD_REQ_BAUDRATE 2u  /* *pArgs: FI/DI byte */
#define MV_HAL_SCARD_REQ_CARD_FORMAT 3u
#define MV_HAL_SCARD_REQ_PARITY 4u /* *pArgs: error signal */
#define MV_HAL_SCARD_REQ_PROTOCOL 5u
#define MV_HAL_SCARD_REQ_GUARD_TIME 6u
#define MV_HAL_SCARD_REQ_CLOCK_STOP 7u
#define MV_HAL_SCARD_REQ_CLOCK_START 8u

/* Interrupt bits: status 0 (index 0) and status 1 (index 1). */
#define MV_HAL_SCARD_INT_RXDATA (1u << 0)
#define MV_HAL_SCARD_INT_FIFOLVL (1u << 1)
#define MV_HAL_SCARD_INT_RXERR (1u << 2)
#define MV_HAL_SCARD_INT_TXERR (1u << 4)
#define MV_HAL_SCARD_INT_TXCOMPLETE (1u << 5)
#define MV_HAL_SCARD_INT_RXHALF (1u << 6)
#define MV_HAL_SCARD_INT1_WAITEXP (1u << 0)
#define MV_HAL_SCARD_INT1_SYNCDONE (1u << 2)
#define MV_HAL_SCARD_INT1_TXIDLE (1u << 3)

/* ISO/IEC 7816-3 Table 7 (Fi, f(max) in MHz, 7.5 stored as 7) and Table 8
 * (Di), indexed by FI and DI; reserved entries are 0. */
typedef struct
{
    uint16_t ui16Fi;
    uint16_t ui16FMax;
} mv_hal_scard_fi_t;
extern const mv_hal_scard_fi_t g_F_Integer[16];
extern const uint8_t g_D_Integer[16];

typedef struct
{
    uint32_t ui32Fidi;        /* bits 4..7 FI, bits 0..3 DI */
    uint32_t ui32Protocol;    /* 0 T=0, 1 T=1 */
    uint32_t ui32CardFormat;  /* 0, 1 or 2 */
    uint32_t ui32ErrorSignal; /* bits 4..7 enable (T=1), bit 0 option */
    uint32_t ui32GuardTime;
    uint32_t ui32ClkLevel; /* bit 0: clock level while stopped */
    uint32_t ui32Reserved;
    uint8_t *pui8TxBuffer; /* transmit queue storage, or null */
    uint32_t ui32TxBufferSize;
    uint8_t *pui8RxBuffer; /* receive queue storage, or null */
    uint32_t ui32RxBufferSize;
} mv_hal_scard_config_t;

typedef struct
{
    uint32_t ui32Direction; /* 0 read, 1 write */
    uint8_t *pui8Data;
    uint32_t ui32NumBytes;
    uint32_t ui32RetryLimit; /* 0 one attempt; 0xFFFFFFFF no limit */
    uint32_t *pui32BytesTransferred;
} mv_hal_scard_transfer_t;

/* The module's state: one instance, its address is the handle. */
typedef struct
{
    mv_hal_handle_prefix_t prefix;
    bool bValid; /* the registers below hold a retention copy */
    uint32_t regIntEn0;
    uint32_t regTransferCtrl;
    uint32_t regCtrl;
    uint32_t regDividerLo;
    uint32_t regDividerHi;
    uint32_t regCtrl1;
    uint32_t regIntEn1;
    uint32_t regGuardTime;
    uint32_t regRetained;
    uint32_t regClockCtrl;
    bool bEnableTXQueue;
    mv_hal_queue_t sTxQueue;
    bool bEnableRXQueue;
    mv_hal_queue_t sRxQueue;
    uint32_t ui32BaudRate; /* 3000000 / (Fi / Di); 0 before a rate is set */
} mv_hal_scard_state_t;

extern mv_hal_scard_state_t g_mv_hal_scard_states[1];
/* No handle open, as at reset (for host programs that run the firmware many
 * times in one process). */
void mv_hal_scard_reset_state(void);

uint32_t mv_hal_scard_initialize(uint32_t ui32Module, void **ppHandle);
uint32_t mv_hal_scard_deinitialize(void *pHandle);
uint32_t mv_hal_scard_power_control(void *pHandle, uint32_t ui32PowerState, bool bRetainState);
uint32_t mv_hal_scard_configure(void *pHandle, const mv_hal_scard_config_t *psConfig);
uint32_t mv_hal_scard_transfer(void *pHandle, mv_hal_scard_transfer_t *psTransfer);
uint32_t mv_hal_scard_tx_flush(void *pHandle);
uint32_t mv_hal_scard_interrupt_service(void *pHandle, uint32_t ui32Status, uint32_t *pui32TxIdle);
uint32_t mv_hal_scard_interrupt_enable(void *pHandle, uint32_t ui32Index, uint32_t ui32IntMask);
uint32_t mv_hal_scard_interrupt_disable(void *pHandle, uint32_t ui32Index, uint32_t ui32IntMask);
uint32_t mv_hal_scard_interrupt_clear(void *pHandle, uint32_t ui32Index, uint32_t ui32IntMask);
uint32_t mv_hal_scard_interrupt_status_get(void *pHandle, uint32_t ui32Index,
                                           uint32_t *pui32Status);
uint32_t mv_hal_scard_control(void *pHandle, uint32_t ui32Request, void *pArgs);

#ifdef __cplusplus
}
#endif

#endif /* MV_HAL_SCARD_H */

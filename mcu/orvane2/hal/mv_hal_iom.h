/*
 * SPI/I2C masters (IOM 0..5): power, configuration, power-down save and
 * restore, polled, non-blocking and full-duplex transfers, the interrupt
 * worker, and the paths that differ by silicon revision (the IOM 4
 * chip-select hand-over on revision 0x20, full duplex and fixed I2C clock
 * words on revision 0x22).
 *
 * Every transfer returns a one-byte status that is also kept as the IOM's
 * last status in g_iom_error_status. Data buffers are 32-bit words; a length
 * that is not a multiple of four pushes the whole last word on a write and
 * stores only the remaining bytes on a read.
 */
#ifndef MV_HAL_IOM_H
#define MV_HAL_IOM_H

#include <stdbool.h>
#include <stdint.h>

#include "orvane2_regs.h"

#ifdef __cplusplus
extern "C"
{
#endif

#define MV_HAL_IOM_MAX_MODULES ORVANE2_IOM_COUNT
#define MV_HAL_IOM_MAX_TXNSIZE ORVANE2_IOM_MAX_LENGTH

/* Transfer status. */
#define MV_HAL_IOM_SUCCESS 0u
#define MV_HAL_IOM_ERR_TIMEOUT 1u
#define MV_HAL_IOM_ERR_INVALID_MODULE 2u
#define MV_HAL_IOM_ERR_INVALID_PARAM 3u
#define MV_HAL_IOM_ERR_INVALID_CFG 4u
#define MV_HAL_IOM_ERR_INVALID_OPER 5u
#define MV_HAL_IOM_ERR_I2C_NAK 6u
#define MV_HAL_IOM_ERR_I2C_ARB 7u
#define MV_HAL_IOM_ERR_RESOURCE_ERR 8u

/* Interface modes. */
#define MV_HAL_IOM_I2CMODE 0u
#define MV_HAL_IOM_SPIMODE 1u

/* Options word: an offset byte in bits 15..8 that the interface sends before
 * the data, unless MV_HAL_IOM_OPT_NO_OFFSET is set. */
#define MV_HAL_IOM_OPT_OFFSET(offset) ((((uint32_t)(offset)) & 0xFFu) << 8)
#define MV_HAL_IOM_OPT_NO_OFFSET ORVANE2_IOM_CMD_NO_OFFSET

/* Interrupt sources. */
#define MV_HAL_IOM_INT_CMDCMP ORVANE2_IOM_INT_CMDCMP
#define MV_HAL_IOM_INT_THR ORVANE2_IOM_INT_THR
#define MV_HAL_IOM_INT_ALL ORVANE2_IOM_INT_ALL

/* Common bus speeds. */
#define MV_HAL_IOM_100KHZ 100000u
#define MV_HAL_IOM_400KHZ 400000u
#define MV_HAL_IOM_1MHZ 1000000u
#define MV_HAL_IOM_8MHZ 8000000u
#define MV_HAL_IOM_12MHZ 12000000u
#define MV_HAL_IOM_16MHZ 16000000u
#define MV_HAL_IOM_24MHZ 24000000u

    typedef struct
    {
        uint32_t ui32InterfaceMode;
        uint32_t ui32ClockFrequency; /* Hz */
        bool bSPHA;
        bool bSPOL;
        uint8_t ui8WriteThreshold;
        uint8_t ui8ReadThreshold;
    } mv_hal_iom_config_t;

    typedef void (*mv_hal_iom_callback_t)(void);

/* States of a non-blocking transfer record. */
#define MV_HAL_IOM_BUFFER_IDLE 0u
#define MV_HAL_IOM_BUFFER_WRITE 1u
#define MV_HAL_IOM_BUFFER_READ 2u

    /* The transfer a non-blocking call left to the interrupt worker. */
    typedef struct
    {
        uint32_t ui32State;
        uint32_t *pui32Data;
        uint32_t ui32BytesLeft;
        uint32_t ui32Options;
        mv_hal_iom_callback_t pfnCallback;
    } mv_hal_iom_nb_buffer_t;

    /* Registers kept across a power-down. */
    typedef struct
    {
        uint32_t FIFOTHR;
        uint32_t CLKCFG;
        uint32_t CFG;
        uint32_t INTEN;
        uint32_t bValid;
    } mv_hal_iom_pwrsave_t;

    /* Driver state, one entry per IOM; shared with the interrupt worker. */
    extern volatile mv_hal_iom_nb_buffer_t g_psIOMBuffers[MV_HAL_IOM_MAX_MODULES];
    /* Checks of command-complete (12 boot-ROM counts apart) before a wait
     * gives up; set by configuration from the bus clock. */
    extern uint32_t ui32StatusTimeout[MV_HAL_IOM_MAX_MODULES];
    extern volatile uint8_t g_iom_error_status[MV_HAL_IOM_MAX_MODULES];
    extern volatile bool g_bIomBusy[MV_HAL_IOM_MAX_MODULES];
    extern mv_hal_iom_pwrsave_t mv_hal_iom_pwrsave[MV_HAL_IOM_MAX_MODULES];
    /* Every IOM's driver state as at reset: no transfer, no timeout budget,
     * nothing saved (for host programs that run the firmware many times in
     * one process). */
    void mv_hal_iom_reset_state(void);

    void mv_hal_iom_pwrctrl_enable(uint32_t ui32Module);
    /* MV_HAL_IOM_SUCCESS; MV_HAL_IOM_ERR_INVALID_CFG for a clock frequency of
     * 0 (nothing is programmed); MV_HAL_IOM_ERR_INVALID_MODULE above 5. */
    uint32_t mv_hal_iom_config(uint32_t ui32Module, const mv_hal_iom_config_t *psConfig);
    void mv_hal_iom_enable(uint32_t ui32Module);
    void mv_hal_iom_disable(uint32_t ui32Module);
    void mv_hal_iom_power_off_save(uint32_t ui32Module);
    void mv_hal_iom_power_on_restore(uint32_t ui32Module);

    /* Chip selects are 0..7; larger values keep their low three bits. */
    uint32_t mv_hal_iom_spi_write(uint32_t ui32Module, uint32_t ui32ChipSelect, uint32_t *pui32Data,
                                  uint32_t ui32NumBytes, uint32_t ui32Options);
    uint32_t mv_hal_iom_spi_read(uint32_t ui32Module, uint32_t ui32ChipSelect, uint32_t *pui32Data,
                                 uint32_t ui32NumBytes, uint32_t ui32Options);
    uint32_t mv_hal_iom_spi_fullduplex(uint32_t ui32Module, uint32_t ui32ChipSelect,
                                       uint32_t *pui32TxBuffer, uint32_t *pui32RxBuffer,
                                       uint32_t ui32NumBytes, uint32_t ui32Options);
    uint32_t mv_hal_iom_spi_write_nq(uint32_t ui32Module, uint32_t ui32ChipSelect,
                                     uint32_t *pui32Data, uint32_t ui32NumBytes,
                                     uint32_t ui32Options);
    uint32_t mv_hal_iom_spi_read_nq(uint32_t ui32Module, uint32_t ui32ChipSelect,
                                    uint32_t *pui32Data, uint32_t ui32NumBytes,
                                    uint32_t ui32Options);
    uint32_t mv_hal_iom_spi_fullduplex_nq(uint32_t ui32Module, uint32_t ui32ChipSelect,
                                          uint32_t *pui32TxBuffer, uint32_t *pui32RxBuffer,
                                          uint32_t ui32NumBytes, uint32_t ui32Options);
    /* Status of the start (MV_HAL_IOM_SUCCESS when started); the interrupt
     * worker finishes the transfer and calls the callback. */
    uint32_t mv_hal_iom_spi_write_nb(uint32_t ui32Module, uint32_t ui32ChipSelect,
                                     uint32_t *pui32Data, uint32_t ui32NumBytes,
                                     uint32_t ui32Options, mv_hal_iom_callback_t pfnCallback);
    uint32_t mv_hal_iom_spi_read_nb(uint32_t ui32Module, uint32_t ui32ChipSelect,
                                    uint32_t *pui32Data, uint32_t ui32NumBytes,
                                    uint32_t ui32Options, mv_hal_iom_callback_t pfnCallback);
    /* Waits, within the IOM's poll budget, until no non-blocking transfer is
     * in flight. */
    void mv_hal_iom_poll_complete(uint32_t ui32Module);

    void mv_hal_iom_int_service(uint32_t ui32Module, uint32_t ui32Status);
    void mv_hal_iom_int_enable(uint32_t ui32Module, uint32_t ui32InterruptMask);
    void mv_hal_iom_int_clear(uint32_t ui32Module, uint32_t ui32InterruptMask);
    uint32_t mv_hal_iom_int_status_get(uint32_t ui32Module, bool bEnabledOnly);

    /* Clock configuration word for a bus frequency; 0 when none exists. */
    uint32_t iom_get_interface_clock_cfg(uint32_t ui32FreqHz, uint32_t ui32Phase);

    /* ---- Silicon-revision paths ---- */

    /* IOM 4 on revision 0x20: loads the FIFO with the preamble and up to
     * (FIFO size - 4) data bytes, issues the command and hands the
     * chip-select pad back to the interface at the first data edge.
     * MV_HAL_IOM_SUCCESS; MV_HAL_IOM_ERR_TIMEOUT when the data edge was not
     * seen within the IOM's poll budget (pads and clock restored all the
     * same); MV_HAL_IOM_ERR_INVALID_OPER when a check failed and the
     * assertion sink returned. */
    uint32_t mv_hal_iom_workaround_word_write(uint32_t ui32ChipSelect, uint32_t *pui32Data,
                                              uint32_t ui32NumBytes, uint32_t ui32Options);
    /* Waits for the data-out line (pad 44) to change - while it reads 0 when
     * bLevel is true, while it reads 1 otherwise - then writes the saved word
     * back to the pad register. True when the change was seen within IOM 4's
     * poll budget. */
    bool iom_workaround_loop(uint32_t ui32PadRegVal, uint32_t ui32PadRegAddr, bool bLevel);

    /* One entry of the IOM 4 chip-select pad table. */
    typedef struct
    {
        uint8_t ui8ChipSelect;
        uint8_t ui8PadNumber;
        uint8_t ui8FuncSel;
    } mv_hal_iom_pad_t;
#define MV_HAL_IOM4_CS_PAD_ROWS 13u
    extern const mv_hal_iom_pad_t g_IOMPads[MV_HAL_IOM4_CS_PAD_ROWS];

#ifdef __cplusplus
}
#endif

#endif /* MV_HAL_IOM_H */

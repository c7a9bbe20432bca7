// Smart-card interface (ISO/IEC 7816-3) driver.
//
// Registers the interface must take over into its own clock domain (transfer
// control, control, wait counter low byte) are written "synchronised": arm
// the synchronisation in status 1, write, then poll for its completion.

#include <algorithm>

#include "hal_internal.hpp"
#include "mv_hal_pwrctrl.h"
#include "mv_hal_scard.h"

namespace
{
using State = mv_hal_scard_state_t;

constexpr uint32_t kSyncTimeout = MV_HAL_SCARD_ERR_SYNC_TIMEOUT;
constexpr uint32_t kSyncPolls = 10000u;
constexpr uint32_t kLongPolls = 100000u;
constexpr uint32_t kActivatePolls = 1000000u;

constexpr uint32_t kFifoChunk = 8u;
constexpr uint32_t kDefaultDivider = 372u;
constexpr uint32_t kDefaultBaud = 8064u;
constexpr uint32_t kCardClockHz = O3_SCARD_CARD_CLOCK_HZ;
// Card reset: the reset line is held for 42000 card clocks.
constexpr uint32_t kResetClocks = 42000u;
constexpr uint32_t kWaitCounterClear = 0xFFu;
constexpr uint32_t kDividerLowMask = 0xFFu;

// The wait for a received character ends, in the interface, when the wait
// counter (at most 0xFFFF ETUs) runs out. Polls one ETU apart bound it in
// case the counter never does; twice the counter's range, because at the
// fastest rates the delay helper's fixed overhead is a large part of an ETU.
constexpr uint32_t kDataWaitEtus = 2u * 0x10000u;
// tx_flush polls every three ETUs; a character with the longest guard time
// takes 267 ETUs.
constexpr uint32_t kFlushStepsPerByte = 100u;
constexpr uint32_t kIdleSteps = 100u;

constexpr uint32_t kRxFlags = O3_SCARD_SR_RXDATA | O3_SCARD_SR_FIFOLVL | O3_SCARD_SR_RXHALF;
constexpr uint32_t kErrors = O3_SCARD_SR_ERRORS;
constexpr uint32_t kErrorSignalEnable = 0xF0u;

bool valid(const void *handle)
{
    return mv_hal_handle_valid(handle, MV_HAL_SCARD_MAGIC);
}

State &stateOf(void *handle)
{
    return *static_cast<State *>(handle);
}

// Polls (register AND mask) == value, one microsecond apart.
bool pollFor(uint32_t address, uint32_t mask, uint32_t value, uint32_t polls)
{
    return mv_hal_flash_delay_status_check(polls, address, mask, value, true) ==
           MV_HAL_STATUS_SUCCESS;
}

// Polls until any of `mask` is set.
bool pollAny(uint32_t address, uint32_t mask, uint32_t polls)
{
    return mv_hal_flash_delay_status_check(polls, address, mask, 0u, false) ==
           MV_HAL_STATUS_SUCCESS;
}

uint32_t syncWrite(uint32_t address, uint32_t value, uint32_t polls = kSyncPolls)
{
    hw_write32(O3_SCARD_SR1, hw_read32(O3_SCARD_SR1) | O3_SCARD_SR1_SYNCDONE);
    hw_write32(address, value);
    return pollFor(O3_SCARD_SR1, O3_SCARD_SR1_SYNCDONE, O3_SCARD_SR1_SYNCDONE, polls)
               ? MV_HAL_STATUS_SUCCESS
               : kSyncTimeout;
}

uint32_t syncModify(uint32_t address, uint32_t clear, uint32_t set)
{
    return syncWrite(address, (hw_read32(address) & ~clear) | set);
}

uint32_t dividerRead()
{
    return (hw_read32(O3_SCARD_BPRL) & kDividerLowMask) |
           ((hw_read32(O3_SCARD_BPRH) & O3_SCARD_BPRH_MASK) << 8);
}

void dividerSet(State &s, uint32_t fidi)
{
    const uint32_t fi = g_F_Integer[(fidi >> 4) & 0xFu].ui16Fi;
    const uint32_t di = g_D_Integer[fidi & 0xFu];
    uint32_t divider = kDefaultDivider;
    uint32_t baud = kDefaultBaud;
    if (fi != 0u && di != 0u)
    {
        divider = fi / di;
        baud = kCardClockHz / divider;
    }
    hw_write32(O3_SCARD_BPRL, divider & kDividerLowMask);
    hw_modify32(O3_SCARD_BPRH, O3_SCARD_BPRH_MASK, (divider >> 8) & O3_SCARD_BPRH_MASK);
    s.ui32BaudRate = baud;
}

uint32_t formatSet(uint32_t format)
{
    uint32_t first;
    uint32_t second;
    switch (format)
    {
        case 1u:
            first = syncModify(O3_SCARD_TCR, 0u, O3_SCARD_TCR_FMT5);
            second = first == MV_HAL_STATUS_SUCCESS
                         ? syncModify(O3_SCARD_TCR, O3_SCARD_TCR_FMT0, 0u)
                         : first;
            break;
        case 2u:
            first = syncModify(O3_SCARD_TCR, 0u, O3_SCARD_TCR_FMT5);
            second = first == MV_HAL_STATUS_SUCCESS
                         ? syncModify(O3_SCARD_TCR, 0u, O3_SCARD_TCR_FMT0)
                         : first;
            break;
        default:
            first = syncModify(O3_SCARD_TCR, O3_SCARD_TCR_FMT5, 0u);
            second = first == MV_HAL_STATUS_SUCCESS
                         ? syncModify(O3_SCARD_TCR, 0u, O3_SCARD_TCR_FMT1)
                         : first;
            break;
    }
    return second;
}

void errorSignalSet(uint32_t errorSignal)
{
    const uint32_t option = (errorSignal & 1u) != 0u ? O3_SCARD_TCR_ERRSIG : 0u;
    if ((hw_read32(O3_SCARD_TCR) & O3_SCARD_TCR_T1) != 0u)
    {
        if ((errorSignal & kErrorSignalEnable) != 0u)
        {
            hw_set_bits32(O3_SCARD_CR1, O3_SCARD_CR1_ERRSIG_EN);
            syncModify(O3_SCARD_TCR, O3_SCARD_TCR_ERRSIG, option);
        }
        else
        {
            hw_clear_bits32(O3_SCARD_CR1, O3_SCARD_CR1_ERRSIG_EN);
        }
    }
    else
    {
        syncModify(O3_SCARD_TCR, O3_SCARD_TCR_ERRSIG, option);
    }
}

// Receive bytes the level flags say are waiting now. In transmit direction
// the FIFO-level flag means room, not eight received bytes.
uint32_t waitingBytes(uint32_t status)
{
    const bool transmitting = (hw_read32(O3_SCARD_TCR) & O3_SCARD_TCR_TX) != 0u;
    if (!transmitting && (status & O3_SCARD_SR_FIFOLVL) != 0u)
    {
        return 8u;
    }
    if ((status & O3_SCARD_SR_RXHALF) != 0u)
    {
        return 4u;
    }
    return (status & O3_SCARD_SR_RXDATA) != 0u ? 1u : 0u;
}

uint32_t clearErrors()
{
    hw_write32(O3_SCARD_SR, kErrors);
    return MV_HAL_STATUS_FAIL;
}

// Takes what the FIFO holds now, at most `max` bytes, without waiting.
uint32_t fifoDrain(uint8_t *buffer, uint32_t max, uint32_t &count)
{
    count = 0;
    while (count < max)
    {
        const uint32_t status = hw_read32(O3_SCARD_SR);
        if ((status & kErrors) != 0u)
        {
            return clearErrors();
        }
        const uint32_t take = std::min(waitingBytes(status), max - count);
        if (take == 0u)
        {
            break;
        }
        for (uint32_t i = 0; i < take; i++)
        {
            buffer[count++] = hw_read8(O3_SCARD_DR);
        }
    }
    return MV_HAL_STATUS_SUCCESS;
}

// Boot-ROM delay counts of one ETU at the configured rate.
uint32_t etuCounts(const State &s)
{
    return 16u * 1000000u / s.ui32BaudRate;
}

// Reads up to n bytes: stops early, with success, when the card stays
// silent for the wait counter's time.
uint32_t fifoRead(State &s, uint8_t *buffer, uint32_t n, uint32_t &count)
{
    count = 0;
    if (n == 0u)
    {
        return MV_HAL_STATUS_SUCCESS;
    }
    if (s.ui32BaudRate == 0u)
    {
        return MV_HAL_STATUS_INVALID_OPERATION; // no rate configured
    }
    const uint32_t direction = syncModify(O3_SCARD_TCR, O3_SCARD_TCR_TX, 0u);
    if (direction != MV_HAL_STATUS_SUCCESS)
    {
        return direction;
    }
    const uint32_t step = etuCounts(s);
    while (count < n)
    {
        // Restart the wait counter for this character.
        if (pollFor(O3_SCARD_SR1, O3_SCARD_SR1_TXIDLE, O3_SCARD_SR1_TXIDLE, kLongPolls) &&
            syncWrite(O3_SCARD_WTL, kWaitCounterClear, kLongPolls) == MV_HAL_STATUS_SUCCESS)
        {
            hw_write32(O3_SCARD_WTH, kWaitCounterClear);
        }

        uint32_t status = 0;
        bool event = false;
        for (uint32_t i = 0; i < kDataWaitEtus && !event; i++)
        {
            status = hw_read32(O3_SCARD_SR);
            event = (status & (O3_SCARD_SR_RXDATA | kErrors)) != 0u ||
                    (hw_read32(O3_SCARD_SR1) & O3_SCARD_SR1_WAITEXP) != 0u;
            if (!event)
            {
                mv_hal_flash_delay(step);
            }
        }
        if (!event)
        {
            return MV_HAL_STATUS_TIMEOUT;
        }
        if ((status & kErrors) != 0u)
        {
            return clearErrors();
        }
        // Never more than the caller still has room for; the rest waits in
        // the FIFO for the next step.
        const uint32_t take = std::min(waitingBytes(status), n - count);
        if (take == 0u)
        {
            break; // the wait time ran out: the card has no more to say
        }
        for (uint32_t i = 0; i < take; i++)
        {
            buffer[count++] = hw_read8(O3_SCARD_DR);
        }
    }
    return MV_HAL_STATUS_SUCCESS;
}

uint32_t fifoWrite(const uint8_t *data, uint32_t n, uint32_t &count)
{
    count = 0;
    if (n == 0u)
    {
        return MV_HAL_STATUS_SUCCESS;
    }
    uint32_t status = syncModify(O3_SCARD_TCR, 0u, O3_SCARD_TCR_TX);
    if (status != MV_HAL_STATUS_SUCCESS)
    {
        return status;
    }
    for (uint32_t i = 0; i + 1u < n && status == MV_HAL_STATUS_SUCCESS; i++)
    {
        hw_write8(O3_SCARD_DR, data[i]);
        if (!pollAny(O3_SCARD_SR, O3_SCARD_SR_FIFOLVL | kErrors, kLongPolls))
        {
            status = kSyncTimeout;
        }
        else if ((hw_read32(O3_SCARD_SR) & kErrors) != 0u)
        {
            status = clearErrors();
        }
    }
    if (status == MV_HAL_STATUS_SUCCESS)
    {
        status = syncModify(O3_SCARD_TCR, 0u, O3_SCARD_TCR_LASTCHAR);
    }
    if (status == MV_HAL_STATUS_SUCCESS)
    {
        hw_write8(O3_SCARD_DR, data[n - 1u]);
        if (!pollAny(O3_SCARD_SR, O3_SCARD_SR_TXCOMPLETE | kErrors, kLongPolls))
        {
            status = kSyncTimeout;
        }
        else if ((hw_read32(O3_SCARD_SR) & kErrors) != 0u)
        {
            status = clearErrors();
        }
    }
    // Back to listening whatever happened, or the card's answer is lost.
    const uint32_t back = syncModify(O3_SCARD_TCR, O3_SCARD_TCR_TX | O3_SCARD_TCR_LASTCHAR, 0u);
    if (status == MV_HAL_STATUS_SUCCESS)
    {
        status = back;
    }
    if (status == MV_HAL_STATUS_SUCCESS)
    {
        count = n;
    }
    return status;
}

// Sends the transmit queue one byte at a time; the caller holds a critical
// section. The last error is reported.
uint32_t sendQueue(State &s)
{
    uint32_t status = MV_HAL_STATUS_SUCCESS;
    uint8_t byte = 0;
    while (mv_hal_queue_item_get(&s.sTxQueue, &byte, 1u))
    {
        uint32_t sent = 0;
        const uint32_t result = fifoWrite(&byte, 1u, sent);
        if (result != MV_HAL_STATUS_SUCCESS)
        {
            status = result;
        }
    }
    return status;
}

// Moves received FIFO bytes into the receive queue; the caller holds a
// critical section.
uint32_t fillRxQueue(State &s)
{
    uint8_t local[kFifoChunk];
    uint32_t got = 0;
    const uint32_t status = fifoDrain(local, kFifoChunk, got);
    if (got != 0u && !mv_hal_queue_item_add(&s.sRxQueue, local, got))
    {
        return MV_HAL_SCARD_ERR_QUEUE_FULL;
    }
    return status;
}

uint32_t writeOnce(State &s, const uint8_t *data, uint32_t n, uint32_t &moved)
{
    moved = 0;
    if (!s.bEnableTXQueue)
    {
        return fifoWrite(data, n, moved);
    }
    uint32_t room = 0;
    {
        mv_hal::CriticalSection cs;
        room = s.sTxQueue.ui32Capacity - s.sTxQueue.ui32Length;
    }
    const uint32_t added = std::min(n, room);
    mv_hal_queue_item_add(&s.sTxQueue, data, added);
    mv_hal::CriticalSection cs;
    const uint32_t status = sendQueue(s);
    if (status == MV_HAL_STATUS_SUCCESS)
    {
        moved = added;
    }
    return status;
}

uint32_t readOnce(State &s, uint8_t *data, uint32_t n, uint32_t &moved)
{
    moved = 0;
    if (!s.bEnableRXQueue)
    {
        return fifoRead(s, data, n, moved);
    }
    uint32_t take = 0;
    {
        mv_hal::CriticalSection cs;
        const uint32_t status = fillRxQueue(s);
        if (status != MV_HAL_STATUS_SUCCESS)
        {
            return status;
        }
        take = std::min(s.sRxQueue.ui32Length, n);
    }
    mv_hal_queue_item_get(&s.sRxQueue, data, take);
    moved = take;
    return MV_HAL_STATUS_SUCCESS;
}

uint32_t transferOnce(State &s, const mv_hal_scard_transfer_t &t, uint32_t done, uint32_t &moved)
{
    return t.ui32Direction == MV_HAL_SCARD_WRITE
               ? writeOnce(s, t.pui8Data + done, t.ui32NumBytes - done, moved)
               : readOnce(s, t.pui8Data + done, t.ui32NumBytes - done, moved);
}

uint32_t activate()
{
    const uint32_t divider = dividerRead();
    if (divider == 0u)
    {
        return MV_HAL_STATUS_INVALID_OPERATION; // no rate configured
    }
    const uint32_t count = kResetClocks / divider + 1u;
    if (pollFor(O3_SCARD_SR1, O3_SCARD_SR1_TXIDLE, O3_SCARD_SR1_TXIDLE, kLongPolls) &&
        syncWrite(O3_SCARD_WTL, count & 0xFFu, kLongPolls) == MV_HAL_STATUS_SUCCESS)
    {
        hw_write32(O3_SCARD_WTH, (count >> 8) & 0xFFu);
    }
    if (!pollFor(O3_SCARD_SR1, O3_SCARD_SR1_WAITEXP, O3_SCARD_SR1_WAITEXP, kActivatePolls))
    {
        return kSyncTimeout;
    }
    hw_write32(O3_SCARD_SR1, hw_read32(O3_SCARD_SR1) | O3_SCARD_SR1_WAITEXP);
    return syncModify(O3_SCARD_CR, 0u, O3_SCARD_CR_RESET);
}

uint32_t protocolSet(uint32_t protocol)
{
    uint32_t status;
    if (protocol == MV_HAL_SCARD_PROTOCOL_T1)
    {
        status = syncModify(O3_SCARD_TCR, 0u, O3_SCARD_TCR_T1);
    }
    else if (protocol == MV_HAL_SCARD_PROTOCOL_T0)
    {
        status = syncModify(O3_SCARD_TCR, O3_SCARD_TCR_T1, 0u);
    }
    else
    {
        return MV_HAL_STATUS_INVALID_ARG;
    }
    return status == MV_HAL_STATUS_SUCCESS ? status : MV_HAL_STATUS_INVALID_ARG;
}

void saveRegisters(State &s)
{
    s.regIntEn0 = hw_read32(O3_SCARD_IER);
    s.regTransferCtrl = hw_read32(O3_SCARD_TCR);
    s.regCtrl = hw_read32(O3_SCARD_CR);
    s.regDividerLo = hw_read32(O3_SCARD_BPRL);
    s.regDividerHi = hw_read32(O3_SCARD_BPRH);
    s.regCtrl1 = hw_read32(O3_SCARD_CR1);
    s.regIntEn1 = hw_read32(O3_SCARD_IER1);
    s.regGuardTime = hw_read32(O3_SCARD_GTR);
    s.regRetained = hw_read32(O3_SCARD_RETAIN);
    s.regClockCtrl = hw_read32(O3_SCARD_CLKCTRL);
}

uint32_t restoreRegisters(const State &s)
{
    hw_write32(O3_SCARD_IER, s.regIntEn0);
    uint32_t status = syncWrite(O3_SCARD_TCR, s.regTransferCtrl);
    if (status == MV_HAL_STATUS_SUCCESS)
    {
        status = syncWrite(O3_SCARD_CR, s.regCtrl);
    }
    if (status != MV_HAL_STATUS_SUCCESS)
    {
        return status;
    }
    hw_write32(O3_SCARD_BPRL, s.regDividerLo);
    hw_write32(O3_SCARD_BPRH, s.regDividerHi);
    hw_write32(O3_SCARD_CR1, s.regCtrl1);
    hw_write32(O3_SCARD_IER1, s.regIntEn1);
    hw_write32(O3_SCARD_GTR, s.regGuardTime);
    hw_write32(O3_SCARD_RETAIN, s.regRetained);
    hw_write32(O3_SCARD_CLKCTRL, s.regClockCtrl);
    return MV_HAL_STATUS_SUCCESS;
}

uint32_t u32Arg(const void *args)
{
    return *static_cast<const uint32_t *>(args);
}
} // namespace

extern "C"
{

    const mv_hal_scard_fi_t g_F_Integer[16] = {
        {372, 4}, {372, 5}, {558, 6}, {744, 8},   {1116, 12}, {1488, 16}, {1860, 20}, {0, 0},
        {0, 0},   {512, 5}, {768, 7}, {1024, 10}, {1536, 15}, {2048, 20}, {0, 0},     {0, 0},
    };
    const uint8_t g_D_Integer[16] = {0, 1, 2, 4, 8, 16, 32, 64, 12, 20, 0, 0, 0, 0, 0, 0};

    mv_hal_scard_state_t g_mv_hal_scard_states[1];

    void mv_hal_scard_reset_state(void)
    {
        for (mv_hal_scard_state_t &s : g_mv_hal_scard_states)
        {
            s = mv_hal_scard_state_t{};
        }
    }

    uint32_t mv_hal_scard_initialize(uint32_t ui32Module, void **ppHandle)
    {
        return mv_hal_handle_open(ui32Module, ppHandle, &g_mv_hal_scard_states[0],
                                  sizeof g_mv_hal_scard_states[0], MV_HAL_SCARD_MAGIC);
    }

    uint32_t mv_hal_scard_deinitialize(void *pHandle)
    {
        if (!valid(pHandle))
        {
            return MV_HAL_STATUS_INVALID_HANDLE;
        }
        mv_hal_handle_close(pHandle);
        stateOf(pHandle).bValid = false;
        return MV_HAL_STATUS_SUCCESS;
    }

    uint32_t mv_hal_scard_power_control(void *pHandle, uint32_t ui32PowerState, bool bRetainState)
    {
        if (!valid(pHandle))
        {
            return MV_HAL_STATUS_INVALID_HANDLE;
        }
        State &s = stateOf(pHandle);
        switch (ui32PowerState)
        {
            case MV_HAL_SCARD_POWER_WAKE:
            {
                mv_hal_pwrctrl_periph_enable(MV_HAL_PWRCTRL_PERIPH_SCARD);
                if (!bRetainState)
                {
                    return MV_HAL_STATUS_SUCCESS;
                }
                if (!s.bValid)
                {
                    return MV_HAL_STATUS_INVALID_OPERATION;
                }
                mv_hal::CriticalSection cs;
                const uint32_t status = restoreRegisters(s);
                if (status == MV_HAL_STATUS_SUCCESS)
                {
                    s.bValid = false;
                }
                return status;
            }
            case MV_HAL_SCARD_POWER_NORMAL_SLEEP:
            case MV_HAL_SCARD_POWER_DEEP_SLEEP:
                if (bRetainState)
                {
                    mv_hal::CriticalSection cs;
                    saveRegisters(s);
                    s.bValid = true;
                }
                hw_write32(O3_SCARD_SR, 0xFFFFFFFFu);
                hw_write32(O3_SCARD_SR1, 0xFFFFFFFFu);
                mv_hal_pwrctrl_periph_disable(MV_HAL_PWRCTRL_PERIPH_SCARD);
                return MV_HAL_STATUS_SUCCESS;
            default:
                return MV_HAL_STATUS_INVALID_ARG;
        }
    }

    uint32_t mv_hal_scard_configure(void *pHandle, const mv_hal_scard_config_t *psConfig)
    {
        if (!valid(pHandle))
        {
            return MV_HAL_STATUS_INVALID_HANDLE;
        }
        if (psConfig == nullptr)
        {
            return MV_HAL_STATUS_INVALID_ARG;
        }
        State &s = stateOf(pHandle);
        {
            mv_hal::CriticalSection cs;
            hw_set_bits32(O3_SCARD_CLKCTRL, O3_SCARD_CLKCTRL_REQ);
            hw_set_bits32(O3_SCARD_CLKCTRL, O3_SCARD_CLKCTRL_EN);
        }
        dividerSet(s, psConfig->ui32Fidi);
        if (psConfig->ui32Protocol == MV_HAL_SCARD_PROTOCOL_T1)
        {
            syncModify(O3_SCARD_TCR, 0u, O3_SCARD_TCR_T1);
        }
        else if (psConfig->ui32Protocol == MV_HAL_SCARD_PROTOCOL_T0)
        {
            syncModify(O3_SCARD_TCR, O3_SCARD_TCR_T1, 0u);
        }
        formatSet(psConfig->ui32CardFormat);
        errorSignalSet(psConfig->ui32ErrorSignal);
        hw_write32(O3_SCARD_GTR, psConfig->ui32GuardTime);
        hw_modify32(O3_SCARD_CR1, O3_SCARD_CR1_CLKLEVEL,
                    (psConfig->ui32ClkLevel & 1u) != 0u ? O3_SCARD_CR1_CLKLEVEL : 0u);

        const uint32_t clock = syncModify(O3_SCARD_CR, 0u, O3_SCARD_CR_CLOCK);
        const uint32_t supply = syncModify(O3_SCARD_CR, 0u, O3_SCARD_CR_SUPPLY);
        if (supply != MV_HAL_STATUS_SUCCESS)
        {
            return kSyncTimeout;
        }
        if (clock != MV_HAL_STATUS_SUCCESS)
        {
            return MV_HAL_STATUS_FAIL;
        }

        if (psConfig->pui8TxBuffer != nullptr && psConfig->ui32TxBufferSize != 0u)
        {
            s.bEnableTXQueue = true;
            mv_hal_queue_init(&s.sTxQueue, psConfig->pui8TxBuffer, 1u, psConfig->ui32TxBufferSize);
            hw_set_bits32(O3_SCARD_IER, O3_SCARD_SR_FIFOLVL);
        }
        else
        {
            s.bEnableTXQueue = false;
            hw_clear_bits32(O3_SCARD_IER, O3_SCARD_SR_FIFOLVL);
        }
        if (psConfig->pui8RxBuffer != nullptr && psConfig->ui32RxBufferSize != 0u)
        {
            s.bEnableRXQueue = true;
            mv_hal_queue_init(&s.sRxQueue, psConfig->pui8RxBuffer, 1u, psConfig->ui32RxBufferSize);
            hw_set_bits32(O3_SCARD_IER, O3_SCARD_SR_RXDATA | O3_SCARD_SR_RXHALF);
        }
        else
        {
            s.bEnableRXQueue = false;
            hw_clear_bits32(O3_SCARD_IER, O3_SCARD_SR_RXDATA | O3_SCARD_SR_RXHALF);
        }
        return MV_HAL_STATUS_SUCCESS;
    }

    uint32_t mv_hal_scard_transfer(void *pHandle, mv_hal_scard_transfer_t *psTransfer)
    {
        if (psTransfer == nullptr)
        {
            return MV_HAL_STATUS_INVALID_ARG;
        }
        const mv_hal_scard_transfer_t &t = *psTransfer;
        if (t.ui32Direction != MV_HAL_SCARD_READ && t.ui32Direction != MV_HAL_SCARD_WRITE)
        {
            return MV_HAL_STATUS_INVALID_OPERATION;
        }
        if (!valid(pHandle) || t.pui8Data == nullptr || t.pui32BytesTransferred == nullptr)
        {
            if (t.pui32BytesTransferred != nullptr)
            {
                *t.pui32BytesTransferred = 0u;
            }
            return MV_HAL_STATUS_INVALID_HANDLE;
        }
        State &s = stateOf(pHandle);
        *t.pui32BytesTransferred = 0u;
        if (t.ui32NumBytes == 0u)
        {
            return MV_HAL_STATUS_SUCCESS;
        }

        if (t.ui32RetryLimit == 0u)
        {
            uint32_t moved = 0;
            const uint32_t status = transferOnce(s, t, 0u, moved);
            *t.pui32BytesTransferred = moved;
            return status;
        }

        uint32_t done = 0;
        uint32_t rounds = 0;
        for (;;)
        {
            uint32_t moved = 0;
            const uint32_t status = transferOnce(s, t, done, moved);
            done += moved;
            // An error ends the transfer: going on would repeat bytes the
            // card may already have seen.
            if (status != MV_HAL_STATUS_SUCCESS || done >= t.ui32NumBytes)
            {
                *t.pui32BytesTransferred = done;
                return status;
            }
            if (t.ui32RetryLimit != MV_HAL_SCARD_NO_RETRY_LIMIT)
            {
                if (rounds >= t.ui32RetryLimit)
                {
                    *t.pui32BytesTransferred = done;
                    return MV_HAL_STATUS_TIMEOUT;
                }
                rounds++;
            }
            mv_hal_flash_delay(mv_hal::kDelay1us);
        }
    }

    uint32_t mv_hal_scard_tx_flush(void *pHandle)
    {
        if (!valid(pHandle))
        {
            return MV_HAL_STATUS_INVALID_HANDLE;
        }
        State &s = stateOf(pHandle);
        if (s.ui32BaudRate == 0u)
        {
            return MV_HAL_STATUS_INVALID_OPERATION; // no rate configured
        }
        const uint32_t step = 16u * (kCardClockHz / s.ui32BaudRate);
        if (s.bEnableTXQueue)
        {
            uint32_t held = 0;
            {
                mv_hal::CriticalSection cs;
                held = s.sTxQueue.ui32Length;
            }
            const uint64_t bound = (uint64_t{held} + 1u) * kFlushStepsPerByte;
            for (uint64_t i = 0; held != 0u; i++)
            {
                if (i == bound)
                {
                    return MV_HAL_STATUS_TIMEOUT;
                }
                mv_hal_flash_delay(step);
                mv_hal::CriticalSection cs;
                held = s.sTxQueue.ui32Length;
            }
        }
        for (uint32_t i = 0; (hw_read32(O3_SCARD_SR1) & O3_SCARD_SR1_TXIDLE) == 0u; i++)
        {
            if (i == kIdleSteps)
            {
                return MV_HAL_STATUS_TIMEOUT;
            }
            mv_hal_flash_delay(step);
        }
        return MV_HAL_STATUS_SUCCESS;
    }

    uint32_t mv_hal_scard_interrupt_service(void *pHandle, uint32_t ui32Status,
                                            uint32_t *pui32TxIdle)
    {
        if (!valid(pHandle))
        {
            return MV_HAL_STATUS_INVALID_HANDLE;
        }
        State &s = stateOf(pHandle);
        uint32_t result = MV_HAL_STATUS_SUCCESS;
        if ((ui32Status & kRxFlags) != 0u && s.bEnableRXQueue)
        {
            mv_hal::CriticalSection cs;
            result = fillRxQueue(s);
        }
        if ((ui32Status & O3_SCARD_SR_FIFOLVL) != 0u && s.bEnableTXQueue)
        {
            mv_hal::CriticalSection cs;
            const uint32_t sent = sendQueue(s);
            if (result == MV_HAL_STATUS_SUCCESS)
            {
                result = sent;
            }
        }
        if (pui32TxIdle != nullptr)
        {
            *pui32TxIdle = (hw_read32(O3_SCARD_SR1) & O3_SCARD_SR1_TXIDLE) != 0u ? 1u : 0u;
        }
        return result;
    }

    uint32_t mv_hal_scard_interrupt_enable(void *pHandle, uint32_t ui32Index, uint32_t ui32IntMask)
    {
        if (!valid(pHandle) || ui32Index > 1u)
        {
            return MV_HAL_STATUS_INVALID_HANDLE;
        }
        mv_hal::setLocked(ui32Index == 0u ? O3_SCARD_IER : O3_SCARD_IER1, ui32IntMask);
        return MV_HAL_STATUS_SUCCESS;
    }

    uint32_t mv_hal_scard_interrupt_disable(void *pHandle, uint32_t ui32Index, uint32_t ui32IntMask)
    {
        if (!valid(pHandle) || ui32Index > 1u)
        {
            return MV_HAL_STATUS_INVALID_HANDLE;
        }
        mv_hal::clearLocked(ui32Index == 0u ? O3_SCARD_IER : O3_SCARD_IER1, ui32IntMask);
        return MV_HAL_STATUS_SUCCESS;
    }

    uint32_t mv_hal_scard_interrupt_clear(void *pHandle, uint32_t ui32Index, uint32_t ui32IntMask)
    {
        if (!valid(pHandle) || ui32Index > 1u)
        {
            return MV_HAL_STATUS_INVALID_HANDLE;
        }
        hw_write32(ui32Index == 0u ? O3_SCARD_SR : O3_SCARD_SR1, ui32IntMask);
        return MV_HAL_STATUS_SUCCESS;
    }

    uint32_t mv_hal_scard_interrupt_status_get(void *pHandle, uint32_t ui32Index,
                                               uint32_t *pui32Status)
    {
        if (!valid(pHandle))
        {
            return MV_HAL_STATUS_INVALID_HANDLE;
        }
        if (pui32Status == nullptr)
        {
            return MV_HAL_STATUS_INVALID_ARG;
        }
        *pui32Status = hw_read32(ui32Index == 0u ? O3_SCARD_SR : O3_SCARD_SR1);
        return MV_HAL_STATUS_SUCCESS;
    }

    uint32_t mv_hal_scard_control(void *pHandle, uint32_t ui32Request, void *pArgs)
    {
        if (!valid(pHandle))
        {
            return MV_HAL_STATUS_INVALID_HANDLE;
        }
        if (ui32Request > MV_HAL_SCARD_REQ_CLOCK_START)
        {
            return MV_HAL_STATUS_INVALID_ARG;
        }
        if (ui32Request >= MV_HAL_SCARD_REQ_BAUDRATE &&
            ui32Request <= MV_HAL_SCARD_REQ_GUARD_TIME && pArgs == nullptr)
        {
            return MV_HAL_STATUS_INVALID_ARG;
        }
        State &s = stateOf(pHandle);
        switch (ui32Request)
        {
            case MV_HAL_SCARD_REQ_ACTIVATE:
                return activate();
            case MV_HAL_SCARD_REQ_DEACTIVATE:
                return syncModify(O3_SCARD_CR, O3_SCARD_CR_RESET, 0u);
            case MV_HAL_SCARD_REQ_BAUDRATE:
                dividerSet(s, u32Arg(pArgs));
                return MV_HAL_STATUS_SUCCESS;
            case MV_HAL_SCARD_REQ_CARD_FORMAT:
                formatSet(u32Arg(pArgs));
                return MV_HAL_STATUS_SUCCESS;
            case MV_HAL_SCARD_REQ_PARITY:
                errorSignalSet(u32Arg(pArgs));
                return MV_HAL_STATUS_SUCCESS;
            case MV_HAL_SCARD_REQ_PROTOCOL:
                return protocolSet(u32Arg(pArgs));
            case MV_HAL_SCARD_REQ_GUARD_TIME:
                hw_write32(O3_SCARD_GTR, u32Arg(pArgs));
                return MV_HAL_STATUS_SUCCESS;
            case MV_HAL_SCARD_REQ_CLOCK_STOP:
                return syncModify(O3_SCARD_CR, O3_SCARD_CR_CLOCK, 0u);
            default:
                return syncModify(O3_SCARD_CR, 0u, O3_SCARD_CR_CLOCK);
        }
    }

} // extern "C"

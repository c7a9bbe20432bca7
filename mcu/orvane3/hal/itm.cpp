// Instrumentation trace unit beyond enable and print: shutting trace down,
// the other stimulus ports and their privilege groups.

#include "itm_internal.hpp"
#include "mv_hal_core.h"
#include "mv_hal_itm.h"

namespace
{
// 50 microseconds for the trace FIFO to drain onto the pin.
constexpr uint32_t kDrainCount = 800u;
// Number of times shutdown clears the trace enable and waits on it; each wait polls at most kPolls
// reads.
constexpr unsigned kDisableAttempts = 100u;

// Ports at or past MV_HAL_ITM_PORT_COUNT make every stimulus call do nothing, with nothing
// reported.
bool validPort(uint32_t port)
{
    return port < MV_HAL_ITM_PORT_COUNT;
}

// The privilege register has one bit per group of eight ports: port 13 gives 13 / 8 = 1, bit value
// 2, so enabling or disabling one port changes its whole group.
uint32_t privilegeBit(uint32_t port)
{
    return 1u << (port / 8u);
}
} // namespace

extern "C"
{

    // Runs in this order: make the registers readable, let the FIFO empty and drain onto the pin,
    // unlock with the access key, clear the trace enable until it and busy read zero, drop the
    // core's trace enable, then clear the trace control and wait for it to read zero. Timeouts of
    // these waits are not reported.
    void mv_hal_itm_disable(void)
    {
        if (hw_read32(O3_MCUCTRL_DEBUG_CTRL) == 0u)
        {
            // The unit's registers only answer with the trace clock on.
            mv_hal_itm_enable();
        }
        mv_hal::itm::waitFor(CM4_ITM_TCR, O3_ITM_TCR_BUSY, 0u);
        mv_hal_flash_delay(kDrainCount);
        hw_write32(CM4_ITM_LAR, CM4_ITM_LAR_KEY);
        for (unsigned i = 0; i < kDisableAttempts; i++)
        {
            hw_clear_bits32(CM4_ITM_TCR, CM4_ITM_TCR_ITMENA);
            mv_hal::itm::waitFor(CM4_ITM_TCR, CM4_ITM_TCR_ITMENA | O3_ITM_TCR_BUSY, 0u);
        }
        mv_hal::clearLocked(CM4_DEMCR, CM4_DEMCR_TRCENA);
        mv_hal::itm::waitFor(CM4_DEMCR, CM4_DEMCR_TRCENA, 0u);
        hw_write32(O3_MCUCTRL_DEBUG_CTRL, 0u);
        mv_hal::itm::waitFor(O3_MCUCTRL_DEBUG_CTRL, 0xFFFFFFFFu, 0u);
    }

    void mv_hal_itm_not_busy(void)
    {
        mv_hal::itm::waitFor(CM4_ITM_TCR, O3_ITM_TCR_BUSY, 0u);
        mv_hal_flash_delay(kDrainCount);
    }

    void mv_hal_itm_print_not_busy(void)
    {
        mv_hal::itm::portReady(0u);
    }

    void mv_hal_itm_stimulus_not_busy(uint32_t ui32StimReg)
    {
        if (validPort(ui32StimReg))
        {
            mv_hal::itm::portReady(ui32StimReg);
        }
    }

    // The write is dropped silently when the port is invalid or never reads ready within kPolls
    // reads; the short and word variants behave the same at their widths.
    void mv_hal_itm_stimulus_reg_byte_write(uint32_t ui32StimReg, uint8_t ui8Value)
    {
        if (validPort(ui32StimReg) && mv_hal::itm::portReady(ui32StimReg))
        {
            hw_write8(CM4_ITM_STIM(ui32StimReg), ui8Value);
        }
    }

    void mv_hal_itm_stimulus_reg_short_write(uint32_t ui32StimReg, uint16_t ui16Value)
    {
        if (validPort(ui32StimReg) && mv_hal::itm::portReady(ui32StimReg))
        {
            hw_write16(CM4_ITM_STIM(ui32StimReg), ui16Value);
        }
    }

    void mv_hal_itm_stimulus_reg_word_write(uint32_t ui32StimReg, uint32_t ui32Value)
    {
        if (validPort(ui32StimReg) && mv_hal::itm::portReady(ui32StimReg))
        {
            hw_write32(CM4_ITM_STIM(ui32StimReg), ui32Value);
        }
    }

    void mv_hal_itm_sync_send(void)
    {
        mv_hal_itm_stimulus_reg_word_write(MV_HAL_ITM_SYNC_PORT, MV_HAL_ITM_SYNC_WORD);
    }

    void mv_hal_itm_trace_port_enable(uint32_t ui32StimPort)
    {
        if (validPort(ui32StimPort))
        {
            mv_hal::setLocked(CM4_ITM_TPR, privilegeBit(ui32StimPort));
        }
    }

    void mv_hal_itm_trace_port_disable(uint32_t ui32StimPort)
    {
        if (validPort(ui32StimPort))
        {
            mv_hal::clearLocked(CM4_ITM_TPR, privilegeBit(ui32StimPort));
        }
    }

} // extern "C"

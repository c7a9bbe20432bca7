// SPI/I2C masters: power, configuration, save/restore, polled and
// non-blocking transfers and the interrupt worker.
#include "mv_hal_iom.h"

#include "hw/hw_reg.h"
#include "iom_internal.h"
#include "mv_hal_clkgen.h"
#include "mv_hal_debug.h"
#include "mv_hal_flash.h"
#include "mv_hal_pwrctrl.h"

// One record per module describes the non-blocking transfer in flight: state, next word, bytes
// left, options and callback. The _nb starters fill it in, and the interrupt worker consumes it.
volatile mv_hal_iom_nb_buffer_t g_psIOMBuffers[MV_HAL_IOM_MAX_MODULES];
// Poll budget per module, set by mv_hal_iom_config. It stays zero until then, so waitNotBusy gives
// up at once on a busy module and pollCommandComplete gets no budget.
uint32_t ui32StatusTimeout[MV_HAL_IOM_MAX_MODULES];
// Last result per module, eight bits wide. mv_hal_iom_int_service ORs raw status bits into it, and
// serviceComplete then replaces it with a completion code.
volatile uint8_t g_iom_error_status[MV_HAL_IOM_MAX_MODULES];
// Set by the _nb starters; cleared by serviceComplete, by mv_hal_iom_enable and when a start
// fails.
volatile bool g_bIomBusy[MV_HAL_IOM_MAX_MODULES];
// Register snapshot taken by power_off_save and consumed once by power_on_restore.
mv_hal_iom_pwrsave_t mv_hal_iom_pwrsave[MV_HAL_IOM_MAX_MODULES];

namespace mv_iom
{

namespace
{
// Command-complete checks per bus clock period of the configured rate, in
// units of the system clock: (sysclk / bus clock) x this.
constexpr uint32_t kPollBudgetFactor = 2304u;
// Bounds for both FIFO thresholds, applied by the clamp in mv_hal_iom_config.
constexpr uint32_t kThresholdMin = 4u;
constexpr uint32_t kThresholdMax = 124u;

// Set when the hand-over of the non-blocking transfer in flight gave up.
volatile bool g_handoverFailed[MV_HAL_IOM_MAX_MODULES];

uint8_t *bytesOf(uint32_t *words)
{
    return reinterpret_cast<uint8_t *>(words);
}
} // namespace

uint32_t chipRevision()
{
    return hw_read32(ORVANE2_MCUCTRL_CHIPREV) & ORVANE2_CHIPREV_MASK;
}

// Only IOM 4 on chip revision B0 takes the chip-select hand-over path in the transfers below.
bool usesChipSelectHandover(uint32_t module)
{
    return module == 4u && chipRevision() == ORVANE2_CHIPREV_B0;
}

// Full-duplex mode splits the FIFO, so the usable size shrinks.
uint32_t fifoSize(uint32_t module)
{
    return (hw_read32(reg(module, ORVANE2_IOM_CFG)) & ORVANE2_IOM_CFG_FULLDUP)
               ? ORVANE2_IOM_FIFO_SPLIT_SIZE
               : ORVANE2_IOM_FIFO_SIZE;
}

uint32_t fifoFill(uint32_t module)
{
    return hw_read32(reg(module, ORVANE2_IOM_FIFOPTR)) & ORVANE2_IOM_FIFOPTR_FILL_MASK;
}

uint32_t freeSpace(uint32_t module)
{
    const uint32_t size = fifoSize(module);
    const uint32_t fill = fifoFill(module);
    // Free space is rounded down to whole words: a size of 128 and a fill of 5 give 123 & 0xFC =
    // 120. A full or overfull FIFO gives 0.
    return fill < size ? (size - fill) & 0xFCu : 0u;
}

bool pushWords(uint32_t module, const uint32_t *data, uint32_t bytes)
{
    if (bytes == 0u)
    {
        return true;
    }
    if (bytes > freeSpace(module))
    {
        MV_HAL_DEBUG_FAIL("The fifo couldn't fit the requested number of bytes");
        return false;
    }
    // Rounded up to whole words: 6 bytes pushes 2 words. The caller's buffer must therefore be
    // readable up to the next word boundary.
    const uint32_t words = (bytes + 3u) / 4u;
    for (uint32_t i = 0; i < words; i++)
    {
        hw_write32(reg(module, ORVANE2_IOM_FIFO), data[i]);
    }
    return true;
}

bool popBytes(uint32_t module, uint32_t *data, uint32_t bytes)
{
    if (bytes == 0u)
    {
        return true;
    }
    const bool split = (hw_read32(reg(module, ORVANE2_IOM_CFG)) & ORVANE2_IOM_CFG_FULLDUP) != 0u;
    // In full-duplex mode the fill check is skipped and the words are read without it.
    if (!split && bytes > fifoFill(module))
    {
        MV_HAL_DEBUG_FAIL("The fifo doesn't contain the requested number of bytes.");
        return false;
    }
    // 7 bytes reads one whole word into data[0], then one more FIFO word for the 3-byte tail.
    const uint32_t words = bytes / 4u;
    for (uint32_t i = 0; i < words; i++)
    {
        data[i] = hw_read32(reg(module, ORVANE2_IOM_FIFO));
    }
    const uint32_t tail = bytes % 4u;
    if (tail != 0u)
    {
        // Only the bytes asked for are stored: the rest of the caller's last
        // word may not belong to the transfer.
        const uint32_t word = hw_read32(reg(module, ORVANE2_IOM_FIFO));
        uint8_t *out = bytesOf(data + words);
        for (uint32_t i = 0; i < tail; i++)
        {
            out[i] = static_cast<uint8_t>(word >> (8u * i));
        }
    }
    return true;
}

uint32_t commandWord(uint32_t length, uint32_t chipSelect, uint32_t options, bool read)
{
    // The chip-select field is three bits wide; callers that pass a pad
    // number keep its low bits instead of spilling into the length field.
    uint32_t word =
        (length & ORVANE2_IOM_CMD_LEN_LOW_MASK) |
        (((length >> 8) << ORVANE2_IOM_CMD_LEN_HIGH_SHIFT) & ORVANE2_IOM_CMD_LEN_HIGH_MASK) |
        ((chipSelect << ORVANE2_IOM_CMD_CHSEL_SHIFT) & ORVANE2_IOM_CMD_CHSEL_MASK) |
        (options & ORVANE2_IOM_CMD_OPTIONS_MASK);
    // Length bits above the low eight go into the separate high length field. The read flag is
    // ORed in last.
    if (read)
    {
        word |= ORVANE2_IOM_CMD_READ;
    }
    return word;
}

// Errors are ranked: a status with both arbitration and NAK bits reports arbitration, and an
// operation error outranks both.
uint32_t completionCode(uint32_t status)
{
    if (status & ORVANE2_IOM_INT_OPERATION_MASK)
    {
        return MV_HAL_IOM_ERR_INVALID_OPER;
    }
    if (status & ORVANE2_IOM_INT_ARB_MASK)
    {
        return MV_HAL_IOM_ERR_I2C_ARB;
    }
    if (status & ORVANE2_IOM_INT_NAK)
    {
        return MV_HAL_IOM_ERR_I2C_NAK;
    }
    return MV_HAL_IOM_SUCCESS;
}

// Waits up to ui32StatusTimeout for the command-complete bit in INTSTAT; true once it is seen.
bool pollCommandComplete(uint32_t module)
{
    return mv_hal_flash_delay_status_change(ui32StatusTimeout[module],
                                            reg(module, ORVANE2_IOM_INTSTAT),
                                            ORVANE2_IOM_INT_CMDCMP, ORVANE2_IOM_INT_CMDCMP) != 0u;
}

// Returns at once when the module is idle; otherwise makes up to ui32StatusTimeout + 1 checks,
// with a delay between them.
bool waitNotBusy(uint32_t module)
{
    // The busy flag is cleared by the interrupt worker; a transfer of the
    // longest length at the configured rate ends well within the budget.
    for (uint32_t i = 0;; i++)
    {
        if (!g_bIomBusy[module])
        {
            return true;
        }
        if (i >= ui32StatusTimeout[module])
        {
            return false;
        }
        mv_hal_flash_delay(kPollDelayCount);
    }
}

// Progress resets the idle count. Each pass without progress waits one delay, and once budget_
// idle passes have been counted, the next one returns false.
bool StallGuard::pass(bool progressed)
{
    if (progressed)
    {
        idle_ = 0;
        return true;
    }
    if (idle_ >= budget_)
    {
        return false;
    }
    idle_++;
    mv_hal_flash_delay(kPollDelayCount);
    return true;
}

void setHandoverFailed(uint32_t module, bool failed)
{
    g_handoverFailed[module] = failed;
}

// The flag is read and cleared together, so one hand-over failure is reported to exactly one
// transfer.
bool takeHandoverFailed(uint32_t module)
{
    const bool failed = g_handoverFailed[module];
    g_handoverFailed[module] = false;
    return failed;
}

} // namespace mv_iom

// Returns every module to idle, with no callbacks, budgets, saved registers or pending hand-over
// failures.
extern "C" void mv_hal_iom_reset_state(void)
{
    for (uint32_t n = 0; n < MV_HAL_IOM_MAX_MODULES; n++)
    {
        g_psIOMBuffers[n].ui32State = 0;
        g_psIOMBuffers[n].pui32Data = nullptr;
        g_psIOMBuffers[n].ui32BytesLeft = 0;
        g_psIOMBuffers[n].ui32Options = 0;
        g_psIOMBuffers[n].pfnCallback = nullptr;
        ui32StatusTimeout[n] = 0;
        g_iom_error_status[n] = 0;
        g_bIomBusy[n] = false;
        mv_hal_iom_pwrsave[n] = mv_hal_iom_pwrsave_t{};
        mv_iom::g_handoverFailed[n] = false;
    }
}

using namespace mv_iom;

namespace
{

bool validModule(uint32_t module)
{
    return module < MV_HAL_IOM_MAX_MODULES;
}

bool validLength(uint32_t bytes)
{
    return bytes != 0u && bytes <= MV_HAL_IOM_MAX_TXNSIZE;
}

// The status byte keeps only the low eight bits, but the full value is returned to the caller.
uint32_t store(uint32_t module, uint32_t status)
{
    g_iom_error_status[module] = static_cast<uint8_t>(status);
    return status;
}

// Clears every interrupt of the IOM and writes back the enables a polled
// transfer masked.
void finishPolled(uint32_t module, uint32_t savedEnables)
{
    // Flags raised during the polled transfer are cleared before the enables return, so they do
    // not reach the interrupt handler afterwards.
    hw_write32(reg(module, ORVANE2_IOM_INTCLR), ORVANE2_IOM_INT_ALL);
    hw_write32(reg(module, ORVANE2_IOM_INTEN), savedEnables);
}

uint32_t maskEnables(uint32_t module)
{
    // The enables are zeroed before the flags are cleared, so nothing is raised to the handler in
    // between.
    const uint32_t saved = hw_read32(reg(module, ORVANE2_IOM_INTEN));
    hw_write32(reg(module, ORVANE2_IOM_INTEN), 0u);
    hw_write32(reg(module, ORVANE2_IOM_INTCLR), ORVANE2_IOM_INT_ALL);
    return saved;
}

uint32_t minimum(uint32_t a, uint32_t b)
{
    return a < b ? a : b;
}

// Offset phase of an IOM 4 read on revision 0x20: the preamble ending in the
// offset byte goes out under the chip-select hand-over. Runs with the IOM's
// interrupt enables off. MV_HAL_IOM_SUCCESS when the phase completed,
// MV_HAL_IOM_ERR_TIMEOUT when it or its hand-over did not,
// MV_HAL_IOM_ERR_INVALID_OPER when a check of the hand-over failed.
uint32_t offsetPhase(uint32_t module, uint32_t chipSelect, uint32_t options)
{
    // The hand-over runs with no data and option bit 28 set.
    const uint32_t handover =
        mv_hal_iom_workaround_word_write(chipSelect, nullptr, 0u, options | (1u << 28));
    // The flag is taken before the result is checked, so a failure from this phase cannot leak
    // into a later transfer.
    const bool handoverFailed = takeHandoverFailed(module);
    if (handover == MV_HAL_IOM_ERR_INVALID_OPER)
    {
        return handover;
    }
    const bool complete = pollCommandComplete(module);
    // Both the command-complete poll and the hand-over must succeed for the phase to count.
    return complete && !handoverFailed ? MV_HAL_IOM_SUCCESS : MV_HAL_IOM_ERR_TIMEOUT;
}

} // namespace

extern "C" void mv_hal_iom_pwrctrl_enable(uint32_t ui32Module)
{
    if (!validModule(ui32Module))
    {
        MV_HAL_DEBUG_FAIL("Trying to enable an IOM module that doesn't exist.");
        return;
    }
    // One power bit per module, starting at IOM0: module 2 enables MV_HAL_PWRCTRL_IOM0 << 2.
    mv_hal_pwrctrl_periph_enable(MV_HAL_PWRCTRL_IOM0 << ui32Module);
}

extern "C" uint32_t mv_hal_iom_config(uint32_t ui32Module, const mv_hal_iom_config_t *psConfig)
{
    if (!validModule(ui32Module))
    {
        return MV_HAL_IOM_ERR_INVALID_MODULE;
    }
    const uint32_t frequency = psConfig->ui32ClockFrequency;
    // No bus clock means no clock word and a poll budget divided by zero.
    if (frequency == 0u)
    {
        return MV_HAL_IOM_ERR_INVALID_CFG;
    }

    uint32_t config = psConfig->ui32InterfaceMode;
    if (psConfig->bSPHA)
    {
        config |= ORVANE2_IOM_CFG_SPHA;
    }
    if (psConfig->bSPOL)
    {
        config |= ORVANE2_IOM_CFG_SPOL;
    }
    // Rates of 16 MHz and up set the high-speed bit.
    if (frequency >= MV_HAL_IOM_16MHZ)
    {
        config |= ORVANE2_IOM_CFG_HIGHSPEED;
    }
    // On the fixed-I2C path, SPHA is forced on and the clock word comes from fixedI2cClockWord
    // rather than the search below.
    const bool fixedI2c = usesFixedI2cClock(ui32Module, psConfig->ui32InterfaceMode);
    if (fixedI2c)
    {
        config |= ORVANE2_IOM_CFG_SPHA;
    }
    hw_write32(reg(ui32Module, ORVANE2_IOM_CFG), config);

    // Thresholds are clamped: 0 becomes 4 and 200 becomes 124.
    auto clamp = [](uint32_t t)
    { return t < kThresholdMin ? kThresholdMin : (t > kThresholdMax ? kThresholdMax : t); };
    hw_write32(reg(ui32Module, ORVANE2_IOM_FIFOTHR),
               (clamp(psConfig->ui8WriteThreshold) << ORVANE2_IOM_FIFOTHR_WRITE_SHIFT) |
                   clamp(psConfig->ui8ReadThreshold));

    const uint32_t clock = fixedI2c ? fixedI2cClockWord(frequency)
                                    : iom_get_interface_clock_cfg(frequency, psConfig->bSPHA);
    // A zero word means no encoding was found; CLKCFG then keeps its previous value.
    if (clock != 0u)
    {
        hw_write32(reg(ui32Module, ORVANE2_IOM_CLKCFG), clock);
    }

    // For example, a 48 MHz system clock and a 1 MHz bus give 48 × 2304 = 110592 checks.
    ui32StatusTimeout[ui32Module] = (mv_hal_clkgen_sysclk_get() / frequency) * kPollBudgetFactor;
    return MV_HAL_IOM_SUCCESS;
}

extern "C" void mv_hal_iom_enable(uint32_t ui32Module)
{
    if (!validModule(ui32Module))
    {
        return;
    }
    hw_set_bits32(reg(ui32Module, ORVANE2_IOM_CFG), ORVANE2_IOM_CFG_IFCEN);
    // Clearing busy here frees a module whose completion interrupt never came.
    g_bIomBusy[ui32Module] = false;
}

extern "C" void mv_hal_iom_disable(uint32_t ui32Module)
{
    if (!validModule(ui32Module))
    {
        return;
    }
    // A transfer whose interrupt never comes must not keep the caller (the
    // sleep path) here; enable clears the flag again.
    (void)waitNotBusy(ui32Module);
    // The interface is disabled whether or not the wait timed out.
    hw_clear_bits32(reg(ui32Module, ORVANE2_IOM_CFG), ORVANE2_IOM_CFG_IFCEN);
}

extern "C" void mv_hal_iom_power_off_save(uint32_t ui32Module)
{
    if (!validModule(ui32Module))
    {
        MV_HAL_DEBUG_FAIL("Trying to disable an IOM module that doesn't exist.");
        return;
    }
    mv_hal_iom_pwrsave_t &save = mv_hal_iom_pwrsave[ui32Module];
    save.FIFOTHR = hw_read32(reg(ui32Module, ORVANE2_IOM_FIFOTHR));
    save.CLKCFG = hw_read32(reg(ui32Module, ORVANE2_IOM_CLKCFG));
    save.CFG = hw_read32(reg(ui32Module, ORVANE2_IOM_CFG));
    save.INTEN = hw_read32(reg(ui32Module, ORVANE2_IOM_INTEN));
    // Marks the snapshot for exactly one restore.
    save.bValid = 1u;
    mv_hal_pwrctrl_periph_disable(MV_HAL_PWRCTRL_IOM0 << ui32Module);
}

extern "C" void mv_hal_iom_power_on_restore(uint32_t ui32Module)
{
    if (!validModule(ui32Module))
    {
        MV_HAL_DEBUG_FAIL("Trying to enable an IOM module that doesn't exist.");
        return;
    }
    mv_hal_iom_pwrsave_t &save = mv_hal_iom_pwrsave[ui32Module];
    // Without a saved snapshot, the module stays unpowered and untouched.
    if (!save.bValid)
    {
        return;
    }
    // Power comes back before the registers are written; CFG goes after the clock and thresholds,
    // and the enables go last.
    mv_hal_pwrctrl_periph_enable(MV_HAL_PWRCTRL_IOM0 << ui32Module);
    hw_write32(reg(ui32Module, ORVANE2_IOM_FIFOTHR), save.FIFOTHR);
    hw_write32(reg(ui32Module, ORVANE2_IOM_CLKCFG), save.CLKCFG);
    hw_write32(reg(ui32Module, ORVANE2_IOM_CFG), save.CFG);
    hw_write32(reg(ui32Module, ORVANE2_IOM_INTEN), save.INTEN);
    save.bValid = 0u;
}

// ---- Polled transfers ------------------------------------------------------

extern "C" uint32_t mv_hal_iom_spi_write(uint32_t ui32Module, uint32_t ui32ChipSelect,
                                         uint32_t *pui32Data, uint32_t ui32NumBytes,
                                         uint32_t ui32Options)
{
    if (!validModule(ui32Module))
    {
        return MV_HAL_IOM_ERR_INVALID_MODULE;
    }
    // Only a zero length is rejected here; the _nq call also checks the upper limit.
    g_iom_error_status[ui32Module] = MV_HAL_IOM_SUCCESS;
    if (ui32NumBytes == 0u)
    {
        return store(ui32Module, MV_HAL_IOM_ERR_INVALID_PARAM);
    }
    return mv_hal_iom_spi_write_nq(ui32Module, ui32ChipSelect, pui32Data, ui32NumBytes,
                                   ui32Options);
}

extern "C" uint32_t mv_hal_iom_spi_write_nq(uint32_t ui32Module, uint32_t ui32ChipSelect,
                                            uint32_t *pui32Data, uint32_t ui32NumBytes,
                                            uint32_t ui32Options)
{
    if (!validModule(ui32Module))
    {
        return MV_HAL_IOM_ERR_INVALID_MODULE;
    }
    // A non-blocking transfer still in flight is waited out first.
    if (!waitNotBusy(ui32Module))
    {
        return store(ui32Module, MV_HAL_IOM_ERR_TIMEOUT);
    }
    g_iom_error_status[ui32Module] = MV_HAL_IOM_SUCCESS;
    if (!validLength(ui32NumBytes))
    {
        return store(ui32Module, MV_HAL_IOM_ERR_INVALID_PARAM);
    }

    const uint32_t savedEnables = maskEnables(ui32Module);
    const uint32_t size = fifoSize(ui32Module);

    uint32_t sent = 0;
    bool handoverFailed = false;
    if (usesChipSelectHandover(ui32Module))
    {
        const uint32_t handover =
            mv_hal_iom_workaround_word_write(ui32ChipSelect, pui32Data, ui32NumBytes, ui32Options);
        if (handover == MV_HAL_IOM_ERR_INVALID_OPER)
        {
            finishPolled(ui32Module, savedEnables);
            return store(ui32Module, MV_HAL_IOM_ERR_INVALID_OPER);
        }
        handoverFailed = takeHandoverFailed(ui32Module);
        // The drain loop resumes after min(size - 4, bytes), the amount this path counts as
        // already queued by the hand-over.
        sent = minimum(size - 4u, ui32NumBytes);
    }
    else
    {
        // Otherwise the FIFO is filled up to its size before the command is issued.
        sent = minimum(size, ui32NumBytes);
        if (!pushWords(ui32Module, pui32Data, sent))
        {
            finishPolled(ui32Module, savedEnables);
            return store(ui32Module, MV_HAL_IOM_ERR_INVALID_OPER);
        }
        hw_write32(reg(ui32Module, ORVANE2_IOM_CMD),
                   commandWord(ui32NumBytes, ui32ChipSelect, ui32Options, false));
    }

    // The rest goes in as the FIFO drains; `sent` is a multiple of four
    // until the last chunk.
    uint32_t left = ui32NumBytes - sent;
    const uint32_t *next = pui32Data + sent / 4u;
    StallGuard guard(ui32Module);
    bool stalled = false;
    // Pushing stops when everything is queued or the command has already completed.
    while (left > 0u && !(hw_read32(reg(ui32Module, ORVANE2_IOM_INTSTAT)) & ORVANE2_IOM_INT_CMDCMP))
    {
        const uint32_t chunk = minimum(freeSpace(ui32Module), left);
        if (!pushWords(ui32Module, next, chunk))
        {
            finishPolled(ui32Module, savedEnables);
            return store(ui32Module, MV_HAL_IOM_ERR_INVALID_OPER);
        }
        // Chunks are whole words except the last, because freeSpace is a multiple of four.
        next += chunk / 4u;
        left -= chunk;
        // A full FIFO gives chunk 0, which counts as an idle pass.
        if (!guard.pass(chunk != 0u))
        {
            stalled = true;
            break;
        }
    }

    uint32_t status = MV_HAL_IOM_ERR_TIMEOUT;
    if (!stalled && pollCommandComplete(ui32Module))
    {
        status = completionCode(hw_read32(reg(ui32Module, ORVANE2_IOM_INTSTAT)));
    }
    // A failed hand-over overrides any completion code.
    if (handoverFailed)
    {
        status = MV_HAL_IOM_ERR_TIMEOUT;
    }
    // The result is stored before the enables come back.
    store(ui32Module, status);
    finishPolled(ui32Module, savedEnables);
    return status;
}

extern "C" uint32_t mv_hal_iom_spi_read(uint32_t ui32Module, uint32_t ui32ChipSelect,
                                        uint32_t *pui32Data, uint32_t ui32NumBytes,
                                        uint32_t ui32Options)
{
    if (!validModule(ui32Module))
    {
        return MV_HAL_IOM_ERR_INVALID_MODULE;
    }
    // Unlike the _nq call, this clears every interrupt before validating.
    hw_write32(reg(ui32Module, ORVANE2_IOM_INTCLR), ORVANE2_IOM_INT_ALL);
    g_iom_error_status[ui32Module] = MV_HAL_IOM_SUCCESS;
    if (!validLength(ui32NumBytes))
    {
        return store(ui32Module, MV_HAL_IOM_ERR_INVALID_PARAM);
    }
    return mv_hal_iom_spi_read_nq(ui32Module, ui32ChipSelect, pui32Data, ui32NumBytes, ui32Options);
}

extern "C" uint32_t mv_hal_iom_spi_read_nq(uint32_t ui32Module, uint32_t ui32ChipSelect,
                                           uint32_t *pui32Data, uint32_t ui32NumBytes,
                                           uint32_t ui32Options)
{
    if (!validModule(ui32Module))
    {
        return MV_HAL_IOM_ERR_INVALID_MODULE;
    }
    if (!waitNotBusy(ui32Module))
    {
        return store(ui32Module, MV_HAL_IOM_ERR_TIMEOUT);
    }
    g_iom_error_status[ui32Module] = MV_HAL_IOM_SUCCESS;
    if (!validLength(ui32NumBytes))
    {
        return store(ui32Module, MV_HAL_IOM_ERR_INVALID_PARAM);
    }

    const uint32_t savedEnables = maskEnables(ui32Module);

    if (usesChipSelectHandover(ui32Module) && !(ui32Options & MV_HAL_IOM_OPT_NO_OFFSET))
    {
        // The offset goes out first; NO_OFFSET is then set so the data command does not send it
        // again.
        const uint32_t phase = offsetPhase(ui32Module, ui32ChipSelect, ui32Options);
        if (phase != MV_HAL_IOM_SUCCESS)
        {
            store(ui32Module, phase);
            finishPolled(ui32Module, savedEnables);
            return phase;
        }
        // The phase's command-complete is cleared so the later poll waits for the data command's
        // own completion.
        hw_write32(reg(ui32Module, ORVANE2_IOM_INTCLR), ORVANE2_IOM_INT_CMDCMP);
        ui32Options |= MV_HAL_IOM_OPT_NO_OFFSET;
    }

    hw_write32(reg(ui32Module, ORVANE2_IOM_CMD),
               commandWord(ui32NumBytes, ui32ChipSelect, ui32Options, true));

    uint32_t left = ui32NumBytes;
    uint32_t *next = pui32Data;
    StallGuard guard(ui32Module);
    bool stalled = false;
    bool completeSeen = false;
    for (;;)
    {
        // One more pass runs after command-complete is first seen, so that
        // the bytes that arrived with it are collected.
        const bool lastPass = completeSeen;
        const uint32_t fill = fifoFill(ui32Module);
        uint32_t moved = 0;
        // Take everything left if it has arrived, otherwise whole words only. For example, with 10
        // left and a fill of 6, 4 are moved; on the next pass a fill of 6 covers all 6 left, so
        // one word and a 2-byte tail are read.
        if (fill >= left)
        {
            moved = left;
        }
        else if (fill >= 4u)
        {
            moved = fill & ~3u;
        }
        if (!popBytes(ui32Module, next, moved))
        {
            finishPolled(ui32Module, savedEnables);
            return store(ui32Module, MV_HAL_IOM_ERR_INVALID_OPER);
        }
        next += moved / 4u;
        left -= moved;
        if (left == 0u || lastPass)
        {
            break;
        }
        completeSeen =
            (hw_read32(reg(ui32Module, ORVANE2_IOM_INTSTAT)) & ORVANE2_IOM_INT_CMDCMP) != 0u;
        // A fill under four bytes, and short of what is left, moves nothing and counts as idle.
        if (!guard.pass(moved != 0u))
        {
            stalled = true;
            break;
        }
    }

    uint32_t status = MV_HAL_IOM_ERR_TIMEOUT;
    if (!stalled && pollCommandComplete(ui32Module))
    {
        status = completionCode(hw_read32(reg(ui32Module, ORVANE2_IOM_INTSTAT)));
    }
    store(ui32Module, status);
    finishPolled(ui32Module, savedEnables);
    return status;
}

// ---- Non-blocking transfers --------------------------------------------

extern "C" uint32_t mv_hal_iom_spi_write_nb(uint32_t ui32Module, uint32_t ui32ChipSelect,
                                            uint32_t *pui32Data, uint32_t ui32NumBytes,
                                            uint32_t ui32Options, mv_hal_iom_callback_t pfnCallback)
{
    if (!validModule(ui32Module))
    {
        return MV_HAL_IOM_ERR_INVALID_MODULE;
    }
    if (!waitNotBusy(ui32Module))
    {
        return store(ui32Module, MV_HAL_IOM_ERR_TIMEOUT);
    }
    g_iom_error_status[ui32Module] = MV_HAL_IOM_SUCCESS;
    if (!validLength(ui32NumBytes))
    {
        return store(ui32Module, MV_HAL_IOM_ERR_INVALID_PARAM);
    }

    // Busy is set before the FIFO and command are touched, and dropped again on every failed
    // start.
    g_bIomBusy[ui32Module] = true;
    hw_write32(reg(ui32Module, ORVANE2_IOM_INTCLR), ORVANE2_IOM_INT_ALL);
    volatile mv_hal_iom_nb_buffer_t &record = g_psIOMBuffers[ui32Module];
    const uint32_t size = fifoSize(ui32Module);

    if (usesChipSelectHandover(ui32Module))
    {
        // The record and the cleared flag are in place before the hand-over starts, since the
        // completion reads both.
        const uint32_t first = minimum(size - 4u, ui32NumBytes);
        record.ui32State = MV_HAL_IOM_BUFFER_WRITE;
        record.pui32Data = pui32Data + first / 4u;
        record.ui32BytesLeft = ui32NumBytes - first;
        record.ui32Options = ui32Options;
        record.pfnCallback = pfnCallback;
        // The completion takes the hand-over's result from here.
        setHandoverFailed(ui32Module, false);
        const uint32_t handover =
            mv_hal_iom_workaround_word_write(ui32ChipSelect, pui32Data, ui32NumBytes, ui32Options);
        if (handover == MV_HAL_IOM_ERR_INVALID_OPER)
        {
            // A failed start leaves the module idle and not busy.
            record.ui32State = MV_HAL_IOM_BUFFER_IDLE;
            g_bIomBusy[ui32Module] = false;
            return store(ui32Module, MV_HAL_IOM_ERR_INVALID_OPER);
        }
        return MV_HAL_IOM_SUCCESS;
    }

    const uint32_t first = minimum(size, ui32NumBytes);
    if (!pushWords(ui32Module, pui32Data, first))
    {
        g_bIomBusy[ui32Module] = false;
        return store(ui32Module, MV_HAL_IOM_ERR_INVALID_OPER);
    }
    // The record is filled before the command is written, so the interrupts it raises find it
    // complete.
    record.ui32State = MV_HAL_IOM_BUFFER_WRITE;
    record.pui32Data = pui32Data + first / 4u;
    record.ui32BytesLeft = ui32NumBytes - first;
    record.ui32Options = ui32Options;
    record.pfnCallback = pfnCallback;
    hw_write32(reg(ui32Module, ORVANE2_IOM_CMD),
               commandWord(ui32NumBytes, ui32ChipSelect, ui32Options, false));
    return MV_HAL_IOM_SUCCESS;
}

extern "C" uint32_t mv_hal_iom_spi_read_nb(uint32_t ui32Module, uint32_t ui32ChipSelect,
                                           uint32_t *pui32Data, uint32_t ui32NumBytes,
                                           uint32_t ui32Options, mv_hal_iom_callback_t pfnCallback)
{
    if (!validModule(ui32Module))
    {
        return MV_HAL_IOM_ERR_INVALID_MODULE;
    }
    if (!waitNotBusy(ui32Module))
    {
        return store(ui32Module, MV_HAL_IOM_ERR_TIMEOUT);
    }
    g_iom_error_status[ui32Module] = MV_HAL_IOM_SUCCESS;
    if (!validLength(ui32NumBytes))
    {
        return store(ui32Module, MV_HAL_IOM_ERR_INVALID_PARAM);
    }

    g_bIomBusy[ui32Module] = true;
    hw_write32(reg(ui32Module, ORVANE2_IOM_INTCLR), ORVANE2_IOM_INT_ALL);

    if (usesChipSelectHandover(ui32Module) && !(ui32Options & MV_HAL_IOM_OPT_NO_OFFSET))
    {
        // The offset phase runs polled with the enables masked; they are restored before the data
        // command is issued.
        const uint32_t savedEnables = maskEnables(ui32Module);
        const uint32_t phase = offsetPhase(ui32Module, ui32ChipSelect, ui32Options);
        finishPolled(ui32Module, savedEnables);
        if (phase != MV_HAL_IOM_SUCCESS)
        {
            g_bIomBusy[ui32Module] = false;
            return store(ui32Module, phase);
        }
        ui32Options |= MV_HAL_IOM_OPT_NO_OFFSET;
    }

    volatile mv_hal_iom_nb_buffer_t &record = g_psIOMBuffers[ui32Module];
    record.ui32State = MV_HAL_IOM_BUFFER_READ;
    record.pui32Data = pui32Data;
    record.ui32BytesLeft = ui32NumBytes;
    record.ui32Options = ui32Options;
    record.pfnCallback = pfnCallback;
    hw_write32(reg(ui32Module, ORVANE2_IOM_CMD),
               commandWord(ui32NumBytes, ui32ChipSelect, ui32Options, true));
    return MV_HAL_IOM_SUCCESS;
}

// Waits for the busy flag to clear; a timeout is ignored.
extern "C" void mv_hal_iom_poll_complete(uint32_t ui32Module)
{
    if (!validModule(ui32Module))
    {
        return;
    }
    (void)waitNotBusy(ui32Module);
}

// ---- Interrupt worker ------------------------------------------------------

namespace
{

void serviceComplete(uint32_t module, uint32_t status)
{
    volatile mv_hal_iom_nb_buffer_t &record = g_psIOMBuffers[module];
    // Busy clears even for an idle record, so a stray completion still frees the module.
    g_bIomBusy[module] = false;
    if (record.ui32State == MV_HAL_IOM_BUFFER_IDLE)
    {
        // With no transfer recorded, the status byte and callback are left alone.
        return;
    }
    if (record.ui32State == MV_HAL_IOM_BUFFER_READ)
    {
        // Bytes beyond the transfer (left by an earlier command) are not the
        // caller's and must not run past the end of its buffer.
        const uint32_t bytes = minimum(fifoFill(module), record.ui32BytesLeft);
        if (popBytes(module, record.pui32Data, bytes))
        {
            record.pui32Data = record.pui32Data + bytes / 4u;
            record.ui32BytesLeft = record.ui32BytesLeft - bytes;
        }
    }
    record.ui32State = MV_HAL_IOM_BUFFER_IDLE;
    // The handler has already cleared what it passed in, and the status byte
    // keeps only the low eight bits: the bus-error bits live only in the
    // word handed over.
    uint32_t code = completionCode(g_iom_error_status[module] | status |
                                   hw_read32(reg(module, ORVANE2_IOM_INTSTAT)));
    // A failed hand-over reports a timeout instead of the bus code.
    if (takeHandoverFailed(module))
    {
        code = MV_HAL_IOM_ERR_TIMEOUT;
    }
    g_iom_error_status[module] = static_cast<uint8_t>(code);
    // State and busy are already idle, so the callback can start the next transfer.
    const mv_hal_iom_callback_t callback = record.pfnCallback;
    if (callback != nullptr)
    {
        callback();
    }
}

void serviceWriteThreshold(uint32_t module)
{
    volatile mv_hal_iom_nb_buffer_t &record = g_psIOMBuffers[module];
    // The write threshold sits in its own shifted field of FIFOTHR.
    const uint32_t threshold =
        (hw_read32(reg(module, ORVANE2_IOM_FIFOTHR)) & ORVANE2_IOM_FIFOTHR_WRITE_MASK) >>
        ORVANE2_IOM_FIFOTHR_WRITE_SHIFT;
    for (;;)
    {
        // Each pass pushes as much as fits and clears the threshold flag. It stops when all bytes
        // are queued, no room is left, or the fill is back above the threshold.
        const uint32_t chunk = minimum(freeSpace(module), record.ui32BytesLeft);
        if (!pushWords(module, record.pui32Data, chunk))
        {
            return;
        }
        hw_write32(reg(module, ORVANE2_IOM_INTCLR), ORVANE2_IOM_INT_THR);
        record.pui32Data = record.pui32Data + chunk / 4u;
        record.ui32BytesLeft = record.ui32BytesLeft - chunk;
        // A FIFO with no room left ends the pass too; the next threshold
        // interrupt continues.
        if (record.ui32BytesLeft == 0u || chunk == 0u || fifoFill(module) > threshold)
        {
            return;
        }
    }
}

void serviceReadThreshold(uint32_t module)
{
    volatile mv_hal_iom_nb_buffer_t &record = g_psIOMBuffers[module];
    // The read threshold is the unshifted field.
    const uint32_t threshold =
        hw_read32(reg(module, ORVANE2_IOM_FIFOTHR)) & ORVANE2_IOM_FIFOTHR_READ_MASK;
    for (;;)
    {
        const uint32_t fill = fifoFill(module);
        // Below the threshold, the rest waits for the next interrupt or the completion.
        if (fill < threshold)
        {
            return;
        }
        // At most the bytes left: stale bytes stay in the FIFO rather than
        // overrun the caller's buffer.
        if (fill >= record.ui32BytesLeft)
        {
            const uint32_t bytes = record.ui32BytesLeft;
            if (popBytes(module, record.pui32Data, bytes))
            {
                record.pui32Data = record.pui32Data + bytes / 4u;
                record.ui32BytesLeft = 0u;
            }
            return;
        }
        // Only whole words are taken while more bytes are still due.
        const uint32_t bytes = fill & ~3u;
        if (!popBytes(module, record.pui32Data, bytes))
        {
            return;
        }
        record.pui32Data = record.pui32Data + bytes / 4u;
        record.ui32BytesLeft = record.ui32BytesLeft - bytes;
        hw_write32(reg(module, ORVANE2_IOM_INTCLR), ORVANE2_IOM_INT_THR);
    }
}

} // namespace

extern "C" void mv_hal_iom_int_service(uint32_t ui32Module, uint32_t ui32Status)
{
    if (!validModule(ui32Module))
    {
        return;
    }
    // Raw low status bits accumulate into the status byte before dispatch.
    g_iom_error_status[ui32Module] =
        static_cast<uint8_t>(g_iom_error_status[ui32Module] | (ui32Status & 0xFFu));

    // Command-complete takes precedence over a threshold bit in the same status.
    if (ui32Status & ORVANE2_IOM_INT_CMDCMP)
    {
        serviceComplete(ui32Module, ui32Status);
        return;
    }
    if (ui32Status & ORVANE2_IOM_INT_THR)
    {
        // A threshold interrupt with no transfer recorded is ignored.
        switch (g_psIOMBuffers[ui32Module].ui32State)
        {
            case MV_HAL_IOM_BUFFER_WRITE:
                serviceWriteThreshold(ui32Module);
                break;
            case MV_HAL_IOM_BUFFER_READ:
                serviceReadThreshold(ui32Module);
                break;
            default:
                break;
        }
    }
}

extern "C" void mv_hal_iom_int_enable(uint32_t ui32Module, uint32_t ui32InterruptMask)
{
    if (validModule(ui32Module))
    {
        hw_set_bits32(reg(ui32Module, ORVANE2_IOM_INTEN), ui32InterruptMask);
    }
}

extern "C" void mv_hal_iom_int_clear(uint32_t ui32Module, uint32_t ui32InterruptMask)
{
    if (validModule(ui32Module))
    {
        hw_write32(reg(ui32Module, ORVANE2_IOM_INTCLR), ui32InterruptMask);
    }
}

extern "C" uint32_t mv_hal_iom_int_status_get(uint32_t ui32Module, bool bEnabledOnly)
{
    if (!validModule(ui32Module))
    {
        return 0u;
    }
    uint32_t status = hw_read32(reg(ui32Module, ORVANE2_IOM_INTSTAT));
    if (bEnabledOnly)
    {
        status &= hw_read32(reg(ui32Module, ORVANE2_IOM_INTEN));
    }
    return status;
}

// ---- Clock word search ---------------------------------------------------

namespace
{

uint32_t ceilDiv(uint32_t a, uint32_t b)
{
    // Rounds up: ceilDiv(10, 4) is 3.
    return a / b + (a % b != 0u ? 1u : 0u);
}

uint32_t highestBit(uint32_t v)
{
    // v must be nonzero; every caller passes at least 1.
    return 31u - static_cast<uint32_t>(__builtin_clz(v));
}

// Rounded to nearest; an exact half rounds down.
uint32_t roundedDiv(uint32_t a, uint32_t b)
{
    const uint32_t q = a / b;
    const uint32_t r = a % b;
    // 7 / 2 gives 3, since the half rounds down; 8 / 3 gives 3.
    return 2u * r > b ? q + 1u : q;
}

} // namespace

extern "C" uint32_t iom_get_interface_clock_cfg(uint32_t ui32FreqHz, uint32_t ui32Phase)
{
    if (ui32FreqHz == 0u)
    {
        return 0u;
    }
    const uint32_t source = ORVANE2_IOM_CLK_SOURCE_HZ;
    // d is the total divider needed. Its power-of-two factor, capped at 6, goes to the select, and
    // the remainder goes to the counter r. For d = 40: t = 3, r = 5, m = 2, s = 4.
    const uint32_t d = ceilDiv(source, ui32FreqHz);
    uint32_t t = static_cast<uint32_t>(__builtin_ctz(d));
    if (t > 6u)
    {
        t = 6u;
    }
    const bool div3 =
        ui32FreqHz < 2929u || (ui32FreqHz >= MV_HAL_IOM_16MHZ && ui32FreqHz < MV_HAL_IOM_24MHZ);
    uint32_t r = ceilDiv(d, (1u << t) * (div3 ? 3u : 1u));
    const uint32_t m = highestBit(r);
    uint32_t s = t + 1u;
    // A counter wider than eight bits raises the select instead. For d = 513: t = 0, r = 513, m =
    // 9, s = 3, and r becomes ceilDiv(513, 4) = 129.
    if (m >= 8u)
    {
        s += m - 7u;
    }
    // A select of 8 or more cannot be encoded; the zero return makes config keep its old CLKCFG.
    if (s >= 8u)
    {
        return 0u;
    }
    if (m >= 8u)
    {
        r = ceilDiv(r, 1u << (m - 7u));
    }
    // The counter is used below 12 MHz, unless the select alone already equals d. For d = 40, 1 <<
    // 3 = 8 is not 40, so it is enabled.
    const bool divEnable = ui32FreqHz < MV_HAL_IOM_12MHZ && (1u << (s - 1u)) != d;
    const uint32_t total = r - 1u;
    const int32_t lowSigned =
        ui32Phase ? (static_cast<int32_t>(r) - 2) / 2 : (static_cast<int32_t>(r) - 1) / 2;
    const uint32_t low = lowSigned > 0 ? static_cast<uint32_t>(lowSigned) : 0u;

    uint32_t word = (s << ORVANE2_IOM_CLKCFG_FSEL_SHIFT) | (div3 ? ORVANE2_IOM_CLKCFG_DIV3 : 0u) |
                    (divEnable ? ORVANE2_IOM_CLKCFG_DIVEN : 0u) |
                    ((low << ORVANE2_IOM_CLKCFG_LOWPER_SHIFT) & ORVANE2_IOM_CLKCFG_LOWPER_MASK) |
                    ((total << ORVANE2_IOM_CLKCFG_TOTPER_SHIFT) & ORVANE2_IOM_CLKCFG_TOTPER_MASK);

    // A rate the power-of-two select with divide-by-3 reaches by itself
    // needs no divider.
    const uint32_t divisor = (div3 ? 3u : 1u) * (1u << (s - 1u)) * (divEnable ? r : 1u);
    const uint32_t achieved = roundedDiv(source, divisor);
    constexpr uint32_t kStep = 250000u;
    // When the achieved rate is 250 kHz times a power of two (1 MHz gives steps 4, while 750 kHz
    // gives 3 and is kept), the word is rewritten to carry only the select and the DIV3 bit.
    if (achieved % kStep == 0u)
    {
        const uint32_t steps = achieved / kStep;
        if (steps != 0u && (steps & (steps - 1u)) == 0u)
        {
            word = (s << ORVANE2_IOM_CLKCFG_FSEL_SHIFT) | ORVANE2_IOM_CLKCFG_DIV3;
        }
    }
    return word;
}

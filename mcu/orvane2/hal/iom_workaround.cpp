// IOM paths that depend on the silicon revision: the IOM 4 chip-select
// hand-over of revision 0x20, full duplex and the fixed I2C clock words of
// revision 0x22.
#include "hw/hw_reg.h"
#include "iom_internal.h"
#include "mv_hal_debug.h"
#include "mv_hal_flash.h"
#include "mv_hal_gpio.h"
#include "mv_hal_interrupt.h"
#include "mv_hal_iom.h"

// Rows are searched in order by chipSelectPad: the first row whose chip select matches and whose
// pad currently has the row's function select gives the pad, so which row applies depends on how
// the pads are configured at the time of the transfer.
const mv_hal_iom_pad_t g_IOMPads[MV_HAL_IOM4_CS_PAD_ROWS] = {
    {0, 29, 6}, {0, 34, 6}, {1, 18, 4}, {1, 37, 5}, {2, 41, 6}, {3, 17, 4}, {3, 45, 4},
    {4, 10, 6}, {4, 46, 6}, {5, 9, 4},  {5, 47, 6}, {6, 35, 4}, {7, 38, 6},
};

namespace
{
using namespace mv_iom;

constexpr uint32_t kIom4 = 4u;
constexpr uint32_t kFastLimitHz = 16000000u;
constexpr uint32_t kSlowLimitHz = 1000000u;
// Preamble bytes the hand-over clocks out before the first real byte.
constexpr uint32_t kPreambleBytes = 4u;
// Transfers of this many bytes or more are rejected, which keeps the command length, preamble
// included, at 4095 bytes or less.
constexpr uint32_t kHandoverMaxBytes = 4092u;
constexpr uint32_t kMosiPad = ORVANE2_IOM4_MOSI_PAD;
constexpr uint8_t kMosiPadInput = 0x2Au;  // data-out function, input enabled
constexpr uint8_t kMosiPadOutput = 0x28u; // data-out function, input off
constexpr uint8_t kGpioOutputPad = 0x18u; // GPIO function, input off

uint32_t minimum(uint32_t a, uint32_t b)
{
    return a < b ? a : b;
}

// Rounds to nearest with halves going down: 7/2 gives q 3, r 1, and 2 > 2 fails, so 3; 5/3 gives q
// 1, r 2, and 4 > 3 holds, so 2.
uint32_t roundedDiv(uint32_t a, uint32_t b)
{
    const uint32_t q = a / b;
    const uint32_t r = a % b;
    return 2u * r > b ? q + 1u : q;
}

// Bus rate of a clock configuration word; 0 for a select of 0.
uint32_t clockWordRate(uint32_t word)
{
    // The divisor is 2^(select-1), times 3 with DIV3, times (total + 1) with DIVEN; for example
    // select 2, DIV3 off, DIVEN on and total 29 divide the source clock by 2 * 30 = 60.
    const uint32_t select = (word & ORVANE2_IOM_CLKCFG_FSEL_MASK) >> ORVANE2_IOM_CLKCFG_FSEL_SHIFT;
    if (select == 0u)
    {
        return 0u;
    }
    const uint32_t total =
        (word & ORVANE2_IOM_CLKCFG_TOTPER_MASK) >> ORVANE2_IOM_CLKCFG_TOTPER_SHIFT;
    const uint32_t divisor = (1u << (select - 1u)) * ((word & ORVANE2_IOM_CLKCFG_DIV3) ? 3u : 1u) *
                             ((word & ORVANE2_IOM_CLKCFG_DIVEN) ? total + 1u : 1u);
    return roundedDiv(ORVANE2_IOM_CLK_SOURCE_HZ, divisor);
}

uint32_t withSelect(uint32_t word, uint32_t select)
{
    // Only the select field changes; callers pass selects 1..7.
    return (word & ~ORVANE2_IOM_CLKCFG_FSEL_MASK) | (select << ORVANE2_IOM_CLKCFG_FSEL_SHIFT);
}

// The smallest select that keeps the other fields of `word` at a rate above
// 0 and at most `limit`; 0 when none does.
uint32_t selectAtMost(uint32_t word, uint32_t limit)
{
    // Each step up doubles the divisor and so halves the rate, so the first select that fits gives
    // the highest rate not above the limit.
    for (uint32_t select = 1u; select <= 7u; select++)
    {
        const uint32_t rate = clockWordRate(withSelect(word, select));
        if (rate > 0u && rate <= limit)
        {
            return select;
        }
    }
    return 0u;
}

uint32_t padFunction(uint32_t pad)
{
    // Each 32-bit pad register holds four pads, one byte each; pad 29, for example, takes bits
    // 8..15 of its word.
    const uint32_t padByte = hw_read32(ORVANE2_GPIO_PADREG(pad)) >> (8u * (pad % 4u));
    return (padByte & ORVANE2_GPIO_PAD_FNSEL_MASK) >> ORVANE2_GPIO_PAD_FNSEL_SHIFT;
}

// The pad currently acting as IOM 4 chip select `chipSelect`, or -1.
int32_t chipSelectPad(uint32_t chipSelect)
{
    for (const mv_hal_iom_pad_t &row : g_IOMPads)
    {
        if (row.ui8ChipSelect == chipSelect && padFunction(row.ui8PadNumber) == row.ui8FuncSel)
        {
            return row.ui8PadNumber;
        }
    }
    return -1;
}

bool dataOutHigh()
{
    // Reads the data-out pad's input level, which only follows the line while its input is
    // enabled.
    return (hw_read32(ORVANE2_GPIO_RD(kMosiPad)) & ORVANE2_GPIO_BIT(kMosiPad)) != 0u;
}

} // namespace

// ---- IOM 4 chip-select hand-over (revision 0x20) --------------------------

extern "C" bool iom_workaround_loop(uint32_t ui32PadRegVal, uint32_t ui32PadRegAddr, bool bLevel)
{
    // Interrupts are masked here, so the wait is bounded by the IOM's own
    // poll budget: a data-out line that never moves must not hang the core
    // with the chip-select pad held by software.
    const uint32_t budget = ui32StatusTimeout[kIom4];
    bool changed = false;
    // The loop makes budget + 1 reads back to back, with no poll delay between them.
    for (uint32_t i = 0; i <= budget; i++)
    {
        if (dataOutHigh() == bLevel)
        {
            changed = true;
            break;
        }
    }
    // The saved pad word is written back whether or not the level came, so the chip-select pad is
    // never left in its software-driven state.
    hw_write32(ui32PadRegAddr, ui32PadRegVal);
    return changed;
}

extern "C" uint32_t mv_hal_iom_workaround_word_write(uint32_t ui32ChipSelect, uint32_t *pui32Data,
                                                     uint32_t ui32NumBytes, uint32_t ui32Options)
{
    if (ui32NumBytes >= kHandoverMaxBytes)
    {
        MV_HAL_DEBUG_FAIL("SPI transfer too big.");
        return MV_HAL_IOM_ERR_INVALID_OPER;
    }
    const uintptr_t clockReg = reg(kIom4, ORVANE2_IOM_CLKCFG);
    // Every failure path after the clock register has been rewritten puts this word back.
    const uint32_t original = hw_read32(clockReg);

    const uint32_t fastSelect = selectAtMost(original, kFastLimitHz);
    if (fastSelect == 0u)
    {
        MV_HAL_DEBUG_FAIL("Could find a valid frequency.  Should never get here.");
        return MV_HAL_IOM_ERR_INVALID_OPER;
    }
    hw_write32(clockReg, withSelect(original, fastSelect));
    // Two bus-clock periods at the original rate; an IOM without a clock
    // has nothing to wait for (and no rate to divide by).
    const uint32_t originalRate = clockWordRate(original);
    if (originalRate != 0u)
    {
        mv_hal_flash_delay(96000000u / (3u * originalRate));
    }

    // The fast rate is read back from the register, not computed from the word that was written.
    const uint32_t fastRate = clockWordRate(hw_read32(clockReg));
    if (fastRate == 0u)
    {
        MV_HAL_DEBUG_FAIL("Invalid Hi Frequency for IOM.");
        hw_write32(clockReg, original);
        return MV_HAL_IOM_ERR_INVALID_OPER;
    }
    const uint32_t slowSelect = selectAtMost(original, kSlowLimitHz);
    if (slowSelect == 0u)
    {
        MV_HAL_DEBUG_FAIL("Could find a valid frequency.  Should never get here.");
        hw_write32(clockReg, original);
        return MV_HAL_IOM_ERR_INVALID_OPER;
    }
    const uint32_t slowWord = withSelect(original, slowSelect);

    // The preamble ends on the level opposite to the first real bit, so that
    // bit makes an edge on the data-out line.
    uint32_t delayCount = 0;
    uint32_t preamble = 0;
    bool waitForRise = false;
    // The last preamble level is chosen against bit 7 of the first byte to go out. Without an
    // offset that is the first data byte (0 for an empty transfer): bit 7 set gives an all-zero
    // preamble and a wait for a rise, clear gives 0xFFFFFF00 and a wait for a fall. With an offset
    // the offset byte goes first: 0x85 gives 0x85000000 and a rise, 0x05 gives 0x05FFFF00 and a
    // fall.
    if (ui32Options & MV_HAL_IOM_OPT_NO_OFFSET)
    {
        delayCount = 1296000000u / (3u * fastRate);
        const uint32_t first = ui32NumBytes != 0u ? (pui32Data[0] & 0xFFu) : 0u;
        waitForRise = (first & 0x80u) != 0u;
        preamble = waitForRise ? 0x00000000u : 0xFFFFFF00u;
    }
    else
    {
        delayCount = 912000000u / (3u * fastRate);
        const uint32_t offset =
            (ui32Options & ORVANE2_IOM_CMD_OFFSET_MASK) >> ORVANE2_IOM_CMD_OFFSET_SHIFT;
        waitForRise = (offset & 0x80u) != 0u;
        preamble = (offset << 24) | (waitForRise ? 0u : 0x00FFFF00u);
    }
    // The offset byte now travels inside the preamble, so the command itself must not send one.
    const uint32_t options = ui32Options | MV_HAL_IOM_OPT_NO_OFFSET;

    const uint32_t chipSelect = ui32ChipSelect & 0x7u;
    const int32_t padOrNone = chipSelectPad(chipSelect);
    if (padOrNone < 0)
    {
        MV_HAL_DEBUG_FAIL(nullptr);
        hw_write32(clockReg, original);
        return MV_HAL_IOM_ERR_INVALID_OPER;
    }
    const uint32_t pad = static_cast<uint32_t>(padOrNone);

    // Only as much data as fits in the FIFO beside the preamble is pushed up front. With a
    // 128-byte FIFO and 200 data bytes this is min(204, 128) - 4 = 124 bytes, while the command
    // still covers all 204 bytes.
    const uint32_t dataBytes =
        minimum(ui32NumBytes + kPreambleBytes, fifoSize(kIom4)) - kPreambleBytes;
    if (!pushWords(kIom4, &preamble, kPreambleBytes) || !pushWords(kIom4, pui32Data, dataBytes))
    {
        hw_write32(clockReg, original);
        return MV_HAL_IOM_ERR_INVALID_OPER;
    }

    // Chip select held inactive (high) by software while the preamble runs.
    const uintptr_t padReg = ORVANE2_GPIO_PADREG(pad);
    // This is captured before the pad becomes a GPIO; iom_workaround_loop writes it back to hand
    // the chip select to the IOM again.
    const uint32_t savedPad = hw_read32(padReg);
    // The output bit is set before the function change, so the pad drives high from the moment it
    // becomes an output.
    mv_hal_gpio_out_bit_set(pad);
    if (pad < ORVANE2_GPIO_PADS)
    {
        mv_hal_gpio_pad_edit(pad, ORVANE2_GPIO_CFG_OUT_PUSHPULL, kGpioOutputPad, 0u);
    }
    // Input on the data-out pad lets dataOutHigh see the line while the loop waits.
    mv_hal_gpio_pad_edit(kMosiPad, 0u, kMosiPadInput, 0u);

    // The pad key stays written until interrupts are restored, which covers the raw pad-register
    // write inside iom_workaround_loop.
    hw_write32(ORVANE2_GPIO_PADKEY_REG, ORVANE2_GPIO_PADKEY);
    // With interrupts masked from the command write to the chip-select release, nothing can
    // stretch the fast-clock, slow-clock and hand-over sequence.
    const uint32_t outerMask = mv_hal_interrupt_master_disable();
    hw_write32(reg(kIom4, ORVANE2_IOM_CMD),
               commandWord(ui32NumBytes + kPreambleBytes, chipSelect, options, false));
    // The preamble runs at the fast rate for delayCount before the clock drops. The slow clock
    // then leaves the loop time to see the edge of the first real bit.
    mv_hal_flash_delay(delayCount);
    hw_write32(clockReg, slowWord);
    const bool edgeSeen = iom_workaround_loop(savedPad, static_cast<uint32_t>(padReg), waitForRise);
    hw_write32(clockReg, original);

    // Input on the data-out pad is turned off again before interrupts are unmasked.
    mv_hal_gpio_pad_edit(kMosiPad, 0u, kMosiPadOutput, 0u);
    setHandoverFailed(kIom4, !edgeSeen);
    mv_hal_interrupt_master_set(outerMask);
    hw_write32(ORVANE2_GPIO_PADKEY_REG, 0u);

    // The clock and the pads have been restored on both outcomes.
    return edgeSeen ? MV_HAL_IOM_SUCCESS : MV_HAL_IOM_ERR_TIMEOUT;
}

// ---- Full duplex (revision 0x22) -------------------------------------------

extern "C" uint32_t mv_hal_iom_spi_fullduplex(uint32_t ui32Module, uint32_t ui32ChipSelect,
                                              uint32_t *pui32TxBuffer, uint32_t *pui32RxBuffer,
                                              uint32_t ui32NumBytes, uint32_t ui32Options)
{
    if (ui32Module >= MV_HAL_IOM_MAX_MODULES)
    {
        return MV_HAL_IOM_ERR_INVALID_MODULE;
    }
    // The status is cleared before the checks, so each failure below overwrites it.
    g_iom_error_status[ui32Module] = MV_HAL_IOM_SUCCESS;
    if (ui32NumBytes == 0u)
    {
        g_iom_error_status[ui32Module] = MV_HAL_IOM_ERR_INVALID_PARAM;
        return MV_HAL_IOM_ERR_INVALID_PARAM;
    }
    // Only revision B2 may run full duplex; mv_hal_iom_spi_fullduplex_nq itself does not check the
    // revision.
    if (chipRevision() != ORVANE2_CHIPREV_B2)
    {
        g_iom_error_status[ui32Module] = MV_HAL_IOM_ERR_INVALID_OPER;
        return MV_HAL_IOM_ERR_INVALID_OPER;
    }
    return mv_hal_iom_spi_fullduplex_nq(ui32Module, ui32ChipSelect, pui32TxBuffer, pui32RxBuffer,
                                        ui32NumBytes, ui32Options);
}

extern "C" uint32_t mv_hal_iom_spi_fullduplex_nq(uint32_t ui32Module, uint32_t ui32ChipSelect,
                                                 uint32_t *pui32TxBuffer, uint32_t *pui32RxBuffer,
                                                 uint32_t ui32NumBytes, uint32_t ui32Options)
{
    if (ui32Module >= MV_HAL_IOM_MAX_MODULES)
    {
        return MV_HAL_IOM_ERR_INVALID_MODULE;
    }
    const uint32_t module = ui32Module;
    // The status is stored as a byte, and the lambda hands it back so that it can be returned in
    // the same expression.
    auto store = [module](uint32_t status)
    {
        g_iom_error_status[module] = static_cast<uint8_t>(status);
        return status;
    };
    // The busy wait comes before the status is cleared, so a timeout here leaves the stored status
    // as TIMEOUT.
    if (!waitNotBusy(module))
    {
        return store(MV_HAL_IOM_ERR_TIMEOUT);
    }
    g_iom_error_status[module] = MV_HAL_IOM_SUCCESS;
    if (ui32NumBytes == 0u || ui32NumBytes > MV_HAL_IOM_MAX_TXNSIZE)
    {
        return store(MV_HAL_IOM_ERR_INVALID_PARAM);
    }

    const uintptr_t cfgReg = reg(module, ORVANE2_IOM_CFG);
    const uintptr_t enReg = reg(module, ORVANE2_IOM_INTEN);
    const uintptr_t clrReg = reg(module, ORVANE2_IOM_INTCLR);
    // Bounds both the transmit fill and the bytes that have been sent but not yet received.
    constexpr uint32_t kSide = ORVANE2_IOM_FIFO_SPLIT_SIZE;

    // From here every return goes through finish, which clears the interrupts, restores the saved
    // enables and drops full duplex. With the enables zeroed, the transfer is driven by this
    // polling loop.
    hw_set_bits32(cfgReg, ORVANE2_IOM_CFG_FULLDUP);
    const uint32_t savedEnables = hw_read32(enReg);
    hw_write32(enReg, 0u);
    hw_write32(clrReg, ORVANE2_IOM_INT_ALL);
    auto finish = [&](uint32_t status)
    {
        hw_write32(clrReg, ORVANE2_IOM_INT_ALL);
        hw_write32(enReg, savedEnables);
        hw_clear_bits32(cfgReg, ORVANE2_IOM_CFG_FULLDUP);
        return status;
    };

    const uint32_t count = ui32NumBytes;
    // Up to one side's worth of data is queued before the command starts the bus.
    uint32_t sent = minimum(count, kSide);
    if (!pushWords(module, pui32TxBuffer, sent))
    {
        return finish(store(MV_HAL_IOM_ERR_INVALID_OPER));
    }
    hw_write32(reg(module, ORVANE2_IOM_CMD),
               commandWord(count, ui32ChipSelect, ui32Options, false));

    uint32_t received = 0;
    StallGuard guard(module);
    bool stalled = false;
    while (sent < count)
    {
        const uint32_t fill = fifoFill(module);
        // Bytes shifted and not yet taken; one word stays behind in case the
        // byte being shifted has not reached it yet.
        const uint32_t shifted = sent > fill ? sent - fill : 0u;
        // For example, with 64 bytes sent, a transmit fill of 20 and none received yet, 44 bytes
        // have been shifted, ready is 44, and 40 bytes are popped while one word stays behind.
        const uint32_t ready = shifted > received ? (shifted - received) & ~3u : 0u;
        uint32_t moved = 0;
        if (ready > 4u)
        {
            moved = ready - 4u;
            popBytes(module, pui32RxBuffer + received / 4u, moved);
            received += moved;
        }
        // More than one side outstanding means the receive side could overflow, so the transfer
        // stops with a resource error.
        if (sent - received > kSide)
        {
            store(MV_HAL_IOM_ERR_RESOURCE_ERR);
            return finish(MV_HAL_IOM_ERR_RESOURCE_ERR);
        }
        const uint32_t room = fill < kSide ? kSide - fill : 0u;
        const uint32_t headroom = kSide - (sent - received);
        const uint32_t left = count - sent;
        // Everything left goes when it fits both limits; otherwise the smaller limit, rounded down
        // to whole words, goes. With room 12, headroom 30 and 50 left the chunk is 12; with 10
        // left it is 10.
        const uint32_t chunk =
            (left <= room && left <= headroom) ? left : minimum(room, headroom) & ~3u;
        if (!pushWords(module, pui32TxBuffer + sent / 4u, chunk))
        {
            return finish(store(MV_HAL_IOM_ERR_INVALID_OPER));
        }
        sent += chunk;
        // A pass counts as progress if it popped or pushed anything.
        if (!guard.pass(moved != 0u || chunk != 0u))
        {
            stalled = true;
            break;
        }
    }

    // A stall, or a command that does not complete within the poll budget, leaves TIMEOUT.
    uint32_t status = MV_HAL_IOM_ERR_TIMEOUT;
    if (!stalled && pollCommandComplete(module))
    {
        status = completionCode(hw_read32(reg(module, ORVANE2_IOM_INTSTAT)));
    }
    store(status);

    // The transmit side empties as the last bytes shift; the receive side
    // then holds everything not yet taken.
    if (!stalled && mv_hal_flash_delay_status_change(ui32StatusTimeout[module],
                                                     reg(module, ORVANE2_IOM_FIFOPTR),
                                                     ORVANE2_IOM_FIFOPTR_FILL_MASK, 0u) != 0u)
    {
        // popBytes takes the whole words, then the last one to three bytes from one more FIFO
        // word.
        popBytes(module, pui32RxBuffer + received / 4u, count - received);
    }
    return finish(status);
}

// ---- Fixed I2C clock words (revision 0x22) ---------------------------------

namespace mv_iom
{

bool usesFixedI2cClock(uint32_t module, uint32_t interfaceMode)
{
    // Only IOM 1, 2, 3 and 5 in I2C mode on revision B2 use the fixed words.
    const bool fixedModule = module == 1u || module == 2u || module == 3u || module == 5u;
    return interfaceMode == MV_HAL_IOM_I2CMODE && fixedModule &&
           chipRevision() == ORVANE2_CHIPREV_B2;
}

uint32_t fixedI2cClockWord(uint32_t frequencyHz)
{
    // Total period 29, low period 14, divider on: 800, 400, 200 or 100 kHz.
    constexpr uint32_t kBase = 0x1D0E1000u;
    // Any other frequency, 100 kHz included, keeps select 5.
    uint32_t select = 5u;
    switch (frequencyHz)
    {
        case 800000u:
            select = 2u;
            break;
        case 400000u:
            select = 3u;
            break;
        case 200000u:
            select = 4u;
            break;
        default:
            break;
    }
    return kBase | (select << ORVANE2_IOM_CLKCFG_FSEL_SHIFT);
}

} // namespace mv_iom

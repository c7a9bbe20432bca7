// Counter/timers: segment configuration, start/stop/clear, period, the
// glitch-free read and interrupt handling.
#include "mv_hal_ctimer.h"

#include "hw/hw_reg.h"
#include "mv_hal_debug.h"
#include "mv_hal_interrupt.h"

// Slot n serves status bit n in mv_hal_ctimer_int_service. Empty slots are skipped.
mv_hal_ctimer_handler_t mv_hal_ctimer_ppfnHandlers[MV_HAL_CTIMER_HANDLER_SLOTS] = {};

extern "C" void mv_hal_ctimer_reset_state(void)
{
    for (mv_hal_ctimer_handler_t &h : mv_hal_ctimer_ppfnHandlers)
    {
        h = nullptr;
    }
}

namespace
{
// The control register holds segment A in its low half and segment B in its high half, so each bit
// appears at n and n + 16. ANDing these constants with a segment mask keeps only the selected
// halves.
constexpr uint32_t kClearBits = ORVANE2_CTIMER_CTRL_CLR | (ORVANE2_CTIMER_CTRL_CLR << 16);
constexpr uint32_t kEnableBits = ORVANE2_CTIMER_CTRL_EN | (ORVANE2_CTIMER_CTRL_EN << 16);

bool highFrequencySelect(uint32_t half)
{
    // The value passed in is one 16-bit half of a control word.
    const uint32_t select = (half & ORVANE2_CTIMER_CTRL_CLK_MASK) >> ORVANE2_CTIMER_CTRL_CLK_SHIFT;
    return select >= ORVANE2_CTIMER_CLK_HF_FIRST && select <= ORVANE2_CTIMER_CLK_HF_LAST;
}

// The high-frequency oscillator stays requested while any timer counts from
// it; the request bit is set when none does.
void updateClockRequest()
{
    const uint32_t stimerSelect = hw_read32(ORVANE2_STIMER_CFG) & ORVANE2_STIMER_CFG_CLKSEL_MASK;
    // The system timer is checked first, since its HFRC divisions also need the oscillator. The
    // loop then stops at the first timer that needs it.
    bool needed = stimerSelect == ORVANE2_STIMER_CLK_HFRC_DIV16 ||
                  stimerSelect == ORVANE2_STIMER_CLK_HFRC_DIV256;
    for (uint32_t timer = 0; timer < ORVANE2_CTIMER_COUNT && !needed; timer++)
    {
        const uint32_t control = hw_read32(ORVANE2_CTIMER_CTRL(timer));
        needed = highFrequencySelect(control & 0xFFFFu) || highFrequencySelect(control >> 16);
    }
    if (needed)
    {
        hw_clear_bits32(ORVANE2_PWRCTRL_CLKREQ, ORVANE2_PWRCTRL_CLKREQ_NO_HFRC);
    }
    else
    {
        hw_set_bits32(ORVANE2_PWRCTRL_CLKREQ, ORVANE2_PWRCTRL_CLKREQ_NO_HFRC);
    }
}

// The part of a three-read sample that belongs to the segment.
uint32_t segmentValue(uint32_t raw, uint32_t segmentMask)
{
    switch (segmentMask)
    {
        case MV_HAL_CTIMER_SEGMENT_B:
            return raw >> 16;
        case MV_HAL_CTIMER_SEGMENT_A:
            return raw & 0xFFFFu;
        default:
            return raw;
    }
}
} // namespace

extern "C" void mv_hal_ctimer_config_single(uint32_t ui32TimerNumber, uint32_t ui32SegmentMask,
                                            mv_hal_ctimer_cfg_t ui32ConfigVal)
{
    // For segment B the value is moved into the high half. The mask then drops any bits outside
    // the segment, and the read below keeps the other segment's bits.
    const uint32_t word =
        (ui32SegmentMask == MV_HAL_CTIMER_SEGMENT_B ? ui32ConfigVal << 16 : ui32ConfigVal) &
        ui32SegmentMask;
    const uint32_t state = mv_hal_interrupt_master_disable();
    const uintptr_t control = ORVANE2_CTIMER_CTRL(ui32TimerNumber);
    uint32_t value = word | (hw_read32(control) & ~ui32SegmentMask);
    if (ui32SegmentMask == MV_HAL_CTIMER_SEGMENT_LINKED)
    {
        value |= ORVANE2_CTIMER_CTRL_LINK;
    }
    hw_write32(control, value);
    // The clock request is re-evaluated after every configuration change, while interrupts are
    // still masked.
    updateClockRequest();
    mv_hal_interrupt_master_set(state);
}

extern "C" void mv_hal_ctimer_start(uint32_t ui32TimerNumber, uint32_t ui32SegmentMask)
{
    const uint32_t state = mv_hal_interrupt_master_disable();
    // One write both releases the clear bit and sets the enable bit for the chosen halves. A
    // counter held by mv_hal_ctimer_clear therefore starts counting from zero.
    hw_modify32(ORVANE2_CTIMER_CTRL(ui32TimerNumber), kClearBits & ui32SegmentMask,
                kEnableBits & ui32SegmentMask);
    mv_hal_interrupt_master_set(state);
}

extern "C" void mv_hal_ctimer_stop(uint32_t ui32TimerNumber, uint32_t ui32SegmentMask)
{
    const uint32_t state = mv_hal_interrupt_master_disable();
    // Only the enable bit changes, so the count is kept.
    hw_clear_bits32(ORVANE2_CTIMER_CTRL(ui32TimerNumber), kEnableBits & ui32SegmentMask);
    mv_hal_interrupt_master_set(state);
}

extern "C" void mv_hal_ctimer_clear(uint32_t ui32TimerNumber, uint32_t ui32SegmentMask)
{
    const uint32_t state = mv_hal_interrupt_master_disable();
    hw_set_bits32(ORVANE2_CTIMER_CTRL(ui32TimerNumber), kClearBits & ui32SegmentMask);
    mv_hal_interrupt_master_set(state);
}

extern "C" void mv_hal_ctimer_period_set(uint32_t ui32TimerNumber, uint32_t ui32SegmentMask,
                                         uint32_t ui32Period, uint32_t ui32OnTime)
{
    const uint32_t state = mv_hal_interrupt_master_disable();
    uint32_t control = hw_read32(ORVANE2_CTIMER_CTRL(ui32TimerNumber));
    if (ui32SegmentMask == MV_HAL_CTIMER_SEGMENT_B)
    {
        // The shift makes segment B's function field readable at the same position as segment A's.
        control >>= 16;
    }
    const uint32_t function =
        (control & ORVANE2_CTIMER_CTRL_FN_MASK) >> ORVANE2_CTIMER_CTRL_FN_SHIFT;
    uint32_t compare0 = ui32Period;
    uint32_t compare1 = 0;
    if (function == ORVANE2_CTIMER_FN_SINGLE_PULSE || function == ORVANE2_CTIMER_FN_REPEAT_PULSE)
    {
        // In pulse modes the output switches at compare0 and the period ends at compare1. Example:
        // period 100 and on time 25 give compare0 75 and compare1 100, so the written word is (100
        // << 16) | 75.
        compare0 = ui32Period - ui32OnTime;
        compare1 = ui32Period;
    }
    const uint32_t low = (compare1 << 16) | (compare0 & 0xFFFFu);
    switch (ui32SegmentMask)
    {
        case MV_HAL_CTIMER_SEGMENT_A:
            hw_write32(ORVANE2_CTIMER_CMPRA(ui32TimerNumber), low);
            break;
        case MV_HAL_CTIMER_SEGMENT_B:
            hw_write32(ORVANE2_CTIMER_CMPRB(ui32TimerNumber), low);
            break;
        case MV_HAL_CTIMER_SEGMENT_LINKED:
            hw_write32(ORVANE2_CTIMER_CMPRA(ui32TimerNumber), low);
            // For a linked timer, the low halves of both compare values go to CMPRA and the high
            // halves to CMPRB. Example: period 0x12345 in a non-pulse mode gives CMPRA 0x2345 and
            // CMPRB 0x0001.
            hw_write32(ORVANE2_CTIMER_CMPRB(ui32TimerNumber),
                       (compare1 & 0xFFFF0000u) | (compare0 >> 16));
            break;
        // Any other mask writes no compare register.
        default:
            break;
    }
    mv_hal_interrupt_master_set(state);
}

extern "C" void back2back_reads(uint32_t ui32Address, uint32_t ui32Data[3])
{
    // Masking interrupts keeps the three reads back to back, so the samples are taken close enough
    // together to be compared with each other.
    const uint32_t state = mv_hal_interrupt_master_disable();
    ui32Data[0] = hw_read32(ui32Address);
    ui32Data[1] = hw_read32(ui32Address);
    ui32Data[2] = hw_read32(ui32Address);
    mv_hal_interrupt_master_set(state);
}

extern "C" uint32_t mv_hal_ctimer_read(uint32_t ui32TimerNumber, uint32_t ui32SegmentMask)
{
    uint32_t raw[3];
    back2back_reads(ORVANE2_CTIMER_TMR(ui32TimerNumber), raw);
    const uint32_t a = segmentValue(raw[0], ui32SegmentMask);
    const uint32_t b = segmentValue(raw[1], ui32SegmentMask);
    const uint32_t c = segmentValue(raw[2], ui32SegmentMask);
    // Equal first samples mean the counter was steady, so the value is taken without looking at
    // the third.
    if (a == b)
    {
        return b;
    }
    // The counter moved between the first two reads: the third is taken when
    // it follows either of them by at most one count or has wrapped to 0.
    if (c == b || c == b + 1u || c == 0u || c == a || c == a + 1u)
    {
        return c;
    }
    // The debug hook is called, and the third sample is still returned.
    MV_HAL_DEBUG_FAIL("Bad CTIMER read");
    return c;
}

extern "C" void mv_hal_ctimer_int_enable(uint32_t ui32Interrupt)
{
    const uint32_t state = mv_hal_interrupt_master_disable();
    hw_set_bits32(ORVANE2_CTIMER_INTEN, ui32Interrupt);
    mv_hal_interrupt_master_set(state);
}

extern "C" void mv_hal_ctimer_int_clear(uint32_t ui32Interrupt)
{
    hw_write32(ORVANE2_CTIMER_INTCLR, ui32Interrupt);
}

extern "C" uint32_t mv_hal_ctimer_int_status_get(bool bEnabledOnly)
{
    if (!bEnabledOnly)
    {
        return hw_read32(ORVANE2_CTIMER_INTSTAT);
    }
    const uint32_t state = mv_hal_interrupt_master_disable();
    // Both registers are read with interrupts masked, so the enable mask matches the status it
    // filters.
    const uint32_t status = hw_read32(ORVANE2_CTIMER_INTSTAT) & hw_read32(ORVANE2_CTIMER_INTEN);
    mv_hal_interrupt_master_set(state);
    return status;
}

extern "C" void mv_hal_ctimer_int_service(uint32_t ui32Status)
{
    // Status bits at or above MV_HAL_CTIMER_HANDLER_SLOTS are dropped.
    uint32_t bits = ui32Status & ((1u << MV_HAL_CTIMER_HANDLER_SLOTS) - 1u);
    while (bits != 0u)
    {
        // The highest set bit is served first, so status 0b1010 runs slot 3 and then slot 1. Each
        // bit is cleared before its handler runs, so each slot runs at most once per call.
        const uint32_t slot = 31u - static_cast<uint32_t>(__builtin_clz(bits));
        bits &= ~(1u << slot);
        const mv_hal_ctimer_handler_t handler = mv_hal_ctimer_ppfnHandlers[slot];
        if (handler != nullptr)
        {
            handler();
        }
    }
}

// The Orvane2 timer block's configuration; see timer_block.hpp.
#include "sim/orvane2/timer_block.hpp"

#include <bit>

#include "orvane2_regs.h"

namespace sim::orvane2
{

namespace
{
// Offsets of both the counter/timer and the system timer registers are taken from CTIMER_BASE, so
// the two configs share one offset space.
constexpr uint32_t off(uint32_t address)
{
    return address - ORVANE2_CTIMER_BASE;
}

// Base oscillator rates that the clock tables below are built from.
constexpr uint64_t kHfrcHz = 48'000'000;
constexpr uint64_t kXtHz = 32768;
constexpr uint64_t kLfrcHz = 1024;

// Fails the build if the register header's CTIMER control-bit and function encodings differ from
// what CtimerModel expects.
static_assert(CtimerModel::sameEncoding(
    {ORVANE2_CTIMER_CTRL_EN, ORVANE2_CTIMER_CTRL_CLK_MASK, ORVANE2_CTIMER_CTRL_FN_MASK,
     ORVANE2_CTIMER_CTRL_IE0, ORVANE2_CTIMER_CTRL_IE1, ORVANE2_CTIMER_CTRL_CLR,
     ORVANE2_CTIMER_CTRL_LINK, ORVANE2_CTIMER_FN_SINGLE_COUNT, ORVANE2_CTIMER_FN_REPEAT_COUNT,
     ORVANE2_CTIMER_FN_SINGLE_PULSE, ORVANE2_CTIMER_FN_REPEAT_PULSE}));
// The same compile-time check for the system timer, using compares 0 and 7 as the two ends of the
// compare bit range.
static_assert(StimerModel::sameEncoding(ORVANE2_STIMER_CFG_CLKSEL_MASK, ORVANE2_STIMER_CFG_FREEZE,
                                        ORVANE2_STIMER_CFG_COMPARE_EN(0),
                                        ORVANE2_STIMER_CFG_COMPARE_EN(7),
                                        ORVANE2_STIMER_INT_COMPARE(0),
                                        ORVANE2_STIMER_INT_COMPARE(7)));

// Timer registers repeat every stride bytes, where the stride is timer 1's offset from the base.
// There is no interrupt-set register.
constexpr CtimerModel::Config kCtimer{
    .timers = ORVANE2_CTIMER_COUNT,
    .stride = off(ORVANE2_CTIMER_TMR(1)),
    .intEn = off(ORVANE2_CTIMER_INTEN),
    .intStatus = off(ORVANE2_CTIMER_INTSTAT),
    .intClear = off(ORVANE2_CTIMER_INTCLR),
    .intSet = std::nullopt,
    .compare1StatusShift = std::countr_zero(ORVANE2_CTIMER_INT_CMP1(0u, 0u)),
    .irq = ORVANE2_IRQ_CTIMER,
    .clocks = rateTable<CtimerModel::kClockSelects>({
        {ORVANE2_CTIMER_CLK_HFRC_DIV4, hz(kHfrcHz, 4)},
        {ORVANE2_CTIMER_CLK_HFRC_DIV16, hz(kHfrcHz, 16)},
        {ORVANE2_CTIMER_CLK_HFRC_DIV256, hz(kHfrcHz, 256)},
        {ORVANE2_CTIMER_CLK_HFRC_DIV1024, hz(kHfrcHz, 1024)},
        {ORVANE2_CTIMER_CLK_HFRC_DIV4K, hz(kHfrcHz, 4096)},
        {ORVANE2_CTIMER_CLK_XT, hz(kXtHz)},
        {ORVANE2_CTIMER_CLK_XT_DIV2, hz(kXtHz, 2)},
        {ORVANE2_CTIMER_CLK_XT_DIV16, hz(kXtHz, 16)},
        {ORVANE2_CTIMER_CLK_XT_DIV256, hz(kXtHz, 256)},
        {ORVANE2_CTIMER_CLK_LFRC_DIV2, hz(kLfrcHz, 2)},
        {ORVANE2_CTIMER_CLK_LFRC_DIV32, hz(kLfrcHz, 32)},
        {ORVANE2_CTIMER_CLK_LFRC_DIV1K, hz(kLfrcHz, 1024)},
    }),
};

// The system timer has no overflow interrupt and no interrupt-set register. Its compare interrupts
// start at IRQ_STIMER_CMPR0.
constexpr StimerModel::Config kStimer{
    .cfg = off(ORVANE2_STIMER_CFG),
    .counter = off(ORVANE2_STIMER_COUNTER),
    .compare = off(ORVANE2_STIMER_CMPR(0)),
    .intEn = off(ORVANE2_STIMER_INTEN),
    .intStatus = off(ORVANE2_STIMER_INTSTAT),
    .intClear = off(ORVANE2_STIMER_INTCLR),
    .intSet = std::nullopt,
    .clearBit = 0,
    .firstCompareIrq = ORVANE2_IRQ_STIMER_CMPR0,
    .overflowIrq = std::nullopt,
    .overflowStatus = 0,
    .clocks = rateTable<StimerModel::kClockSelects>({
        {ORVANE2_STIMER_CLK_HFRC_DIV16, hz(kHfrcHz, 16)},
        {ORVANE2_STIMER_CLK_HFRC_DIV256, hz(kHfrcHz, 256)},
        {ORVANE2_STIMER_CLK_XT, hz(kXtHz)},
        {ORVANE2_STIMER_CLK_XT_DIV2, hz(kXtHz, 2)},
        {ORVANE2_STIMER_CLK_XT_DIV32, hz(kXtHz, 32)},
        {ORVANE2_STIMER_CLK_LFRC, hz(kLfrcHz)},
    }),
};
} // namespace

TimerBlockModel::Config timerBlockConfig()
{
    // Bundles the block name with both configurations.
    return {"TIMERS", kCtimer, kStimer};
}

} // namespace sim::orvane2

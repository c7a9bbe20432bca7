// The Orvane3 timer block's configuration; see timer_block.hpp.
#include "sim/orvane3/timer_block.hpp"

#include <bit>

#include "mv_hal_orvane3_regs.h"

namespace sim::orvane3
{

namespace
{
// Register offsets are taken from the CTIMER base because both timer models share one block
// window.
constexpr uint32_t off(uint32_t address)
{
    return address - O3_CTIMER_BASE;
}

// Base oscillator rates that the clock tables divide: for example hz(kHfrcHz, 16) is 48 MHz / 16 =
// 3 MHz.
constexpr uint64_t kHfrcHz = 48'000'000;
constexpr uint64_t kXtHz = 32768;
constexpr uint64_t kLfrcHz = 1024;
// System timer status bits 8 (overflow) and 9 (capture).
constexpr uint32_t kStimerOverflowAndCapture =
    O3_STIMER_INT_OVERFLOW | (O3_STIMER_INT_OVERFLOW << 1);

// Compilation stops unless CtimerModel::sameEncoding accepts these register-header constants,
// which ties the generic model to this chip's control and function bit layout.
static_assert(CtimerModel::sameEncoding(
    {O3_CTIMER_CTRL_EN, O3_CTIMER_CTRL_CLK_MASK, O3_CTIMER_CTRL_FN_MASK, O3_CTIMER_CTRL_IE0,
     O3_CTIMER_CTRL_IE1, O3_CTIMER_CTRL_CLR, O3_CTIMER_CTRL_LINK, O3_CTIMER_FN_SINGLE_COUNT,
     O3_CTIMER_FN_REPEAT_COUNT, O3_CTIMER_FN_PULSE_ONCE, O3_CTIMER_FN_PULSE_CONT}));
// The same compile-time check for the system timer's clock-select, freeze, compare-enable and
// compare-status bits.
static_assert(StimerModel::sameEncoding(O3_STIMER_CFG_CLKSEL_MASK, O3_STIMER_CFG_FREEZE,
                                        O3_STIMER_CFG_COMPARE_EN(0), O3_STIMER_CFG_COMPARE_EN(7),
                                        O3_STIMER_INT_COMPARE(0), O3_STIMER_INT_COMPARE(7)));

// Counter/timer description handed to the generic CtimerModel: register offsets within the block,
// interrupt, and a clock-select rate table.
constexpr CtimerModel::Config kCtimer{
    .timers = O3_CTIMER_COUNT,
    .stride = O3_CTIMER_STRIDE,
    .intEn = off(O3_CTIMER_INTEN),
    .intStatus = off(O3_CTIMER_INTSTAT),
    .intClear = off(O3_CTIMER_INTCLR),
    .intSet = off(O3_CTIMER_INTSET),
    .compare1StatusShift = std::countr_zero(O3_CTIMER_INT_CMP1(0u, 0u)),
    .irq = O3_IRQ_CTIMER,
    .clocks = rateTable<CtimerModel::kClockSelects>({
        {O3_CTIMER_CLK_HFRC_DIV4, hz(kHfrcHz, 4)},
        {O3_CTIMER_CLK_HFRC_DIV16, hz(kHfrcHz, 16)},
        {O3_CTIMER_CLK_HFRC_DIV256, hz(kHfrcHz, 256)},
        {O3_CTIMER_CLK_HFRC_DIV1024, hz(kHfrcHz, 1024)},
        {O3_CTIMER_CLK_HFRC_DIV4K, hz(kHfrcHz, 4096)},
        {O3_CTIMER_CLK_XT, hz(kXtHz)},
        {O3_CTIMER_CLK_XT_DIV2, hz(kXtHz, 2)},
        {O3_CTIMER_CLK_XT_DIV16, hz(kXtHz, 16)},
        {O3_CTIMER_CLK_XT_DIV128, hz(kXtHz, 128)},
        {O3_CTIMER_CLK_LFRC_DIV2, hz(kLfrcHz, 2)},
        {O3_CTIMER_CLK_LFRC_DIV32, hz(kLfrcHz, 32)},
        {O3_CTIMER_CLK_LFRC_DIV1K, hz(kLfrcHz, 1024)},
        {O3_CTIMER_CLK_LFRC, hz(kLfrcHz)},
        {O3_CTIMER_CLK_RTC_100HZ, hz(100)},
        {O3_CTIMER_CLK_HCLK_DIV4, hz(kHfrcHz, 4)}, // whatever the core clock
        {O3_CTIMER_CLK_XT_DIV4, hz(kXtHz, 4)},
        {O3_CTIMER_CLK_XT_DIV8, hz(kXtHz, 8)},
        {O3_CTIMER_CLK_XT_DIV32, hz(kXtHz, 32)},
    }),
};

// System timer description using the same block-relative offsets as STimerModel, with compare
// interrupts numbered from O3_IRQ_STIMER_CMPR0.
constexpr StimerModel::Config kStimer{
    .cfg = off(O3_STIMER_CFG),
    .counter = off(O3_STIMER_COUNTER),
    .compare = off(O3_STIMER_CMPR(0)),
    .intEn = off(O3_STIMER_INTEN),
    .intStatus = off(O3_STIMER_INTSTAT),
    .intClear = off(O3_STIMER_INTCLR),
    .intSet = off(O3_STIMER_INTSET),
    .clearBit = O3_STIMER_CFG_CLEAR,
    .firstCompareIrq = O3_IRQ_STIMER_CMPR0,
    .overflowIrq = O3_IRQ_STIMER,
    .overflowStatus = kStimerOverflowAndCapture,
    .clocks = rateTable<StimerModel::kClockSelects>({
        {O3_STIMER_CLK_HFRC_3MHZ, hz(kHfrcHz, 16)},
        {O3_STIMER_CLK_HFRC_187KHZ, hz(kHfrcHz, 256)},
        {O3_STIMER_CLK_XTAL_32KHZ, hz(kXtHz)},
        {O3_STIMER_CLK_XTAL_16KHZ, hz(kXtHz, 2)},
        {O3_STIMER_CLK_XTAL_1KHZ, hz(kXtHz, 32)},
        {O3_STIMER_CLK_LFRC_1KHZ, hz(kLfrcHz)},
    }),
};
} // namespace

// Bundles the block name with both timer descriptions into one TimerBlockModel::Config.
TimerBlockModel::Config timerBlockConfig()
{
    return {"orvane3.timers", kCtimer, kStimer};
}

} // namespace sim::orvane3

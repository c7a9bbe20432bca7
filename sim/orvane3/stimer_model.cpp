// Orvane3 system timer model; see stimer_model.hpp.
#include "sim/orvane3/stimer_model.hpp"

#include <optional>

#include "mv_hal_orvane3_regs.h"
#include "sim/board.hpp"

namespace sim::orvane3
{

namespace
{
// Offsets are relative to O3_CTIMER_BASE because the system timer sits in the same register window
// that TimerBlockModel routes.
constexpr uint32_t kOffCfg = O3_STIMER_CFG - O3_CTIMER_BASE;
constexpr uint32_t kOffCounter = O3_STIMER_COUNTER - O3_CTIMER_BASE;
constexpr uint32_t kOffCmpr0 = O3_STIMER_CMPR(0) - O3_CTIMER_BASE;
// One past the last compare register; offsets in [kOffCmpr0, kOffCmprEnd) are compares 0 to 7,
// four bytes apart.
constexpr uint32_t kOffCmprEnd = O3_STIMER_CMPR(8) - O3_CTIMER_BASE;
constexpr uint32_t kOffInten = O3_STIMER_INTEN - O3_CTIMER_BASE;
constexpr uint32_t kOffIntstat = O3_STIMER_INTSTAT - O3_CTIMER_BASE;
constexpr uint32_t kOffIntclr = O3_STIMER_INTCLR - O3_CTIMER_BASE;
constexpr uint32_t kOffIntset = O3_STIMER_INTSET - O3_CTIMER_BASE;
// A compare equal to the current count fires only after the counter wraps through all 2^32 values.
constexpr uint64_t kWrap = uint64_t{1} << 32;
// Status bits 8 and 9 share the single overflow interrupt line.
constexpr uint32_t kOverflowLineBits = 0x300u;

// One interrupt line per compare, numbered consecutively from O3_IRQ_STIMER_CMPR0.
std::array<IrqLine, STimerModel::kCompares> makeLines(Board &board)
{
    return {IrqLine(board, O3_IRQ_STIMER_CMPR0 + 0), IrqLine(board, O3_IRQ_STIMER_CMPR0 + 1),
            IrqLine(board, O3_IRQ_STIMER_CMPR0 + 2), IrqLine(board, O3_IRQ_STIMER_CMPR0 + 3),
            IrqLine(board, O3_IRQ_STIMER_CMPR0 + 4), IrqLine(board, O3_IRQ_STIMER_CMPR0 + 5),
            IrqLine(board, O3_IRQ_STIMER_CMPR0 + 6), IrqLine(board, O3_IRQ_STIMER_CMPR0 + 7)};
}
} // namespace

// Maps a CLKSEL field to a tick rate; any unlisted select yields a default Rate{}.
Rate STimerModel::clockRate(unsigned select)
{
    switch (select)
    {
        case O3_STIMER_CLK_HFRC_3MHZ:
            return hz(3'000'000);
        case O3_STIMER_CLK_HFRC_187KHZ:
            return hz(187'500);
        case O3_STIMER_CLK_XTAL_32KHZ:
            return hz(32768);
        case O3_STIMER_CLK_XTAL_16KHZ:
            return hz(16384);
        case O3_STIMER_CLK_XTAL_1KHZ:
            return hz(1024);
        case O3_STIMER_CLK_LFRC_1KHZ:
            return hz(1024);
        default:
            return Rate{};
    }
}

STimerModel::STimerModel(Board &board)
    : board_(board), compareLines_(makeLines(board)), overflowLine_(board, O3_IRQ_STIMER)
{
}

STimerModel::~STimerModel()
{
    // Cancels the pending match event so the clock never calls match() on a destroyed model.
    board_.clock().cancel(event_);
}

void STimerModel::reset()
{
    board_.clock().cancel(event_);
    event_ = 0;
    config_ = 0;
    value_ = 0;
    anchorTick_ = 0;
    rate_ = Rate{};
    compare_.fill(0);
    writes_.fill(0);
    enable_ = 0;
    status_ = 0;
    skew_ = 0;
    skewWrites_ = 0;
    // With status and enables cleared, every compare line and the overflow line are driven low.
    updateLines();
}

bool STimerModel::running() const
{
    // The counter advances only when neither FREEZE nor CLEAR is set and the selected clock is
    // running.
    return (config_ & (O3_STIMER_CFG_FREEZE | O3_STIMER_CFG_CLEAR)) == 0 && rate_.running();
}

uint32_t STimerModel::counter() const
{
    if (!running())
    {
        return value_;
    }
    // The count is the value at the last anchor plus ticks since then, wrapping modulo 2^32
    // through the uint32_t cast and addition.
    return value_ + static_cast<uint32_t>(ticksAt(rate_, board_.clock().now()) - anchorTick_);
}

// The next writes compare writes land counts later than asked, or earlier when counts is negative.
void STimerModel::setCompareWriteSkew(int32_t counts, unsigned writes)
{
    skew_ = counts;
    skewWrites_ = writes;
}

// Folds elapsed ticks into value_ and moves the tick origin to now; it must run before rate or
// compare changes so no counts are lost or double-counted.
void STimerModel::anchor()
{
    value_ = counter();
    anchorTick_ = ticksAt(rate_, board_.clock().now());
}

void STimerModel::reanchor()
{
    // While CLEAR is set, running() is false, so the counter stays at 0 until CLEAR is released.
    if ((config_ & O3_STIMER_CFG_CLEAR) != 0)
    {
        value_ = 0;
    }
    // The rate is taken from the newly merged config and counting restarts from the current
    // instant.
    rate_ = clockRate(config_ & O3_STIMER_CFG_CLKSEL_MASK);
    anchorTick_ = ticksAt(rate_, board_.clock().now());
    reschedule();
}

void STimerModel::reschedule()
{
    board_.clock().cancel(event_);
    event_ = 0;
    if (!running())
    {
        return;
    }
    std::optional<uint64_t> next;
    for (unsigned n = 0; n < kCompares; ++n)
    {
        if ((config_ & O3_STIMER_CFG_COMPARE_EN(n)) == 0)
        {
            continue;
        }
        // Distance to each enabled compare is counted modulo 2^32: compare 5 with count 0xFFFFFFFE
        // gives 7.
        const uint64_t d = static_cast<uint32_t>(compare_[n] - value_);
        // A zero distance means the compare was just reached, so the next hit is a full wrap away.
        const uint64_t k = d == 0 ? kWrap : d;
        if (!next || k < *next)
        {
            next = k;
        }
    }
    if (next)
    {
        // One event covers all compares, timed at the earliest one; when no compare is enabled,
        // nothing is scheduled.
        event_ =
            board_.clock().schedule(timeOfTick(rate_, anchorTick_ + *next), [this] { match(); });
    }
}

void STimerModel::match()
{
    event_ = 0;
    // Anchoring at the event makes value_ equal the matched compare, so every enabled compare
    // holding that value flags in the same pass.
    anchor();
    for (unsigned n = 0; n < kCompares; ++n)
    {
        if ((config_ & O3_STIMER_CFG_COMPARE_EN(n)) != 0 && compare_[n] == value_)
        {
            status_ |= O3_STIMER_INT_COMPARE(n);
        }
    }
    updateLines();
    // After the match, the same compare has distance 0 and is next due one full wrap later.
    reschedule();
}

void STimerModel::updateLines()
{
    // A line is high while its status bit is both set and enabled.
    const uint32_t active = status_ & enable_;
    for (unsigned n = 0; n < kCompares; ++n)
    {
        compareLines_[n].set((active & O3_STIMER_INT_COMPARE(n)) != 0);
    }
    overflowLine_.set((active & kOverflowLineBits) != 0);
}

uint32_t STimerModel::readWord(uint32_t offset)
{
    if (offset >= kOffCmpr0 && offset < kOffCmprEnd)
    {
        return compare_[(offset - kOffCmpr0) / 4];
    }
    switch (offset)
    {
        case kOffCfg:
            return config_;
        case kOffCounter:
            return counter();
        case kOffInten:
            return enable_;
        case kOffIntstat:
            return status_;
        default:
            // Unlisted offsets read as zero, including the write-only clear and set registers.
            return 0;
    }
}

void STimerModel::writeWord(uint32_t offset, uint32_t value, uint32_t lanes)
{
    if (offset >= kOffCmpr0 && offset < kOffCmprEnd)
    {
        const unsigned n = (offset - kOffCmpr0) / 4;
        // The compare is relative to the count at the moment of the write, so the model anchors
        // first to get that count.
        anchor();
        int32_t late = 0;
        if (skewWrites_ != 0)
        {
            late = skew_;
            --skewWrites_;
        }
        // A compare write stores the current count plus the written lanes plus any skew: with
        // count 1000, writing 50 sets 1050.
        compare_[n] = value_ + (value & lanes) + static_cast<uint32_t>(late);
        ++writes_[n];
        reschedule();
        return;
    }
    switch (offset)
    {
        case kOffCfg:
            // Anchoring under the old config keeps the counts accrued so far; reanchor() then
            // applies the new rate and CLEAR.
            anchor();
            config_ = mergeLanes(config_, value, lanes);
            reanchor();
            return;
        case kOffInten:
            enable_ = mergeLanes(enable_, value, lanes);
            break;
        case kOffIntclr:
            status_ &= ~(value & lanes);
            break;
        case kOffIntset:
            status_ |= value & lanes;
            break;
        default:
            // Writes to the counter and to unknown offsets change nothing, and the lines are not
            // refreshed.
            return; // the counter is read-only
    }
    updateLines();
}

} // namespace sim::orvane3

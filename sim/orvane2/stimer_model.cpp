// Orvane2 system timer model; see stimer_model.hpp for what it covers.
#include "sim/orvane2/stimer_model.hpp"

#include <limits>

#include "orvane2_regs.h"
#include "sim/board.hpp"

namespace sim::orvane2
{

namespace
{
// One full period of the 32-bit counter, used when adding whole wraps.
constexpr uint64_t kWrap = uint64_t{1} << 32;
constexpr uint32_t off(uint32_t address)
{
    return address - ORVANE2_CTIMER_BASE;
}

// Edges after the anchor at which a counter that held `from` at the anchor
// next reaches `target`, strictly after `after` edges.
uint64_t nextReach(uint32_t from, uint32_t target, uint64_t after)
{
    // Worked example: from 10 and target 15 give first 5. With after 0 the answer is 5; with after
    // 7 it is 5 + 2^32, the next wrap. When target equals from, first becomes a full period rather
    // than 0.
    uint64_t first = (uint64_t{target} + kWrap - from) % kWrap;
    if (first == 0)
    {
        first = kWrap;
    }
    return first > after ? first : first + ((after - first) / kWrap + 1) * kWrap;
}
} // namespace

StimerModel::StimerModel(Board &board, unsigned firstIrq) : board_(board), firstIrq_(firstIrq)
{
    reset();
}

StimerModel::~StimerModel()
{
    // The scheduled callback captures this, so it must be cancelled before the model is destroyed.
    board_.clock().cancel(event_);
}

void StimerModel::reset()
{
    board_.clock().cancel(event_);
    event_ = 0;
    config_ = inten_ = status_ = 0;
    compare_.fill(0);
    writes_.fill(0);
    anchorValue_ = 0;
    anchorEdge_ = 0;
    checked_ = 0;
    clock_ = {};
    for (unsigned n = 0; n < kCompares; n++)
    {
        lines_[n] = false;
        // Every line is driven low even if lines_ already shows low, so the CPU side matches after
        // reset.
        board_.cpu().setIrqLine(firstIrq_ + n, false);
    }
}

// Selections not listed here give a default-constructed Rate.
Rate StimerModel::clockOf(unsigned select)
{
    switch (select)
    {
        case ORVANE2_STIMER_CLK_HFRC_DIV16:
            return {3000000, 1};
        case ORVANE2_STIMER_CLK_HFRC_DIV256:
            return {375000, 2};
        case ORVANE2_STIMER_CLK_XT:
            return {32768, 1};
        case ORVANE2_STIMER_CLK_XT_DIV2:
            return {16384, 1};
        case ORVANE2_STIMER_CLK_XT_DIV32:
        case ORVANE2_STIMER_CLK_LFRC:
            return {1024, 1};
        default:
            return {};
    }
}

bool StimerModel::running() const
{
    // FREEZE stops counting even while the selected clock runs.
    return (config_ & ORVANE2_STIMER_CFG_FREEZE) == 0 && clock_.running();
}

uint64_t StimerModel::edgesSinceAnchor() const
{
    const uint64_t edges = ticksAt(clock_, board_.clock().now());
    // If the clock's tick count is below the anchor, this returns 0 instead of a huge unsigned
    // difference.
    return edges > anchorEdge_ ? edges - anchorEdge_ : 0;
}

uint32_t StimerModel::counter() const
{
    // While stopped, the counter holds the value captured at the last re-anchoring.
    if (!running())
    {
        return anchorValue_;
    }
    // The sum is truncated to 32 bits, so the counter wraps.
    return static_cast<uint32_t>(anchorValue_ + edgesSinceAnchor());
}

void StimerModel::sync()
{
    if (running())
    {
        const uint64_t now = edgesSinceAnchor();
        for (unsigned n = 0; n < kCompares; n++)
        {
            // A compare matches if its next reach after checked_ edges falls at or before now.
            // checked_ then moves up so the same crossing is not counted twice, and several
            // crossings since the last sync still set only one status bit.
            if ((config_ & ORVANE2_STIMER_CFG_COMPARE_EN(n)) &&
                nextReach(anchorValue_, compare_[n], checked_) <= now)
            {
                status_ |= ORVANE2_STIMER_INT_COMPARE(n);
            }
        }
        checked_ = now > checked_ ? now : checked_;
    }
    // Lines are refreshed even while stopped, because status or enables may have changed.
    updateLines();
}

void StimerModel::reschedule()
{
    board_.clock().cancel(event_);
    event_ = 0;
    if (!running())
    {
        return;
    }
    // Only the earliest match among the enabled compares is scheduled. Its callback syncs and then
    // schedules the next one.
    Time best = kNever;
    for (unsigned n = 0; n < kCompares; n++)
    {
        if (config_ & ORVANE2_STIMER_CFG_COMPARE_EN(n))
        {
            const Time t =
                timeOfTick(clock_, anchorEdge_ + nextReach(anchorValue_, compare_[n], checked_));
            best = t < best ? t : best;
        }
    }
    if (best != kNever)
    {
        event_ = board_.clock().schedule(best,
                                         [this]
                                         {
                                             // Cleared first so the reschedule inside does not
                                             // cancel the event that is already running.
                                             event_ = 0;
                                             sync();
                                             reschedule();
                                         });
    }
}

void StimerModel::updateLines()
{
    for (unsigned n = 0; n < kCompares; n++)
    {
        // A line is high while both its compare's status bit and enable bit are set. setIrqLine is
        // called only when the state changes.
        const bool line = (status_ & inten_ & ORVANE2_STIMER_INT_COMPARE(n)) != 0;
        if (line != lines_[n])
        {
            lines_[n] = line;
            board_.cpu().setIrqLine(firstIrq_ + n, line);
        }
    }
}

uint32_t StimerModel::readWord(uint32_t offset)
{
    if (offset >= off(ORVANE2_STIMER_CMPR(0)) && offset < off(ORVANE2_STIMER_CMPR(kCompares)))
    {
        // Compare registers sit 4 bytes apart from CMPR(0), so offset CMPR(0)+8 reads compare_[2].
        return compare_[(offset - off(ORVANE2_STIMER_CMPR(0))) / 4u];
    }
    switch (offset)
    {
        case off(ORVANE2_STIMER_CFG):
            return config_;
        case off(ORVANE2_STIMER_COUNTER):
            return counter();
        case off(ORVANE2_STIMER_INTEN):
            return inten_;
        case off(ORVANE2_STIMER_INTSTAT):
            return status_;
        default:
            // Unmodelled offsets read 0.
            return 0;
    }
}

void StimerModel::writeWord(uint32_t offset, uint32_t value, uint32_t lanes)
{
    if (offset >= off(ORVANE2_STIMER_CMPR(0)) && offset < off(ORVANE2_STIMER_CMPR(kCompares)))
    {
        const unsigned n = (offset - off(ORVANE2_STIMER_CMPR(0))) / 4u;
        // Syncing first latches any matches due against the old compare value before it is
        // replaced.
        sync();
        // A compare write is relative to the counter: with the counter at 1000, writing 500 sets a
        // match at 1500. The masked value is not merged with the old compare.
        compare_[n] = counter() + (value & lanes);
        writes_[n]++;
        reschedule();
        return;
    }
    switch (offset)
    {
        case off(ORVANE2_STIMER_CFG):
        {
            sync();
            // The count is taken under the old clock and configuration. The anchor then moves to
            // the current tick of the new clock, so the counter continues from the same value.
            // checked_ restarts from 0 because edges are now counted from the new anchor.
            const uint32_t count = counter();
            config_ = (config_ & ~lanes) | (value & lanes);
            clock_ = clockOf(config_ & ORVANE2_STIMER_CFG_CLKSEL_MASK);
            anchorValue_ = count;
            anchorEdge_ = ticksAt(clock_, board_.clock().now());
            checked_ = 0;
            reschedule();
            break;
        }
        case off(ORVANE2_STIMER_INTEN):
            inten_ = (inten_ & ~lanes) | (value & lanes);
            updateLines();
            break;
        case off(ORVANE2_STIMER_INTCLR):
            // Syncing before the clear means a match already due is latched and then cleared,
            // rather than appearing after the clear.
            sync();
            status_ &= ~(value & lanes);
            updateLines();
            break;
        default:
            break; // counter and status are read-only
    }
}

} // namespace sim::orvane2

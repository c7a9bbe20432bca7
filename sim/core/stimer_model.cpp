// System timer model; see stimer_model.hpp for what it covers.
#include "sim/stimer_model.hpp"

#include <utility>

#include "sim/board.hpp"
#include "sim/word_model.hpp"

namespace sim
{

namespace
{
// 2^32 counts: how far a compare lies from the count that equals it. reschedule() uses it so that
// a compare equal to the current count matches only after a full wrap, not at once.
constexpr uint64_t kWrap = uint64_t{1} << 32;

template <std::size_t... N>
std::array<IrqLine, sizeof...(N)> compareLines(Board &board, unsigned first,
                                               std::index_sequence<N...>)
{
    return {IrqLine(board, first + N)...};
}
} // namespace

// Only the lines are built here. The timer starts from the member defaults, and reset() sets its
// state.
StimerModel::StimerModel(Board &board, const Config &config)
    : board_(board), chip_(config),
      compareLines_(
          compareLines(board, config.firstCompareIrq, std::make_index_sequence<kCompares>{}))
{
    // Only chips whose configuration names an overflow line get one. updateLines() skips it
    // otherwise.
    if (config.overflowIrq)
    {
        overflowLine_.emplace(board, *config.overflowIrq);
    }
}

// Cancels the pending match so its callback, which captures this, cannot run on a destroyed model.
StimerModel::~StimerModel()
{
    board_.clock().cancel(event_);
}

// The event is cancelled before the state is cleared so no match fires on cleared state. Calling
// updateLines() last drops any line left high, since status and enable are now 0. With no rate,
// nothing counts until a configuration write selects a clock.
void StimerModel::reset()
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
    updateLines();
}

// On chips without a clear bit, clearBit is 0, so only the freeze bit and a clock select with a
// rate decide.
bool StimerModel::running() const
{
    return (config_ & (kCfgFreeze | chip_.clearBit)) == 0 && rate_.running();
}

uint32_t StimerModel::counter() const
{
    if (!running())
    {
        return value_;
    }
    // value_ is the count at the last anchor, and the edges since then are added modulo 2^32. For
    // example, 0xFFFFFFFE plus 3 edges reads 1.
    return value_ + static_cast<uint32_t>(ticksAt(rate_, board_.clock().now()) - anchorTick_);
}

// Replaces any skew still pending. A negative count wraps through the uint32_t cast in writeWord()
// and lands the compare earlier.
void StimerModel::setCompareWriteSkew(int32_t counts, unsigned writes)
{
    skew_ = counts;
    skewWrites_ = writes;
}

// Folds the edges seen so far into value_ and restarts counting from now. counter() must run
// before anchorTick_ moves, and callers anchor before they change the rate or a compare.
void StimerModel::anchor()
{
    value_ = counter();
    anchorTick_ = ticksAt(rate_, board_.clock().now());
}

// After a configuration write: the clear bit zeroes the count, and counting
// restarts from now at the (new) clock.
void StimerModel::reanchor()
{
    if ((config_ & chip_.clearBit) != 0)
    {
        value_ = 0;
    }
    // The rate comes from the new clock select. When the timer is frozen or cleared, value_ stays
    // as anchored.
    rate_ = chip_.clocks[config_ & kCfgClockMask];
    anchorTick_ = ticksAt(rate_, board_.clock().now());
    reschedule();
}

// Schedules the edge of the nearest enabled compare, counted forward from value_ at anchorTick_.
// For example, with value_ 100, compare 130 and anchorTick_ 5000, the event is at edge 5030. A
// stopped counter or no enabled compare schedules nothing.
void StimerModel::reschedule()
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
        if ((config_ & compareEnable(n)) == 0)
        {
            continue;
        }
        // The difference is taken in 32 bits before widening, so it wraps. For example, compare 5
        // with value_ 0xFFFFFFFB gives 10.
        const uint64_t d = static_cast<uint32_t>(compare_[n] - value_);
        const uint64_t k = d == 0 ? kWrap : d;
        if (!next || k < *next)
        {
            next = k;
        }
    }
    if (next)
    {
        event_ =
            board_.clock().schedule(timeOfTick(rate_, anchorTick_ + *next), [this] { match(); });
    }
}

// timeOfTick() lands the event on the first instant of the target edge, so anchoring makes value_
// equal the compare. Every enabled compare at that count sets its sticky status. Those compares
// are then a full wrap away in reschedule().
void StimerModel::match()
{
    event_ = 0;
    anchor();
    for (unsigned n = 0; n < kCompares; ++n)
    {
        if ((config_ & compareEnable(n)) != 0 && compare_[n] == value_)
        {
            status_ |= compareStatus(n);
        }
    }
    updateLines();
    reschedule();
}

void StimerModel::updateLines()
{
    // A line is high while its status and its enable are both set. IrqLine forwards only changes,
    // so recomputing all the lines is harmless.
    const uint32_t active = status_ & enable_;
    for (unsigned n = 0; n < kCompares; ++n)
    {
        compareLines_[n].set((active & compareStatus(n)) != 0);
    }
    if (overflowLine_)
    {
        overflowLine_->set((active & chip_.overflowStatus) != 0);
    }
}

bool StimerModel::decodes(uint32_t offset) const
{
    // Comparing with the optional intSet is false when the chip has no set register, so that
    // offset is left to other decoders.
    return offset == chip_.cfg || offset == chip_.counter ||
           (offset >= chip_.compare && offset < chip_.compare + 4 * kCompares) ||
           offset == chip_.intEn || offset == chip_.intStatus || offset == chip_.intClear ||
           offset == chip_.intSet;
}

uint32_t StimerModel::readWord(uint32_t offset)
{
    if (offset >= chip_.compare && offset < chip_.compare + 4 * kCompares)
    {
        // Returns the absolute count that the write computed, not the delta that was written.
        return compare_[(offset - chip_.compare) / 4];
    }
    if (offset == chip_.cfg)
    {
        return config_;
    }
    if (offset == chip_.counter)
    {
        return counter();
    }
    if (offset == chip_.intEn)
    {
        return enable_;
    }
    if (offset == chip_.intStatus)
    {
        return status_;
    }
    // The clear and set registers read back 0.
    return 0;
}

void StimerModel::writeWord(uint32_t offset, uint32_t value, uint32_t lanes)
{
    if (offset >= chip_.compare && offset < chip_.compare + 4 * kCompares)
    {
        const unsigned n = (offset - chip_.compare) / 4;
        // Anchoring first makes value_ the count at this write.
        anchor();
        int32_t late = 0;
        if (skewWrites_ != 0)
        {
            late = skew_;
            --skewWrites_;
        }
        // Lanes not written add 0. For example, count 1000 plus a written 50 gives 1050, or 1053
        // with a skew of 3. A byte write of 0x12 to lane 1 adds 0x1200.
        compare_[n] = value_ + (value & lanes) + static_cast<uint32_t>(late);
        ++writes_[n];
        reschedule();
        return;
    }
    if (offset == chip_.cfg)
    {
        // The old rate and configuration are anchored before the merge. reanchor() then applies
        // the new clock and the clear bit, and reschedules for the compare enables, which live in
        // this word.
        anchor();
        config_ = mergeLanes(config_, value, lanes);
        reanchor();
        return;
    }
    if (offset == chip_.intEn)
    {
        enable_ = mergeLanes(enable_, value, lanes);
    }
    else if (offset == chip_.intClear)
    {
        // Write-1-to-clear, acting only on the lanes written.
        status_ &= ~(value & lanes);
    }
    else if (offset == chip_.intSet)
    {
        status_ |= value & lanes;
    }
    else
    {
        return; // the counter and status are read-only
    }
    // Enable and status changes move only the lines. Match times depend on the configuration and
    // the compares alone, so nothing is rescheduled here.
    updateLines();
}

} // namespace sim

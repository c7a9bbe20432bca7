// Orvane2 counter/timer model; see ctimer_model.hpp for what it covers.
#include "sim/orvane2/ctimer_model.hpp"

#include <limits>

#include "orvane2_regs.h"
#include "sim/board.hpp"

namespace sim::orvane2
{

namespace
{
// nextMatch returns this when a compare value is never reached; reschedule skips such results.
constexpr uint64_t kNoMatch = std::numeric_limits<uint64_t>::max();
constexpr uint32_t off(uint32_t address)
{
    return address - ORVANE2_CTIMER_BASE;
}
// Each timer takes 0x10 bytes (count, cmpa, cmpb, ctrl), so offsets below this are per-timer
// registers and offsets above it are the shared interrupt registers.
constexpr uint32_t kTimerSpan = 0x10u * CtimerModel::kTimers;
} // namespace

CtimerModel::CtimerModel(Board &board, unsigned irq) : board_(board), irq_(irq)
{
    reset();
}

// Cancelling the pending event stops the clock from calling back into a destroyed model.
CtimerModel::~CtimerModel()
{
    board_.clock().cancel(event_);
}

void CtimerModel::reset()
{
    // Reset drops any scheduled match event, zeroes every counter and register, and lowers the
    // interrupt line.
    board_.clock().cancel(event_);
    event_ = 0;
    for (Timer &t : timers_)
    {
        t = Timer{};
    }
    inten_ = status_ = 0;
    line_ = false;
    board_.cpu().setIrqLine(irq_, false);
}

// Maps a clock-select code to a Rate; a code not listed here returns a default-constructed Rate.
Rate CtimerModel::clockOf(unsigned select)
{
    switch (select)
    {
        case ORVANE2_CTIMER_CLK_HFRC_DIV4:
            return {12000000, 1};
        case ORVANE2_CTIMER_CLK_HFRC_DIV16:
            return {3000000, 1};
        case ORVANE2_CTIMER_CLK_HFRC_DIV256:
            return {375000, 2};
        case ORVANE2_CTIMER_CLK_HFRC_DIV1024:
            return {93750, 2};
        case ORVANE2_CTIMER_CLK_HFRC_DIV4K:
            return {46875, 4};
        case ORVANE2_CTIMER_CLK_XT:
            return {32768, 1};
        case ORVANE2_CTIMER_CLK_XT_DIV2:
            return {16384, 1};
        case ORVANE2_CTIMER_CLK_XT_DIV16:
            return {2048, 1};
        case ORVANE2_CTIMER_CLK_XT_DIV256:
            return {128, 1};
        case ORVANE2_CTIMER_CLK_LFRC_DIV2:
            return {512, 1};
        case ORVANE2_CTIMER_CLK_LFRC_DIV32:
            return {32, 1};
        case ORVANE2_CTIMER_CLK_LFRC_DIV1K:
            return {1, 1};
        default:
            return {};
    }
}

// ---- Counting -------------------------------------------------------------

CtimerModel::Params CtimerModel::params(unsigned timer, unsigned seg) const
{
    // The low 16 bits of ctrl configure segment A and the high 16 bits configure segment B.
    const Timer &t = timers_[timer];
    const bool linked = (t.ctrl & ORVANE2_CTIMER_CTRL_LINK) != 0;
    Params p;
    if (linked && seg == 1)
    {
        // When linked, segment A counts all 32 bits and segment B counts nothing.
        return p; // segment B is part of the linked timer
    }
    p.active = true;
    const uint32_t half = seg == 0 ? (t.ctrl & 0xFFFFu) : (t.ctrl >> 16);
    uint32_t compare0 = 0;
    uint32_t compare1 = 0;
    if (linked)
    {
        p.width = 32;
        // When linked, the low halves of cmpa and cmpb form compare0 and the high halves form
        // compare1. Example: cmpa=0x00020001 and cmpb=0x00040003 give compare0=0x00030001 and
        // compare1=0x00040002.
        compare0 = ((t.cmpb & 0xFFFFu) << 16) | (t.cmpa & 0xFFFFu);
        compare1 = (t.cmpb & 0xFFFF0000u) | (t.cmpa >> 16);
    }
    else
    {
        p.width = 16;
        const uint32_t reg = seg == 0 ? t.cmpa : t.cmpb;
        // When not linked, each segment uses its own register, with the low half as compare0 and
        // the high half as compare1.
        compare0 = reg & 0xFFFFu;
        compare1 = reg >> 16;
    }
    p.compare[0] = compare0;
    p.compare[1] = compare1;
    const uint32_t function = (half & ORVANE2_CTIMER_CTRL_FN_MASK) >> ORVANE2_CTIMER_CTRL_FN_SHIFT;
    switch (function)
    {
        // The count functions end at compare0 and the pulse functions end at compare1; any other
        // function code runs free across the full width.
        case ORVANE2_CTIMER_FN_SINGLE_COUNT:
            p.mode = Mode::Once;
            p.end = compare0;
            break;
        case ORVANE2_CTIMER_FN_REPEAT_COUNT:
            p.mode = Mode::Repeat;
            p.end = compare0;
            break;
        case ORVANE2_CTIMER_FN_SINGLE_PULSE:
            p.mode = Mode::Once;
            p.end = compare1;
            break;
        case ORVANE2_CTIMER_FN_REPEAT_PULSE:
            p.mode = Mode::Repeat;
            p.end = compare1;
            break;
        default:
            p.mode = Mode::Free;
            p.end = p.width == 32 ? 0xFFFFFFFFu : 0xFFFFu;
            break;
    }
    // The clear bit holds the segment at zero and keeps it from running.
    p.held = (half & ORVANE2_CTIMER_CTRL_CLR) != 0;
    p.clock = clockOf((half & ORVANE2_CTIMER_CTRL_CLK_MASK) >> ORVANE2_CTIMER_CTRL_CLK_SHIFT);
    p.running = (half & ORVANE2_CTIMER_CTRL_EN) != 0 && !p.held && p.clock.running();
    p.interrupt[0] = (half & ORVANE2_CTIMER_CTRL_IE0) != 0;
    p.interrupt[1] = (half & ORVANE2_CTIMER_CTRL_IE1) != 0;
    p.statusBit[0] = ORVANE2_CTIMER_INT_CMP0(timer, seg);
    p.statusBit[1] = ORVANE2_CTIMER_INT_CMP1(timer, seg);
    return p;
}

// Returns the value reached after the given number of edges from anchorValue. Free mode wraps at
// 2^width, Once stops at end, and Repeat runs 0..end after it first reaches end. Example: width
// 16, end 9, anchor 7, 5 edges gives toEnd 2 and (5-2-1)%10 = 2, which matches counting 7, 8, 9,
// 0, 1, 2.
uint32_t CtimerModel::valueAt(const Params &p, const Counter &c, uint64_t edges) const
{
    const uint64_t wrap = uint64_t{1} << p.width;
    const uint64_t v0 = c.anchorValue;
    if (p.mode == Mode::Free)
    {
        return static_cast<uint32_t>((v0 + edges) % wrap);
    }
    const uint64_t toEnd = (uint64_t{p.end} + wrap - v0) % wrap;
    if (edges <= toEnd)
    {
        return static_cast<uint32_t>((v0 + edges) % wrap);
    }
    if (p.mode == Mode::Once)
    {
        return p.end;
    }
    const uint64_t period = uint64_t{p.end} + 1;
    return static_cast<uint32_t>((edges - toEnd - 1) % period);
}

uint64_t CtimerModel::edgesNow(const Params &p, const Counter &c) const
{
    // Counts the segment-clock ticks since the anchor, and returns 0 if the anchor lies later than
    // the current tick.
    const uint64_t edges = ticksAt(p.clock, board_.clock().now());
    return edges > c.anchorEdge ? edges - c.anchorEdge : 0;
}

uint32_t CtimerModel::valueNow(unsigned timer, unsigned seg) const
{
    const Params p = params(timer, seg);
    const Counter &c = timers_[timer].seg[seg];
    if (!p.active || p.held)
    {
        return 0;
    }
    // A stopped segment keeps its anchor value, because every register write re-anchors it to the
    // count reached so far.
    if (!p.running)
    {
        return c.anchorValue;
    }
    return valueAt(p, c, edgesNow(p, c));
}

uint32_t CtimerModel::count(unsigned timer) const
{
    // A linked timer reads its 32-bit count from segment A; otherwise segment A fills the low half
    // and segment B the high half.
    if (timers_[timer].ctrl & ORVANE2_CTIMER_CTRL_LINK)
    {
        return valueNow(timer, 0);
    }
    return (valueNow(timer, 0) & 0xFFFFu) | (valueNow(timer, 1) << 16);
}

// Returns the edge count, measured from the anchor, of the first time the counter equals target
// strictly after `after` edges. The anchor value itself never counts as a match, which is why
// first must be at least 1. Example: width 16, end 9, anchor 7, target 3 gives first = 65532,
// beyond toEnd = 2, so Repeat mode uses base = 2+1+3 = 6 (7, 8, 9, 0, 1, 2, 3).
uint64_t CtimerModel::nextMatch(const Params &p, uint32_t anchorValue, uint32_t target,
                                uint64_t after)
{
    const uint64_t wrap = uint64_t{1} << p.width;
    const uint64_t v0 = anchorValue;
    const uint64_t c = target & (wrap - 1);
    uint64_t first = (c + wrap - v0) % wrap;
    if (p.mode == Mode::Free)
    {
        if (first == 0)
        {
            first = wrap;
        }
        // In free mode the target comes round again every wrap edges, so the first hit past
        // `after` is a whole number of wraps beyond first.
        return first > after ? first : first + ((after - first) / wrap + 1) * wrap;
    }
    uint64_t best = kNoMatch;
    const uint64_t toEnd = (uint64_t{p.end} + wrap - v0) % wrap;
    if (first >= 1 && first <= toEnd && first > after)
    {
        best = first;
    }
    if (p.mode == Mode::Repeat && c <= p.end)
    {
        // After the end the count runs 0..end: c comes back every period.
        const uint64_t period = uint64_t{p.end} + 1;
        const uint64_t base = toEnd + 1 + c;
        const uint64_t next = base > after ? base : base + ((after - base) / period + 1) * period;
        best = next < best ? next : best;
    }
    return best;
}

// For each running segment with a compare interrupt enabled, this sets the status bit if a match
// fell in (checked, now]. Several matches in that span set the bit only once. Checked then moves
// forward, so a span is never tested twice.
void CtimerModel::sync()
{
    for (unsigned timer = 0; timer < kTimers; timer++)
    {
        for (unsigned seg = 0; seg < 2; seg++)
        {
            const Params p = params(timer, seg);
            Counter &c = timers_[timer].seg[seg];
            if (!p.active || !p.running)
            {
                continue;
            }
            const uint64_t now = edgesNow(p, c);
            for (unsigned k = 0; k < 2; k++)
            {
                if (p.interrupt[k] && nextMatch(p, c.anchorValue, p.compare[k], c.checked) <= now)
                {
                    status_ |= p.statusBit[k];
                }
            }
            c.checked = now > c.checked ? now : c.checked;
        }
    }
    updateLine();
}

// Finds the earliest pending match over all timers, turns it from a tick count into board time
// through the anchor, and keeps a single clock event that syncs and then schedules the next match.
void CtimerModel::reschedule()
{
    board_.clock().cancel(event_);
    event_ = 0;
    Time best = kNever;
    for (unsigned timer = 0; timer < kTimers; timer++)
    {
        for (unsigned seg = 0; seg < 2; seg++)
        {
            const Params p = params(timer, seg);
            const Counter &c = timers_[timer].seg[seg];
            if (!p.active || !p.running)
            {
                continue;
            }
            for (unsigned k = 0; k < 2; k++)
            {
                if (!p.interrupt[k])
                {
                    continue;
                }
                const uint64_t m = nextMatch(p, c.anchorValue, p.compare[k], c.checked);
                if (m != kNoMatch)
                {
                    const Time t = timeOfTick(p.clock, c.anchorEdge + m);
                    best = t < best ? t : best;
                }
            }
        }
    }
    if (best != kNever)
    {
        event_ = board_.clock().schedule(best,
                                         [this]
                                         {
                                             // The handle is zeroed because this event has already
                                             // fired and no longer refers to a pending event.
                                             event_ = 0;
                                             sync();
                                             reschedule();
                                         });
    }
}

void CtimerModel::updateLine()
{
    // The line is a level: it is high while any enabled status bit is set, and the CPU is told
    // only when the level changes.
    const bool line = (status_ & inten_) != 0;
    if (line != line_)
    {
        line_ = line;
        board_.cpu().setIrqLine(irq_, line);
    }
}

// ---- Registers --------------------------------------------------------------

void CtimerModel::writeTimerRegister(unsigned timer, unsigned reg, uint32_t value, uint32_t lanes)
{
    // Syncing first records any matches made under the old settings before the anchors are reset.
    sync();
    Timer &t = timers_[timer];
    // The count under the old settings carries over into the new ones.
    const bool wasLinked = (t.ctrl & ORVANE2_CTIMER_CTRL_LINK) != 0;
    // The count is captured using the old link mode, before the write can change that mode.
    const uint32_t counts = wasLinked ? valueNow(timer, 0)
                                      : (valueNow(timer, 0) & 0xFFFFu) | (valueNow(timer, 1) << 16);
    switch (reg)
    {
        case 1:
            t.cmpa = (t.cmpa & ~lanes) | (value & lanes);
            break;
        case 2:
            t.cmpb = (t.cmpb & ~lanes) | (value & lanes);
            break;
        default:
            t.ctrl = (t.ctrl & ~lanes) | (value & lanes);
            break;
    }
    const bool linked = (t.ctrl & ORVANE2_CTIMER_CTRL_LINK) != 0;
    // The captured count is split according to the new link mode; for example, linking takes A's
    // low half and B's high half as one 32-bit count.
    t.seg[0].anchorValue = linked ? counts : (counts & 0xFFFFu);
    t.seg[1].anchorValue = linked ? 0 : (counts >> 16);
    const Time now = board_.clock().now();
    for (unsigned seg = 0; seg < 2; seg++)
    {
        const Params p = params(timer, seg);
        Counter &c = t.seg[seg];
        if (p.held)
        {
            c.anchorValue = 0;
        }
        // Every segment is re-anchored at the current tick, and checked returns to 0 because
        // matches are now measured from this new anchor.
        c.anchorEdge = ticksAt(p.clock, now);
        c.checked = 0;
    }
    reschedule();
}

// Queues words that the next count reads of this timer return in order, before it returns real
// counts.
void CtimerModel::injectCountReads(unsigned timer, std::vector<uint32_t> words)
{
    for (uint32_t w : words)
    {
        timers_[timer].injected.push_back(w);
    }
}

uint32_t CtimerModel::readWord(uint32_t offset)
{
    if (offset < kTimerSpan)
    {
        Timer &t = timers_[offset / 0x10u];
        switch ((offset % 0x10u) / 4u)
        {
            case 0:
            {
                // reads counts every count-register read, whether the value was injected or
                // computed.
                t.reads++;
                if (!t.injected.empty())
                {
                    const uint32_t w = t.injected.front();
                    t.injected.pop_front();
                    return w;
                }
                return count(offset / 0x10u);
            }
            case 1:
                return t.cmpa;
            case 2:
                return t.cmpb;
            default:
                return t.ctrl;
        }
    }
    switch (offset)
    {
        case off(ORVANE2_CTIMER_INTEN):
            return inten_;
        case off(ORVANE2_CTIMER_INTSTAT):
            return status_;
        default:
            // Unknown offsets in the shared area read 0; the model has no backing storage for
            // them.
            return 0;
    }
}

void CtimerModel::writeWord(uint32_t offset, uint32_t value, uint32_t lanes)
{
    if (offset < kTimerSpan)
    {
        const unsigned reg = (offset % 0x10u) / 4u;
        // Writes to word 0 are ignored, because the count register is read-only.
        if (reg != 0)
        {
            writeTimerRegister(offset / 0x10u, reg, value, lanes);
        }
        return; // the count is read-only
    }
    switch (offset)
    {
        case off(ORVANE2_CTIMER_INTEN):
            inten_ = (inten_ & ~lanes) | (value & lanes);
            updateLine();
            break;
        case off(ORVANE2_CTIMER_INTCLR):
            // Syncing before the clear records any match that has already passed, so this write
            // clears it instead of it appearing later.
            sync();
            status_ &= ~(value & lanes);
            updateLine();
            break;
        default:
            break;
    }
}

} // namespace sim::orvane2

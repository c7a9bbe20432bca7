// Counter/timer model; see ctimer_model.hpp for what it covers.
#include "sim/ctimer_model.hpp"

#include <optional>

#include "sim/board.hpp"
#include "sim/word_model.hpp"

namespace sim
{

namespace
{
// How a function moves the counter: free-running, restarting after an end
// value, or holding once it reaches a value.
enum class Kind
{
    // Free counts through every value the mask allows and then wraps to zero.
    Free,
    Periodic,
    Hold
};

// A segment's counting rule for the current control function; for Free the point equals the mask,
// so it is never a real end value.
struct Motion
{
    Kind kind;
    uint64_t point; // period end or hold value
    uint64_t mask;
};

// Count functions end at compare 0 and pulse functions at compare 1; every other function number
// runs free over the mask.
Motion motionOf(unsigned function, const uint32_t compare[2], uint32_t mask)
{
    switch (function)
    {
        case CtimerModel::kCountOnce:
            return {Kind::Hold, compare[0], mask};
        case CtimerModel::kCountRepeat:
            return {Kind::Periodic, compare[0], mask};
        case CtimerModel::kPulseOnce:
            return {Kind::Hold, compare[1], mask};
        case CtimerModel::kPulseRepeat:
            return {Kind::Periodic, compare[1], mask};
        default:
            return {Kind::Free, mask, mask};
    }
}

// The counter `k` edges after it held `v`.
uint64_t advance(const Motion &m, uint64_t v, uint64_t k)
{
    // Kept 64-bit so that a 32-bit mask plus one gives 2^32 instead of wrapping to zero.
    const uint64_t modulus = m.mask + 1;
    switch (m.kind)
    {
        case Kind::Free:
            return (v + k) & m.mask;
        case Kind::Hold:
        {
            // Edges left before the hold value, wrapping through the mask: with mask 0xFFFF, point
            // 10 and v 0xFFFE this is 12, so the counter sits at 10 from the twelfth edge on.
            const uint64_t toHold = (m.point - v) & m.mask;
            return k >= toHold ? m.point : (v + k) & m.mask;
        }
        case Kind::Periodic:
        {
            const uint64_t period = m.point + 1;
            // Inside the period the counter cycles 0..point: with point 4, v 3 and k 4 the result
            // is 7 % 5 = 2.
            if (v <= m.point)
            {
                return (v + k) % period;
            }
            // A value above the end (after the compare was lowered) first climbs to the mask and
            // wraps to 0 before it joins the period: with mask 0xFFFF, point 4, v 0xFFFE and k 3,
            // toWrap is 2 and the result is 1.
            const uint64_t toWrap = modulus - v;
            return k < toWrap ? v + k : (k - toWrap) % period;
        }
    }
    // Reached only for a Kind outside the enum; the value is left unchanged.
    return v;
}

// Edges (at least one) until the counter next equals `target`, if ever.
std::optional<uint64_t> edgesUntil(const Motion &m, uint64_t v, uint64_t target)
{
    const uint64_t modulus = m.mask + 1;
    switch (m.kind)
    {
        case Kind::Free:
        {
            // A distance of zero means the target is the current value, which comes round again
            // only after a full wrap of modulus edges.
            const uint64_t d = (target - v) & m.mask;
            return d == 0 ? modulus : d;
        }
        case Kind::Hold:
        {
            // A held counter never changes, so no further match is possible.
            if (v == m.point)
            {
                return std::nullopt;
            }
            const uint64_t d = (target - v) & m.mask;
            // The target is reached only if it lies strictly before or at the hold value on the
            // way from v; the current value itself never recurs.
            if (d == 0 || d > ((m.point - v) & m.mask))
            {
                return std::nullopt;
            }
            return d;
        }
        case Kind::Periodic:
        {
            const uint64_t period = m.point + 1;
            if (v <= m.point)
            {
                // While cycling inside the period, values above the end never occur.
                if (target > m.point)
                {
                    return std::nullopt;
                }
                const uint64_t d = (target + period - v) % period;
                // A target equal to the current value needs a whole period: with point 4, v 2 and
                // target 2 this is 5 edges.
                return d == 0 ? period : d;
            }
            // Above the end, larger targets are met on the climb to the mask before any wrap.
            if (target > v)
            {
                return target - v;
            }
            if (target > m.point)
            {
                return std::nullopt;
            }
            // Otherwise the counter wraps to 0 and then counts to the target: with mask 0xFFFF, v
            // 0xFFF0, point 4 and target 3 this is 16 + 3 = 19 edges.
            return (modulus - v) + target;
        }
    }
    return std::nullopt;
}

// Segment A (s == 0) is controlled by the low 16 control bits and segment B by the high 16.
uint32_t controlHalf(uint32_t ctrl, unsigned s)
{
    return s == 0 ? (ctrl & 0xFFFFu) : (ctrl >> 16);
}
} // namespace

// line_ drives the interrupt line named by config.irq.
CtimerModel::CtimerModel(Board &board, const Config &config)
    : board_(board), config_(config), line_(board, config.irq)
{
}

CtimerModel::~CtimerModel()
{
    // Scheduled match callbacks capture this, so they have to be cancelled before the model goes
    // away.
    cancelEvents();
}

void CtimerModel::cancelEvents()
{
    // Each segment's event is cancelled and zeroed, and zero marks a segment with nothing
    // scheduled.
    for (Timer &t : timers_)
    {
        for (Segment &s : t.seg)
        {
            board_.clock().cancel(s.event);
            s.event = 0;
        }
    }
}

void CtimerModel::reset()
{
    cancelEvents();
    for (Timer &t : timers_)
    {
        // Clears registers, counts, anchors and any queued injected reads of every timer.
        t = Timer{};
    }
    enable_ = 0;
    status_ = 0;
    // With status zero the interrupt line drops.
    updateLine();
}

// ---- Counting -------------------------------------------------------------

CtimerModel::Setup CtimerModel::setup(unsigned t, unsigned s) const
{
    const Timer &tm = timers_[t];
    const bool linked = (tm.ctrl & kCtrlLink) != 0;
    const uint32_t half = controlHalf(tm.ctrl, s);
    Setup u{};
    u.function = (half & kCtrlFunctionMask) >> kCtrlFunctionShift;
    u.interrupt[0] = (half & kCtrlInterrupt0) != 0;
    u.interrupt[1] = (half & kCtrlInterrupt1) != 0;
    // The clock-select field picks one of the configured rates.
    u.rate = config_.clocks[(half & kCtrlClockMask) >> kCtrlClockShift];
    // Segment B of a linked timer is part of segment A's count.
    u.running = !(linked && s == 1) && (half & kCtrlEnable) != 0 && (half & kCtrlClear) == 0 &&
                u.rate.running();
    // Linked, the two segments form one 32-bit counter: compare 0 joins the low halves of cmpa and
    // cmpb, and compare 1 joins their high halves.
    if (linked)
    {
        u.mask = 0xFFFFFFFFu;
        u.compare[0] = (tm.cmpa & 0xFFFFu) | (tm.cmpb << 16);
        u.compare[1] = (tm.cmpa >> 16) | (tm.cmpb & 0xFFFF0000u);
    }
    else
    {
        // Unlinked, each segment's own register holds compare 0 in its low half and compare 1 in
        // its high half.
        const uint32_t reg = s == 0 ? tm.cmpa : tm.cmpb;
        u.mask = 0xFFFFu;
        u.compare[0] = reg & 0xFFFFu;
        u.compare[1] = reg >> 16;
    }
    return u;
}

uint32_t CtimerModel::valueAt(unsigned t, unsigned s, Time now) const
{
    const Segment &sg = timers_[t].seg[s];
    const Setup u = setup(t, s);
    // A stopped segment reports its stored value unchanged.
    if (!u.running)
    {
        return sg.value;
    }
    const Motion m = motionOf(u.function, u.compare, u.mask);
    return static_cast<uint32_t>(advance(m, sg.value, ticksAt(u.rate, now) - sg.anchorTick));
}

uint32_t CtimerModel::count(unsigned timer) const
{
    const Time now = board_.clock().now();
    // Linked, segment A carries the whole 32-bit count.
    if ((timers_[timer].ctrl & kCtrlLink) != 0)
    {
        return valueAt(timer, 0, now);
    }
    // Unlinked, segment B is returned in the upper half and segment A in the lower half.
    return (valueAt(timer, 1, now) << 16) | (valueAt(timer, 0, now) & 0xFFFFu);
}

uint32_t CtimerModel::statusBit(unsigned t, unsigned s, unsigned compare) const
{
    // Compare 0 flags sit at bit 2t+s and compare 1 flags at the same place offset by
    // compare1StatusShift: timer 1, segment 1, compare 0 is bit 3.
    const unsigned shift = compare == 0 ? 0 : config_.compare1StatusShift;
    return 1u << (shift + 2 * t + s);
}

// Brings both segments' values up to now under the current set-up, so the
// set-up can change.
void CtimerModel::anchor(unsigned t)
{
    const Time now = board_.clock().now();
    // This must run before the set-up changes, because valueAt interprets the anchor under the
    // set-up in force.
    for (unsigned s = 0; s < 2; ++s)
    {
        timers_[t].seg[s].value = valueAt(t, s, now);
    }
}

// After a set-up change: clear held segments, restart edge counting from now
// at the (new) clock, and schedule the next matches.
void CtimerModel::reanchor(unsigned t)
{
    const Time now = board_.clock().now();
    Timer &tm = timers_[t];
    for (unsigned s = 0; s < 2; ++s)
    {
        // A set clear bit pins the segment at zero; setup() also treats such a segment as stopped.
        if ((controlHalf(tm.ctrl, s) & kCtrlClear) != 0)
        {
            tm.seg[s].value = 0;
        }
        const Setup u = setup(t, s);
        tm.seg[s].rate = u.rate;
        // Edge counting restarts from now at the new rate, so later valueAt calls start from the
        // stored value.
        tm.seg[s].anchorTick = ticksAt(u.rate, now);
        reschedule(t, s);
    }
}

void CtimerModel::reschedule(unsigned t, unsigned s)
{
    Segment &sg = timers_[t].seg[s];
    // Any pending match is dropped before the next one is computed, so a segment never has two
    // events.
    board_.clock().cancel(sg.event);
    sg.event = 0;
    const Setup u = setup(t, s);
    if (!u.running)
    {
        return;
    }
    const Motion m = motionOf(u.function, u.compare, u.mask);
    std::optional<uint64_t> next;
    // Only compares whose interrupt is enabled can schedule an event, and the earliest of them
    // wins.
    for (unsigned k = 0; k < 2; ++k)
    {
        if (!u.interrupt[k])
        {
            continue;
        }
        const auto edges = edgesUntil(m, sg.value, u.compare[k]);
        if (edges && (!next || *edges < *next))
        {
            next = edges;
        }
    }
    if (next)
    {
        const Time at = timeOfTick(u.rate, sg.anchorTick + *next);
        // Cancelled by reschedule, cancelEvents or the destructor.
        sg.event = board_.clock().schedule(at, [this, t, s] { match(t, s); });
    }
}

void CtimerModel::match(unsigned t, unsigned s)
{
    Segment &sg = timers_[t].seg[s];
    sg.event = 0;
    const Time now = board_.clock().now();
    // The count is folded up to now and re-anchored, so the next schedule counts edges from this
    // match.
    sg.value = valueAt(t, s, now);
    sg.anchorTick = ticksAt(sg.rate, now);
    const Setup u = setup(t, s);
    for (unsigned k = 0; k < 2; ++k)
    {
        // Both flags are set when the two compares hold the same value.
        if (u.interrupt[k] && sg.value == u.compare[k])
        {
            status_ |= statusBit(t, s, k);
        }
    }
    updateLine();
    // edgesUntil returns at least one edge, so the next match lies on a later tick.
    reschedule(t, s);
}

void CtimerModel::updateLine()
{
    // The line stays asserted while any enabled status bit is set.
    line_.set((status_ & enable_) != 0);
}

// ---- Registers --------------------------------------------------------------

bool CtimerModel::decodes(uint32_t offset) const
{
    // Within each timer's stride only offsets up to the control register are decoded.
    if (offset < config_.timers * config_.stride)
    {
        return offset % config_.stride <= kControl;
    }
    return offset == config_.intEn || offset == config_.intStatus || offset == config_.intClear ||
           offset == config_.intSet;
}

// A compare or control write: the count under the old settings carries over
// into the new ones (split or joined when the link bit changes).
void CtimerModel::writeTimerRegister(unsigned t, uint32_t reg, uint32_t value, uint32_t lanes)
{
    Timer &tm = timers_[t];
    // The old settings' count is saved before the merge changes how it is interpreted.
    anchor(t);
    // The count taken as one 32-bit word: from A when linked, otherwise B:A.
    const uint32_t counts = (tm.ctrl & kCtrlLink) != 0
                                ? tm.seg[0].value
                                : (tm.seg[0].value & 0xFFFFu) | (tm.seg[1].value << 16);
    switch (reg)
    {
        case kCompareA:
            tm.cmpa = mergeLanes(tm.cmpa, value, lanes);
            break;
        case kCompareB:
            tm.cmpb = mergeLanes(tm.cmpb, value, lanes);
            break;
        default:
            tm.ctrl = mergeLanes(tm.ctrl, value, lanes);
            break;
    }
    const bool linked = (tm.ctrl & kCtrlLink) != 0;
    // When the link bit is set A takes the full word and B is zeroed; otherwise the word is split
    // across A and B.
    tm.seg[0].value = linked ? counts : (counts & 0xFFFFu);
    tm.seg[1].value = linked ? 0 : (counts >> 16);
    reanchor(t);
}

// Queued words are returned first-in first-out by later count reads, ahead of the live count.
void CtimerModel::injectCountReads(unsigned timer, std::vector<uint32_t> words)
{
    for (uint32_t w : words)
    {
        timers_[timer].injected.push_back(w);
    }
}

uint32_t CtimerModel::readWord(uint32_t offset)
{
    if (offset < config_.timers * config_.stride)
    {
        const unsigned t = offset / config_.stride;
        Timer &tm = timers_[t];
        switch (offset % config_.stride)
        {
            case kCount:
            {
                // Count reads are tallied whether or not an injected word is served.
                ++tm.reads;
                if (!tm.injected.empty())
                {
                    const uint32_t w = tm.injected.front();
                    tm.injected.pop_front();
                    return w;
                }
                return count(t);
            }
            case kCompareA:
                return tm.cmpa;
            case kCompareB:
                return tm.cmpb;
            case kControl:
                return tm.ctrl;
            default:
                return 0;
        }
    }
    // The clear and set registers read as zero.
    if (offset == config_.intEn)
    {
        return enable_;
    }
    if (offset == config_.intStatus)
    {
        return status_;
    }
    return 0;
}

void CtimerModel::writeWord(uint32_t offset, uint32_t value, uint32_t lanes)
{
    if (offset < config_.timers * config_.stride)
    {
        const uint32_t reg = offset % config_.stride;
        if (reg == kCompareA || reg == kCompareB || reg == kControl)
        {
            writeTimerRegister(offset / config_.stride, reg, value, lanes);
        }
        return; // the count is read-only
    }
    if (offset == config_.intEn)
    {
        enable_ = mergeLanes(enable_, value, lanes);
    }
    else if (offset == config_.intClear)
    {
        // Write-one-to-clear, limited to the written byte lanes.
        status_ &= ~(value & lanes);
    }
    else if (offset == config_.intSet)
    {
        status_ |= value & lanes;
    }
    else
    {
        // Undecoded offsets change nothing, so the line is left as it is.
        return;
    }
    updateLine();
}

} // namespace sim

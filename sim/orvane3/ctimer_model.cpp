// Orvane3 counter/timer model; see ctimer_model.hpp.
#include "sim/orvane3/ctimer_model.hpp"

#include <optional>

#include "mv_hal_orvane3_regs.h"
#include "sim/board.hpp"

namespace sim::orvane3
{

namespace
{
// Models the counter/timers without ticking them. Each timer has two 16-bit segments, or one
// 32-bit counter in segment 0 when linked. Each segment keeps a value and the tick of its clock at
// which it held that value, and the current count is derived from the ticks elapsed since then
// through advance. A compare or control write first anchors both segments to now under the old
// set-up, then applies the change and reanchors under the new one. reschedule uses edgesUntil to
// find the nearest enabled compare match. match sets status, drives the interrupt line from status
// AND enable, and schedules again.
constexpr uint32_t kTimerSpan = O3_CTIMER_COUNT * O3_CTIMER_STRIDE;
// These are offsets within one timer's register stride.
constexpr uint32_t kOffTmr = 0x0, kOffCmpa = 0x4, kOffCmpb = 0x8, kOffCtrl = 0xC;
constexpr uint32_t kOffInten = O3_CTIMER_INTEN - O3_CTIMER_BASE;
constexpr uint32_t kOffIntstat = O3_CTIMER_INTSTAT - O3_CTIMER_BASE;
constexpr uint32_t kOffIntclr = O3_CTIMER_INTCLR - O3_CTIMER_BASE;
constexpr uint32_t kOffIntset = O3_CTIMER_INTSET - O3_CTIMER_BASE;

constexpr uint64_t kHfrc = 48'000'000;
constexpr uint64_t kXt = 32768;
constexpr uint64_t kLfrc = 1024;

// How a function moves the counter: free-running, restarting after an end
// value, or holding once it reaches a value.
enum class Kind
{
    Free,
    Periodic,
    Hold
};

// point is the hold or period-end value, and mask is 0xFFFF for a 16-bit segment or 0xFFFFFFFF
// when linked.
struct Motion
{
    Kind kind;
    uint64_t point; // period end or hold value
    uint64_t mask;
};

// Single count holds at c0 and repeat count restarts after c0. The two pulse functions do the same
// with c1. Any other function code counts freely, with point set to the mask.
Motion motionOf(unsigned fn, uint32_t c0, uint32_t c1, uint32_t mask)
{
    switch (fn)
    {
        case O3_CTIMER_FN_SINGLE_COUNT:
            return {Kind::Hold, c0, mask};
        case O3_CTIMER_FN_REPEAT_COUNT:
            return {Kind::Periodic, c0, mask};
        case O3_CTIMER_FN_PULSE_ONCE:
            return {Kind::Hold, c1, mask};
        case O3_CTIMER_FN_PULSE_CONT:
            return {Kind::Periodic, c1, mask};
        default:
            return {Kind::Free, mask, mask};
    }
}

// The counter `k` edges after it held `v`.
uint64_t advance(const Motion &m, uint64_t v, uint64_t k)
{
    const uint64_t modulus = m.mask + 1;
    switch (m.kind)
    {
        case Kind::Free:
            return (v + k) & m.mask;
        case Kind::Hold:
        {
            // toHold is the number of edges left to the hold value, with wrap. Example: mask
            // 0xFFFF, point 10, v 5 gives toHold 5; k 3 gives 8, and k 7 or more gives 10.
            const uint64_t toHold = (m.point - v) & m.mask;
            return k >= toHold ? m.point : (v + k) & m.mask;
        }
        case Kind::Periodic:
        {
            const uint64_t period = m.point + 1;
            // Within the period the count wraps every point+1 edges. Example: point 9 (period 10),
            // v 7, k 5 gives 12 % 10 = 2.
            if (v <= m.point)
            {
                return (v + k) % period;
            }
            // A value above the end, for example after the compare was lowered, first climbs to
            // the counter's wrap and then runs the period from 0. Example: mask 0xFFFF, point 9, v
            // 0xFFFE gives toWrap 2; k 5 gives 3 % 10 = 3.
            const uint64_t toWrap = modulus - v;
            return k < toWrap ? v + k : (k - toWrap) % period;
        }
    }
    // Reached only if the kind matched no case.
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
            const uint64_t d = (target - v) & m.mask;
            // A target equal to the current value is met again after a full wrap: 65536 edges for
            // a 16-bit segment.
            return d == 0 ? modulus : d;
        }
        case Kind::Hold:
        {
            // A counter already at its hold value never moves again, so it matches nothing.
            if (v == m.point)
            {
                return std::nullopt;
            }
            const uint64_t d = (target - v) & m.mask;
            // The target has to come strictly before or at the hold value. Example: point 10, v 5;
            // target 8 gives 3, and target 12 gives d 7 > 5, so no match.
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
                if (target > m.point)
                {
                    // Inside the period the count never exceeds the end, so a higher target is
                    // never met.
                    return std::nullopt;
                }
                const uint64_t d = (target + period - v) % period;
                // A target equal to the current value is met one full period later.
                return d == 0 ? period : d;
            }
            if (target > v)
            {
                // Above the end, the count first climbs. A higher target is met on the way up; a
                // lower one is met only after wrapping to 0, and only if it lies within the
                // period.
                return target - v;
            }
            if (target > m.point)
            {
                return std::nullopt;
            }
            // Example: mask 0xFFFF, v 0xFFFE, point 9, target 3 gives 2 edges to 0 plus 3, so 5.
            return (modulus - v) + target;
        }
    }
    return std::nullopt;
}
} // namespace

// Maps a clock-select code to its tick rate. Unknown codes give a default-constructed Rate.
Rate CTimerModel::clockRate(unsigned source)
{
    switch (source)
    {
        case O3_CTIMER_CLK_HFRC_DIV4:
            return hz(kHfrc, 4);
        case O3_CTIMER_CLK_HFRC_DIV16:
            return hz(kHfrc, 16);
        case O3_CTIMER_CLK_HFRC_DIV256:
            return hz(kHfrc, 256);
        case O3_CTIMER_CLK_HFRC_DIV1024:
            return hz(kHfrc, 1024);
        case O3_CTIMER_CLK_HFRC_DIV4K:
            return hz(kHfrc, 4096);
        case O3_CTIMER_CLK_XT:
            return hz(kXt);
        case O3_CTIMER_CLK_XT_DIV2:
            return hz(kXt, 2);
        case O3_CTIMER_CLK_XT_DIV16:
            return hz(kXt, 16);
        case O3_CTIMER_CLK_XT_DIV128:
            return hz(kXt, 128);
        case O3_CTIMER_CLK_LFRC_DIV2:
            return hz(kLfrc, 2);
        case O3_CTIMER_CLK_LFRC_DIV32:
            return hz(kLfrc, 32);
        case O3_CTIMER_CLK_LFRC_DIV1K:
            return hz(kLfrc, 1024);
        case O3_CTIMER_CLK_LFRC:
            return hz(kLfrc);
        case O3_CTIMER_CLK_RTC_100HZ:
            return hz(100);
        case O3_CTIMER_CLK_HCLK_DIV4:
            // Computed the same as the HFRC divided by 4.
            return hz(kHfrc, 4);
        case O3_CTIMER_CLK_XT_DIV4:
            return hz(kXt, 4);
        case O3_CTIMER_CLK_XT_DIV8:
            return hz(kXt, 8);
        case O3_CTIMER_CLK_XT_DIV32:
            return hz(kXt, 32);
        default:
            return Rate{};
    }
}

CTimerModel::CTimerModel(Board &board) : board_(board), line_(board, O3_IRQ_CTIMER) {}

// Pending match events are cancelled so none calls back into a destroyed model.
CTimerModel::~CTimerModel()
{
    for (Timer &t : timers_)
    {
        for (Segment &s : t.seg)
        {
            board_.clock().cancel(s.event);
        }
    }
}

void CTimerModel::reset()
{
    for (Timer &t : timers_)
    {
        for (Segment &s : t.seg)
        {
            board_.clock().cancel(s.event);
        }
        // Each timer returns to its default state only after its events are cancelled, since the
        // event ids live in the state being replaced.
        t = Timer{};
    }
    enable_ = 0;
    status_ = 0;
    updateLine();
}

CTimerModel::Setup CTimerModel::setup(unsigned t, unsigned s) const
{
    const Timer &tm = timers_[t];
    const bool linked = (tm.ctrl & O3_CTIMER_CTRL_LINK) != 0;
    // Segment 0's set-up is the low half of the control word and segment 1's is the high half.
    const uint32_t half = s == 0 ? (tm.ctrl & 0xFFFFu) : (tm.ctrl >> 16);
    Setup u{};
    // When linked, segment 1 is inactive and segment 0 carries the 32-bit counter.
    u.active = !(linked && s == 1);
    u.fn = (half & O3_CTIMER_CTRL_FN_MASK) >> O3_CTIMER_CTRL_FN_SHIFT;
    u.ie0 = (half & O3_CTIMER_CTRL_IE0) != 0;
    u.ie1 = (half & O3_CTIMER_CTRL_IE1) != 0;
    u.rate = clockRate((half & O3_CTIMER_CTRL_CLK_MASK) >> O3_CTIMER_CTRL_CLK_SHIFT);
    // A segment counts only while active and enabled, with its clear bit off and its clock
    // running.
    u.running = u.active && (half & O3_CTIMER_CTRL_EN) != 0 && (half & O3_CTIMER_CTRL_CLR) == 0 &&
                u.rate.running();
    if (linked)
    {
        u.mask = 0xFFFFFFFFu;
        // Linked compares join the halves of both registers. Example: cmpa 0x00020001 and cmpb
        // 0x00040003 give c0 0x00030001 and c1 0x00040002.
        u.c0 = (tm.cmpa & 0xFFFFu) | (tm.cmpb << 16);
        u.c1 = (tm.cmpa >> 16) | (tm.cmpb & 0xFFFF0000u);
    }
    else
    {
        const uint32_t reg = s == 0 ? tm.cmpa : tm.cmpb;
        u.mask = 0xFFFFu;
        u.c0 = reg & 0xFFFFu;
        u.c1 = reg >> 16;
    }
    return u;
}

uint32_t CTimerModel::valueAt(unsigned t, unsigned s, Time now) const
{
    const Segment &sg = timers_[t].seg[s];
    const Setup u = setup(t, s);
    // A stopped segment reads its stored value unchanged.
    if (!u.running)
    {
        return sg.value;
    }
    const Motion m = motionOf(u.fn, u.c0, u.c1, u.mask);
    // The ticks elapsed since the anchor are applied to the stored value under the current set-up.
    return static_cast<uint32_t>(advance(m, sg.value, ticksAt(u.rate, now) - sg.anchorTick));
}

uint32_t CTimerModel::value(unsigned timer, unsigned segment) const
{
    return valueAt(timer, segment, board_.clock().now());
}

// Brings both segments' values up to now under the current set-up, so the
// set-up can change.
void CTimerModel::anchor(unsigned t)
{
    const Time now = board_.clock().now();
    for (unsigned s = 0; s < 2; ++s)
    {
        // The values are computed under the set-up still in force, so the caller can change it
        // afterwards without losing counts.
        timers_[t].seg[s].value = valueAt(t, s, now);
    }
}

// After a set-up change: clear held segments, restart edge counting from
// now at the (new) clock, and schedule the next matches.
void CTimerModel::reanchor(unsigned t)
{
    const Time now = board_.clock().now();
    Timer &tm = timers_[t];
    for (unsigned s = 0; s < 2; ++s)
    {
        const uint32_t half = s == 0 ? (tm.ctrl & 0xFFFFu) : (tm.ctrl >> 16);
        if ((half & O3_CTIMER_CTRL_CLR) != 0)
        {
            // A set clear bit zeroes the value, and setup reports the segment as not running until
            // the bit is dropped.
            tm.seg[s].value = 0;
        }
        const Setup u = setup(t, s);
        tm.seg[s].rate = u.rate;
        // The anchor is taken in ticks of the new clock, so later elapsed-tick counts use that
        // rate.
        tm.seg[s].anchorTick = ticksAt(u.rate, now);
        reschedule(t, s);
    }
}

void CTimerModel::reschedule(unsigned t, unsigned s)
{
    Segment &sg = timers_[t].seg[s];
    board_.clock().cancel(sg.event);
    sg.event = 0;
    const Setup u = setup(t, s);
    // Nothing is scheduled while the segment is stopped or both of its compare interrupts are off.
    if (!u.running || (!u.ie0 && !u.ie1))
    {
        return;
    }
    const Motion m = motionOf(u.fn, u.c0, u.c1, u.mask);
    std::optional<uint64_t> next;
    // Of the enabled compares, the one reached in the fewest edges wins, and compares that are
    // never reached are skipped.
    for (const auto &[enabled, target] : {std::pair{u.ie0, u.c0}, std::pair{u.ie1, u.c1}})
    {
        if (!enabled)
        {
            continue;
        }
        const auto k = edgesUntil(m, sg.value, target);
        if (k && (!next || *k < *next))
        {
            next = k;
        }
    }
    if (!next)
    {
        return;
    }
    // The match time is the absolute time of tick anchor plus the edge count, in the segment's
    // clock.
    const Time at = timeOfTick(u.rate, sg.anchorTick + *next);
    sg.event = board_.clock().schedule(at, [this, t, s] { match(t, s); });
}

void CTimerModel::match(unsigned t, unsigned s)
{
    Segment &sg = timers_[t].seg[s];
    sg.event = 0;
    const Time now = board_.clock().now();
    // Re-anchoring at the match makes the next search start from the value held now.
    sg.value = valueAt(t, s, now);
    sg.anchorTick = ticksAt(sg.rate, now);
    const Setup u = setup(t, s);
    // If c0 equals c1, both status bits are set by the same match.
    if (u.ie0 && sg.value == u.c0)
    {
        status_ |= O3_CTIMER_INT_CMP0(t, s);
    }
    if (u.ie1 && sg.value == u.c1)
    {
        status_ |= O3_CTIMER_INT_CMP1(t, s);
    }
    updateLine();
    // A free-running counter matching the same target is scheduled again one full wrap later.
    reschedule(t, s);
}

void CTimerModel::writeControl(unsigned t, uint32_t value)
{
    Timer &tm = timers_[t];
    // Values are brought up to now under the old linking before the halves are rearranged.
    anchor(t);
    const bool wasLinked = (tm.ctrl & O3_CTIMER_CTRL_LINK) != 0;
    const bool linked = (value & O3_CTIMER_CTRL_LINK) != 0;
    if (linked && !wasLinked)
    {
        // Linking packs segment 1 above segment 0. Example: 0x1234 and 0x0005 become 0x00051234 in
        // segment 0.
        tm.seg[0].value = (tm.seg[0].value & 0xFFFFu) | (tm.seg[1].value << 16);
        tm.seg[1].value = 0;
    }
    else if (!linked && wasLinked)
    {
        // Unlinking splits the 32-bit value back into its high and low segments.
        tm.seg[1].value = tm.seg[0].value >> 16;
        tm.seg[0].value &= 0xFFFFu;
    }
    tm.ctrl = value;
    reanchor(t);
}

void CTimerModel::injectCounterReads(unsigned timer, std::vector<uint32_t> words)
{
    for (uint32_t w : words)
    {
        timers_[timer].injected.push_back(w);
    }
}

uint32_t CTimerModel::readWord(uint32_t offset)
{
    if (offset < kTimerSpan)
    {
        const unsigned t = offset / O3_CTIMER_STRIDE;
        Timer &tm = timers_[t];
        switch (offset % O3_CTIMER_STRIDE)
        {
            case kOffTmr:
            {
                // Reads are counted whether or not an injected word answers them.
                ++tm.reads;
                // Injected words are returned first, oldest first, in place of the computed count.
                if (!tm.injected.empty())
                {
                    const uint32_t w = tm.injected.front();
                    tm.injected.pop_front();
                    return w;
                }
                if ((tm.ctrl & O3_CTIMER_CTRL_LINK) != 0)
                {
                    return value(t, 0);
                }
                // Unlinked, the word holds segment 1 in the high half and segment 0 in the low
                // half. Linked, segment 0 alone holds all 32 bits.
                return (value(t, 1) << 16) | value(t, 0);
            }
            case kOffCmpa:
                return tm.cmpa;
            case kOffCmpb:
                return tm.cmpb;
            case kOffCtrl:
                return tm.ctrl;
            default:
                return 0;
        }
    }
    switch (offset)
    {
        case kOffInten:
            return enable_;
        case kOffIntstat:
            return status_;
        default:
            return 0;
    }
}

void CTimerModel::writeWord(uint32_t offset, uint32_t value, uint32_t lanes)
{
    if (offset < kTimerSpan)
    {
        const unsigned t = offset / O3_CTIMER_STRIDE;
        Timer &tm = timers_[t];
        switch (offset % O3_CTIMER_STRIDE)
        {
            case kOffCmpa:
                anchor(t);
                tm.cmpa = mergeLanes(tm.cmpa, value, lanes);
                reanchor(t);
                return;
            case kOffCmpb:
                anchor(t);
                tm.cmpb = mergeLanes(tm.cmpb, value, lanes);
                reanchor(t);
                return;
            case kOffCtrl:
                writeControl(t, mergeLanes(tm.ctrl, value, lanes));
                return;
            default:
                // Writes to the counter, or to unused offsets in the stride, are ignored.
                return; // the counter is read-only
        }
    }
    switch (offset)
    {
        case kOffInten:
            enable_ = mergeLanes(enable_, value, lanes);
            break;
        case kOffIntclr:
            // INTCLR clears and INTSET sets only the bits that are 1 within the written lanes.
            status_ &= ~(value & lanes);
            break;
        case kOffIntset:
            status_ |= value & lanes;
            break;
        default:
            // Other offsets are ignored and leave the interrupt line as it is.
            return;
    }
    updateLine();
}

void CTimerModel::updateLine()
{
    // The line is high while any status bit is also enabled.
    line_.set((status_ & enable_) != 0);
}

} // namespace sim::orvane3

// Cortex-M4F core model: exception priorities and preemption, NVIC state,
// SysTick timing. Its memory-mapped faces (SCS, ITM, DWT) are in
// cpu_faces.cpp.
//
// What it models: the priority rules of ARMv7-M with three implemented
// priority bits (PRIGROUP, BASEPRI, PRIMASK, active exceptions, ties broken by
// the lower exception number), NVIC latching of interrupt lines (a line that
// is still high when its handler returns pends again), write-1-to-set/clear
// NVIC registers, ICSR pend bits, AIRCR with its key, the fault status
// registers as write-1-to-clear, SysTick counting at the core clock, the DWT
// cycle counter, and ITM stimulus port 0 as the console byte stream once
// DEMCR.TRCENA, the lock access key, TCR.ITMENA and TER bit 0 allow it.
//
// What it approximates: exception entry and return cost no time; there is no
// stacking, lazy FP state, FAULTMASK, sleep-on-exit or event register; the
// configurable faults escalate to HardFault when disabled, without the
// priority-based escalation rules.
#include "sim/cpu.hpp"

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>

#include "cmsis_cm4.h"
#include "cpu_faces.hpp"
#include "sim/board.hpp"

namespace sim
{

// ---- Core ---------------------------------------------------------------

Cpu::Cpu(Board &board, unsigned irqLines)
    : board_(board), irqLines_(std::min(irqLines, kMaxIrqs)), scs_(makeScsModel(*this)),
      itm_(makeItmModel(*this)), dwt_(makeDwtModel(*this))
{
}

Cpu::~Cpu() { board_.clock().cancel(systEvent_); }

void Cpu::abandonExceptions()
{
    activeStack_.clear();
    active_.fill(false);
    ipsr_ = 0;
}

void Cpu::reset()
{
    board_.clock().cancel(systEvent_);
    systEvent_ = 0;
    primask_ = basepri_ = ipsr_ = 0;
    activeStack_.clear();
    pending_.fill(false);
    active_.fill(false);
    enabled_.fill(false);
    irqPrio_.fill(0);
    shpr_.fill(0);
    vtor_ = aircr_ = scr_ = shcsr_ = 0;
    ccr_ = 0x200;
    cfsr_ = hfsr_ = mmfar_ = bfar_ = cpacr_ = 0;
    fpccr_ = 0xC0000000u;
    fpcar_ = fpdscr_ = 0;
    systCsr_ = systRvr_ = systStartValue_ = 0;
    systStart_ = board_.clock().now();
    threadModeHook_ = nullptr;
    callInHook_ = nullptr;
    sleeping_ = false;
    // Lines that models still hold high pend again, as the NVIC samples them.
    for (unsigned irq = 0; irq < irqLines_; irq++)
    {
        pending_[16 + irq] = line_[irq];
    }
}

void Cpu::setPrimask(uint32_t v)
{
    primask_ = v & 1u;
    if (primask_ == 0)
    {
        takePendingExceptions();
    }
}

void Cpu::setBasepri(uint32_t v)
{
    basepri_ = v & kPrioMask;
    takePendingExceptions();
}

int Cpu::priorityOf(unsigned exc) const
{
    switch (exc)
    {
        case CM4_EXC_RESET:
            return -3;
        case CM4_EXC_NMI:
            return -2;
        case CM4_EXC_HARDFAULT:
            return -1;
        default:
            break;
    }
    if (exc < 16)
    {
        return shpr_[exc - 4];
    }
    return irqPrio_[exc - 16];
}

int Cpu::groupPriority(int prio) const
{
    if (prio < 0)
    {
        return prio;
    }
    const unsigned prigroup = (aircr_ >> 8) & 7u;
    const unsigned subBits = prigroup + 1u;
    return prio & ~((1 << subBits) - 1) & 0xFF;
}

int Cpu::executionPriorityIgnoringPrimask() const
{
    int p = kThreadPriority;
    for (unsigned exc : activeStack_)
    {
        p = std::min(p, groupPriority(priorityOf(exc)));
    }
    if (basepri_ != 0)
    {
        p = std::min(p, groupPriority(static_cast<int>(basepri_)));
    }
    return p;
}

int Cpu::executionPriority() const
{
    int p = executionPriorityIgnoringPrimask();
    if (primask_ != 0)
    {
        p = std::min(p, 0);
    }
    return p;
}

bool Cpu::isEnabled(unsigned exc) const
{
    if (exc >= 16)
    {
        return enabled_[exc - 16];
    }
    switch (exc)
    {
        case CM4_EXC_MEMMANAGE:
            return (shcsr_ & CM4_SHCSR_MEMFAULTENA) != 0;
        case CM4_EXC_BUSFAULT:
            return (shcsr_ & CM4_SHCSR_BUSFAULTENA) != 0;
        case CM4_EXC_USAGEFAULT:
            return (shcsr_ & CM4_SHCSR_USGFAULTENA) != 0;
        default:
            return true;
    }
}

int Cpu::bestPending(int below) const
{
    int best = -1;
    int bestPrio = 0;
    const unsigned last = 16 + irqLines_;
    // Asked at every access the firmware makes, when mostly nothing is
    // pending: one scan of the flags says so.
    if (std::memchr(pending_.data() + 2, true, last - 2) == nullptr)
    {
        return best;
    }
    for (unsigned exc = 2; exc < last; exc++)
    {
        if (!pending_[exc] || !isEnabled(exc))
        {
            continue;
        }
        const int prio = priorityOf(exc);
        if (groupPriority(prio) >= below)
        {
            continue;
        }
        if (best < 0 || prio < bestPrio)
        {
            best = static_cast<int>(exc);
            bestPrio = prio;
        }
    }
    return best;
}

void Cpu::setPending(unsigned exc, bool on) { pending_[exc] = on; }

void Cpu::takePendingExceptions()
{
    bool took = false;
    for (;;)
    {
        const int exc = bestPending(executionPriority());
        if (exc < 0)
        {
            break;
        }
        enter(static_cast<unsigned>(exc));
        took = true;
    }
    if (took && activeStack_.empty() && threadModeHook_)
    {
        threadModeHook_();
    }
    if (took && activeStack_.empty() && callInHook_)
    {
        callInHook_();
    }
}

void Cpu::enter(unsigned exc)
{
    hw_vector_t handler = nullptr;
    for (const Table &t : tables_)
    {
        if (t.address == vtor_)
        {
            handler = exc < t.count ? t.entries[exc] : nullptr;
            break;
        }
    }
    if (handler == nullptr)
    {
        static char reason[64];
        std::snprintf(reason, sizeof reason, "no handler for exception %u", exc);
        pending_[exc] = false;
        board_.endlessLoop(reason);
    }

    pending_[exc] = false;
    active_[exc] = true;
    activeStack_.push_back(exc);
    const uint32_t savedIpsr = ipsr_;
    ipsr_ = exc;
    entryLog_.push_back(exc);

    handler();

    ipsr_ = savedIpsr;
    active_[exc] = false;
    activeStack_.pop_back();
    if (exc >= 16 && line_[exc - 16])
    {
        pending_[exc] = true; // level still asserted: the NVIC pends it again
    }
}

void Cpu::wfi()
{
    wfiCount_++;
    if ((scr_ & CM4_SCR_SLEEPDEEP) != 0)
    {
        deepSleepCount_++;
    }
    const Time start = board_.clock().now();
    for (;;)
    {
        // Wake on anything that could preempt were PRIMASK clear; with PRIMASK
        // set the core wakes up without taking it.
        if (bestPending(executionPriorityIgnoringPrimask()) >= 0)
        {
            sleeping_ = false;
            sleepTime_ += board_.clock().now() - start;
            takePendingExceptions();
            return;
        }
        sleeping_ = true;
        board_.sleepStep();
    }
}

void Cpu::setIrqLine(unsigned irq, bool high)
{
    if (irq >= irqLines_)
    {
        std::fprintf(stderr, "cpu: interrupt line %u beyond the %u lines of this chip\n", irq, irqLines_);
        std::abort();
    }
    // A rising edge pends the interrupt even while its handler runs (a pulse
    // is not lost); a line that is simply held high pends it when inactive.
    const bool rising = high && !line_[irq];
    line_[irq] = high;
    if (rising || (high && !active_[16 + irq]))
    {
        pending_[16 + irq] = true;
    }
}

bool Cpu::irqLine(unsigned irq) const { return irq < irqLines_ && line_[irq]; }
void Cpu::pendIrq(unsigned irq)
{
    if (irq < irqLines_)
    {
        pending_[16 + irq] = true;
    }
}
bool Cpu::irqPending(unsigned irq) const { return irq < irqLines_ && pending_[16 + irq]; }
bool Cpu::irqEnabled(unsigned irq) const { return irq < irqLines_ && enabled_[irq]; }
bool Cpu::irqActive(unsigned irq) const { return irq < irqLines_ && active_[16 + irq]; }

void Cpu::raiseFault(Fault f, uint32_t bits, uint32_t faultAddress)
{
    unsigned exc = CM4_EXC_HARDFAULT;
    switch (f)
    {
        case Fault::MemManage:
            cfsr_ |= bits & 0xFFu;
            if (faultAddress != 0)
            {
                mmfar_ = faultAddress;
                cfsr_ |= 1u << 7; // MMARVALID
            }
            exc = CM4_EXC_MEMMANAGE;
            break;
        case Fault::Bus:
            cfsr_ |= bits & 0xFF00u;
            if (faultAddress != 0)
            {
                bfar_ = faultAddress;
                cfsr_ |= 1u << 15; // BFARVALID
            }
            exc = CM4_EXC_BUSFAULT;
            break;
        case Fault::Usage:
            cfsr_ |= bits & 0xFFFF0000u;
            exc = CM4_EXC_USAGEFAULT;
            break;
        case Fault::Hard:
            hfsr_ |= bits;
            break;
    }
    if (exc != CM4_EXC_HARDFAULT && !isEnabled(exc))
    {
        hfsr_ |= 1u << 30; // FORCED
        exc = CM4_EXC_HARDFAULT;
    }
    pending_[exc] = true;
}

uint32_t Cpu::registerVectorTable(const hw_vector_t *table, std::size_t entries)
{
    for (const Table &t : tables_)
    {
        if (t.entries == table)
        {
            return t.address;
        }
    }
    // Host tables get addresses of their own, aligned as VTOR requires.
    const uint32_t address = 0x2FF00000u + static_cast<uint32_t>(tables_.size()) * 0x400u;
    tables_.push_back({address, table, entries});
    return address;
}

void Cpu::registerVectorTableAt(uint32_t address, const hw_vector_t *table, std::size_t entries)
{
    for (Table &t : tables_)
    {
        if (t.address == address || t.entries == table)
        {
            t = {address, table, entries};
            return;
        }
    }
    tables_.push_back({address, table, entries});
}

// ---- Clocks -----------------------------------------------------------

namespace
{
uint64_t ticksBetween(Time from, Time to, uint32_t hz)
{
    return static_cast<uint64_t>(static_cast<unsigned __int128>(to - from) * hz / kNsPerSec);
}

Time timeAfterTicks(Time from, uint64_t ticks, uint32_t hz)
{
    const unsigned __int128 ns = (static_cast<unsigned __int128>(ticks) * kNsPerSec + hz - 1) / hz;
    return from + static_cast<Time>(ns);
}
} // namespace

uint64_t Cpu::cyclesBetween(Time from, Time to) const { return ticksBetween(from, to, coreClockHz_); }

Time Cpu::timeAfterCycles(Time from, uint64_t cycles) const { return timeAfterTicks(from, cycles, coreClockHz_); }

uint64_t Cpu::cyclesAt(Time t) const { return cyclesBetween(0, t); }

void Cpu::setCoreClockHz(uint32_t hz)
{
    if (hz == 0 || hz == coreClockHz_)
    {
        return;
    }
    // Re-anchor the counters that run at the core clock.
    const uint32_t systick = systickValue();
    const uint32_t cyccnt = cyccnt_();
    coreClockHz_ = hz;
    systStartValue_ = systick;
    systStart_ = board_.clock().now();
    cyccntBase_ = cyccnt;
    cyccntStart_ = board_.clock().now();
    systickReschedule();
}

uint32_t Cpu::cyccnt_() const
{
    if ((dwtCtrl_ & CM4_DWT_CTRL_CYCCNTENA) == 0 || (demcr_ & CM4_DEMCR_TRCENA) == 0)
    {
        return cyccntBase_;
    }
    return cyccntBase_ + static_cast<uint32_t>(cyclesBetween(cyccntStart_, board_.clock().now()));
}

uint32_t Cpu::systickHz() const
{
    const bool core = (systCsr_ & CM4_SYST_CSR_CLKSOURCE) != 0 || systRefHz_ == 0;
    return core ? coreClockHz_ : systRefHz_;
}

void Cpu::systickReanchor()
{
    systStartValue_ = systickValue();
    systStart_ = board_.clock().now();
}

void Cpu::setSystickReferenceHz(uint32_t hz)
{
    systickReanchor();
    systRefHz_ = hz;
    systickReschedule();
}

// SysTick counts down at its clock from the value it had at systStart_;
// it passes through zero every RVR + 1 cycles, setting COUNTFLAG and pending
// the SysTick exception when TICKINT is set.
uint32_t Cpu::systickValue() const
{
    if ((systCsr_ & CM4_SYST_CSR_ENABLE) == 0)
    {
        return systStartValue_;
    }
    const uint64_t c = ticksBetween(systStart_, board_.clock().now(), systickHz());
    const uint64_t v0 = systStartValue_;
    if (c <= v0)
    {
        return static_cast<uint32_t>(v0 - c);
    }
    if (systRvr_ == 0)
    {
        return 0;
    }
    const uint64_t period = uint64_t{systRvr_} + 1;
    const uint64_t d = (c - v0) % period;
    return d == 0 ? 0 : static_cast<uint32_t>(systRvr_ - (d - 1));
}

void Cpu::systickReschedule()
{
    board_.clock().cancel(systEvent_);
    systEvent_ = 0;
    if ((systCsr_ & CM4_SYST_CSR_ENABLE) == 0)
    {
        return;
    }
    const uint32_t hz = systickHz();
    const uint64_t c = ticksBetween(systStart_, board_.clock().now(), hz);
    const uint64_t v0 = systStartValue_;
    uint64_t next;
    if (c < v0)
    {
        next = v0;
    }
    else
    {
        if (systRvr_ == 0)
        {
            return; // stopped at zero
        }
        const uint64_t period = uint64_t{systRvr_} + 1;
        next = v0 + ((c - v0) / period + 1) * period;
    }
    if (v0 == 0 && next == 0)
    {
        next = uint64_t{systRvr_} + 1; // a zero start reloads first
    }
    systEvent_ = board_.clock().schedule(timeAfterTicks(systStart_, next, hz), [this] { systickWrap(); });
}

void Cpu::systickWrap()
{
    systEvent_ = 0;
    systCsr_ |= CM4_SYST_CSR_COUNTFLAG;
    if ((systCsr_ & CM4_SYST_CSR_TICKINT) != 0)
    {
        pending_[CM4_EXC_SYSTICK] = true;
    }
    systickReschedule();
}

void Cpu::systickWrite(uint32_t reg, uint32_t value)
{
    const uint32_t current = systickValue();
    switch (reg)
    {
        case CM4_SYST_CSR:
            systCsr_ = (systCsr_ & CM4_SYST_CSR_COUNTFLAG) | (value & 7u);
            break;
        case CM4_SYST_RVR:
            systRvr_ = value & 0x00FFFFFFu;
            break;
        case CM4_SYST_CVR:
            // Any write clears the counter and COUNTFLAG; it reloads next cycle.
            systStartValue_ = 0;
            systStart_ = board_.clock().now();
            systCsr_ &= ~CM4_SYST_CSR_COUNTFLAG;
            systickReschedule();
            return;
        default:
            return;
    }
    systStartValue_ = current;
    systStart_ = board_.clock().now();
    systickReschedule();
}

} // namespace sim

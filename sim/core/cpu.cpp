// Cortex-M4F core model: exception priorities and preemption, NVIC, SCB,
// SysTick, DWT and ITM.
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
#include <map>

#include "cmsis_cm4.h"
#include "sim/board.hpp"

namespace sim
{

namespace
{

constexpr uint8_t kPrioMask = 0xE0; // three implemented bits
constexpr int kThreadPriority = 256;

// A sub-word access as a word offset, the bytes it touches and the value in
// place within the word.
struct WordAccess
{
    uint32_t word;  // offset of the containing word
    uint32_t mask;  // bytes written, in place
    uint32_t value; // value in place
};

WordAccess toWord(uint32_t offset, uint32_t value, unsigned size)
{
    const unsigned shift = (offset & 3u) * 8u;
    const uint32_t lanes = size >= 4 ? 0xFFFFFFFFu : ((1u << (size * 8u)) - 1u);
    return {offset & ~3u, lanes << shift, (value & lanes) << shift};
}

uint32_t merge(uint32_t reg, const WordAccess &a) { return (reg & ~a.mask) | (a.value & a.mask); }

// Fallback storage for registers of a face that nothing else claims.
class Storage
{
  public:
    uint32_t read(uint32_t word) const
    {
        auto it = words_.find(word);
        return it == words_.end() ? 0 : it->second;
    }
    void write(const WordAccess &a) { words_[a.word] = merge(read(a.word), a); }

  private:
    std::map<uint32_t, uint32_t> words_;
};

} // namespace

// ---- Memory-mapped faces ----------------------------------------------

class ScsModel final : public Model
{
  public:
    explicit ScsModel(Cpu &cpu) : cpu_(cpu) {}
    const char *name() const override { return "SCS"; }
    uint32_t read(uint32_t offset, unsigned size) override;
    void write(uint32_t offset, uint32_t value, unsigned size) override;

  private:
    uint32_t readWord(uint32_t word);
    Cpu &cpu_;
    Storage other_;
};

class ItmModel final : public Model
{
  public:
    explicit ItmModel(Cpu &cpu) : cpu_(cpu) {}
    const char *name() const override { return "ITM"; }
    uint32_t read(uint32_t offset, unsigned size) override;
    void write(uint32_t offset, uint32_t value, unsigned size) override;

  private:
    bool portEnabled(unsigned port) const;
    Cpu &cpu_;
    Storage other_;
};

class DwtModel final : public Model
{
  public:
    explicit DwtModel(Cpu &cpu) : cpu_(cpu) {}
    const char *name() const override { return "DWT"; }
    uint32_t read(uint32_t offset, unsigned size) override;
    void write(uint32_t offset, uint32_t value, unsigned size) override;

  private:
    Cpu &cpu_;
    Storage other_;
};

// ---- Core ---------------------------------------------------------------

Cpu::Cpu(Board &board, unsigned irqLines)
    : board_(board), irqLines_(std::min(irqLines, kMaxIrqs)), scs_(std::make_unique<ScsModel>(*this)),
      itm_(std::make_unique<ItmModel>(*this)), dwt_(std::make_unique<DwtModel>(*this))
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

// ---- SCS face ---------------------------------------------------------

uint32_t ScsModel::readWord(uint32_t word)
{
    Cpu &c = cpu_;
    const uint32_t addr = CM4_SCS_BASE + word;
    auto bitsOf = [&](auto pred, unsigned bank) {
        uint32_t v = 0;
        for (unsigned i = 0; i < 32; i++)
        {
            const unsigned irq = bank * 32 + i;
            if (irq < c.irqLines_ && pred(irq))
            {
                v |= 1u << i;
            }
        }
        return v;
    };
    if (addr >= CM4_NVIC_ISER(0) && addr < CM4_NVIC_ISER(8))
    {
        return bitsOf([&](unsigned i) { return c.enabled_[i]; }, (addr - CM4_NVIC_ISER(0)) / 4);
    }
    if (addr >= CM4_NVIC_ICER(0) && addr < CM4_NVIC_ICER(8))
    {
        return bitsOf([&](unsigned i) { return c.enabled_[i]; }, (addr - CM4_NVIC_ICER(0)) / 4);
    }
    if (addr >= CM4_NVIC_ISPR(0) && addr < CM4_NVIC_ISPR(8))
    {
        return bitsOf([&](unsigned i) { return c.pending_[16 + i]; }, (addr - CM4_NVIC_ISPR(0)) / 4);
    }
    if (addr >= CM4_NVIC_ICPR(0) && addr < CM4_NVIC_ICPR(8))
    {
        return bitsOf([&](unsigned i) { return c.pending_[16 + i]; }, (addr - CM4_NVIC_ICPR(0)) / 4);
    }
    if (addr >= CM4_NVIC_IABR(0) && addr < CM4_NVIC_IABR(8))
    {
        return bitsOf([&](unsigned i) { return c.active_[16 + i]; }, (addr - CM4_NVIC_IABR(0)) / 4);
    }
    if (addr >= CM4_NVIC_IPR(0) && addr < CM4_NVIC_IPR(Cpu::kMaxIrqs))
    {
        const unsigned first = addr - CM4_NVIC_IPR(0);
        uint32_t v = 0;
        for (unsigned i = 0; i < 4; i++)
        {
            v |= uint32_t{c.irqPrio_[first + i]} << (8 * i);
        }
        return v;
    }
    if (addr >= CM4_SCB_SHPR1 && addr <= CM4_SCB_SHPR3)
    {
        const unsigned first = addr - CM4_SCB_SHPR1;
        uint32_t v = 0;
        for (unsigned i = 0; i < 4; i++)
        {
            v |= uint32_t{c.shpr_[first + i]} << (8 * i);
        }
        return v;
    }
    switch (addr)
    {
        case CM4_ICTR:
            return (c.irqLines_ + 31) / 32 - 1;
        case CM4_SYST_CSR:
        {
            const uint32_t v = c.systCsr_;
            c.systCsr_ &= ~CM4_SYST_CSR_COUNTFLAG; // cleared by reading
            return v;
        }
        case CM4_SYST_RVR:
            return c.systRvr_;
        case CM4_SYST_CVR:
            return c.systickValue();
        case CM4_SYST_CALIB:
            // NOREF when there is no reference clock; TENMS from the clock
            // SysTick runs at with CLKSOURCE clear.
            return (c.systRefHz_ == 0 ? (1u << 31) : 0u) |
                   (((c.systRefHz_ ? c.systRefHz_ : c.coreClockHz_) / 100u - 1u) & 0x00FFFFFFu);
        case CM4_SCB_CPUID:
            return 0x410FC241u;
        case CM4_SCB_ICSR:
        {
            uint32_t v = c.ipsr_ & CM4_ICSR_VECTACTIVE_MASK;
            const int pend = c.bestPending(kThreadPriority + 1);
            if (pend > 0)
            {
                v |= (static_cast<uint32_t>(pend) << 12) & CM4_ICSR_VECTPENDING_MASK;
            }
            for (unsigned i = 0; i < c.irqLines_; i++)
            {
                if (c.pending_[16 + i])
                {
                    v |= CM4_ICSR_ISRPENDING;
                    break;
                }
            }
            if (c.activeStack_.size() <= 1)
            {
                v |= CM4_ICSR_RETTOBASE;
            }
            if (c.pending_[CM4_EXC_PENDSV])
            {
                v |= CM4_ICSR_PENDSVSET;
            }
            if (c.pending_[CM4_EXC_SYSTICK])
            {
                v |= CM4_ICSR_PENDSTSET;
            }
            if (c.pending_[CM4_EXC_NMI])
            {
                v |= CM4_ICSR_NMIPENDSET;
            }
            return v;
        }
        case CM4_SCB_VTOR:
            return c.vtor_;
        case CM4_SCB_AIRCR:
            return 0xFA050000u | (c.aircr_ & CM4_AIRCR_PRIGROUP_MASK);
        case CM4_SCB_SCR:
            return c.scr_;
        case CM4_SCB_CCR:
            return c.ccr_;
        case CM4_SCB_SHCSR:
        {
            uint32_t v = c.shcsr_ & 0x00070000u;
            v |= c.active_[CM4_EXC_MEMMANAGE] ? 1u << 0 : 0u;
            v |= c.active_[CM4_EXC_BUSFAULT] ? 1u << 1 : 0u;
            v |= c.active_[CM4_EXC_USAGEFAULT] ? 1u << 3 : 0u;
            v |= c.active_[CM4_EXC_SVCALL] ? 1u << 7 : 0u;
            v |= c.active_[CM4_EXC_PENDSV] ? 1u << 10 : 0u;
            v |= c.active_[CM4_EXC_SYSTICK] ? 1u << 11 : 0u;
            return v;
        }
        case CM4_SCB_CFSR:
            return c.cfsr_;
        case CM4_SCB_HFSR:
            return c.hfsr_;
        case CM4_SCB_MMFAR:
            return c.mmfar_;
        case CM4_SCB_BFAR:
            return c.bfar_;
        case CM4_SCB_CPACR:
            return c.cpacr_;
        case CM4_DEMCR:
            return c.demcr_;
        case CM4_FPCCR:
            return c.fpccr_;
        case CM4_FPCAR:
            return c.fpcar_;
        case CM4_FPDSCR:
            return c.fpdscr_;
        case CM4_NVIC_STIR:
            return 0;
        default:
            return other_.read(word);
    }
}

uint32_t ScsModel::read(uint32_t offset, unsigned size)
{
    return subwordExtract(readWord(offset & ~3u), offset, size);
}

void ScsModel::write(uint32_t offset, uint32_t value, unsigned size)
{
    Cpu &c = cpu_;
    const WordAccess a = toWord(offset, value, size);
    const uint32_t addr = CM4_SCS_BASE + a.word;
    const uint32_t set = a.value & a.mask; // bits written as one
    auto forBits = [&](unsigned bank, auto fn) {
        for (unsigned i = 0; i < 32; i++)
        {
            const unsigned irq = bank * 32 + i;
            if ((set & (1u << i)) != 0 && irq < c.irqLines_)
            {
                fn(irq);
            }
        }
    };
    if (addr >= CM4_NVIC_ISER(0) && addr < CM4_NVIC_ISER(8))
    {
        forBits((addr - CM4_NVIC_ISER(0)) / 4, [&](unsigned i) { c.enabled_[i] = true; });
        return;
    }
    if (addr >= CM4_NVIC_ICER(0) && addr < CM4_NVIC_ICER(8))
    {
        forBits((addr - CM4_NVIC_ICER(0)) / 4, [&](unsigned i) { c.enabled_[i] = false; });
        return;
    }
    if (addr >= CM4_NVIC_ISPR(0) && addr < CM4_NVIC_ISPR(8))
    {
        forBits((addr - CM4_NVIC_ISPR(0)) / 4, [&](unsigned i) { c.pending_[16 + i] = true; });
        return;
    }
    if (addr >= CM4_NVIC_ICPR(0) && addr < CM4_NVIC_ICPR(8))
    {
        // A level line that is still asserted keeps its interrupt pending.
        forBits((addr - CM4_NVIC_ICPR(0)) / 4,
                [&](unsigned i) { c.pending_[16 + i] = c.line_[i] && !c.active_[16 + i]; });
        return;
    }
    if (addr >= CM4_NVIC_IPR(0) && addr < CM4_NVIC_IPR(Cpu::kMaxIrqs))
    {
        const unsigned first = addr - CM4_NVIC_IPR(0);
        for (unsigned i = 0; i < 4; i++)
        {
            if ((a.mask >> (8 * i)) & 0xFFu)
            {
                c.irqPrio_[first + i] = static_cast<uint8_t>(a.value >> (8 * i)) & kPrioMask;
            }
        }
        return;
    }
    if (addr >= CM4_SCB_SHPR1 && addr <= CM4_SCB_SHPR3)
    {
        const unsigned first = addr - CM4_SCB_SHPR1;
        for (unsigned i = 0; i < 4; i++)
        {
            if ((a.mask >> (8 * i)) & 0xFFu)
            {
                c.shpr_[first + i] = static_cast<uint8_t>(a.value >> (8 * i)) & kPrioMask;
            }
        }
        return;
    }
    switch (addr)
    {
        case CM4_SYST_CSR:
        case CM4_SYST_RVR:
        case CM4_SYST_CVR:
        {
            // Merge with the stored values: reading CSR here would clear
            // COUNTFLAG, which only a read of CSR or a write of CVR does.
            const uint32_t current = addr == CM4_SYST_CSR   ? c.systCsr_
                                     : addr == CM4_SYST_RVR ? c.systRvr_
                                                            : 0u;
            c.systickWrite(addr, merge(current, a));
        }
            return;
        case CM4_SCB_ICSR:
            if (set & CM4_ICSR_NMIPENDSET)
            {
                c.pending_[CM4_EXC_NMI] = true;
            }
            if (set & CM4_ICSR_PENDSVSET)
            {
                c.pending_[CM4_EXC_PENDSV] = true;
            }
            if (set & CM4_ICSR_PENDSVCLR)
            {
                c.pending_[CM4_EXC_PENDSV] = false;
            }
            if (set & CM4_ICSR_PENDSTSET)
            {
                c.pending_[CM4_EXC_SYSTICK] = true;
            }
            if (set & CM4_ICSR_PENDSTCLR)
            {
                c.pending_[CM4_EXC_SYSTICK] = false;
            }
            return;
        case CM4_SCB_VTOR:
            c.vtor_ = merge(c.vtor_, a) & 0x3FFFFF80u;
            return;
        case CM4_SCB_AIRCR:
        {
            const uint32_t v = merge(readWord(a.word), a);
            if ((v >> 16) != 0x05FAu)
            {
                return; // writes without the key are ignored
            }
            c.aircr_ = v & CM4_AIRCR_PRIGROUP_MASK;
            if (v & CM4_AIRCR_SYSRESETREQ)
            {
                c.board_.requestReset();
            }
            return;
        }
        case CM4_SCB_SCR:
            c.scr_ = merge(c.scr_, a) & 0x16u;
            return;
        case CM4_SCB_CCR:
            c.ccr_ = merge(c.ccr_, a) & 0x0007031Bu;
            return;
        case CM4_SCB_SHCSR:
            c.shcsr_ = merge(c.shcsr_, a) & 0x00070000u;
            return;
        case CM4_SCB_CFSR:
            c.cfsr_ &= ~set;
            return;
        case CM4_SCB_HFSR:
            c.hfsr_ &= ~set;
            return;
        case CM4_SCB_MMFAR:
            c.mmfar_ = merge(c.mmfar_, a);
            return;
        case CM4_SCB_BFAR:
            c.bfar_ = merge(c.bfar_, a);
            return;
        case CM4_SCB_CPACR:
            c.cpacr_ = merge(c.cpacr_, a) & 0x00F00000u;
            return;
        case CM4_DEMCR:
        {
            const uint32_t cyc = c.cyccnt_();
            c.demcr_ = merge(c.demcr_, a) & 0x010F07F1u;
            c.cyccntBase_ = cyc;
            c.cyccntStart_ = c.board_.clock().now();
            return;
        }
        case CM4_FPCCR:
            c.fpccr_ = merge(c.fpccr_, a) & 0xC00003FBu;
            return;
        case CM4_FPCAR:
            c.fpcar_ = merge(c.fpcar_, a) & ~7u;
            return;
        case CM4_FPDSCR:
            c.fpdscr_ = merge(c.fpdscr_, a) & 0x07C00000u;
            return;
        case CM4_NVIC_STIR:
            if ((a.value & 0x1FFu) < c.irqLines_)
            {
                c.pending_[16 + (a.value & 0x1FFu)] = true;
            }
            return;
        case CM4_SCB_CPUID:
        case CM4_ICTR:
        case CM4_SYST_CALIB:
            return; // read-only
        default:
            other_.write(a);
            return;
    }
}

// ---- ITM face ---------------------------------------------------------

bool ItmModel::portEnabled(unsigned port) const
{
    const Cpu &c = cpu_;
    return (c.demcr_ & CM4_DEMCR_TRCENA) != 0 && (c.itmTcr_ & CM4_ITM_TCR_ITMENA) != 0 &&
           (c.itmTer_ & (1u << port)) != 0;
}

uint32_t ItmModel::read(uint32_t offset, unsigned size)
{
    const Cpu &c = cpu_;
    const uint32_t word = offset & ~3u;
    uint32_t v;
    if (word < 0x80)
    {
        v = portEnabled(word / 4) ? 1u : 0u; // FIFOREADY: the port never stalls
    }
    else
    {
        switch (CM4_ITM_STIM(0) + word)
        {
            case CM4_ITM_TER:
                v = c.itmTer_;
                break;
            case CM4_ITM_TPR:
                v = c.itmTpr_;
                break;
            case CM4_ITM_TCR:
                v = c.itmTcr_;
                break;
            case CM4_ITM_LSR:
                v = 1u | (c.itmLocked_ ? 2u : 0u);
                break;
            default:
                v = other_.read(word);
                break;
        }
    }
    return subwordExtract(v, offset, size);
}

void ItmModel::write(uint32_t offset, uint32_t value, unsigned size)
{
    Cpu &c = cpu_;
    if ((c.demcr_ & CM4_DEMCR_TRCENA) == 0)
    {
        return; // the trace blocks are off: every write is dropped
    }
    const WordAccess a = toWord(offset, value, size);
    if (a.word < 0x80)
    {
        if (a.word == 0 && portEnabled(0))
        {
            for (unsigned i = 0; i < size && i < 4; i++)
            {
                c.board_.console().put(static_cast<uint8_t>(value >> (8 * i)));
            }
        }
        return;
    }
    const uint32_t addr = CM4_ITM_STIM(0) + a.word;
    if (addr == CM4_ITM_LAR)
    {
        c.itmLocked_ = merge(0, a) != CM4_ITM_LAR_KEY;
        return;
    }
    if (c.itmLocked_)
    {
        return; // configuration is write-protected until the lock key is written
    }
    switch (addr)
    {
        case CM4_ITM_TER:
            c.itmTer_ = merge(c.itmTer_, a);
            break;
        case CM4_ITM_TPR:
            c.itmTpr_ = merge(c.itmTpr_, a) & 0xFu;
            break;
        case CM4_ITM_TCR:
            c.itmTcr_ = merge(c.itmTcr_, a) & 0x00FF0F3Fu;
            break;
        default:
            other_.write(a);
            break;
    }
}

// ---- DWT face ---------------------------------------------------------

uint32_t DwtModel::read(uint32_t offset, unsigned size)
{
    const uint32_t word = offset & ~3u;
    uint32_t v;
    switch (CM4_DWT_CTRL + word)
    {
        case CM4_DWT_CTRL:
            v = 0x40000000u | cpu_.dwtCtrl_; // four comparators
            break;
        case CM4_DWT_CYCCNT:
            v = cpu_.cyccnt_();
            break;
        default:
            v = other_.read(word);
            break;
    }
    return subwordExtract(v, offset, size);
}

void DwtModel::write(uint32_t offset, uint32_t value, unsigned size)
{
    Cpu &c = cpu_;
    const WordAccess a = toWord(offset, value, size);
    switch (CM4_DWT_CTRL + a.word)
    {
        case CM4_DWT_CTRL:
        {
            const uint32_t cyc = c.cyccnt_();
            c.dwtCtrl_ = merge(c.dwtCtrl_, a) & 0x0FFFFFFFu;
            c.cyccntBase_ = cyc;
            c.cyccntStart_ = c.board_.clock().now();
            break;
        }
        case CM4_DWT_CYCCNT:
            c.cyccntBase_ = merge(c.cyccnt_(), a);
            c.cyccntStart_ = c.board_.clock().now();
            break;
        default:
            other_.write(a);
            break;
    }
}

} // namespace sim

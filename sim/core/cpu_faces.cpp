// The core's memory-mapped faces on the bus (cpu_faces.hpp): the system
// control space (NVIC, SCB, SysTick and the FPU's control words) as a table
// of registers, the ITM with stimulus port 0 as the console byte stream, and
// the DWT with its cycle counter. Each reads and changes the state of the
// core (cpu.cpp), whose rules (priorities, pending, SysTick) they call.
#include "cpu_faces.hpp"

#include <map>

#include "cmsis_cm4.h"
#include "sim/board.hpp"

namespace sim
{

namespace
{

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

// The system control space: NVIC, SCB, SysTick and the FPU's control words,
// as a table of registers. A register that is plain storage names its field
// of the core and the bits a write changes; a register with a side effect
// (or computed on reading) has a small function of its own.
class ScsModel final : public Model
{
  public:
    explicit ScsModel(Cpu &cpu) : cpu_(cpu) {}
    const char *name() const override { return "SCS"; }
    uint32_t read(uint32_t offset, unsigned size) override;
    void write(uint32_t offset, uint32_t value, unsigned size) override;

  private:
    struct Register;
    using Reader = uint32_t (ScsModel::*)(const Register &r, uint32_t addr);
    using Writer = void (ScsModel::*)(const Register &r, uint32_t addr, const WordAccess &a);

    // One register, or a bank of registers handled alike, by address.
    struct Register
    {
        uint32_t first;       // address of the first word
        uint32_t last;        // address of the last word
        uint32_t Cpu::*field; // storage, or null
        uint32_t writable;    // bits of the storage a write changes
        Reader read;          // null: the storage
        Writer write;         // null: the storage, writable bits merged
    };
    static const Register *find(uint32_t addr);
    uint32_t readWord(uint32_t word);

    // NVIC banks: one bit per interrupt line, 32 lines a word.
    uint32_t linesOf(const Register &r, uint32_t addr, const bool *flags) const;
    void forLines(const Register &r, uint32_t addr, const WordAccess &a, void (*fn)(Cpu &, unsigned));
    uint32_t readEnabled(const Register &r, uint32_t addr);
    uint32_t readPending(const Register &r, uint32_t addr);
    uint32_t readActive(const Register &r, uint32_t addr);
    void writeSetEnable(const Register &r, uint32_t addr, const WordAccess &a);
    void writeClearEnable(const Register &r, uint32_t addr, const WordAccess &a);
    void writeSetPending(const Register &r, uint32_t addr, const WordAccess &a);
    void writeClearPending(const Register &r, uint32_t addr, const WordAccess &a);
    void writeStir(const Register &r, uint32_t addr, const WordAccess &a);
    // Priority bytes: the interrupts' (IPR) and the system exceptions' (SHPR).
    uint32_t readPriorities(const Register &r, uint32_t addr);
    void writePriorities(const Register &r, uint32_t addr, const WordAccess &a);
    uint8_t *priorities(const Register &r, uint32_t addr);

    uint32_t readIctr(const Register &r, uint32_t addr);
    uint32_t readCpuid(const Register &r, uint32_t addr);
    uint32_t readIcsr(const Register &r, uint32_t addr);
    void writeIcsr(const Register &r, uint32_t addr, const WordAccess &a);
    uint32_t readAircr(const Register &r, uint32_t addr);
    void writeAircr(const Register &r, uint32_t addr, const WordAccess &a);
    uint32_t readShcsr(const Register &r, uint32_t addr);
    void writeDemcr(const Register &r, uint32_t addr, const WordAccess &a);
    uint32_t readSystCsr(const Register &r, uint32_t addr);
    uint32_t readSystCvr(const Register &r, uint32_t addr);
    uint32_t readSystCalib(const Register &r, uint32_t addr);
    void writeSystick(const Register &r, uint32_t addr, const WordAccess &a);
    uint32_t readZero(const Register &r, uint32_t addr);
    void writeOneToClear(const Register &r, uint32_t addr, const WordAccess &a);
    void readOnly(const Register &r, uint32_t addr, const WordAccess &a);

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

std::unique_ptr<Model> makeScsModel(Cpu &cpu) { return std::make_unique<ScsModel>(cpu); }
std::unique_ptr<Model> makeItmModel(Cpu &cpu) { return std::make_unique<ItmModel>(cpu); }
std::unique_ptr<Model> makeDwtModel(Cpu &cpu) { return std::make_unique<DwtModel>(cpu); }

// ---- SCS face ---------------------------------------------------------

const ScsModel::Register *ScsModel::find(uint32_t addr)
{
    using S = ScsModel;
    constexpr uint32_t kAll = 0xFFFFFFFFu;
    static const Register kRegisters[] = {
        // NVIC
        {CM4_NVIC_ISER(0), CM4_NVIC_ISER(7), nullptr, 0, &S::readEnabled, &S::writeSetEnable},
        {CM4_NVIC_ICER(0), CM4_NVIC_ICER(7), nullptr, 0, &S::readEnabled, &S::writeClearEnable},
        {CM4_NVIC_ISPR(0), CM4_NVIC_ISPR(7), nullptr, 0, &S::readPending, &S::writeSetPending},
        {CM4_NVIC_ICPR(0), CM4_NVIC_ICPR(7), nullptr, 0, &S::readPending, &S::writeClearPending},
        {CM4_NVIC_IABR(0), CM4_NVIC_IABR(7), nullptr, 0, &S::readActive, &S::readOnly},
        {CM4_NVIC_IPR(0), CM4_NVIC_IPR(Cpu::kMaxIrqs) - 4u, nullptr, 0, &S::readPriorities,
         &S::writePriorities},
        {CM4_NVIC_STIR, CM4_NVIC_STIR, nullptr, 0, &S::readZero, &S::writeStir},
        {CM4_ICTR, CM4_ICTR, nullptr, 0, &S::readIctr, &S::readOnly},
        // SysTick
        {CM4_SYST_CSR, CM4_SYST_CSR, nullptr, 0, &S::readSystCsr, &S::writeSystick},
        {CM4_SYST_RVR, CM4_SYST_RVR, &Cpu::systRvr_, 0, nullptr, &S::writeSystick},
        {CM4_SYST_CVR, CM4_SYST_CVR, nullptr, 0, &S::readSystCvr, &S::writeSystick},
        {CM4_SYST_CALIB, CM4_SYST_CALIB, nullptr, 0, &S::readSystCalib, &S::readOnly},
        // SCB
        {CM4_SCB_CPUID, CM4_SCB_CPUID, nullptr, 0, &S::readCpuid, &S::readOnly},
        {CM4_SCB_ICSR, CM4_SCB_ICSR, nullptr, 0, &S::readIcsr, &S::writeIcsr},
        {CM4_SCB_VTOR, CM4_SCB_VTOR, &Cpu::vtor_, 0x3FFFFF80u, nullptr, nullptr},
        {CM4_SCB_AIRCR, CM4_SCB_AIRCR, nullptr, 0, &S::readAircr, &S::writeAircr},
        {CM4_SCB_SCR, CM4_SCB_SCR, &Cpu::scr_, 0x16u, nullptr, nullptr},
        {CM4_SCB_CCR, CM4_SCB_CCR, &Cpu::ccr_, 0x0007031Bu, nullptr, nullptr},
        {CM4_SCB_SHPR1, CM4_SCB_SHPR3, nullptr, 0, &S::readPriorities, &S::writePriorities},
        {CM4_SCB_SHCSR, CM4_SCB_SHCSR, &Cpu::shcsr_, 0x00070000u, &S::readShcsr, nullptr},
        {CM4_SCB_CFSR, CM4_SCB_CFSR, &Cpu::cfsr_, 0, nullptr, &S::writeOneToClear},
        {CM4_SCB_HFSR, CM4_SCB_HFSR, &Cpu::hfsr_, 0, nullptr, &S::writeOneToClear},
        {CM4_SCB_MMFAR, CM4_SCB_MMFAR, &Cpu::mmfar_, kAll, nullptr, nullptr},
        {CM4_SCB_BFAR, CM4_SCB_BFAR, &Cpu::bfar_, kAll, nullptr, nullptr},
        {CM4_SCB_CPACR, CM4_SCB_CPACR, &Cpu::cpacr_, 0x00F00000u, nullptr, nullptr},
        // Debug and FPU
        {CM4_DEMCR, CM4_DEMCR, &Cpu::demcr_, 0x010F07F1u, nullptr, &S::writeDemcr},
        {CM4_FPCCR, CM4_FPCCR, &Cpu::fpccr_, 0xC00003FBu, nullptr, nullptr},
        {CM4_FPCAR, CM4_FPCAR, &Cpu::fpcar_, ~7u, nullptr, nullptr},
        {CM4_FPDSCR, CM4_FPDSCR, &Cpu::fpdscr_, 0x07C00000u, nullptr, nullptr},
    };
    for (const Register &r : kRegisters)
    {
        if (addr >= r.first && addr <= r.last)
        {
            return &r;
        }
    }
    return nullptr;
}

uint32_t ScsModel::readWord(uint32_t word)
{
    const uint32_t addr = CM4_SCS_BASE + word;
    const Register *r = find(addr);
    if (r == nullptr)
    {
        return other_.read(word);
    }
    return r->read != nullptr ? (this->*r->read)(*r, addr) : cpu_.*(r->field);
}

uint32_t ScsModel::read(uint32_t offset, unsigned size)
{
    return subwordExtract(readWord(offset & ~3u), offset, size);
}

void ScsModel::write(uint32_t offset, uint32_t value, unsigned size)
{
    const WordAccess a = toWord(offset, value, size);
    const uint32_t addr = CM4_SCS_BASE + a.word;
    const Register *r = find(addr);
    if (r == nullptr)
    {
        other_.write(a);
    }
    else if (r->write != nullptr)
    {
        (this->*r->write)(*r, addr, a);
    }
    else
    {
        uint32_t &field = cpu_.*(r->field);
        field = merge(field, a) & r->writable;
    }
}

// ---- NVIC banks ----

uint32_t ScsModel::linesOf(const Register &r, uint32_t addr, const bool *flags) const
{
    const unsigned bank = (addr - r.first) / 4;
    uint32_t v = 0;
    for (unsigned i = 0; i < 32; i++)
    {
        const unsigned irq = bank * 32 + i;
        if (irq < cpu_.irqLines_ && flags[irq])
        {
            v |= 1u << i;
        }
    }
    return v;
}

// Calls fn for each existing line whose bit the access writes as one.
void ScsModel::forLines(const Register &r, uint32_t addr, const WordAccess &a,
                        void (*fn)(Cpu &, unsigned))
{
    const unsigned bank = (addr - r.first) / 4;
    const uint32_t set = a.value & a.mask;
    for (unsigned i = 0; i < 32; i++)
    {
        const unsigned irq = bank * 32 + i;
        if ((set & (1u << i)) != 0 && irq < cpu_.irqLines_)
        {
            fn(cpu_, irq);
        }
    }
}

uint32_t ScsModel::readEnabled(const Register &r, uint32_t addr)
{
    return linesOf(r, addr, cpu_.enabled_.data());
}

uint32_t ScsModel::readPending(const Register &r, uint32_t addr)
{
    return linesOf(r, addr, cpu_.pending_.data() + 16);
}

uint32_t ScsModel::readActive(const Register &r, uint32_t addr)
{
    return linesOf(r, addr, cpu_.active_.data() + 16);
}

void ScsModel::writeSetEnable(const Register &r, uint32_t addr, const WordAccess &a)
{
    forLines(r, addr, a, [](Cpu &c, unsigned i) { c.enabled_[i] = true; });
}

void ScsModel::writeClearEnable(const Register &r, uint32_t addr, const WordAccess &a)
{
    forLines(r, addr, a, [](Cpu &c, unsigned i) { c.enabled_[i] = false; });
}

void ScsModel::writeSetPending(const Register &r, uint32_t addr, const WordAccess &a)
{
    forLines(r, addr, a, [](Cpu &c, unsigned i) { c.pending_[16 + i] = true; });
}

// A level line that is still asserted keeps its interrupt pending.
void ScsModel::writeClearPending(const Register &r, uint32_t addr, const WordAccess &a)
{
    forLines(r, addr, a,
             [](Cpu &c, unsigned i) { c.pending_[16 + i] = c.line_[i] && !c.active_[16 + i]; });
}

void ScsModel::writeStir(const Register &, uint32_t, const WordAccess &a)
{
    const unsigned irq = a.value & 0x1FFu;
    if (irq < cpu_.irqLines_)
    {
        cpu_.pending_[16 + irq] = true;
    }
}

// ---- Priority bytes ----

uint8_t *ScsModel::priorities(const Register &r, uint32_t addr)
{
    uint8_t *bytes = r.first == CM4_SCB_SHPR1 ? cpu_.shpr_.data() : cpu_.irqPrio_.data();
    return bytes + (addr - r.first);
}

uint32_t ScsModel::readPriorities(const Register &r, uint32_t addr)
{
    const uint8_t *p = priorities(r, addr);
    uint32_t v = 0;
    for (unsigned i = 0; i < 4; i++)
    {
        v |= uint32_t{p[i]} << (8 * i);
    }
    return v;
}

// Only the implemented priority bits of each byte written are kept.
void ScsModel::writePriorities(const Register &r, uint32_t addr, const WordAccess &a)
{
    uint8_t *p = priorities(r, addr);
    for (unsigned i = 0; i < 4; i++)
    {
        if ((a.mask >> (8 * i)) & 0xFFu)
        {
            p[i] = static_cast<uint8_t>(a.value >> (8 * i)) & kPrioMask;
        }
    }
}

// ---- SCB ----

uint32_t ScsModel::readIctr(const Register &, uint32_t)
{
    return (cpu_.irqLines_ + 31) / 32 - 1;
}

uint32_t ScsModel::readCpuid(const Register &, uint32_t)
{
    return 0x410FC241u;
}

uint32_t ScsModel::readIcsr(const Register &, uint32_t)
{
    const Cpu &c = cpu_;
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
    v |= c.pending_[CM4_EXC_PENDSV] ? CM4_ICSR_PENDSVSET : 0u;
    v |= c.pending_[CM4_EXC_SYSTICK] ? CM4_ICSR_PENDSTSET : 0u;
    v |= c.pending_[CM4_EXC_NMI] ? CM4_ICSR_NMIPENDSET : 0u;
    return v;
}

// The set and clear bits of NMI, PendSV and SysTick; the others read only.
void ScsModel::writeIcsr(const Register &, uint32_t, const WordAccess &a)
{
    Cpu &c = cpu_;
    const uint32_t set = a.value & a.mask;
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
}

uint32_t ScsModel::readAircr(const Register &, uint32_t)
{
    return 0xFA050000u | (cpu_.aircr_ & CM4_AIRCR_PRIGROUP_MASK);
}

// Only a write with the key counts: PRIGROUP, and a system reset request.
void ScsModel::writeAircr(const Register &r, uint32_t addr, const WordAccess &a)
{
    const uint32_t v = merge(readAircr(r, addr), a);
    if ((v >> 16) != 0x05FAu)
    {
        return;
    }
    cpu_.aircr_ = v & CM4_AIRCR_PRIGROUP_MASK;
    if (v & CM4_AIRCR_SYSRESETREQ)
    {
        cpu_.board_.requestReset();
    }
}

// The enable bits as written; the active bits from the exceptions' state.
uint32_t ScsModel::readShcsr(const Register &r, uint32_t)
{
    const Cpu &c = cpu_;
    uint32_t v = c.shcsr_ & r.writable;
    v |= c.active_[CM4_EXC_MEMMANAGE] ? 1u << 0 : 0u;
    v |= c.active_[CM4_EXC_BUSFAULT] ? 1u << 1 : 0u;
    v |= c.active_[CM4_EXC_USAGEFAULT] ? 1u << 3 : 0u;
    v |= c.active_[CM4_EXC_SVCALL] ? 1u << 7 : 0u;
    v |= c.active_[CM4_EXC_PENDSV] ? 1u << 10 : 0u;
    v |= c.active_[CM4_EXC_SYSTICK] ? 1u << 11 : 0u;
    return v;
}

// The cycle counter keeps its value across a change of TRCENA.
void ScsModel::writeDemcr(const Register &r, uint32_t, const WordAccess &a)
{
    Cpu &c = cpu_;
    const uint32_t cyc = c.cyccnt_();
    c.demcr_ = merge(c.demcr_, a) & r.writable;
    c.cyccntBase_ = cyc;
    c.cyccntStart_ = c.board_.clock().now();
}

// ---- SysTick ----

uint32_t ScsModel::readSystCsr(const Register &, uint32_t)
{
    const uint32_t v = cpu_.systCsr_;
    cpu_.systCsr_ &= ~CM4_SYST_CSR_COUNTFLAG; // cleared by reading
    return v;
}

uint32_t ScsModel::readSystCvr(const Register &, uint32_t)
{
    return cpu_.systickValue();
}

// NOREF when there is no reference clock; TENMS from the clock SysTick runs
// at with CLKSOURCE clear.
uint32_t ScsModel::readSystCalib(const Register &, uint32_t)
{
    const Cpu &c = cpu_;
    return (c.systRefHz_ == 0 ? (1u << 31) : 0u) |
           (((c.systRefHz_ ? c.systRefHz_ : c.coreClockHz_) / 100u - 1u) & 0x00FFFFFFu);
}

// Merged with the stored values: reading CSR here would clear COUNTFLAG,
// which only a read of CSR or a write of CVR does.
void ScsModel::writeSystick(const Register &, uint32_t addr, const WordAccess &a)
{
    const uint32_t current = addr == CM4_SYST_CSR   ? cpu_.systCsr_
                             : addr == CM4_SYST_RVR ? cpu_.systRvr_
                                                    : 0u;
    cpu_.systickWrite(addr, merge(current, a));
}

// ---- Common behaviours ----

uint32_t ScsModel::readZero(const Register &, uint32_t)
{
    return 0;
}

void ScsModel::writeOneToClear(const Register &r, uint32_t, const WordAccess &a)
{
    cpu_.*(r.field) &= ~(a.value & a.mask);
}

void ScsModel::readOnly(const Register &, uint32_t, const WordAccess &) {}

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

// The virtual board: ties clock, bus, CPU and console together, implements
// the host side of the hardware seam, and runs the firmware on a fibre of its
// own so that a run can stop at a virtual deadline, a named halt or a sleep
// that nothing will ever end, and be resumed later.
//
// Firmware calls made outside board.run() (from a test body directly) work
// too, in "direct mode": time and interrupts behave the same, but nothing can
// suspend the caller, so stops that would end a run abort the process with a
// message instead.
#include "sim/board.hpp"

#include <cstdio>
#include <cstdlib>
#include <vector>

#include "cmsis_cm4.h"
#include "hw/hw_bootrom.h"
#include "hw_host_backend.hpp"
#include "sim/fibre.hpp"

namespace sim
{

namespace
{
Board *g_current = nullptr;

// Between spin-wait steps, when no event is queued, time moves this much so
// that loops polling a free-running counter still progress.
constexpr Time kSpinQuantumNs = 10 * kNsPerUs;

[[noreturn]] void directModeStop(const char *what, const char *name)
{
    std::fprintf(stderr, "sim: firmware %s (%s) outside board.run(); nothing can resume it\n", what,
                 name ? name : "");
    std::abort();
}

void romDelay(uint32_t count)
{
    // The boot-ROM delay burns three core cycles per count.
    Board &b = *Board::current();
    b.elapse(b.cpu().timeAfterCycles(0, uint64_t{count} * 3u));
}

[[noreturn]] void romMissing(const char *what)
{
    Board::current()->endlessLoop(what);
}
int romFlashMassErase(uint32_t, uint32_t) { romMissing("boot ROM: flash mass erase not modelled"); }
int romFlashPageErase(uint32_t, uint32_t, uint32_t) { romMissing("boot ROM: flash page erase not modelled"); }
int romFlashProgramMain(uint32_t, uint32_t *, uint32_t *, uint32_t)
{
    romMissing("boot ROM: flash program not modelled");
}
int romFlashProgramOtp(uint32_t, uint32_t, uint32_t *, uint32_t, uint32_t)
{
    romMissing("boot ROM: OTP program not modelled");
}
uint32_t romSblVersion(uint32_t *)
{
    romMissing("secure bootloader: version routine not modelled");
}
uint32_t romLoadWord(uint32_t addr)
{
    Board &b = *Board::current();
    return b.bus().read(addr, 4);
}

} // namespace

const char *outcomeName(Outcome o)
{
    switch (o)
    {
        case Outcome::Running:
            return "running";
        case Outcome::Returned:
            return "returned";
        case Outcome::Deadline:
            return "deadline";
        case Outcome::Halted:
            return "halted";
        case Outcome::DebugStop:
            return "debug stop";
        case Outcome::SleptForever:
            return "slept forever";
        case Outcome::Reset:
            return "reset";
    }
    return "?";
}

// ---- Fibre --------------------------------------------------------------

struct Board::Fibre
{
    ucontext_t runner{};
    ucontext_t firmware{};
    std::function<void()> entry;
    bool finished = false;
    bool inside = false;
    // Set when the board lets the fibre go: the suspended firmware unwinds.
    bool unwinding = false;
    // The stack the firmware context runs on: the fibre's own, or the one
    // an RTOS task runs on (setFirmwareStack).
    StackSpan firmwareStack;
    // The runner's stack, learned each time the runner switches in.
    StackSpan runnerStack;

    static void trampoline();

    // Runner -> firmware.
    void enter()
    {
        inside = true;
        switchFibre(runner, firmware, firmwareStack);
        inside = false;
    }

    // Firmware -> runner. `last` when the fibre will never run again.
    void leave(bool last) { runnerStack = switchFibre(firmware, runner, runnerStack, !last); }
};

void Board::Fibre::trampoline()
{
    Board &b = *Board::current();
    Fibre &f = *b.fibre_;
    f.runnerStack = fibreStarted();
    try
    {
        f.entry();
        b.outcome_ = Outcome::Returned;
    }
    catch (const FibreUnwind &)
    {
    }
    f.finished = true;
    f.leave(true);
}

// ---- Board ----------------------------------------------------------------

namespace
{
// Adapter: the seam's backend interface on top of a board.
class SeamBackend final : public hw::HostBackend
{
  public:
    explicit SeamBackend(Board &b) : b_(b) {}
    uint32_t busRead(uint32_t addr, unsigned size) override
    {
        const uint32_t v = b_.bus().read(addr, size);
        b_.elapse(b_.config().accessCostNs);
        return v;
    }
    void busWrite(uint32_t addr, uint32_t value, unsigned size) override
    {
        b_.bus().write(addr, value, size);
        b_.elapse(b_.config().accessCostNs);
    }
    uint32_t flashRead(uint32_t addr, unsigned size) override { return b_.bus().read(addr, size); }
    uint32_t primask() override { return b_.cpu().primask(); }
    void setPrimask(uint32_t v) override { b_.cpu().setPrimask(v); }
    uint32_t basepri() override { return b_.cpu().basepri(); }
    void setBasepri(uint32_t v) override { b_.cpu().setBasepri(v); }
    uint32_t ipsr() override { return b_.cpu().ipsr(); }
    void wfi() override { b_.cpu().wfi(); }
    void barrier() override { b_.elapse(0); }
    void spinHint() override { b_.spinWait(); }
    [[noreturn]] void endlessLoop(const char *name) override { b_.endlessLoop(name); }
    void debugStop(const char *name) override { b_.debugStop(name); }
    uint32_t vectorTableAddress(const hw_vector_t *table, std::size_t entries) override
    {
        return b_.cpu().registerVectorTable(table, entries);
    }
    const hw_bootrom_t *bootrom() override { return &b_.bootrom(); }

  private:
    Board &b_;
};

std::unique_ptr<SeamBackend> g_seam;
} // namespace

Board::Board(const BoardConfig &cfg)
    : cfg_(cfg), console_(clock_), cpu_(std::make_unique<Cpu>(*this, cfg.irqLines)),
      bootrom_(std::make_unique<hw_bootrom_t>())
{
    if (g_current != nullptr)
    {
        std::fputs("sim: only one board may exist at a time\n", stderr);
        std::abort();
    }
    g_current = this;
    cpu_->setCoreClockHz(cfg.coreClockHz);
    bus_.map(CM4_ITM_STIM(0), 0x1000, cpu_->itm());
    bus_.map(CM4_DWT_CTRL, 0x1000, cpu_->dwt());
    bus_.map(CM4_SCS_BASE, 0x1000, cpu_->scs());
    *bootrom_ = hw_bootrom_t{romDelay,           romFlashMassErase, romFlashPageErase,
                             romFlashProgramMain, romFlashProgramOtp, romLoadWord,
                             romSblVersion};
    g_seam = std::make_unique<SeamBackend>(*this);
    hw::installHostBackend(g_seam.get());
}

Board::~Board()
{
    console_.flush();
    hw::installHostBackend(nullptr);
    g_seam.reset();
    fibre_.reset();
    cpu_.reset();
    g_current = nullptr;
}

Board *Board::current() { return g_current; }

hw_bootrom_t &Board::bootrom() { return *bootrom_; }

bool Board::onFirmwareFibre() const { return fibre_ && fibre_->inside; }

void Board::setFirmwareStack(const void *bottom, std::size_t size)
{
    if (fibre_)
    {
        fibre_->firmwareStack = {bottom, size};
    }
}

Outcome Board::run(std::function<void()> entry, Time deadline)
{
    if (onFirmwareFibre())
    {
        std::fputs("sim: board.run() called from firmware\n", stderr);
        std::abort();
    }
    if (fibre_ && !fibre_->finished)
    {
        abandonRun();
        cpu_->abandonExceptions(); // the old run may have stopped inside a handler
    }
    fibre_ = std::make_unique<Fibre>();
    // One stack serves every run of the board: tests run the firmware
    // thousands of times, and a fresh stack (a megabyte, zeroed and mapped
    // anew) for each run cost more than the run.
    if (!fibreStack_)
    {
        fibreStack_ = std::make_unique_for_overwrite<char[]>(cfg_.firmwareStackBytes);
    }
    else
    {
        reuseFibreStack(fibreStack_.get(), cfg_.firmwareStackBytes);
    }
    fibre_->firmwareStack = {fibreStack_.get(), cfg_.firmwareStackBytes};
    fibre_->entry = std::move(entry);
    makeFibre(fibre_->firmware, fibreStack_.get(), cfg_.firmwareStackBytes, &Fibre::trampoline);
    outcome_ = Outcome::Running;
    haltName_.clear();
    deadline_ = deadline;
    fibre_->enter();
    return outcome_;
}

Outcome Board::resume(Time deadline)
{
    if (!fibre_ || fibre_->finished)
    {
        return outcome_;
    }
    if (outcome_ != Outcome::Deadline && outcome_ != Outcome::DebugStop && outcome_ != Outcome::SleptForever)
    {
        return outcome_; // halts and resets do not come back
    }
    outcome_ = Outcome::Running;
    haltName_.clear();
    deadline_ = deadline;
    fibre_->enter();
    return outcome_;
}

void Board::yieldToRunner(Outcome o)
{
    outcome_ = o;
    fibre_->leave(false);
    if (fibre_->unwinding)
    {
        throw FibreUnwind{};
    }
}

void Board::abandonRun()
{
    if (onFirmwareFibre())
    {
        std::fputs("sim: abandonRun() called from firmware\n", stderr);
        std::abort();
    }
    if (fibre_ && !fibre_->finished)
    {
        unwindFibre();
    }
    if (abandonHook_)
    {
        abandonHook_();
    }
}

// The suspended firmware's frames are unwound (it throws where it yielded)
// before its stack goes, so that nothing they hold is leaked; the outcome
// of the run it belonged to stays as it was.
void Board::unwindFibre()
{
    const Outcome o = outcome_;
    const std::string name = haltName_;
    fibre_->unwinding = true;
    fibre_->enter();
    if (!fibre_->finished)
    {
        std::fputs("sim: the firmware's fibre did not unwind\n", stderr);
        std::abort();
    }
    outcome_ = o;
    haltName_ = name;
}

void Board::leaveUnwound()
{
    if (!onFirmwareFibre() || !fibre_->unwinding)
    {
        std::fputs("sim: leaveUnwound() outside an unwinding fibre\n", stderr);
        std::abort();
    }
    fibre_->finished = true;
    fibre_->leave(true);
    std::abort(); // never resumed
}

void Board::elapse(Time ns)
{
    const Time target = clock_.now() + ns;
    const bool fibre = onFirmwareFibre();
    for (;;)
    {
        const Time limit = fibre ? std::min(target, deadline_) : target;
        if (clock_.nextEventTime() <= limit)
        {
            clock_.runNext();
            cpu_->takePendingExceptions();
            continue;
        }
        if (!fibre || target <= deadline_)
        {
            clock_.advanceTo(target);
            break;
        }
        clock_.advanceTo(deadline_);
        yieldToRunner(Outcome::Deadline);
    }
    cpu_->takePendingExceptions();
}

void Board::sleepStep()
{
    const bool fibre = onFirmwareFibre();
    const Time next = clock_.nextEventTime();
    if (next == kNever)
    {
        if (!fibre)
        {
            directModeStop("sleeps with nothing to wake it", "WFI");
        }
        yieldToRunner(Outcome::SleptForever);
        return;
    }
    if (fibre && next > deadline_)
    {
        clock_.advanceTo(deadline_);
        yieldToRunner(Outcome::Deadline);
        return;
    }
    clock_.runNext();
}

void Board::spinWait()
{
    cpu_->takePendingExceptions();
    const Time next = clock_.nextEventTime();
    const Time step = next == kNever ? clock_.now() + kSpinQuantumNs : next;
    elapse(step > clock_.now() ? step - clock_.now() : 0);
}

void Board::endlessLoop(const char *name)
{
    if (!onFirmwareFibre())
    {
        directModeStop("entered an endless loop", name);
    }
    haltName_ = name ? name : "";
    for (;;)
    {
        yieldToRunner(Outcome::Halted);
    }
}

void Board::debugStop(const char *name)
{
    if (!onFirmwareFibre())
    {
        directModeStop("stopped for a debugger", name);
    }
    haltName_ = name ? name : "";
    yieldToRunner(Outcome::DebugStop);
}

void Board::requestReset()
{
    if (!onFirmwareFibre())
    {
        directModeStop("requested a system reset", "AIRCR");
    }
    haltName_ = "system reset";
    for (;;)
    {
        yieldToRunner(Outcome::Reset);
    }
}

} // namespace sim

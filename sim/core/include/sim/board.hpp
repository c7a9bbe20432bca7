// The virtual board: clock, bus, CPU and console, and the fibre that runs
// the firmware in virtual time.
//
// One Board exists at a time; while it lives, every platform/hw and
// platform/cmsis call of the firmware in this process reaches it.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "sim/bus.hpp"
#include "sim/clock.hpp"
#include "sim/console.hpp"
#include "sim/cpu.hpp"

struct hw_bootrom_t;

namespace sim
{

// How a run of the firmware ended (or paused).
enum class Outcome
{
    Running,      // not started, or resumed and not yet stopped
    Returned,     // the firmware entry function returned
    Deadline,     // the virtual deadline was reached; the run can be resumed
    Halted,       // the firmware entered a named endless stop (haltName())
    DebugStop,    // a debugger-releasable stop (haltName()); resuming releases it
    SleptForever, // WFI with no event that could ever wake it (a spin wait runs to the deadline)
    Reset,        // the firmware requested a system reset (AIRCR SYSRESETREQ)
};

const char *outcomeName(Outcome o);

struct BoardConfig
{
    uint32_t coreClockHz = 48'000'000;
    // Virtual cost of one register access, so that polling loops progress.
    Time accessCostNs = 20;
    // Stack of the firmware fibre.
    std::size_t firmwareStackBytes = 1u << 20;
    // Number of external interrupt lines of the chip.
    unsigned irqLines = 64;
};

class Board
{
  public:
    explicit Board(const BoardConfig &cfg = {});
    ~Board();
    Board(const Board &) = delete;
    Board &operator=(const Board &) = delete;

    static Board *current();

    Clock &clock() { return clock_; }
    Bus &bus() { return bus_; }
    Cpu &cpu() { return *cpu_; }
    Console &console() { return console_; }
    const BoardConfig &config() const { return cfg_; }

    // Starts the firmware entry on its fibre and runs it until it stops or
    // virtual time reaches `deadline` (absolute, ns).
    Outcome run(std::function<void()> entry, Time deadline);
    // Runs for `duration` ns of virtual time from now.
    Outcome runFor(std::function<void()> entry, Time duration) { return run(std::move(entry), clock_.now() + duration); }
    // Lets the current run go for good, as a reset does: a firmware that is
    // suspended is unwound (see yieldToRunner), then the abandon hook runs.
    // run() does this itself when it starts in place of a run that never
    // ended.
    void abandonRun();
    // What else abandonRun() lets go: the fibres of the firmware's own (the
    // RTOS host port's tasks), unwound the same way. One hook; null for none.
    void setAbandonHook(std::function<void()> hook) { abandonHook_ = std::move(hook); }
    // Resumes a run that stopped at a deadline or a debug stop.
    Outcome resume(Time deadline);
    Outcome outcome() const { return outcome_; }
    // The deadline of the current (or last) run, absolute.
    Time deadline() const { return deadline_; }
    const std::string &haltName() const { return haltName_; }

    // Boot-ROM table seen by the firmware; chip models install their routines.
    hw_bootrom_t &bootrom();

    // ---- Called by the hardware seam (firmware side) ----
    // Costs `ns` of virtual time, runs due events, checks the deadline, then
    // takes interrupts that can preempt.
    void elapse(Time ns);
    // Advances to the next event (or the deadline), as a spin wait does.
    void spinWait();
    // One step of a sleeping core: runs the next event, or stops the run when
    // there is none before the deadline (used by WFI).
    void sleepStep();
    [[noreturn]] void endlessLoop(const char *name);
    void debugStop(const char *name);
    void requestReset();
    bool onFirmwareFibre() const;
    // The stack the firmware runs on from now on, for the address
    // sanitizer's view of the switch into the firmware. The host port of the
    // RTOS runs tasks on stacks of its own and reports each switch; run()
    // starts on the board's own stack.
    void setFirmwareStack(const void *bottom, std::size_t size);
    // Leaves the fibre with `o`; returns when resumed. Only from the fibre.
    // When the board lets the fibre go instead of resuming it (run() in
    // place of a run that never ended, as after a reset), it throws
    // FibreUnwind (sim/fibre.hpp) so that the frames above unwind.
    void yieldToRunner(Outcome o);
    // For a fibre the firmware context moved to (an RTOS task's, see
    // setFirmwareStack), at its entry, once FibreUnwind reached it: the
    // unwinding is complete and the fibre is left for good.
    [[noreturn]] void leaveUnwound();

  private:
    struct Fibre;
    void unwindFibre();
    BoardConfig cfg_;
    Clock clock_;
    Bus bus_;
    Console console_;
    std::unique_ptr<Cpu> cpu_;
    std::unique_ptr<Fibre> fibre_;
    std::unique_ptr<char[]> fibreStack_; // of every run's fibre
    std::unique_ptr<hw_bootrom_t> bootrom_;
    std::function<void()> abandonHook_;
    Outcome outcome_ = Outcome::Running;
    std::string haltName_;
    Time deadline_ = 0;
};

} // namespace sim

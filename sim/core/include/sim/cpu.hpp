// The Cortex-M4F core as the firmware sees it: PRIMASK, BASEPRI, IPSR, the
// NVIC, SCB, SysTick, DWT cycle counter, ITM and the FPU control registers.
//
// Approximations (see sim/MODELS.md): the core runs host code, so
// instructions cost nothing; only register accesses, boot-ROM delays, WFI
// and spin waits spend virtual time. Exceptions are taken at those points
// and at unmasking, by calling the handler from the image's vector table on
// the firmware fibre. Exception stacking, lazy FP state and the fault
// escalation rules beyond "a disabled configurable fault becomes a HardFault"
// are not modelled.
#pragma once

#include <array>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "sim/clock.hpp"
#include "sim/model.hpp"

#include "hw/hw_reg.h"

namespace sim
{

class Board;

class Cpu
{
  public:
    static constexpr unsigned kMaxIrqs = 240;

    Cpu(Board &board, unsigned irqLines);

    // System reset: the core and its system control space return to their
    // reset values (no interrupt enabled, pending or active, SysTick stopped,
    // VTOR 0, PRIMASK and BASEPRI clear). The debug blocks (DEMCR, DWT, ITM)
    // keep their state, as they do through a system reset on the chip;
    // registered vector tables stay registered.
    void reset();
    // Forgets exceptions left active by a run that was abandoned in a handler
    // (its fibre is gone): the next run starts in thread mode.
    void abandonExceptions();

    // ---- Special registers (the intrinsics) ----
    uint32_t primask() const { return primask_; }
    void setPrimask(uint32_t v);
    uint32_t basepri() const { return basepri_; }
    void setBasepri(uint32_t v);
    uint32_t ipsr() const { return ipsr_; }
    void wfi();

    // ---- Interrupt lines, driven by models: levels, as on the chip ----
    void setIrqLine(unsigned irq, bool high);
    bool irqLine(unsigned irq) const;
    // Software or debugger: make an external interrupt pending.
    void pendIrq(unsigned irq);
    bool irqPending(unsigned irq) const;
    bool irqEnabled(unsigned irq) const;
    bool irqActive(unsigned irq) const;

    // Fault injection: sets the fault status bits and takes the fault (or a
    // HardFault when that fault is disabled) at the next opportunity.
    enum class Fault
    {
        MemManage,
        Bus,
        Usage,
        Hard
    };
    void raiseFault(Fault f, uint32_t cfsrBits, uint32_t faultAddress = 0);

    // Takes every pending exception that can preempt now (called by the board
    // at each point where the host can see the firmware).
    void takePendingExceptions();

    // Called when the core is back in thread mode after taking exceptions.
    // The host port of the RTOS switches task fibres here: on silicon the
    // switch is PendSV's exception return into another task's stack, and the
    // virtual CPU runs handlers on the interrupted code's stack, so it can
    // only happen once every handler has returned. Cleared by reset().
    void setThreadModeHook(std::function<void()> hook) { threadModeHook_ = std::move(hook); }
    // A second hook at the same point, after the first: a call the virtual
    // board puts into the image's thread mode (EvaluationBoard::callInImage),
    // on whichever task the first hook left running. Cleared by reset().
    void setCallInHook(std::function<void()> hook) { callInHook_ = std::move(hook); }

    // Vector tables registered by the hardware seam; VTOR selects one.
    uint32_t registerVectorTable(const hw_vector_t *table, std::size_t entries);
    // Places a table at a given address (an image's link base), so that the
    // image's own VTOR value selects it.
    void registerVectorTableAt(uint32_t address, const hw_vector_t *table, std::size_t entries);
    uint32_t vtor() const { return vtor_; }

    // Core clock for SysTick and the cycle counter.
    uint32_t coreClockHz() const { return coreClockHz_; }
    void setCoreClockHz(uint32_t hz);
    // SysTick's external reference clock (CLKSOURCE = 0); 0 means the chip
    // has none and the counter then runs at the core clock.
    void setSystickReferenceHz(uint32_t hz);
    uint32_t systickReferenceHz() const { return systRefHz_; }
    uint64_t cyclesAt(Time t) const;
    uint64_t cyclesBetween(Time from, Time to) const;
    // The first time at which `cycles` core cycles have passed since `from`.
    Time timeAfterCycles(Time from, uint64_t cycles) const;

    // Sleep statistics for tests: WFI entries, and how many were deep.
    unsigned wfiCount() const { return wfiCount_; }
    unsigned deepSleepCount() const { return deepSleepCount_; }
    // Virtual time spent in WFI since power-on, and whether the core is in
    // WFI now (a model's event running while the core sleeps).
    Time sleepTime() const { return sleepTime_; }
    bool sleeping() const { return sleeping_; }

    // Exception number of the handler running now (IPSR), 0 in thread mode.
    // Exception entry history for tests (exception numbers, in entry order).
    const std::vector<unsigned> &entryLog() const { return entryLog_; }
    void clearEntryLog() { entryLog_.clear(); }

    // Memory-mapped faces on the bus.
    Model &scs() { return *scs_; }
    Model &itm() { return *itm_; }
    Model &dwt() { return *dwt_; }

    ~Cpu();

  private:
    friend class ScsModel;
    friend class ItmModel;
    friend class DwtModel;

    static constexpr unsigned kExcCount = 16 + kMaxIrqs;

    int priorityOf(unsigned exc) const;      // full priority byte, or negative for fixed
    int groupPriority(int prio) const;       // preemption part per PRIGROUP
    int executionPriority() const;           // with PRIMASK/BASEPRI and active exceptions
    int executionPriorityIgnoringPrimask() const;
    int bestPending(int below) const;        // highest-priority pending exc that preempts `below`
    uint32_t cyccnt_() const;
    bool isEnabled(unsigned exc) const;
    void enter(unsigned exc);
    void setPending(unsigned exc, bool on);

    // SysTick, event-driven.
    uint32_t systickValue() const;
    uint32_t systickHz() const;
    void systickReanchor();
    void systickWrite(uint32_t off, uint32_t value);
    void systickReschedule();
    void systickWrap();

    Board &board_;
    unsigned irqLines_;
    uint32_t coreClockHz_ = 48'000'000;
    uint32_t primask_ = 0;
    uint32_t basepri_ = 0;
    uint32_t ipsr_ = 0;
    std::vector<unsigned> activeStack_;
    std::array<bool, kExcCount> pending_{};
    std::array<bool, kExcCount> active_{};
    std::array<bool, kMaxIrqs> enabled_{};
    std::array<bool, kMaxIrqs> line_{};
    std::array<uint8_t, kMaxIrqs> irqPrio_{};
    std::array<uint8_t, 12> shpr_{}; // exceptions 4..15
    bool taking_ = false;

    // SCB state
    uint32_t vtor_ = 0, aircr_ = 0, scr_ = 0, ccr_ = 0x200, shcsr_ = 0;
    uint32_t cfsr_ = 0, hfsr_ = 0, mmfar_ = 0, bfar_ = 0, cpacr_ = 0;
    uint32_t fpccr_ = 0xC0000000u, fpcar_ = 0, fpdscr_ = 0, demcr_ = 0;

    // SysTick
    uint32_t systCsr_ = 0, systRvr_ = 0;
    uint32_t systStartValue_ = 0; // counter value at systStart_
    uint32_t systRefHz_ = 0;
    Time systStart_ = 0;
    EventId systEvent_ = 0;

    // DWT
    uint32_t dwtCtrl_ = 0;
    uint32_t cyccntBase_ = 0;
    Time cyccntStart_ = 0;

    // ITM
    uint32_t itmTer_ = 0, itmTpr_ = 0, itmTcr_ = 0;
    bool itmLocked_ = true;

    struct Table
    {
        uint32_t address;
        const hw_vector_t *entries;
        std::size_t count;
    };
    std::vector<Table> tables_;

    unsigned wfiCount_ = 0, deepSleepCount_ = 0;
    Time sleepTime_ = 0;
    bool sleeping_ = false;
    std::vector<unsigned> entryLog_;
    std::function<void()> threadModeHook_;
    std::function<void()> callInHook_;

    std::unique_ptr<Model> scs_, itm_, dwt_;
};

} // namespace sim

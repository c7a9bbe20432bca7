// A virtual board running the kernel on the host port: one chip (Orvane2 or
// Orvane3, chosen by RTOS_TEST_CHIP), a fresh kernel, the image hooks the
// kernel and port call, and tasks written as lambdas.
//
//     rtos_test::RtosBoard rb;
//     rb.task("A", 2, [&] { ... });
//     auto outcome = rb.runFor(50 * rtos_test::kTickNs);   // starts the scheduler
#pragma once

#include <cstdint>
#include <functional>
#include <list>
#include <string>
#include <vector>

#include "FreeRTOS.h"
#include "event_groups.h"
#include "mv_freertos_port.h"
#include "sim/board.hpp"
#include "task.h"
#include "timers.h"

#if RTOS_TEST_CHIP == 2
#include "sim/orvane2/chip.hpp"
#else
#include "sim/orvane3/chip.hpp"
#endif

namespace rtos_test
{

#if RTOS_TEST_CHIP == 2
using Chip = sim::orvane2::Chip;
constexpr unsigned kStimerIrq = 19; // vector 35
constexpr unsigned kTestIrq = 4;
constexpr unsigned kUrgentIrq = 5;
#else
using Chip = sim::orvane3::Chip;
constexpr unsigned kStimerIrq = 23;
constexpr unsigned kTestIrq = 8;
constexpr unsigned kUrgentIrq = 9;
#endif

// Priority bytes of the two test interrupts: at the kernel ceiling (may call
// the interrupt-safe kernel functions) and above it (must not).
constexpr uint8_t kTestIrqPriority = 0x80;
constexpr uint8_t kUrgentIrqPriority = 0x40;

constexpr uint32_t kCountsPerTick = 32;
constexpr uint32_t kStimerHz = 32768;
// One kernel tick: 32 counts of the 32768 Hz system timer.
constexpr sim::Time kTickNs = kCountsPerTick * sim::kNsPerSec / kStimerHz;

// What the image hooks do, and what they saw.
struct Hooks
{
    // Result of mv_freertos_sleep: 0 = it slept itself (with WFI, as the
    // images' deep sleep does), non-zero = the port waits for an interrupt.
    unsigned long sleepResult = 0;
    std::function<void()> onSleep; // called in the sleep hook, before it sleeps
    std::vector<unsigned long> sleeps;
    std::vector<unsigned long> wakeups;
    unsigned mallocFailures = 0;
    // The images' allocation-failure hook spins forever.
    bool mallocFailureHalts = false;
    std::vector<std::string> stackOverflows;
    std::function<void()> onTestIrq;
    std::function<void()> onUrgentIrq;
};
Hooks &hooks();

class RtosBoard
{
  public:
    explicit RtosBoard(TickType_t initialTickCount = 0);
    ~RtosBoard();
    RtosBoard(const RtosBoard &) = delete;
    RtosBoard &operator=(const RtosBoard &) = delete;

    sim::Board &board() { return board_; }
    Chip &chip() { return chip_; }

    // Creates a task running `body` (a task whose body returns ends in the
    // port's task-exit trap). Before the start or from a task.
    TaskHandle_t task(const char *name, UBaseType_t priority, std::function<void()> body,
                      uint16_t stackWords = 256);

    // Starts the run: `setup` (before the scheduler, optional), then the
    // scheduler; runs for `duration` of virtual time.
    sim::Outcome runFor(sim::Time duration, std::function<void()> setup = {});
    sim::Outcome resumeFor(sim::Time duration);

    // Pends the test interrupt (or the urgent one) at an absolute time.
    void testIrqAt(sim::Time at);
    void urgentIrqAt(sim::Time at);

    // Times and counts of the system timer, as the port sees them.
    uint32_t stimerCounter();
    uint32_t stimerCompare0();
    sim::Time now() { return board_.clock().now(); }

  private:
    sim::Board board_;
    Chip chip_;
    std::list<std::function<void()>> bodies_;
};

} // namespace rtos_test

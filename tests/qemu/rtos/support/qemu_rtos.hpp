// What the RTOS target tests share on mps2-an386: a test-only tick source in
// place of the Orvane system timer, the port's exception entries with entry
// counters, software-pended test interrupts, a watchdog interrupt above the
// kernel ceiling, and the image hooks.
//
// The emulated machine has no Orvane system timer, so the tick source
// implements the chip calls the port makes (mv_hal_stimer_*) over the
// machine's CMSDK timers: timer 1 free-running gives the counter (one count
// per 763 cycles of 25 MHz, about 32768 Hz), timer 0 one-shot gives compare
// 0. The tests use the port's Orvane2 form (the emulated NVIC implements all
// eight priority bits, which the Orvane3 form refuses; one image checks
// that refusal).
#pragma once

#include <cstdint>

#include "FreeRTOS.h"
#include "event_groups.h"
#include "mv_freertos_port.h"
#include "task.h"
#include "timers.h"

// Entries into the port's PendSV and supervisor-call handlers.
extern "C" volatile uint32_t qemu_rtos_pendsv_entries;
extern "C" volatile uint32_t qemu_rtos_pendsv_fp_entries;
extern "C" volatile uint32_t qemu_rtos_svc_entries;

namespace qemu_rtos
{

// Emulator timer cycles per system-timer count.
constexpr uint32_t kCyclesPerCount = 763;

// The tick source's compare interrupt (CMSDK timer 0).
constexpr uint32_t kTickSourceIrq = 8;

// Interrupt lines a test may pend by software (NVIC set-pending), and the
// watchdog's.
constexpr uint32_t kTestIrqA = 28;
constexpr uint32_t kTestIrqB = 29;
constexpr uint32_t kTestIrqC = 30;
constexpr uint32_t kWatchdogIrq = 10;

// The tick source's counter, as the port reads it.
uint32_t counter();

// Hooks: 0 = the sleep hook waits for an interrupt itself, as the images'
// deep sleep does; non-zero = the port executes WFI.
extern volatile unsigned long sleepResult;
extern volatile uint32_t sleepCalls;
extern volatile unsigned long lastSleepIdleTime;
extern volatile uint32_t counterAtSleep;
extern volatile uint32_t counterAtWakeup;

// A software-pended test interrupt ran this function (per line).
using IrqFunction = void (*)(uint32_t irq);
void setTestIrqHandler(IrqFunction fn);

// Starts a periodic interrupt at priority 0x40 (above the kernel ceiling)
// every `ms` milliseconds; `fn` gets the stacked frame of the interrupted
// context (R0, R1, R2, R3, R12, LR, PC, xPSR).
using WatchdogFunction = void (*)(const uint32_t *frame);
void startWatchdog(uint32_t ms, WatchdogFunction fn);

// True when the stacked frame shows the context spinning in
// hw_endless_loop() for the stop named `name`.
bool frameIsEndlessLoop(const uint32_t *frame, const char *name);

// Creates the task that runs every registered test and ends the run with
// the result; then starts the scheduler.
[[noreturn]] void runTestsInTask();

} // namespace qemu_rtos

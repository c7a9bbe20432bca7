// Stack switching for the fibres of the virtual board: the firmware's own
// (sim::Board) and the RTOS tasks' (the kernel's host port).
//
// Every switch tells AddressSanitizer which stack runs next, so it checks code
// on a fibre stack as it checks the thread's own: overflows of locals are
// reported, also in frames that were suspended and resumed, and noreturn
// calls clean up the right stack.
#pragma once

#include <ucontext.h>

#include <cstddef>

namespace sim
{

// Thrown at the point where an abandoned fibre is suspended, when the board
// lets that fibre go (a reset, or a new run in place of one that never
// ended): it unwinds the fibre's frames, so that the host objects they hold
// (a callback's captures, a model's locals) are destroyed, and is caught at
// the fibre's entry, which then leaves the fibre for good. Firmware never
// catches it (the firmware is built without exceptions).
struct FibreUnwind
{
};

// A stack by its lowest address and size; empty until known.
struct StackSpan
{
    const void *bottom = nullptr;
    std::size_t size = 0;
};

// Prepares `context` to start `entry` on the `size` bytes at `stack` when it
// is first switched to. `entry` calls fibreStarted() first and never returns.
void makeFibre(ucontext_t &context, void *stack, std::size_t size, void (*entry)());

// Makes the `size` bytes at `stack`, where a fibre that is gone ran (it may
// have been left in the middle of a call), a clean stack for a new fibre:
// AddressSanitizer forgets the guards of the frames that were on it.
void reuseFibreStack(void *stack, std::size_t size);

// First call of a fibre's entry: completes the switch that started it.
// Returns the stack of the context that started it.
StackSpan fibreStarted();

// Saves the running context in `from` and continues `to`, which runs on
// `toStack`. Returns when a later switch continues `from`, with the stack of
// the context that switched back. `fromResumes` false: nothing will continue
// `from`, and its sanitizer state is let go.
StackSpan switchFibre(ucontext_t &from, const ucontext_t &to, StackSpan toStack,
                      bool fromResumes = true);

} // namespace sim

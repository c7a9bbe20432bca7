// The Cortex-M4F core model's two halves: the exception core (cpu.cpp:
// priorities, pending and active exceptions, entry, WFI, SysTick timing) and
// its memory-mapped faces on the bus (cpu_faces.cpp: SCS, ITM, DWT). Private
// to sim/core.
#pragma once

#include <cstdint>
#include <memory>

#include "sim/cpu.hpp"
#include "sim/model.hpp"

namespace sim
{

// Priority bits the core implements (three), and the priority of thread
// mode, below every exception.
inline constexpr uint8_t kPrioMask = 0xE0;
inline constexpr int kThreadPriority = 256;

// The faces of `cpu`, which they read and change.
std::unique_ptr<Model> makeScsModel(Cpu &cpu);
std::unique_ptr<Model> makeItmModel(Cpu &cpu);
std::unique_ptr<Model> makeDwtModel(Cpu &cpu);

} // namespace sim

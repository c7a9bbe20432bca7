// A board's skeleton test image on its virtual board, started the way the
// core starts it: the runner places the image's vector table at its link
// base and calls the reset handler in word 1. Built once per skeleton image
// (the board, flavour, link base and stack size come from the build).
#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "cmsis_cm4.h"
#include "hw/hw_reg.h"
#include "hw_host_backend.hpp"
#include "sim/runner.hpp"

#if SKELETON_ORVANE2
#include "mv_startup_orvane2.h"
#include "sim/boards/orvane2_blue_evb.hpp"
using Evb = sim::boards::Orvane2BlueEvb;
// Interrupt number of the counter/timer, which the expected table places at slot 16 + 13; the
// start-up test counts entries to exception 16 + kCtimerIrq.
constexpr unsigned kCtimerIrq = 13;
// The expected table leaves slot 16 + 15 at mv_default_isr in every flavour, so pending this
// interrupt must end in the default handler.
constexpr unsigned kUnclaimedIrq = 15; // UART 1
// The name the board reports when an NMI halts the image on this chip.
constexpr const char *kNmiHalt = "mv_nmi_isr";
#else
#include "mv_startup_orvane3.h"
#include "sim/boards/orvane3_evb.hpp"
using Evb = sim::boards::Orvane3Evb;
// The expected table puts mv_ctimer_isr at slot 16 + 14 on this chip.
constexpr unsigned kCtimerIrq = 14;
// Slot 16 + 16 stays at mv_default_isr in both flavours of this chip.
constexpr unsigned kUnclaimedIrq = 16; // UART 1
constexpr const char *kNmiHalt = "NMI_Handler";
#endif

namespace
{
constexpr uint32_t kLinkBase = SKELETON_LINK_BASE;
constexpr uint32_t kStackBytes = SKELETON_STACK_BYTES;
// The RTOS flavour adds the SVCall, PendSV, SysTick, UART and STIMER compare slots to the expected
// table.
constexpr bool kRtos = SKELETON_RTOS != 0;
// The halt name expected whenever a fault ends in the capture routine.
constexpr const char *kCaptureHalt = "mv_util_faultisr_collect_data";

// The vector table the image's flavour must have.
std::array<hw_vector_t, MV_VECTOR_TABLE_WORDS> expectedTable()
{
    std::array<hw_vector_t, MV_VECTOR_TABLE_WORDS> t{};
    // Every slot starts at the default handler, and then the reserved slots are cleared to null.
    t.fill(mv_default_isr);
    for (unsigned slot : {7u, 8u, 9u, 10u, 13u})
    {
        t[slot] = nullptr;
    }
#if SKELETON_ORVANE2
    t[1] = mv_reset_isr;
    t[2] = mv_nmi_isr;
    // Slots 3 to 6 (hard, memory-management, bus and usage fault) all share one handler on this
    // chip.
    t[3] = t[4] = t[5] = t[6] = mv_fault_isr;
    t[16 + 11] = mv_iomaster5_isr;
    t[16 + 12] = mv_gpio_isr;
    t[16 + 13] = mv_ctimer_isr;
    if (kRtos)
    {
        t[11] = mv_svcall_isr;
        t[14] = mv_pendsv_isr;
        t[15] = mv_systick_isr;
        t[16 + 14] = mv_uart_isr;
        t[16 + 19] = mv_stimer_cmpr0_isr;
    }
#else
    t[1] = Reset_Handler;
    t[2] = NMI_Handler;
    // Only the hard fault has its own handler here, which is why the fault cases expect only the
    // hard fault to reach the capture routine on this chip.
    t[3] = HardFault_Handler;
    // This also overwrites slot 7, which was cleared to null above, so the order of these two
    // steps matters.
    t[4] = t[5] = t[6] = t[7] = BusFault_Handler;
    t[16 + 12] = mv_ble_isr;
    t[16 + 14] = mv_ctimer_isr;
    if (kRtos)
    {
        t[11] = SVC_Handler;
        t[14] = PendSV_Handler;
        t[15] = SysTick_Handler;
        t[16 + 15] = mv_uart_isr;
        t[16 + 23] = mv_stimer_cmpr0_isr;
    }
#endif
    return t;
}

class Skeleton : public ::testing::Test
{
  protected:
    // Each test gets a fresh board with the image's table placed at the link base, ready for
    // runImage.
    Skeleton() { evb.loadImage(__vector_table, MV_VECTOR_TABLE_WORDS, kLinkBase); }
    // Clears the fault frame a fault test may have set, so the next test starts without it.
    ~Skeleton() override { hw::clearFaultContext(); }

    // runImage takes an absolute deadline, so the duration is added to the board's current time.
    sim::Outcome runFor(sim::Time duration) { return evb.runImage(board.clock().now() + duration); }
    // Looks in the CPU's log of entered exception numbers.
    bool entered(unsigned exception)
    {
        const auto &log = board.cpu().entryLog();
        return std::find(log.begin(), log.end(), exception) != log.end();
    }
    // From outside the firmware, as a debugger or the chip would.
    void atTime(sim::Time t, std::function<void()> fn) { board.clock().schedule(t, std::move(fn)); }

    // Declared before evb, so it is built first; evb holds it and is given it on construction.
    sim::Board board;
    Evb evb{board};
};

TEST_F(Skeleton, VectorTableHasTheSlotsOfItsFlavour)
{
    const auto expected = expectedTable();
    // Word 0 is not a handler but the initial stack pointer, so it is checked on its own below.
    for (unsigned slot = 1; slot < MV_VECTOR_TABLE_WORDS; slot++)
    {
        EXPECT_EQ(__vector_table[slot], expected[slot]) << "slot " << slot;
    }
    EXPECT_EQ(reinterpret_cast<uintptr_t>(__vector_table[0]),
              reinterpret_cast<uintptr_t>(pui32Stack) + kStackBytes)
        << "word 0 is the top of the main stack";
}

TEST_F(Skeleton, StartsThroughItsResetHandlerAndTakesInterruptsFromItsOwnTable)
{
    // Deadline means the image ran the whole 300 ms without halting; on failure the halt name is
    // shown.
    ASSERT_EQ(runFor(300 * sim::kNsPerMs), sim::Outcome::Deadline) << board.haltName();

    char vtor[16];
    // Sixteen bytes hold the ten characters plus the terminator; a link base of 0x8000 gives
    // "0x00008000".
    std::snprintf(vtor, sizeof vtor, "0x%08X", kLinkBase);
    EXPECT_EQ(hw_read32(CM4_SCB_VTOR), kLinkBase);
    EXPECT_NE(evb.trace().find(std::string("skeleton (test image), vector table at ") + vtor),
              std::string::npos)
        << evb.trace();
    EXPECT_EQ(evb.traceRoutingProblem(), "");
    // Both coprocessor fields must be fully enabled for the FPU.
    EXPECT_EQ(hw_read32(CM4_SCB_CPACR) & CM4_CPACR_CP10_CP11_FULL, CM4_CPACR_CP10_CP11_FULL);
    EXPECT_EQ(__get_FPSCR(), MV_STARTUP_FPSCR);
    // The poll, every 5 counts of the 512 Hz clock, comes from the
    // counter/timer interrupt of its table: 30 or 31 times in 300 ms.
    const auto &log = board.cpu().entryLog();
    // Exception numbers put IRQs 16 above their interrupt numbers. 300 ms of a 512 Hz clock is
    // about 153.6 counts, and one poll every 5 counts gives 30.7.
    const auto ticks = std::count(log.begin(), log.end(), 16u + kCtimerIrq);
    EXPECT_GE(ticks, 29);
    EXPECT_LE(ticks, 31);
    if (kRtos)
    {
        EXPECT_TRUE(entered(CM4_EXC_PENDSV));
        EXPECT_TRUE(entered(CM4_EXC_SYSTICK));
        // PendSV must be taken before SysTick.
        EXPECT_NE(evb.trace().find("PendSV taken\nSysTick taken\n"), std::string::npos)
            << evb.trace();
    }
    else
    {
        EXPECT_EQ(evb.trace().find("PendSV"), std::string::npos);
    }
    EXPECT_EQ(evb.trace().find("Button"), std::string::npos) << "no button was pressed";
}

TEST_F(Skeleton, ReportsADebouncedPressInjectedLikeTheRunnerDoes)
{
    std::vector<sim::ButtonEvent> events;
    std::string error;
    // The 25 ms press is shorter than the debounce time, so it must not be reported; "press 0"
    // gives no duration, so only its press is expected.
    ASSERT_TRUE(sim::parseScenario("200ms press 1 for 150ms\n"
                                   "600ms press 2 for 25ms   # shorter than the debounce\n"
                                   "800ms press 0\n",
                                   events, error))
        << error;
    // Each event sets the button's level on the board at its scheduled time.
    sim::scheduleButtons(board, events, [this](unsigned b, bool down) { evb.setButton(b, down); });

    ASSERT_EQ(runFor(1200 * sim::kNsPerMs), sim::Outcome::Deadline) << board.haltName();
    const std::string &trace = evb.trace();
    const auto first = trace.find("Button");
    ASSERT_NE(first, std::string::npos) << trace;
    // Taking the trace from the first "Button" on makes the comparison exact, so any extra report
    // fails it.
    EXPECT_EQ(trace.substr(first), "Button 1 pressed\nButton 1 released\nButton 0 pressed\n");
}

struct FaultCase
{
    const char *name;
    uint32_t handlerEnable; // SHCSR enable bit; 0: the fault escalates to a hard fault
    sim::Cpu::Fault fault;
    // Passed to raiseFault together with the fault.
    uint32_t cfsrBits;
    const char *orvane2Halt; // every fault class is captured
    const char *orvane3Halt; // only the hard fault is captured
};

// Lets gtest print a case by its name instead of its raw bytes.
void PrintTo(const FaultCase &c, std::ostream *os)
{
    *os << c.name;
}

class SkeletonFault : public Skeleton, public ::testing::WithParamInterface<FaultCase>
{
};

TEST_P(SkeletonFault, StopsInItsLoop)
{
    const FaultCase &c = GetParam();
    // An eight-word stacked frame (r0-r3, r12, lr, pc, xPSR), with pc inside the image and the
    // Thumb bit set in xPSR.
    uint32_t frame[8] = {0, 1, 2, 3, 12, 0x0000A001u, kLinkBase + 0x100u, 0x01000000u};
    // Makes the frame look as if the fault came from thread mode on the main stack.
    hw::setFaultContext({hw::kExcReturnThreadMsp, reinterpret_cast<uintptr_t>(frame), 0});
    atTime(50 * sim::kNsPerMs,
           [this, &c]
           {
               // Enables the fault's own handler only when the case names one; otherwise it stays
               // disabled and the fault escalates to a hard fault.
               if (c.handlerEnable != 0)
               {
                   board.bus().write(CM4_SCB_SHCSR, c.handlerEnable, 4);
               }
               board.cpu().raiseFault(c.fault, c.cfsrBits, 0);
           });
    EXPECT_EQ(runFor(sim::kNsPerSec), sim::Outcome::Halted);
    // Selects the expected halt name by the chip this image was built for.
    EXPECT_EQ(board.haltName(), SKELETON_ORVANE2 ? c.orvane2Halt : c.orvane3Halt);
    // 50e6 ns is the 50 ms at which the fault was raised, with 1 ms of slack.
    EXPECT_NEAR(static_cast<double>(board.clock().now()), 50e6, 1e6)
        << "stopped when the fault came";
}

// Each instance is named after its case, for example Faults/SkeletonFault.StopsInItsLoop/BusFault.
INSTANTIATE_TEST_SUITE_P(
    Faults, SkeletonFault,
    ::testing::Values(FaultCase{"HardFault", 0, sim::Cpu::Fault::Hard, 1u << 30, kCaptureHalt,
                                kCaptureHalt},
                      FaultCase{"EscalatedBusFault", 0, sim::Cpu::Fault::Bus, 1u << 9, kCaptureHalt,
                                kCaptureHalt},
                      FaultCase{"BusFault", CM4_SHCSR_BUSFAULTENA, sim::Cpu::Fault::Bus, 1u << 9,
                                kCaptureHalt, "BusFault_Handler"},
                      FaultCase{"UsageFault", CM4_SHCSR_USGFAULTENA, sim::Cpu::Fault::Usage,
                                1u << 16, kCaptureHalt, "BusFault_Handler"},
                      FaultCase{"MemManageFault", CM4_SHCSR_MEMFAULTENA, sim::Cpu::Fault::MemManage,
                                1u << 1, kCaptureHalt, "BusFault_Handler"}),
    [](const ::testing::TestParamInfo<FaultCase> &info) { return std::string(info.param.name); });

TEST_F(Skeleton, NmiStopsInItsLoop)
{
    // Setting the NMI pending bit raises the NMI from outside the firmware at 30 ms.
    atTime(30 * sim::kNsPerMs, [this] { board.bus().write(CM4_SCB_ICSR, CM4_ICSR_NMIPENDSET, 4); });
    EXPECT_EQ(runFor(sim::kNsPerSec), sim::Outcome::Halted);
    EXPECT_EQ(board.haltName(), kNmiHalt);
}

TEST_F(Skeleton, InterruptWithoutAHandlerStopsInTheDefaultHandler)
{
    atTime(30 * sim::kNsPerMs,
           [this]
           {
               // Enables the interrupt in the NVIC before pending it, so it is taken through its
               // table slot.
               board.bus().write(CM4_NVIC_ISER(0), 1u << kUnclaimedIrq, 4);
               board.cpu().pendIrq(kUnclaimedIrq);
           });
    EXPECT_EQ(runFor(sim::kNsPerSec), sim::Outcome::Halted);
    EXPECT_EQ(board.haltName(), MV_STARTUP_HALT_DEFAULT);
}

} // namespace

// Exception priority, masking and delivery of the core model, driven through
// the same seam calls the firmware uses.
#include <gtest/gtest.h>

#include <string>

#include "cmsis_cm4.h"
#include "sim/board.hpp"

namespace
{

// Handlers are plain functions in a vector table, so they share state with the tests through these
// globals; each IRQ handler logs "n<" on entry and "n>" on exit, which makes nesting visible.
std::string g_log;
uint32_t g_ipsrSeen = 0;
// What an interrupt handler does besides logging, set by each test.
void (*g_irq0Action)() = nullptr;
void (*g_irq1Action)() = nullptr;

void irq0() { g_log += "0<"; if (g_irq0Action) g_irq0Action(); g_log += "0>"; }
void irq1() { g_log += "1<"; if (g_irq1Action) g_irq1Action(); g_log += "1>"; }
void irq2() { g_log += "2<"; g_ipsrSeen = __get_IPSR(); g_log += "2>"; }
// Lowers its own level line; a line still high would pend IRQ3 again after return.
void irq3() { g_log += "3"; sim::Board::current()->cpu().setIrqLine(3, false); }
// Records the active exception number as ICSR reports it rather than IPSR.
void pendsv() { g_log += "P"; g_ipsrSeen = hw_read32(CM4_SCB_ICSR) & CM4_ICSR_VECTACTIVE_MASK; }
void hardfault() { g_log += "H"; }
void busfault() { g_log += "B"; }
void memmanage() { g_log += "M"; }

// The index is the exception number: 3 HardFault, 4 MemManage, 5 BusFault, 14 PendSV, and IRQn at
// 16 + n.
const hw_vector_t kVectors[16 + 4] = {
    nullptr, nullptr, nullptr, hardfault, memmanage, busfault, nullptr, nullptr, nullptr, nullptr,
    nullptr, nullptr, nullptr, nullptr, pendsv,    nullptr, irq0,     irq1,    irq2,    irq3,
};

class CoreExceptions : public ::testing::Test
{
  protected:
    // The board member is constructed before SetUp runs, so these seam calls reach it; the globals
    // are reset because they outlive each test.
    void SetUp() override
    {
        g_log.clear();
        g_ipsrSeen = 0;
        g_irq0Action = g_irq1Action = nullptr;
        hw_write32(CM4_SCB_VTOR, hw_vector_table_address(kVectors, 20));
        for (uint32_t irq = 0; irq < 4; irq++)
        {
            NVIC_EnableIRQ(irq);
        }
    }
    sim::Board board;
};

} // namespace

TEST_F(CoreExceptions, PendingInterruptIsTakenAtOnceWhenUnmasked)
{
    // With nothing masked, the interrupt is taken inside this call, before it returns.
    NVIC_SetPendingIRQ(2);
    EXPECT_EQ(g_log, "2<2>");
    // IPSR inside the handler holds the exception number, 16 + 2.
    EXPECT_EQ(g_ipsrSeen, 16u + 2u);
    EXPECT_EQ(__get_IPSR(), 0u);
    EXPECT_EQ(board.cpu().entryLog(), std::vector<unsigned>{18});
}

TEST_F(CoreExceptions, PrimaskHoldsInterruptsPendingUntilCleared)
{
    __disable_irq();
    NVIC_SetPendingIRQ(0);
    board.cpu().setIrqLine(3, true);
    hw_read32(CM4_SCB_CPUID); // an access is a point where interrupts could be taken
    EXPECT_EQ(g_log, "");
    EXPECT_EQ(NVIC_GetPendingIRQ(0), 1u);
    EXPECT_NE(hw_read32(CM4_SCB_ICSR) & CM4_ICSR_ISRPENDING, 0u);
    __enable_irq();
    EXPECT_EQ(g_log, "0<0>3"); // equal priority: lower number first
    EXPECT_EQ(NVIC_GetPendingIRQ(0), 0u);
}

TEST_F(CoreExceptions, BasepriMasksEqualAndLowerPriorityOnly)
{
    struct Case
    {
        uint32_t basepri;
        const char *takenWhileMasked;
    };
    // IRQ0 at level 2 (0x40), IRQ1 at level 3 (0x60), IRQ2 at level 5 (0xA0).
    const Case cases[] = {
        {0x00, "0<0>1<1>2<2>"}, // zero means no masking
        {0x60, "0<0>"},         // equal priority is masked too
        {0x80, "0<0>1<1>"},
        {0x20, ""},
        {0x7F, "0<0>"},         // unimplemented low bits read as zero: 0x60
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.basepri);
        g_log.clear();
        // Priorities are set again in every case; level n is stored as n << 5, giving 0x40, 0x60
        // and 0xA0.
        NVIC_SetPriority(0, 2);
        NVIC_SetPriority(1, 3);
        NVIC_SetPriority(2, 5);
        __set_BASEPRI(c.basepri);
        __disable_irq();
        // With PRIMASK set all three pend first, so on unmask they are taken in priority order,
        // not in pend order.
        NVIC_SetPendingIRQ(2);
        NVIC_SetPendingIRQ(1);
        NVIC_SetPendingIRQ(0);
        __enable_irq();
        EXPECT_EQ(g_log, c.takenWhileMasked);
        __set_BASEPRI(0);
        // Three handlers log four characters each.
        EXPECT_EQ(g_log.size(), 12u); // everything runs once unmasked
    }
}

TEST_F(CoreExceptions, NestingFollowsGroupPriority)
{
    struct Case
    {
        uint32_t prigroup;
        const char *log;
    };
    // IRQ1 (0x60) runs and pends IRQ0 (0x40). With PRIGROUP 5 only bits 7:6
    // preempt, so 0x40 and 0x60 are one group and IRQ0 waits.
    const Case cases[] = {
        {0, "1<0<0>1>"},
        {4, "1<0<0>1>"},
        {5, "1<1>0<0>"},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.prigroup);
        g_log.clear();
        // PRIGROUP sits in AIRCR bits 10:8; with 4, preemption uses bits 7:5, so 0x40 and 0x60
        // differ and IRQ0 preempts IRQ1.
        hw_write32(CM4_SCB_AIRCR, CM4_AIRCR_VECTKEY | (c.prigroup << 8));
        NVIC_SetPriority(0, 2);
        NVIC_SetPriority(1, 3);
        // Pends IRQ0 from inside IRQ1 to see whether it preempts or waits.
        g_irq1Action = [] { NVIC_SetPendingIRQ(0); };
        NVIC_SetPendingIRQ(1);
        EXPECT_EQ(g_log, c.log);
    }
}

TEST_F(CoreExceptions, LowerPriorityPendedInAHandlerTailChains)
{
    NVIC_SetPriority(0, 1);
    NVIC_SetPriority(1, 4);
    g_irq0Action = [] {
        NVIC_SetPendingIRQ(1);
        hw_write32(CM4_SCB_ICSR, CM4_ICSR_PENDSVSET);
    };
    // PendSV at level 7 and IRQ1 at level 4 both rank below IRQ0 at level 1, so neither preempts;
    // once IRQ0 returns they chain in priority order, IRQ1 then PendSV.
    SCB_SetSystemPriority(CM4_EXC_PENDSV, 7);
    NVIC_SetPendingIRQ(0);
    EXPECT_EQ(g_log, "0<0>1<1>P");
    // PendSV is exception 14.
    EXPECT_EQ(g_ipsrSeen, unsigned{CM4_EXC_PENDSV});
}

TEST_F(CoreExceptions, LevelLineStillHighPendsAgainAfterReturn)
{
    int entries = 0;
    // Static so the captureless handler lambda can reach the local count.
    static int *counter;
    counter = &entries;
    g_irq0Action = [] {
        if (++*counter == 3)
        {
            sim::Board::current()->cpu().setIrqLine(0, false);
        }
    };
    board.cpu().setIrqLine(0, true);
    // One access lets the core take IRQ0; it re-enters after each return while the line is high,
    // and the third entry lowers it.
    hw_read32(CM4_SCB_CPUID);
    EXPECT_EQ(entries, 3);
    EXPECT_FALSE(board.cpu().irqPending(0));
}

TEST_F(CoreExceptions, DisabledInterruptStaysPending)
{
    NVIC_DisableIRQ(1);
    NVIC_SetPendingIRQ(1);
    EXPECT_EQ(g_log, "");
    EXPECT_EQ(NVIC_GetEnableIRQ(1), 0u);
    NVIC_EnableIRQ(1);
    // The access after enabling is where the pending IRQ1 is taken.
    hw_read32(CM4_SCB_CPUID);
    EXPECT_EQ(g_log, "1<1>");
}

TEST_F(CoreExceptions, ConfigurableFaultEscalatesToHardFaultWhenDisabled)
{
    // A bus fault while BUSFAULTENA is clear in SHCSR escalates, so HardFault runs and HFSR bit 30
    // records the escalation.
    board.cpu().raiseFault(sim::Cpu::Fault::Bus, 1u << 9, 0x60000000);
    hw_read32(CM4_SCB_CPUID);
    EXPECT_EQ(g_log, "H");
    EXPECT_NE(hw_read32(CM4_SCB_HFSR) & (1u << 30), 0u);

    g_log.clear();
    hw_set_bits32(CM4_SCB_SHCSR, CM4_SHCSR_BUSFAULTENA);
    board.cpu().raiseFault(sim::Cpu::Fault::Bus, 1u << 9, 0x60000004);
    hw_read32(CM4_SCB_CPUID);
    EXPECT_EQ(g_log, "B");
    // BFAR holds the address given with the fault, and CFSR bit 15, beside the given bit 9, marks
    // it valid.
    EXPECT_EQ(hw_read32(CM4_SCB_BFAR), 0x60000004u);
    EXPECT_EQ(hw_read32(CM4_SCB_CFSR), (1u << 9) | (1u << 15));
}

TEST_F(CoreExceptions, HardFaultIsNotMaskedByPrimask)
{
    __disable_irq();
    // HardFault is entered even though PRIMASK is set.
    board.cpu().raiseFault(sim::Cpu::Fault::Hard, 1u << 1);
    hw_read32(CM4_SCB_CPUID);
    EXPECT_EQ(g_log, "H");
    __enable_irq();
}

TEST_F(CoreExceptions, FaultStatusIsWriteOneToClearPerByte)
{
    hw_set_bits32(CM4_SCB_SHCSR, CM4_SHCSR_MEMFAULTENA | CM4_SHCSR_BUSFAULTENA);
    board.cpu().raiseFault(sim::Cpu::Fault::MemManage, 0x02, 0x1000);
    board.cpu().raiseFault(sim::Cpu::Fault::Bus, 0x0400);
    hw_read32(CM4_SCB_CPUID);
    EXPECT_EQ(g_log, "MB");
    const uint32_t both = hw_read32(CM4_SCB_CFSR);
    // MemManage status is CFSR bits 7:0 and bus status bits 15:8: 0x02 plus 0x80 for the given
    // address, and 0x0400 with no address, give 0x0482.
    EXPECT_EQ(both, 0x0482u);
    hw_write8(CM4_SCB_CFSR, 0xFF); // clears the MemManage byte only
    EXPECT_EQ(hw_read32(CM4_SCB_CFSR), 0x0400u);
    hw_write32(CM4_SCB_CFSR, 0x0400);
    EXPECT_EQ(hw_read32(CM4_SCB_CFSR), 0u);
}

TEST_F(CoreExceptions, AircrNeedsItsKey)
{
    hw_write32(CM4_SCB_AIRCR, 5u << 8); // no key: ignored
    // Writes without the key are dropped; reads show 0xFA05 in the upper half and PRIGROUP in bits
    // 10:8.
    EXPECT_EQ(hw_read32(CM4_SCB_AIRCR), 0xFA050000u);
    hw_write32(CM4_SCB_AIRCR, CM4_AIRCR_VECTKEY | (5u << 8));
    EXPECT_EQ(hw_read32(CM4_SCB_AIRCR), 0xFA050500u);
}

TEST_F(CoreExceptions, PriorityRegistersKeepThreeBits)
{
    hw_write8(CM4_NVIC_IPR(2), 0xFF);
    // Only bits 7:5 are kept, so 0xFF reads back as 0xE0.
    EXPECT_EQ(hw_read8(CM4_NVIC_IPR(2)), 0xE0u);
    NVIC_SetPriority(3, 5);
    EXPECT_EQ(NVIC_GetPriority(3), 5u);
    // IPR(0) holds IRQ0 to IRQ3 one byte each: IRQ3's 5 << 5 = 0xA0 in the top byte, IRQ2's 0xE0
    // below it.
    EXPECT_EQ(hw_read32(CM4_NVIC_IPR(0)), 0xA0E00000u);
    __set_BASEPRI(0xFF);
    EXPECT_EQ(__get_BASEPRI(), 0xE0u);
    __set_BASEPRI(0);
}

TEST_F(CoreExceptions, MissingHandlerEndsTheRunWithANamedHalt)
{
    const auto outcome = board.runFor(
        [] {
            // The table has 20 entries, so IRQ5, exception 21, has no handler.
            NVIC_EnableIRQ(5);
            NVIC_SetPendingIRQ(5);
        },
        sim::kNsPerMs);
    EXPECT_EQ(outcome, sim::Outcome::Halted);
    EXPECT_EQ(board.haltName(), "no handler for exception 21");
}

TEST_F(CoreExceptions, ResetReturnsTheCoreToItsResetState)
{
    NVIC_SetPriority(1, 3);
    __set_BASEPRI(0x40);
    __disable_irq();
    NVIC_SetPendingIRQ(0);
    hw_write32(CM4_SYST_CSR, CM4_SYST_CSR_ENABLE);
    hw_set_bits32(CM4_DEMCR, CM4_DEMCR_TRCENA);
    board.cpu().setIrqLine(3, true);

    // Afterwards nothing is enabled, so the line still high on IRQ3 pends but is not taken, as the
    // empty log shows.
    board.cpu().reset();

    EXPECT_EQ(__get_PRIMASK(), 0u);
    EXPECT_EQ(__get_BASEPRI(), 0u);
    EXPECT_EQ(hw_read32(CM4_SCB_VTOR), 0u);
    EXPECT_EQ(NVIC_GetEnableIRQ(0), 0u);
    EXPECT_EQ(NVIC_GetPendingIRQ(0), 0u);
    EXPECT_EQ(NVIC_GetPriority(1), 0u);
    EXPECT_EQ(hw_read32(CM4_SYST_CSR), 0u);
    EXPECT_TRUE(board.cpu().irqPending(3)); // a line still held high pends again
    EXPECT_NE(hw_read32(CM4_DEMCR) & CM4_DEMCR_TRCENA, 0u); // debug state survives
    EXPECT_EQ(g_log, "");
}

TEST_F(CoreExceptions, ClearingPendingKeepsALineThatIsStillHigh)
{
    NVIC_DisableIRQ(3);
    board.cpu().setIrqLine(3, true);
    NVIC_ClearPendingIRQ(3); // the line is still asserted: stays pending
    EXPECT_EQ(NVIC_GetPendingIRQ(3), 1u);
    NVIC_EnableIRQ(3);
    hw_read32(CM4_SCB_CPUID);
    EXPECT_EQ(g_log, "3"); // the handler lowers the line

    NVIC_DisableIRQ(3);
    NVIC_SetPendingIRQ(3); // software pend with the line low clears for good
    NVIC_ClearPendingIRQ(3);
    EXPECT_EQ(NVIC_GetPendingIRQ(3), 0u);
}

TEST_F(CoreExceptions, APulseDuringItsOwnHandlerPendsItAgain)
{
    static int s_entries;
    s_entries = 0;
    g_irq0Action = [] {
        sim::Cpu &cpu = sim::Board::current()->cpu();
        cpu.setIrqLine(0, false); // the handler clears its source...
        if (++s_entries == 1)
        {
            cpu.setIrqLine(0, true); // ...and a new pulse arrives meanwhile
            cpu.setIrqLine(0, false);
        }
    };
    board.cpu().setIrqLine(0, true);
    hw_read32(CM4_SCB_CPUID);
    // The pulse during the first entry pends IRQ0 again, giving one more entry; the second entry
    // sends no pulse.
    EXPECT_EQ(s_entries, 2);
    EXPECT_FALSE(board.cpu().irqPending(0));
}

TEST_F(CoreExceptions, ANewRunStartsInThreadModeAfterOneAbandonedInAHandler)
{
    // volatile so each pass rereads it, and static so the captureless handler can reach it.
    static volatile bool s_spin;
    s_spin = true;
    g_irq1Action = [] {
        while (s_spin)
        {
            hw_spin_hint(); // stopped here by the deadline
        }
    };
    EXPECT_EQ(board.runFor([] { NVIC_SetPendingIRQ(1); }, 5 * sim::kNsPerUs), sim::Outcome::Deadline);
    // The deadline left the core inside IRQ1's handler, exception 17.
    EXPECT_EQ(board.cpu().ipsr(), 17u);

    s_spin = false;
    uint32_t ipsr = 99;
    EXPECT_EQ(board.runFor(
                  [&] {
                      ipsr = __get_IPSR();
                      NVIC_SetPendingIRQ(1);
                  },
                  sim::kNsPerMs),
              sim::Outcome::Returned);
    // The new run starts in thread mode even though the last one stopped inside a handler.
    EXPECT_EQ(ipsr, 0u);
    EXPECT_EQ(g_log, "1<1<1>"); // the abandoned entry, then a complete one
}

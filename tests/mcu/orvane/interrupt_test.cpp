// First-generation interrupt module against the core model's NVIC and SCB.
#include <gtest/gtest.h>

#include <array>

#include "cmsis_cm4.h"
#include "hw/hw_reg.h"
#include "mv_hal_interrupt.h"
#include "sim/board.hpp"

namespace
{

// Every test gets a fresh sim::Board. A Snapshot takes SHCSR, ISER0, ISPR0 and the first eight
// priority words (the priority bytes of vectors 16 to 47), so a test can show that a call changed
// none of them.
class InterruptTest : public ::testing::Test
{
  protected:
    struct Snapshot
    {
        uint32_t shcsr, iser, ispr;
        std::array<uint32_t, 8> ipr;
        bool operator==(const Snapshot &) const = default;
    };
    Snapshot snapshot()
    {
        Snapshot s{
            hw_read32(CM4_SCB_SHCSR), hw_read32(CM4_NVIC_ISER(0)), hw_read32(CM4_NVIC_ISPR(0)), {}};
        for (unsigned i = 0; i < 8; ++i)
        {
            s.ipr[i] = hw_read32(CM4_NVIC_IPR(0) + 4 * i);
        }
        return s;
    }

    sim::Board board;
};

// Vectors 4, 5 and 6 map to the memory-management, bus and usage fault enable bits in SHCSR.
// Enable must set exactly that bit and leave ISER alone, and disable must bring SHCSR back to its
// earlier value.
TEST_F(InterruptTest, FaultVectorsSwitchOnlyTheirSystemHandlerEnable)
{
    struct Case
    {
        uint32_t vector;
        uint32_t bit;
    };
    for (const Case c : {Case{4, CM4_SHCSR_MEMFAULTENA}, Case{5, CM4_SHCSR_BUSFAULTENA},
                         Case{6, CM4_SHCSR_USGFAULTENA}})
    {
        const Snapshot before = snapshot();
        mv_hal_interrupt_enable(c.vector);
        EXPECT_EQ(hw_read32(CM4_SCB_SHCSR), before.shcsr | c.bit) << c.vector;
        EXPECT_EQ(hw_read32(CM4_NVIC_ISER(0)), before.iser) << c.vector;
        mv_hal_interrupt_disable(c.vector);
        EXPECT_EQ(hw_read32(CM4_SCB_SHCSR), before.shcsr) << c.vector;
    }
}

// The other system vectors, vectors above 47 and 0xFFFFFFFF must change none of the snapshot
// registers, whether enabled, pended or given a priority.
TEST_F(InterruptTest, OtherSystemVectorsAndVectorsPastTheChipChangeNothing)
{
    const Snapshot before = snapshot();
    for (const uint32_t vector : {0u, 1u, 2u, 3u, 7u, 11u, 14u, 15u, 48u, 63u, 0xFFFFFFFFu})
    {
        mv_hal_interrupt_enable(vector);
        mv_hal_interrupt_pend_set(vector);
        mv_hal_interrupt_priority_set(vector, 0xE0);
    }
    EXPECT_EQ(snapshot(), before);
}

// External vector n is NVIC interrupt n-16, so vector 40 becomes ISER bit 24. Disabling one
// interrupt leaves the others enabled.
TEST_F(InterruptTest, ExternalVectorsUseTheNvic)
{
    mv_hal_interrupt_enable(40);
    EXPECT_TRUE(board.cpu().irqEnabled(24));
    EXPECT_EQ(hw_read32(CM4_NVIC_ISER(0)), 1u << 24);
    mv_hal_interrupt_enable(16);
    EXPECT_TRUE(board.cpu().irqEnabled(0));
    mv_hal_interrupt_disable(40);
    EXPECT_FALSE(board.cpu().irqEnabled(24));
    EXPECT_TRUE(board.cpu().irqEnabled(0));
}

// Pending is narrower than enable: 40 leaves every register as it was. 20 and 31 pend interrupts 4
// and 15, and clearing 47 leaves 15 pending.
TEST_F(InterruptTest, PendingReachesVectorsSixteenToThirtyOneOnly)
{
    const Snapshot before = snapshot();
    mv_hal_interrupt_pend_set(40);
    EXPECT_EQ(snapshot(), before);

    mv_hal_interrupt_pend_set(20);
    EXPECT_TRUE(board.cpu().irqPending(4));
    mv_hal_interrupt_pend_set(31);
    EXPECT_TRUE(board.cpu().irqPending(15));
    mv_hal_interrupt_pend_clear(20);
    EXPECT_FALSE(board.cpu().irqPending(4));
    EXPECT_TRUE(board.cpu().irqPending(15));
    mv_hal_interrupt_pend_clear(47);
    EXPECT_TRUE(board.cpu().irqPending(15));
}

// Vector 22 is interrupt 6, which is byte 2 of priority word 1. So 0x20406080 becomes 0x20A06080,
// with the value stored unshifted and the other lanes kept. Vector 47 reaches the last byte,
// IPR(31).
TEST_F(InterruptTest, PrioritySetReplacesOneByteLaneUnshifted)
{
    hw_write32(CM4_NVIC_IPR(0) + 4, 0x20406080u); // vectors 20..23
    mv_hal_interrupt_priority_set(22, 0xA0);
    EXPECT_EQ(hw_read32(CM4_NVIC_IPR(0) + 4), 0x20A06080u);
    EXPECT_EQ(hw_read8(CM4_NVIC_IPR(6)), 0xA0u);

    mv_hal_interrupt_priority_set(47, 0xE0);
    EXPECT_EQ(hw_read8(CM4_NVIC_IPR(31)), 0xE0u);
}

// Each master call returns the PRIMASK value it found: 0 on the first disable, then 1 on the
// enable. The final master_set(0) leaves interrupts unmasked.
TEST_F(InterruptTest, MasterCallsReturnThePreviousMask)
{
    EXPECT_EQ(mv_hal_interrupt_master_disable(), 0u);
    EXPECT_EQ(board.cpu().primask(), 1u);
    EXPECT_EQ(mv_hal_interrupt_master_enable(), 1u);
    EXPECT_EQ(board.cpu().primask(), 0u);
    mv_hal_interrupt_master_set(1);
    EXPECT_EQ(board.cpu().primask(), 1u);
    mv_hal_interrupt_master_set(0);
}

} // namespace

// Critical sections and interrupt enables against the core model.
#include <gtest/gtest.h>

#include "cmsis_cm4.h"
#include "mv_hal_interrupt.h"
#include "support/orvane2_test_support.hpp"

namespace
{
using namespace orvane2_test;

class Orvane2Interrupt : public Orvane2Test
{
};

TEST_F(Orvane2Interrupt, CriticalSectionsNest)
{
    // Each result starts at 9, a value none of the checks expects, so a step that never runs fails
    // instead of passing by default.
    uint32_t outer = 9, inner = 9, insideAfterInner = 9, afterOuter = 9, enablePrev = 9;
    runFirmware(
        [&]
        {
            // The disable calls return the mask as it was before they ran: the outer one sees 0
            // because interrupts start enabled, and the inner one sees 1 because the outer call
            // has already masked them.
            outer = mv_hal_interrupt_master_disable();
            inner = mv_hal_interrupt_master_disable();
            mv_hal_interrupt_master_set(inner);
            insideAfterInner = __get_PRIMASK();
            // Restoring the outer value 0 is the only step that unmasks; restoring the inner value
            // 1 only writes back the mask that was already set.
            mv_hal_interrupt_master_set(outer);
            afterOuter = __get_PRIMASK();
            // Masking right before the enable call makes the enable report 1 as its previous
            // state.
            __disable_irq();
            enablePrev = mv_hal_interrupt_master_enable();
        });
    EXPECT_EQ(outer, 0u);
    EXPECT_EQ(inner, 1u);
    EXPECT_EQ(insideAfterInner, 1u); // the inner close keeps the outer section
    EXPECT_EQ(afterOuter, 0u);
    EXPECT_EQ(enablePrev, 1u);
}

TEST_F(Orvane2Interrupt, EnableByExceptionNumber)
{
    struct Case
    {
        uint32_t exception;
        uint32_t iser;
        uint32_t shcsr;
    };
    // Exception numbers from 16 upward map to IRQ number minus 16 in ISER0, so 28 sets bit 12 and
    // 47 sets bit 31. Exceptions 4, 5 and 6 set SHCSR bits 16, 17 and 18. Every other number,
    // including 48 and 0xFFFFFFFF, must leave all three registers at 0.
    const Case cases[] = {
        {28, 1u << 12, 0},   {16, 1u << 0, 0}, {47, 1u << 31, 0}, {27, 1u << 11, 0},
        {4, 0, 1u << 16},    {5, 0, 1u << 17}, {6, 0, 1u << 18},  {11, 0, 0},
        {3, 0, 0},           {15, 0, 0},       {0, 0, 0},         {48, 0, 0},
        {0xFFFFFFFFu, 0, 0},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.exception);
        // The reset runs for each case, so enable bits from an earlier case cannot show up in this
        // one.
        chip.powerOnReset();
        uint32_t iser0 = 0, iser1 = 0, shcsr = 0;
        runFirmware(
            [&]
            {
                mv_hal_interrupt_enable(c.exception);
                iser0 = hw_read32(CM4_NVIC_ISER(0));
                iser1 = hw_read32(CM4_NVIC_ISER(1));
                shcsr = hw_read32(CM4_SCB_SHCSR);
            });
        EXPECT_EQ(iser0, c.iser);
        EXPECT_EQ(iser1, 0u);
        EXPECT_EQ(shcsr, c.shcsr);
    }
}

TEST_F(Orvane2Interrupt, PrioritySetReplacesOneByte)
{
    uint32_t word = 0;
    runFirmware(
        [&]
        {
            // Each call must replace only its own byte of the shared word, with 32 in the lowest
            // byte and 35 in the highest, which gives 0xE0604020.
            mv_hal_interrupt_priority_set(32, 0x20);
            mv_hal_interrupt_priority_set(33, 0x40);
            mv_hal_interrupt_priority_set(34, 0x60);
            mv_hal_interrupt_priority_set(35, 0xE0);
            word = hw_read32(CM4_NVIC_IPR(16));
        });
    EXPECT_EQ(word, 0xE0604020u);
}

TEST_F(Orvane2Interrupt, PrioritySetIgnoresNumbersWithoutAnInterruptByte)
{
    // 15 would land just below the priority registers, 48 just above the
    // chip's 32 interrupts.
    board.bus().write(0xE000E3FCu, 0, 4);
    // Both results start at 1, so they can only pass if the reads really return 0.
    uint32_t below = 1, above = 1;
    runFirmware(
        [&]
        {
            mv_hal_interrupt_priority_set(15, 0x80);
            mv_hal_interrupt_priority_set(48, 0x80);
            below = hw_read32(0xE000E3FCu);
            above = hw_read32(CM4_NVIC_IPR(32));
        });
    EXPECT_EQ(below, 0u);
    EXPECT_EQ(above, 0u);
}

} // namespace

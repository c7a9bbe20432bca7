// The Orvane3 shell's interrupt enable: the chip's interrupts by number,
// system exceptions (negative numbers) left alone.
#include <gtest/gtest.h>

#include "shell_fixture.hpp"

namespace shelltest
{
namespace
{

TEST_F(ShellTest, NvicEnableSetsTheInterruptsBitAndIgnoresSystemExceptions)
{
    firmware(
        []
        {
            __NVIC_EnableIRQ(-1);  // SysTick
            __NVIC_EnableIRQ(-14); // NMI
        });
    for (unsigned irq = 0; irq < 64; irq++)
    {
        EXPECT_FALSE(board.cpu().irqEnabled(irq)) << irq;
    }
    firmware(
        []
        {
            __NVIC_EnableIRQ(14);
            __NVIC_EnableIRQ(33); // in the second set-enable register
        });
    for (unsigned irq = 0; irq < 64; irq++)
    {
        EXPECT_EQ(board.cpu().irqEnabled(irq), irq == 14 || irq == 33) << irq;
    }
}

} // namespace
} // namespace shelltest

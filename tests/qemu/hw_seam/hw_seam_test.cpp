// The target side of the hardware seam where it is more than one instruction.
#include <gtest/gtest.h>

#include <cstdint>

#include "hw/hw_reg.h"

namespace
{
// The starting pattern differs from the first value stored, so the first store is visible.
volatile uint32_t g_word = 0x11111111u;
}

TEST(HwSeam, StoreFromRamWritesAndReadsBack)
{
    const uint32_t values[] = {0xDEADBEEFu, 0u, 0xFFFFFFFFu, 0x12345678u};
    for (uint32_t v : values)
    {
        EXPECT_EQ(hw_store32_from_ram(reinterpret_cast<uintptr_t>(&g_word), v), v);
        EXPECT_EQ(g_word, v);
    }
}

TEST(HwSeam, RegisterAccessesAndFieldHelpers)
{
    g_word = 0xA5A5A5A5u;
    const auto addr = reinterpret_cast<uintptr_t>(&g_word);
    // Only the bits under mask 0x0000FF00 change: 0xA5A5A5A5 becomes 0xA5A53CA5.
    hw_modify32(addr, 0x0000FF00u, 0x00003C00u);
    EXPECT_EQ(hw_read32(addr), 0xA5A53CA5u);
    // With the byte order this expectation assumes, offset 3 is the word's top byte, so the
    // halfword at offset 2 reads 0x01A5.
    hw_write8(addr + 3, 0x01);
    EXPECT_EQ(hw_read16(addr + 2), 0x01A5u);
    // Mask 0x00F00000 covers bits 20 to 23; the value 7 is expected to come back unchanged through
    // hw_field_get with the same mask.
    hw_write_field32(addr, 0x00F00000u, 0x7u);
    EXPECT_EQ(hw_field_get(hw_read32(addr), 0x00F00000u), 0x7u);
    EXPECT_EQ(hw_flash_read32(addr), hw_read32(addr));
}

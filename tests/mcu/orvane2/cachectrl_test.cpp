// Cache set-up against the cache and power models.
#include <gtest/gtest.h>

#include <cstring>

#include "mv_hal_cachectrl.h"
#include "support/orvane2_test_support.hpp"

namespace
{
using namespace orvane2_test;

class Orvane2Cachectrl : public Orvane2Test
{
};

// The default record must give exactly two configuration writes, a cache that is enabled and
// ready, and the top memory-enable bits set in the power controller.
TEST_F(Orvane2Cachectrl, DefaultsProgramTheDocumentedWords)
{
    runFirmware([] { mv_hal_cachectrl_enable(&mv_hal_cachectrl_defaults); });
    EXPECT_EQ(chip.cachectrl().configWrites(), (std::vector<uint32_t>{0x00111451u, 0x00111751u}));
    EXPECT_TRUE(chip.cachectrl().enabled());
    EXPECT_TRUE(chip.cachectrl().ready());
    EXPECT_EQ(chip.pwrctrl().memoryEnable() & 0xA0000000u, 0xA0000000u);
}

// Each case sets one byte of the 12-byte record and expects its bits in both configuration writes,
// with bit 0 always set. Byte 5 is the only one that reaches only the second write. 0xFF in byte 0
// and 2 in byte 11 add nothing, and 0xF5 in byte 8 keeps only its low nibble.
TEST_F(Orvane2Cachectrl, EachRecordByteLandsInItsPlace)
{
    struct Case
    {
        unsigned byte;
        uint8_t value;
        uint32_t before; // first configuration write, without the enable bit
        uint32_t after;  // second write, without the enable bit
    };
    const Case cases[] = {
        {0, 0xFF, 0x0u, 0x0u},
        {1, 0x01, 0x2u, 0x2u},
        {2, 0x03, 0xCu, 0xCu},
        {3, 0x50, 0x50u, 0x50u},
        {4, 0x01, 0x80u, 0x80u},
        {5, 0x03, 0x0u, 0x300u},
        {5, 0x02, 0x0u, 0x200u},
        {6, 0x01, 0x400u, 0x400u},
        {7, 0x01, 0x800u, 0x800u},
        {8, 0x0F, 0xF000u, 0xF000u},
        {8, 0xF5, 0x5000u, 0x5000u},
        {9, 0x0F, 0xF0000u, 0xF0000u},
        {10, 0x01, 0x100000u, 0x100000u},
        {11, 0x01, 0x1000000u, 0x1000000u},
        {11, 0x02, 0x0u, 0x0u},
    };
    for (const Case &c : cases)
    {
        SCOPED_TRACE(testing::Message() << "byte " << c.byte << " = " << int{c.value});
        // The reset clears the configuration writes from the previous case, so exactly two are
        // expected each time.
        chip.powerOnReset();
        uint8_t raw[12] = {};
        raw[c.byte] = c.value;
        mv_hal_cachectrl_config_t config;
        // The record is filled from raw bytes, so each case names a byte position in the record,
        // not a field.
        std::memcpy(&config, raw, sizeof raw);
        runFirmware([&] { mv_hal_cachectrl_enable(&config); });
        ASSERT_EQ(chip.cachectrl().configWrites().size(), 2u);
        EXPECT_EQ(chip.cachectrl().configWrites()[0], c.before | 1u);
        EXPECT_EQ(chip.cachectrl().configWrites()[1], c.after | 1u);
    }
}

// With the cache never reporting ready and one millisecond of simulated time allowed, enable must
// still make both writes and switch the cache on, not wait forever.
TEST_F(Orvane2Cachectrl, ACacheThatNeverComesUpDoesNotHang)
{
    chip.cachectrl().holdNotReady(true);
    runFirmware([] { mv_hal_cachectrl_enable(&mv_hal_cachectrl_defaults); }, sim::kNsPerMs);
    EXPECT_EQ(chip.cachectrl().configWrites().size(), 2u);
    EXPECT_TRUE(chip.cachectrl().enabled());
}

} // namespace

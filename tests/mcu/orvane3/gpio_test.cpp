// GPIO pads and the voltage comparator, against the chip models.
#include "orvane3_test_support.hpp"

// Defined in a C translation unit that includes the peripheral headers; the test below checks the
// value it computes.
extern "C" uint32_t o3_peripherals_c_link_check(void);

namespace
{
using o3test::Orvane3Test;

// Put into output arguments beforehand to show whether a call wrote them.
constexpr uint32_t kSentinel = 0xA5A5A5A5u;

class GpioTest : public Orvane3Test
{
  protected:
    sim::orvane3::GpioModel &gpio() { return chip.gpio(); }
};

// Configuration word pieces.
constexpr uint32_t fn(uint32_t f)
{
    return f;
}
constexpr uint32_t option(uint32_t o)
{
    return o << 3;
}
constexpr uint32_t selector(uint32_t s)
{
    return s << 5;
}
constexpr uint32_t chipSelect(uint32_t module, uint32_t channel, uint32_t polarity = 0)
{
    // Module from bit 16, channel from bit 19 and polarity at bit 21.
    return (module << 16) | (channel << 19) | (polarity << 21);
}

TEST_F(GpioTest, PinConfigurationsGiveThePadFieldsOrTheirRefusal)
{
    // One configuration case: the pad, the word, the expected status, the pad byte, configuration
    // nibble and alternate byte expected on success, and whether the word clears the output
    // enable.
    struct Case
    {
        const char *what;
        uint32_t pad;
        uint32_t config;
        uint32_t status;
        uint8_t padByte, nibble, alt;
        bool clearsOutputEnable;
    };
    const Case cases[] = {
        {"selector 6 off pad 20", 19, fn(3) | selector(6), MV_HAL_GPIO_ERR_PAD20_ONLY, 0, 0, 0,
         false},
        {"selector 6 on pad 20", 20, fn(3) | selector(6), MV_HAL_STATUS_SUCCESS, 0x19, 0x0, 0,
         false},
        {"selector 1 on pad 20", 20, fn(3) | selector(1), MV_HAL_GPIO_ERR_SELECT_NOT_ALLOWED, 0, 0,
         0, false},
        {"selector 3 without capability", 2, fn(3) | selector(3),
         MV_HAL_GPIO_ERR_SELECT_NOT_ALLOWED, 0, 0, 0, false},
        {"selector 3 on pad 0", 0, fn(3) | selector(3), MV_HAL_STATUS_SUCCESS, 0x59, 0x0, 0, false},
        {"selector 5 on pad 49", 49, fn(3) | selector(5), MV_HAL_STATUS_SUCCESS, 0xD9, 0x0, 0,
         false},
        {"option 1 allowed", 3, fn(3) | option(1), MV_HAL_STATUS_SUCCESS, 0x58, 0x0, 0, false},
        {"option 1 refused", 0, fn(3) | option(1), MV_HAL_GPIO_ERR_OPTION_NOT_ALLOWED, 0, 0, 0,
         false},
        {"option 2 allowed", 37, fn(3) | option(2), MV_HAL_STATUS_SUCCESS, 0x98, 0x0, 0, false},
        {"option 2 refused", 36, fn(3) | option(2), MV_HAL_GPIO_ERR_OPTION_NOT_ALLOWED, 0, 0, 0,
         false},
        {"option 3", 3, fn(3) | option(3), MV_HAL_GPIO_ERR_OPTION_NOT_ALLOWED, 0, 0, 0, false},
        {"chip select module 1 channel 0", 11, fn(1) | chipSelect(1, 0), MV_HAL_STATUS_SUCCESS,
         0x08, 0x2, 0, false},
        {"chip select, polarity", 11, fn(1) | chipSelect(3, 0, 1), MV_HAL_STATUS_SUCCESS, 0x08, 0xE,
         0, false},
        {"chip select ignores input enable", 11, fn(1) | chipSelect(0, 0) | MV_HAL_GPIO_CFG_INPEN,
         MV_HAL_STATUS_SUCCESS, 0x08, 0x0, 0, false},
        {"chip select not routable", 11, fn(1) | chipSelect(4, 0), MV_HAL_GPIO_ERR_CE_NOT_ROUTABLE,
         0, 0, 0, false},
        {"chip select module 7", 11, fn(1) | chipSelect(7, 0), MV_HAL_GPIO_ERR_CE_MODULE, 0, 0, 0,
         false},
        {"chip select, channel 3 on pad 0", 0, fn(7) | chipSelect(1, 3), MV_HAL_STATUS_SUCCESS,
         0x38, 0x6, 0, false},
        {"input", 5, g_MV_HAL_GPIO_INPUT, MV_HAL_STATUS_SUCCESS, 0x1A, 0x0, 0, false},
        {"output", 10, g_MV_HAL_GPIO_OUTPUT, MV_HAL_STATUS_SUCCESS, 0x18, 0x2, 0, true},
        {"disable", 33, g_MV_HAL_GPIO_DISABLE, MV_HAL_STATUS_SUCCESS, 0x18, 0x0, 0, true},
        {"function forces input", 9, fn(4), MV_HAL_STATUS_SUCCESS, 0x22, 0x0, 0, false},
        {"bits 8..9 = 1", 12, fn(3) | 0x100, MV_HAL_STATUS_SUCCESS, 0x1C, 0x0, 0, false},
        {"bits 8..9 = 2", 12, fn(3) | 0x200, MV_HAL_STATUS_SUCCESS, 0x18, 0x0, 1, false},
        {"bits 8..9 = 3", 12, fn(3) | 0x300, MV_HAL_STATUS_SUCCESS, 0x1C, 0x0, 1, false},
        {"nibble bit 0 from bit 14", 30, fn(3) | 0x6000, MV_HAL_STATUS_SUCCESS, 0x18, 0x9, 0,
         false},
        {"nibble bit 0 from bit 15", 30, fn(3) | 0x8000, MV_HAL_STATUS_SUCCESS, 0x18, 0x1, 0,
         false},
        {"bit 15 ignored with bit 13", 30, fn(3) | 0xA000, MV_HAL_STATUS_SUCCESS, 0x18, 0x8, 0,
         false},
        {"open drain", 45, fn(3) | (2u << 10), MV_HAL_STATUS_SUCCESS, 0x18, 0x4, 0, false},
    };
    // A configuration every refusal must leave in place.
    constexpr uint32_t kBefore = 0x00001304u; // function 4, input, strength, alt
    // Each case starts from kBefore and a set output enable, so a refusal can be checked against
    // the snapshot and the enable bit shows what each word clears.
    for (const Case &c : cases)
    {
        SCOPED_TRACE(c.what);
        ASSERT_EQ(mv_hal_gpio_pinconfig(c.pad, kBefore), MV_HAL_STATUS_SUCCESS);
        const uint8_t padBefore = gpio().padByte(c.pad);
        const uint8_t nibbleBefore = gpio().configNibble(c.pad);
        const uint8_t altBefore = gpio().altByte(c.pad);
        // The enable is set so that configurations which clear it (output, disable) can be told
        // apart from those which keep it.
        ASSERT_EQ(mv_hal_gpio_state_write(c.pad, MV_HAL_GPIO_WRITE_ENABLE_SET),
                  MV_HAL_STATUS_SUCCESS);

        EXPECT_EQ(mv_hal_gpio_pinconfig(c.pad, c.config), c.status);
        if (c.status == MV_HAL_STATUS_SUCCESS)
        {
            EXPECT_EQ(gpio().padByte(c.pad), c.padByte);
            EXPECT_EQ(gpio().configNibble(c.pad), c.nibble);
            EXPECT_EQ(gpio().altByte(c.pad), c.alt);
        }
        else
        {
            EXPECT_EQ(gpio().padByte(c.pad), padBefore);
            EXPECT_EQ(gpio().configNibble(c.pad), nibbleBefore);
            EXPECT_EQ(gpio().altByte(c.pad), altBefore);
        }
        EXPECT_EQ(gpio().outputEnableBit(c.pad), !c.clearsOutputEnable);
        // Each pinconfig must close the pad key window again before returning.
        EXPECT_FALSE(gpio().keyUnlocked()); // the key window is closed again
    }
    // The driver never wrote a pad register while it was locked.
    EXPECT_EQ(gpio().lockedWrites(), 0u);
}

TEST(PeripheralHeadersTest, CompileAndLinkFromC)
{
    // 0xFFFFFFFF + 1 000 000 + 0x403 + 1 + the state's size, modulo 2^32.
    EXPECT_EQ(o3_peripherals_c_link_check(),
              999999u + 0x403u + 1u + static_cast<uint32_t>(sizeof(mv_hal_scard_state_t)));
}

TEST_F(GpioTest, PadOutOfRangeAndOptionThreeOnEveryPad)
{
    // Pad 50 and above are refused with INVALID_ARG.
    EXPECT_EQ(mv_hal_gpio_pinconfig(50, g_MV_HAL_GPIO_OUTPUT), MV_HAL_STATUS_INVALID_ARG);
    EXPECT_EQ(mv_hal_gpio_pinconfig(0xFFFFFFFFu, g_MV_HAL_GPIO_OUTPUT), MV_HAL_STATUS_INVALID_ARG);
    for (uint32_t pad = 0; pad < MV_HAL_GPIO_PAD_COUNT; pad++)
    {
        EXPECT_EQ(mv_hal_gpio_pinconfig(pad, g_MV_HAL_GPIO_INPUT | option(3)),
                  MV_HAL_GPIO_ERR_OPTION_NOT_ALLOWED)
            << pad;
        // A refusal writes nothing, so every pad byte keeps its reset value of 0.
        EXPECT_EQ(gpio().padByte(pad), 0u) << pad;
    }
}

TEST_F(GpioTest, ConfigurationLeavesTheOtherPadsOfEachWordAlone)
{
    // Pads 8..11 share a pad and alternate word; 8..15 a configuration word.
    ASSERT_EQ(mv_hal_gpio_pinconfig(8, fn(3) | 0x200 | (3u << 10)), MV_HAL_STATUS_SUCCESS);
    ASSERT_EQ(mv_hal_gpio_pinconfig(10, g_MV_HAL_GPIO_INPUT), MV_HAL_STATUS_SUCCESS);
    ASSERT_EQ(mv_hal_gpio_pinconfig(15, g_MV_HAL_GPIO_OUTPUT), MV_HAL_STATUS_SUCCESS);
    ASSERT_EQ(mv_hal_gpio_pinconfig(9, g_MV_HAL_GPIO_OUTPUT), MV_HAL_STATUS_SUCCESS);

    // Pad bytes are 0x18 for pads 8 and 9 and 0x1A for input pad 10; pad 11 stays 0.
    EXPECT_EQ(hw_read32(O3_GPIO_PADREG(8)), 0x001A1818u);
    EXPECT_EQ(hw_read32(O3_GPIO_ALTPADREG(8)), 0x00000001u);
    // Nibbles are 6 for pad 8, 2 for output pad 9 and 2 for pad 15 in the top nibble; pads between
    // are untouched.
    EXPECT_EQ(hw_read32(O3_GPIO_CFGREG(8)), 0x20000026u);
}

TEST_F(GpioTest, PadRegistersTakeWritesOnlyUnderTheKey)
{
    // Without the key the write is dropped and counted as a locked write.
    hw_write32(O3_GPIO_PADREG(4), 0x18181818u);
    EXPECT_EQ(hw_read32(O3_GPIO_PADREG(4)), 0u);
    EXPECT_EQ(gpio().lockedWrites(), 1u);

    hw_write32(O3_GPIO_PADKEY, O3_GPIO_PADKEY_VALUE);
    hw_write32(O3_GPIO_PADREG(4), 0x18181818u);
    // Writing 0 to the key register closes the window again.
    hw_write32(O3_GPIO_PADKEY, 0u);
    EXPECT_EQ(hw_read32(O3_GPIO_PADREG(4)), 0x18181818u);
}

TEST_F(GpioTest, StateReadChecksItsArguments)
{
    uint32_t value = kSentinel;
    // A null output pointer is refused before anything else is checked.
    EXPECT_EQ(mv_hal_gpio_state_read(3, MV_HAL_GPIO_READ_INPUT, nullptr),
              MV_HAL_STATUS_INVALID_ARG);
    EXPECT_EQ(mv_hal_gpio_state_read(50, MV_HAL_GPIO_READ_INPUT, &value),
              MV_HAL_STATUS_OUT_OF_RANGE);
    // An out-of-range pad writes 0xFFFFFFFF to the output, while an unknown read type (3) leaves
    // it alone.
    EXPECT_EQ(value, 0xFFFFFFFFu);
    value = kSentinel;
    EXPECT_EQ(mv_hal_gpio_state_read(3, 3, &value), MV_HAL_STATUS_INVALID_ARG);
    EXPECT_EQ(value, kSentinel);
}

TEST_F(GpioTest, InputOfPad33IsBit1OfTheSecondWord)
{
    ASSERT_EQ(mv_hal_gpio_pinconfig(33, g_MV_HAL_GPIO_INPUT), MV_HAL_STATUS_SUCCESS);
    uint32_t value = kSentinel;
    gpio().setInput(33, true);
    // Pad 33 is bit 33 - 32 = 1 of the second input word; the state read reduces it to 0 or 1.
    EXPECT_EQ(hw_read32(O3_GPIO_RD(33)), 1u << 1);
    ASSERT_EQ(mv_hal_gpio_state_read(33, MV_HAL_GPIO_READ_INPUT, &value), MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(value, 1u);
    gpio().setInput(33, false);
    ASSERT_EQ(mv_hal_gpio_state_read(33, MV_HAL_GPIO_READ_INPUT, &value), MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(value, 0u);

    // Without its input enable the pad reads 0 whatever its level.
    gpio().setInput(33, true);
    ASSERT_EQ(mv_hal_gpio_pinconfig(33, g_MV_HAL_GPIO_DISABLE), MV_HAL_STATUS_SUCCESS);
    ASSERT_EQ(mv_hal_gpio_state_read(33, MV_HAL_GPIO_READ_INPUT, &value), MV_HAL_STATUS_SUCCESS);
    EXPECT_EQ(value, 0u);
}

TEST_F(GpioTest, StateWritesDriveOnePadOfTheirWord)
{
    struct Step
    {
        uint32_t request;
        bool output;
        bool enable;
    };
    const Step steps[] = {
        {MV_HAL_GPIO_WRITE_SET, true, false},
        {MV_HAL_GPIO_WRITE_TOGGLE, false, false},
        {MV_HAL_GPIO_WRITE_TOGGLE, true, false},
        {MV_HAL_GPIO_WRITE_CLEAR, false, false},
        {MV_HAL_GPIO_WRITE_ENABLE_SET, false, true},
        {MV_HAL_GPIO_WRITE_ENABLE_TOGGLE, false, false},
        {MV_HAL_GPIO_WRITE_ENABLE_TOGGLE, false, true},
        {MV_HAL_GPIO_WRITE_ENABLE_CLEAR, false, false},
    };
    // Pads 31/32 sit on either side of the word boundary and 6 and 49 are inside their words. The
    // neighbours cover both words, so a write that touched another pad's bit would show.
    for (uint32_t pad : {6u, 31u, 32u, 49u})
    {
        SCOPED_TRACE(pad);
        // Neighbours in both words with their output and enable set.
        for (uint32_t other : {5u, 7u, 30u, 33u, 48u})
        {
            if (other != pad)
            {
                mv_hal_gpio_state_write(other, MV_HAL_GPIO_WRITE_SET);
                mv_hal_gpio_state_write(other, MV_HAL_GPIO_WRITE_ENABLE_SET);
            }
        }
        // Set, clear and toggle change only the requested bit, so the steps' outcomes depend on
        // their order.
        for (const Step &s : steps)
        {
            ASSERT_EQ(mv_hal_gpio_state_write(pad, s.request), MV_HAL_STATUS_SUCCESS);
            uint32_t out = kSentinel;
            uint32_t en = kSentinel;
            ASSERT_EQ(mv_hal_gpio_state_read(pad, MV_HAL_GPIO_READ_OUTPUT, &out),
                      MV_HAL_STATUS_SUCCESS);
            ASSERT_EQ(mv_hal_gpio_state_read(pad, MV_HAL_GPIO_READ_OUTPUT_ENABLE, &en),
                      MV_HAL_STATUS_SUCCESS);
            EXPECT_EQ(out, s.output ? 1u : 0u) << "request " << s.request;
            EXPECT_EQ(en, s.enable ? 1u : 0u) << "request " << s.request;
            for (uint32_t other : {5u, 7u, 30u, 33u, 48u})
            {
                if (other != pad)
                {
                    EXPECT_TRUE(gpio().outputBit(other)) << other;
                    EXPECT_TRUE(gpio().outputEnableBit(other)) << other;
                }
            }
        }
    }
    EXPECT_EQ(mv_hal_gpio_state_write(50, MV_HAL_GPIO_WRITE_SET), MV_HAL_STATUS_OUT_OF_RANGE);
    // Request 6 is not a write type.
    EXPECT_EQ(mv_hal_gpio_state_write(3, 6), MV_HAL_STATUS_INVALID_ARG);
}

TEST_F(GpioTest, OutputModesDriveThePad)
{
    // Push-pull drives whatever the enable; tri-state only while enabled.
    ASSERT_EQ(mv_hal_gpio_pinconfig(14, g_MV_HAL_GPIO_OUTPUT), MV_HAL_STATUS_SUCCESS);
    mv_hal_gpio_state_write(14, MV_HAL_GPIO_WRITE_SET);
    EXPECT_TRUE(gpio().padLevel(14));
    mv_hal_gpio_state_write(14, MV_HAL_GPIO_WRITE_CLEAR);
    EXPECT_FALSE(gpio().padLevel(14));

    // 3 << 10 selects the tri-state output, which drives the pad only while its output enable is
    // set.
    ASSERT_EQ(mv_hal_gpio_pinconfig(14, fn(3) | (3u << 10)), MV_HAL_STATUS_SUCCESS);
    mv_hal_gpio_state_write(14, MV_HAL_GPIO_WRITE_SET);
    EXPECT_FALSE(gpio().padDriven(14));
    mv_hal_gpio_state_write(14, MV_HAL_GPIO_WRITE_ENABLE_SET);
    EXPECT_TRUE(gpio().padDriven(14));
    EXPECT_TRUE(gpio().padLevel(14));
}

// ---- Voltage comparator ------------------------------------------------------

using VcompTest = Orvane3Test;

TEST_F(VcompTest, ConfigurationAndLevel)
{
    // The three fields are OR-ed into one register: 0x00050000 | 0x2 | 0x100 = 0x00050102.
    const mv_hal_vcomp_config_t config = {0x00050000u, 0x2u, 0x100u};
    mv_hal_vcomp_config(&config);
    EXPECT_EQ(chip.vcomp().config(), 0x00050102u);
    // Only the 0xA at bits 16..19 lands; the higher bits and the low half of the argument are
    // dropped, and the other config fields are kept.
    mv_hal_vcomp_dac_level_set(0xFFFA1234u); // only the level field is taken
    EXPECT_EQ(chip.vcomp().config(), 0x000A0102u);
}

TEST_F(VcompTest, OutputFollowsTheInputOnlyWhilePowered)
{
    chip.vcomp().setInputAbove(true);
    // The comparator is powered down at reset, so it reads 0 even with the input above the
    // reference.
    EXPECT_EQ(mv_hal_vcomp_read(), 0u); // powered down at reset
    mv_hal_vcomp_enable();
    EXPECT_FALSE(chip.vcomp().poweredDown());
    EXPECT_EQ(mv_hal_vcomp_read(), 1u);
    chip.vcomp().setInputAbove(false);
    EXPECT_EQ(mv_hal_vcomp_read(), 0u);
    chip.vcomp().setInputAbove(true);
    mv_hal_vcomp_disable();
    EXPECT_TRUE(chip.vcomp().poweredDown());
    EXPECT_EQ(mv_hal_vcomp_read(), 0u);
}

TEST_F(VcompTest, InterruptsLatchOutputEdges)
{
    mv_hal_vcomp_enable();
    mv_hal_vcomp_int_enable(MV_HAL_VCOMP_INT_OUTHIGH);
    EXPECT_EQ(mv_hal_vcomp_int_enable_get(), MV_HAL_VCOMP_INT_OUTHIGH);

    // Both edges latch in the raw status whatever the enables. The enabled status and the
    // interrupt line follow only OUTHIGH.
    chip.vcomp().setInputAbove(true);
    chip.vcomp().setInputAbove(false);
    EXPECT_EQ(mv_hal_vcomp_int_status_get(false),
              MV_HAL_VCOMP_INT_OUTLOW | MV_HAL_VCOMP_INT_OUTHIGH);
    EXPECT_EQ(mv_hal_vcomp_int_status_get(true), MV_HAL_VCOMP_INT_OUTHIGH);
    EXPECT_TRUE(chip.vcomp().irqLevel());

    mv_hal_vcomp_int_clear(MV_HAL_VCOMP_INT_OUTHIGH);
    EXPECT_EQ(mv_hal_vcomp_int_status_get(false), MV_HAL_VCOMP_INT_OUTLOW);
    EXPECT_FALSE(chip.vcomp().irqLevel());

    // Enabling OUTLOW while its edge is still latched raises the line at once.
    mv_hal_vcomp_int_enable(MV_HAL_VCOMP_INT_OUTLOW);
    EXPECT_TRUE(chip.vcomp().irqLevel());
    mv_hal_vcomp_int_disable(MV_HAL_VCOMP_INT_OUTLOW);
    EXPECT_FALSE(chip.vcomp().irqLevel());

    // int_set latches a status bit in software, and the line follows because OUTHIGH is still
    // enabled.
    mv_hal_vcomp_int_set(MV_HAL_VCOMP_INT_OUTHIGH);
    EXPECT_EQ(mv_hal_vcomp_int_status_get(true), MV_HAL_VCOMP_INT_OUTHIGH);
    EXPECT_TRUE(chip.vcomp().irqLevel());
}

} // namespace

// The debounced button on Orvane2, against the GPIO model: debounce
// sequences, the pad's input enabled only for the sample, pad edits under the
// pad key, and pads the chip does not have.
#include <gtest/gtest.h>

#include "button_cases.hpp"
#include "mv_devices_button.h"
#include "orvane2_regs.h"
#include "sim/board.hpp"
#include "sim/orvane2/chip.hpp"

namespace
{
using button_cases::Case;

constexpr uint32_t kPad = 18;
constexpr uint32_t kHighPad = 40; // in the second input register

class ButtonOrvane2 : public ::testing::Test
{
  protected:
    sim::Board board;
    sim::orvane2::Chip chip{board};
};

class ButtonOrvane2Sequence : public ButtonOrvane2, public ::testing::WithParamInterface<Case>
{
};

TEST_P(ButtonOrvane2Sequence, FollowsTheDebounceRule)
{
    for (uint32_t pad : {kPad, kHighPad})
    {
        // Between samples the pad is GPIO with its input off.
        button_cases::expectSequence(
            GetParam(), pad, [this](uint32_t p, bool level) { chip.gpio().setInput(p, level); },
            [this](uint32_t p) { EXPECT_EQ(chip.gpio().padByte(p), 0x18u) << "pad " << p; });
    }
}

INSTANTIATE_TEST_SUITE_P(Sequences, ButtonOrvane2Sequence,
                         ::testing::ValuesIn(button_cases::cases()), button_cases::caseName);

TEST_F(ButtonOrvane2, InitClearsTheRecordAndParksThePad)
{
    mv_devices_button_t button = {kPad, 1, 3, true, true};
    chip.gpio().setInput(kPad, true);
    mv_devices_button_init(&button);
    EXPECT_EQ(button.ui32GPIONumber, kPad);
    EXPECT_EQ(button.ui32Polarity, 1u);
    EXPECT_EQ(button.ui32Count, 0u);
    EXPECT_FALSE(button.bPressed);
    EXPECT_FALSE(button.bChanged);
    EXPECT_EQ(chip.gpio().padByte(kPad), 0x18u);
    EXPECT_EQ(chip.gpio().configField(kPad) & 0x7u, 0u);
    EXPECT_EQ(chip.gpio().altByte(kPad), 0u);
    EXPECT_FALSE(chip.gpio().keyUnlocked());
}

TEST_F(ButtonOrvane2, SamplesWithTheInputEnabledAndLocksTheKeyAgain)
{
    // The model reads 0 from a pad whose input is off, so a released
    // button would look pressed if the tick sampled without enabling it.
    mv_devices_button_t button = MV_DEVICES_BUTTON(kPad, 1);
    mv_devices_button_init(&button);
    chip.gpio().setInput(kPad, true);
    for (int i = 0; i < 8; i++)
    {
        mv_devices_button_tick(&button);
    }
    EXPECT_FALSE(button.bPressed);
    EXPECT_EQ(button.ui32Count, 0u);
    EXPECT_FALSE(chip.gpio().keyUnlocked());
    EXPECT_EQ(chip.gpio().lockedWrites(), 0u);
    EXPECT_FALSE(chip.gpio().inputEnabled(kPad));
}

TEST_F(ButtonOrvane2, ArrayCallsTouchEveryRecordInTurn)
{
    mv_devices_button_t buttons[3] = {MV_DEVICES_BUTTON(16, 1), MV_DEVICES_BUTTON(18, 1),
                                      MV_DEVICES_BUTTON(19, 1)};
    for (auto &b : buttons)
    {
        b.ui32Count = 2;
        b.bChanged = true;
    }
    mv_devices_button_array_init(buttons, 3);
    for (const auto &b : buttons)
    {
        EXPECT_EQ(b.ui32Count, 0u);
        EXPECT_FALSE(b.bChanged);
    }
    chip.gpio().setInput(16, true);
    chip.gpio().setInput(18, false); // held down
    chip.gpio().setInput(19, true);
    for (int i = 0; i < 4; i++)
    {
        mv_devices_button_array_tick(buttons, 3);
    }
    EXPECT_FALSE(buttons[0].bPressed);
    EXPECT_TRUE(buttons[1].bPressed);
    EXPECT_TRUE(buttons[1].bChanged);
    EXPECT_FALSE(buttons[2].bPressed);
}

TEST_F(ButtonOrvane2, PadBeyondTheChipIsNeverEditedButStillSampled)
{
    mv_devices_button_t button = {55, 1, 2, true, true};
    mv_devices_button_init(&button);
    EXPECT_EQ(button.ui32Count, 0u);
    EXPECT_FALSE(button.bPressed);
    // Nothing drives pad 55: the second input register reads 0 there, which
    // is "down" for polarity 1.
    for (int i = 0; i < 4; i++)
    {
        mv_devices_button_tick(&button);
    }
    EXPECT_TRUE(button.bPressed);
    EXPECT_FALSE(chip.gpio().keyUnlocked());
    EXPECT_EQ(chip.gpio().lockedWrites(), 0u);
    for (unsigned pad = 0; pad < sim::orvane2::GpioModel::kPads; pad++)
    {
        ASSERT_EQ(chip.gpio().padByte(pad), 0u) << "pad " << pad << " was edited";
    }
}

} // namespace

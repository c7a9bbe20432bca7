// The debounced button on Orvane3, against the GPIO model: debounce
// sequences through the chip support's pin configuration and state read,
// with the pad's input enabled only for the sample.
#include <gtest/gtest.h>

#include "button_cases.hpp"
#include "mv_devices_button.h"
#include "mv_hal_gpio.h"
#include "sim/board.hpp"
#include "sim/orvane3/chip.hpp"

namespace
{
using button_cases::Case;

// Each debounce sequence runs on both of these pads in turn, with the same expected records.
constexpr uint32_t kPad = 19;
constexpr uint32_t kHighPad = 45;

class ButtonOrvane3 : public ::testing::Test
{
  protected:
    // The pad as g_MV_HAL_GPIO_DISABLE leaves it: GPIO function, input off.
    void expectParked(uint32_t pad)
    {
        EXPECT_EQ(chip.gpio().padFunction(pad), 3u) << "pad " << pad;
        EXPECT_FALSE(chip.gpio().inputEnabled(pad)) << "pad " << pad;
        // Checked after init and after every tick, so a tick that leaves the pad key unlocked
        // fails the test.
        EXPECT_FALSE(chip.gpio().keyUnlocked());
    }

    sim::Board board;
    sim::orvane3::Chip chip{board};
};

class ButtonOrvane3Sequence : public ButtonOrvane3, public ::testing::WithParamInterface<Case>
{
};

TEST_P(ButtonOrvane3Sequence, FollowsTheDebounceRule)
{
    for (uint32_t pad : {kPad, kHighPad})
    {
        // expectParked runs after every tick, so the pad must go back to GPIO with its input off
        // between samples.
        button_cases::expectSequence(
            GetParam(), pad, [this](uint32_t p, bool level) { chip.gpio().setInput(p, level); },
            [this](uint32_t p) { expectParked(p); });
    }
}

INSTANTIATE_TEST_SUITE_P(Sequences, ButtonOrvane3Sequence,
                         ::testing::ValuesIn(button_cases::cases()), button_cases::caseName);

TEST_F(ButtonOrvane3, InitClearsTheRecordAndParksThePad)
{
    // The record starts with a stale count and both flags set, so init must clear them while
    // keeping the pad number.
    mv_devices_button_t button = {kPad, 1, 3, true, true};
    mv_devices_button_init(&button);
    EXPECT_EQ(button.ui32GPIONumber, kPad);
    EXPECT_EQ(button.ui32Count, 0u);
    EXPECT_FALSE(button.bPressed);
    EXPECT_FALSE(button.bChanged);
    expectParked(kPad);
}

TEST_F(ButtonOrvane3, ArrayCallsTouchEveryRecordInTurn)
{
    mv_devices_button_t buttons[3] = {MV_DEVICES_BUTTON(16, 1), MV_DEVICES_BUTTON(18, 1),
                                      MV_DEVICES_BUTTON(19, 1)};
    // A set flag on the last record shows that array_init reaches every record, not just the
    // first.
    buttons[2].bPressed = true;
    mv_devices_button_array_init(buttons, 3);
    EXPECT_FALSE(buttons[2].bPressed);
    // With polarity 1, a low level is down; pads 18 and 19 read high, so they stay released with
    // count 0.
    chip.gpio().setInput(16, false); // held down
    chip.gpio().setInput(18, true);
    chip.gpio().setInput(19, true);
    // Four ticks: counts 1, 2 and 3, then the fourth accepts the press and sets bChanged.
    for (int i = 0; i < 4; i++)
    {
        mv_devices_button_array_tick(buttons, 3);
    }
    EXPECT_TRUE(buttons[0].bPressed);
    EXPECT_TRUE(buttons[0].bChanged);
    EXPECT_FALSE(buttons[1].bPressed);
    EXPECT_FALSE(buttons[2].bPressed);
    // Every pad the array touched must be parked again after its tick.
    for (uint32_t pad : {16u, 18u, 19u})
    {
        expectParked(pad);
    }
}

} // namespace

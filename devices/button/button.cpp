// Button debounce, the same on both boards.
#include "mv_devices_button.h"

#include "button_pad.hpp"

// Three words and two bools padded to a word; the MV_DEVICES_BUTTON initializer lists the fields
// in this order.
static_assert(sizeof(mv_devices_button_t) == 16, "the button record is 16 bytes");

using mv_devices::buttonPadInput;
using mv_devices::buttonPadLevel;

extern "C" void mv_devices_button_init(mv_devices_button_t *psButton)
{
    // The input is left off so the pad draws no current between ticks.
    buttonPadInput(psButton->ui32GPIONumber, false);
    psButton->ui32Count = 0u;
    psButton->bPressed = false;
    psButton->bChanged = false;
}

extern "C" void mv_devices_button_array_init(mv_devices_button_t *psButtons,
                                             uint32_t ui32NumButtons)
{
    for (uint32_t i = 0; i < ui32NumButtons; i++)
    {
        mv_devices_button_init(&psButtons[i]);
    }
}

extern "C" void mv_devices_button_tick(mv_devices_button_t *psButton)
{
    // The input stage draws current while enabled: on only for the sample.
    buttonPadInput(psButton->ui32GPIONumber, true);
    // Pressed whenever the level differs from the released polarity: with polarity 1, a level of 0
    // is pressed.
    const bool pressed = buttonPadLevel(psButton->ui32GPIONumber) != psButton->ui32Polarity;

    // Any sample matching the debounced state restarts the count, so only consecutive differing
    // samples add up.
    if (pressed == psButton->bPressed)
    {
        psButton->ui32Count = 0u;
    }
    else
    {
        psButton->ui32Count++;
    }

    // With the count at 3, one more differing sample makes it 4. The state flips, and the count
    // resets, so the next change again needs four samples.
    if (psButton->ui32Count >= MV_DEVICES_BUTTON_DEBOUNCE_SAMPLES)
    {
        psButton->bPressed = pressed;
        psButton->bChanged = true;
        psButton->ui32Count = 0u;
    }
    else
    {
        // Cleared on every tick that does not flip the state, so bChanged is true for exactly one
        // tick.
        psButton->bChanged = false;
    }

    buttonPadInput(psButton->ui32GPIONumber, false);
}

extern "C" void mv_devices_button_array_tick(mv_devices_button_t *psButtons,
                                             uint32_t ui32NumButtons)
{
    for (uint32_t i = 0; i < ui32NumButtons; i++)
    {
        mv_devices_button_tick(&psButtons[i]);
    }
}

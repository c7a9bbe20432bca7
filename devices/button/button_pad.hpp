// How the button reaches its pad: one implementation per chip.
#pragma once

#include <cstdint>

namespace mv_devices
{
// Switches the pad to GPIO with its input enabled (true) or off (false).
void buttonPadInput(uint32_t pad, bool enable);
// The pad's input level, 0 or 1.
uint32_t buttonPadLevel(uint32_t pad);
} // namespace mv_devices

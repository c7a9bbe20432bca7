// One fresh firmware for every test: every firmware module that keeps static
// state back to its power-on state. On the device a reset does this; a host
// test program runs the firmware many times in one process, so every test
// set-up and fuzz environment starts from resetFirmwareState().
#pragma once

namespace testsupport
{

// Whether the list names `entry` and this program links its module.
bool firmwareModuleLinked(const char *entry);

// Every linked firmware module back to its power-on state: the scheduler and
// its critical-section nesting, pools, timers, the HCI layer, the host
// stack, the drivers. The core's own registers (PRIMASK) belong to the
// board and stay as they are.
void resetFirmwareState();

} // namespace testsupport

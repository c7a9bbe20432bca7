// What the BLE core interface (ble.cpp) and its boot (ble_boot.cpp) share.
#pragma once

#include <cstdint>

#include "mv_hal_ble.h"

namespace mv_hal::ble
{

// The instance's state, or null when the handle is not the open one.
mv_hal_ble_state_t *stateOf(void *pHandle);

// Revisions by their silicon byte.
constexpr uint32_t kRev11 = 0x11u;
constexpr uint32_t kRev12 = 0x12u;
constexpr uint32_t kRev21 = 0x21u;
inline bool revisionA(uint32_t revision)
{
    return revision == kRev11 || revision == kRev12;
}

// Poll bounds of the vendor register accesses' answers.
constexpr uint32_t kRegisterReadPolls = 500000u;
constexpr uint32_t kRegisterWritePolls = 50000u;

// Vendor register read: true with *pValue when the core answered within
// `polls` microseconds. The interface interrupts are masked meanwhile and
// restored afterwards, answered or not.
bool registerRead(void *pHandle, uint32_t address, uint32_t *pValue,
                  uint32_t polls = kRegisterReadPolls);
// Vendor register write: true when the core answered.
bool registerWrite(void *pHandle, uint32_t address, uint32_t value);

// Polls the core's request line for up to `polls` microseconds.
bool waitForRequestLine(uint32_t polls);

} // namespace mv_hal::ble

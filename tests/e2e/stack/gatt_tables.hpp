// Test data: the GATT service tables the applications serve (GAP, GATT,
// Device Information, Battery, Heart Rate, Running Speed and Cadence,
// Proximity, HID, URI configuration, the proprietary data service) and the
// MVDTP group, as attribute groups for the stack's server, written here for
// the scenarios until the services have modules of their own. Next to them,
// what a client must find: the services and characteristics, written out
// separately by hand.
#pragma once

#include <cstdint>
#include <vector>

#include "att_api.h"

namespace gatttables
{

// Handles the scenarios use.
constexpr uint16_t kScHdl = 0x0012;        // GATT Service Changed (not readable)
constexpr uint16_t kScCccHdl = 0x0013;     // its CCC (indicate only)
constexpr uint16_t kHrmHdl = 0x0022;       // heart rate measurement (notify)
constexpr uint16_t kHrmCccHdl = 0x0023;    // its CCC
constexpr uint16_t kHidInput1Hdl = 0x0061; // HID input report 1 (encrypted read)
constexpr uint16_t kUriLockHdl = 0x0085;   // URI lock: 16 bytes, write callback
constexpr uint16_t kWpDataHdl = 0x0202;    // proprietary data: up to 512, write callback
constexpr uint16_t kMvdtpTxHdl = 0x0804;
constexpr uint16_t kMvdtpTxCccHdl = 0x0805;

// CCC table of the scenarios (index: handle).
constexpr uint8_t kScCccIdx = 0;
constexpr uint8_t kHrmCccIdx = 1;
constexpr uint8_t kMvdtpTxCccIdx = 2;
extern attsCccSet_t cccSet[3];

// Adds every group that can be served together: GAP, GATT, Heart Rate,
// Device Information, HID, URI configuration, the proprietary data service,
// Running Speed and Cadence, MVDTP.
void addGroups();
// Groups that overlap HID: Battery (0x60-0x63) and Proximity (0x50-0x58).
attsGroup_t *batteryGroup();
attsGroup_t *proximityGroup();

// Writes the groups' write callbacks took, in order.
struct Write
{
    uint16_t handle;
    uint8_t operation;
    uint16_t offset;
    std::vector<uint8_t> value;
};
extern std::vector<Write> writes;
// Called with each write the callbacks take, after it is logged (in the
// stack's context: it may notify or indicate).
extern void (*onWrite)(dmConnId_t connId, const Write &write);
// The level the battery's read callback reports.
extern uint8_t batteryLevel;

// What a client must find.
struct ExpectedCharacteristic
{
    uint16_t valueHandle;
    std::vector<uint8_t> uuid; // 2 or 16 bytes, least significant first
};
struct ExpectedService
{
    uint16_t start;
    uint16_t end;
    std::vector<uint8_t> uuid;
    std::vector<ExpectedCharacteristic> characteristics;
};
std::vector<ExpectedService> expectedServices();

} // namespace gatttables

// The attribute database of the ATT tests and fuzz targets (test data):
// three groups that exercise every setting, permission and CCC rule of the
// attribute server, with a read and a write callback that log.
#pragma once

#include <cstdint>
#include <vector>

#include "att_api.h"

namespace atttest
{

// ---- The test database ----
//
// 0x0001-0x0009  service 0x1800
//   0x0003 name: read/write, variable (max 20), offsets allowed, "Zeridur"
//   0x0005 appearance: read/write, fixed 2 bytes
//   0x0007 level: read, read callback (value set by the callback)
//   0x0009 lock: write only, fixed 16 bytes, write callback
// 0x0010-0x0013  service 0x1801
//   0x0012 service changed: no permission (4 bytes)
//   0x0013 its CCC (CCC index 0, indicate only)
// 0x0020-0x002B  service with a 128-bit UUID (kVendorSvcUuid)
//   0x0022 report: 128-bit type, read/write encrypted, variable (max 32)
//   0x0023 its CCC (CCC index 1, notify or indicate, needs encryption)
//   0x0025 data: write only, variable (max 512), write callback
//   0x0027 secret: read and write authenticated
//   0x0029 private: read and write need authorisation
//   0x002B big: read, 40 bytes
constexpr uint16_t kNameHdl = 0x0003;
constexpr uint16_t kAppearanceHdl = 0x0005;
constexpr uint16_t kLevelHdl = 0x0007;
constexpr uint16_t kLockHdl = 0x0009;
constexpr uint16_t kScHdl = 0x0012;
constexpr uint16_t kScCccHdl = 0x0013;
constexpr uint16_t kReportHdl = 0x0022;
constexpr uint16_t kReportCccHdl = 0x0023;
constexpr uint16_t kDataHdl = 0x0025;
constexpr uint16_t kSecretHdl = 0x0027;
constexpr uint16_t kPrivateHdl = 0x0029;
constexpr uint16_t kBigHdl = 0x002B;
constexpr uint8_t kScCccIdx = 0;
constexpr uint8_t kReportCccIdx = 1;
extern const uint8_t kVendorSvcUuid[16];
extern const uint8_t kReportUuid[16];

struct WriteLogged
{
    uint16_t handle;
    uint8_t operation;
    uint16_t offset;
    std::vector<uint8_t> value;
};
extern std::vector<WriteLogged> writes; // the write callback's calls
// What the write callback answers (0: accept).
extern uint8_t writeCbackStatus;
// The level the read callback sets.
extern uint8_t levelValue;

// Fresh values, the groups added, the CCC table registered with cccCback.
void installTestDb(attsCccCback_t cccCback);

// The value attributes' storage.
std::vector<uint8_t> nameValue();
std::vector<uint8_t> reportValue();

} // namespace atttest

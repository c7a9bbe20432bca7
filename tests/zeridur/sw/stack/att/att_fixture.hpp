// ATT on the host stack of the DM tests (scripted test controller, real
// HCI layer, device manager and L2CAP): ATT registered as the images
// register it, a test database, and logs of every ATT event, CCC event and
// connection event the application receives.
#pragma once

#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include "att_api.h"
#include "dm_fixture.hpp"

namespace atttest
{

using hcitest::Bytes;

// The link the tests use (the peer connected to us: we are peripheral).
constexpr uint16_t kHandle = 0x0040;
constexpr dmConnId_t kConnId = 1;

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

// What the application's callbacks heard.
struct AttLogged
{
    attEvt_t evt;
    Bytes value;
};
struct WriteLogged
{
    uint16_t handle;
    uint8_t operation;
    uint16_t offset;
    Bytes value;
};
extern std::vector<AttLogged> attEvents;
extern std::vector<attsCccEvt_t> cccEvents;
extern std::vector<WriteLogged> writes; // the write callback's calls
extern std::vector<uint8_t> connEvents; // AttConnRegister's events
// What the write callback answers (0: accept).
extern uint8_t writeCbackStatus;
// The level the read callback sets.
extern uint8_t levelValue;
// A check the AttConnRegister callback runs on each event (e.g. what ATT
// still knows of a closing link).
extern std::function<void(dmEvt_t *)> onConnEvent;

std::vector<AttLogged> attEventsOf(uint8_t event);

// The value attributes' storage (reset by the fixture).
Bytes nameValue();
Bytes reportValue();

// ---- The air ----

// Feeds an ATT PDU from the peer on the link and runs the scheduler.
void peerSends(const Bytes &pdu, uint16_t handle = kHandle);
// ATT PDUs written to the controller since write index `from`, reassembled
// from their ACL fragments.
std::vector<Bytes> attWritten(size_t from = 0, uint16_t handle = kHandle);
// Sends pdu and returns the single response (empty when none; a failure when
// more than one PDU came back). The controller completes every packet.
Bytes exchange(const Bytes &pdu);
// Number of Completed Packets for everything outstanding on the link.
void completeAll(uint16_t handle = kHandle);
// The link's security level as the DM reports it.
void setSecLevel(dmConnId_t connId, uint8_t level);

class AttTest : public dmtest::DmTest
{
  protected:
    void SetUp() override;
    void TearDown() override;
};

} // namespace atttest

// The voice remote's voice path in a test program of its own: the
// streaming profile, the accessory protocol and the application's side of
// the voice service, real, on a virtual orvane3_evb (for the LED pads), with
// stand-ins for the few host stack calls they make. The stand-ins record
// every notification; a test plays the phone by writing frames to RX and the
// stack by confirming notifications.
//
// The phone's side reads the accessory's control frames with Debian's
// libprotobuf (amaphone::, generated from the same ama.proto), not with the
// firmware's nanopb.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "amaphone/ama.pb.h"
#include "dm_api.h"
#include "sim/board.hpp"
#include "sim/boards/orvane3_evb.hpp"

namespace volestest
{

using Bytes = std::vector<uint8_t>;

struct Notification
{
    dmConnId_t connId;
    uint16_t handle;
    Bytes value;
    const uint8_t *source; // where the stack was handed the value from
};

// What the stand-ins were asked, and what they answer.
struct Stack
{
    std::vector<Notification> notifications;
    std::vector<std::pair<dmConnId_t, hciConnSpec_t>> connUpdates;
    dmConnId_t openConn = 1;                                  // AppConnIsOpen's answer
    uint8_t bdAddr[6] = {0x56, 0x34, 0x12, 0xEF, 0xCD, 0xAB}; // AB:CD:EF:12:34:56
};

Stack &stack();

class VoiceTest : public ::testing::Test
{
  protected:
    void SetUp() override;
    void TearDown() override;

    // The voice path as the set-up leaves it: as at power-on, the LEDs
    // taken, TX notifications on (for a table of cases in one test).
    void powerOn();

    // The phone writes `frame` to the RX value (a buffer of exactly its size).
    void phoneWrites(const Bytes &frame);

    // Notifications sent since the last call.
    std::vector<Notification> takeNotifications();

    // The stack confirms every notification, in order, with `status`, and
    // goes on with those each confirmation brings (at most `limit`).
    // Returns the notifications confirmed.
    std::vector<Notification> confirmAll(uint8_t status = 0, size_t limit = 1000);

    // One confirmation of the TX value with `status`.
    void confirm(uint8_t status);

    // Trace text since the set-up (or the last clearTrace()).
    std::string trace() const;
    void clearTrace();

    // Whether the four LEDs of the voice remote are driven high.
    bool ledsOn();
    bool ledsOff();

    sim::Board board;
    std::unique_ptr<sim::boards::Orvane3Evb> evb;
    size_t taken_ = 0;
};

// A control frame's envelope as the phone's libprotobuf reads it; fails the
// test when the frame is not a control frame or does not parse.
amaphone::ControlEnvelope controlOf(const Notification &n);

// A control frame the phone sends: header 10 00, one length byte.
Bytes controlFrame(const amaphone::ControlEnvelope &envelope);

// Hex text of bytes, "10 00 04 ...".
std::string hex(const Bytes &bytes);

} // namespace volestest

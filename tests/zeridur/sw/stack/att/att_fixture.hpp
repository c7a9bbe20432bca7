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
#include "att_test_db.h"
#include "dm_fixture.hpp"

namespace atttest
{

using hcitest::Bytes;

// The link the tests use (the peer connected to us: we are peripheral).
constexpr uint16_t kHandle = 0x0040;
constexpr dmConnId_t kConnId = 1;

// What the application's callbacks heard.
struct AttLogged
{
    attEvt_t evt;
    Bytes value;
};
extern std::vector<AttLogged> attEvents;
extern std::vector<attsCccEvt_t> cccEvents;
extern std::vector<uint8_t> connEvents; // AttConnRegister's events
// A check the AttConnRegister callback runs on each event (e.g. what ATT
// still knows of a closing link).
extern std::function<void(dmEvt_t *)> onConnEvent;

std::vector<AttLogged> attEventsOf(uint8_t event);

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

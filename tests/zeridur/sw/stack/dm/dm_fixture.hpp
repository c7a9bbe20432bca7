// A host stack on the scripted test controller of the HCI tests: the real
// HCI layer, device manager and L2CAP, registered as the images register
// them, with an application callback that logs every event it receives.
#pragma once

#include <gtest/gtest.h>

#include <vector>

#include "dm_api.h"
#include "hci_test_support.hpp"
#include "l2c_api.h"

namespace dmtest
{

using hcitest::Bytes;

struct Event
{
    bool viaConn; // through the connection client (3), else DmRegister
    dmEvt_t evt;
    Bytes data; // scan report data
};

extern std::vector<Event> events;

// Events of one number, in order.
std::vector<Event> eventsOf(uint8_t event);
// Numbers of every event, in order.
std::vector<uint8_t> eventNumbers();

// Stack bring-up (HCI, DM with every role, L2CAP both roles), then a reset
// against the auto-answering controller.
void bringUp();
// DM reset with the controller answering; returns after DM_RESET_CMPL_IND.
void resetDevice();
// A link on handle opened by the controller (LE Connection Complete).
Bytes connCmpl(uint16_t handle, uint8_t role, uint8_t status = 0);
// A link on handle as a peripheral (the peer connects) or as a central
// (DmConnOpen, then the controller completes it).
void connect(uint16_t handle, uint8_t role);
// An ACL packet from the controller on handle with one L2CAP PDU.
Bytes l2cPdu(uint16_t handle, uint16_t cid, const Bytes &payload);
// ACL packets the host wrote on the signalling channel, as L2CAP payloads.
std::vector<Bytes> sigWritten(size_t from = 0);

class DmTest : public hcitest::HciTest
{
  protected:
    void SetUp() override
    {
        hcitest::HciTest::SetUp();
        bringUp();
    }
};

} // namespace dmtest

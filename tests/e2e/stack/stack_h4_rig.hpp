// The rig of the host stack's scenarios against the virtual controller:
// our HCI layer, device manager, L2CAP and ATT on one controller engine
// (through the H4 loop transport), brought up as the images do it, and a
// second controller on the same radio medium driven through plain HCI by
// the test, standing in for the peer. Both controllers log their HCI
// traffic; btmon decodes both logs. The application's callbacks log every
// device manager and ATT event.
//
// The scheduler runs for real; virtual time jumps to the next controller,
// transport or scheduler timer event whenever the scheduler is idle.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <functional>
#include <initializer_list>
#include <string>
#include <vector>

#include "att_api.h"
#include "dm_api.h"
#include "hci_api.h"
#include "hci_main.h"
#include "l2c_api.h"
#include "sim/controller/btsnoop.hpp"
#include "stack_log_check.hpp"
#include "virtual_stack_rig.hpp"
#include "wsf_buf.h"
#include "wsf_os.h"
#include "wsf_timer.h"

namespace stacke2e
{

using sim::controller::ControllerConfig;
using sim::controller::HciHost;
using testsupport::Bytes;

constexpr sim::Time kTickNs = WSF_MS_PER_TICK * sim::kNsPerMs;
constexpr sim::Time kMs = sim::kNsPerMs;
constexpr sim::Time kSec = sim::kNsPerSec;

using testsupport::kOurAddr;
using testsupport::kPeerAddr;

using testsupport::cat;
using testsupport::get16;
using testsupport::le16;

// ---- The application: logs every event, answers parameter requests as the
// test says ----

struct Logged
{
    sim::Time t;
    bool viaConn;
    dmEvt_t evt;
    Bytes data;
};

struct AttLogged
{
    sim::Time t;
    attEvt_t evt; // pValue cleared
    Bytes value;
};

extern std::vector<Logged> g_events;
extern std::vector<AttLogged> g_attEvents;
// How the application answers DM_REM_CONN_PARAM_REQ_IND: 1 accept, 0 reject.
extern int g_paramAnswer;

std::vector<Logged> eventsOf(uint8_t event);
std::vector<AttLogged> attEventsOf(uint8_t event);

// Callbacks and stack parts of the rig (stack_h4_rig.cpp).
void devCback(dmEvt_t *pEvt);
void connCback(dmEvt_t *pEvt);
void attCback(attEvt_t *pEvt);
extern sim::Clock *g_clock;
std::string logPath(const char *name);

// ---- The rig ----

class Rig : public testsupport::VirtualStackRig
{
  public:
    explicit Rig(const char *name)
        : VirtualStackRig({.ourSeed = 7, .peerSeed = 9}),
          ourLog_(logPath((std::string(name) + "-ours").c_str())),
          peerLog_(logPath((std::string(name) + "-peer").c_str()))
    {
        g_clock = &clock();
        g_events.clear();
        g_attEvents.clear();
        g_paramAnswer = 1;
        EXPECT_TRUE(ourSnoop_.open(ourLog_));
        EXPECT_TRUE(peerSnoop_.open(peerLog_));
        ours().setSnoop(&ourSnoop_);
        peerController().setSnoop(&peerSnoop_);

        // Stack bring-up as the images do it (central and peripheral).
        bringUpStack({.hci = true, .advertising = true, .security = false, .att = true});
        DmRegister(devCback);
        DmConnRegister(DM_CLIENT_ID_APP, connCback);
        AttRegister(attCback);

        setUpPeerHost();
    }

    ~Rig()
    {
        closeLogs();
        std::remove(ourLog_.c_str());
        std::remove(peerLog_.c_str());
    }

    bool runUntil(const std::function<bool()> &done, sim::Time until)
    {
        return runUntilTime(done, until);
    }

    bool runUntil(const std::function<bool()> &done)
    {
        return runUntil(done, clock().now() + 10 * kSec);
    }
    void runFor(sim::Time ns) { runUntil(nullptr, clock().now() + ns); }

    // Waits for the n-th event of this number (1: the first ever).
    bool waitEvent(uint8_t event, size_t n = 1, sim::Time timeout = 10 * kSec)
    {
        return runUntil([&] { return eventsOf(event).size() >= n; }, clock().now() + timeout);
    }

    void resetOurs()
    {
        const size_t n = eventsOf(DM_RESET_CMPL_IND).size();
        DmDevReset();
        ASSERT_TRUE(waitEvent(DM_RESET_CMPL_IND, n + 1)) << "our reset completes";
    }

    // The peer's L2CAP signalling PDUs received, in order.
    std::vector<Bytes> peerSignalling() const { return peerReceived(L2C_CID_LE_SIGNALING); }

    // One L2CAP PDU from the peer on a channel.
    void peerSend(uint16_t handle, uint16_t cid, const Bytes &pdu)
    {
        ASSERT_TRUE(peerSendL2c(handle, cid, pdu));
    }

    void peerSendSignalling(uint16_t handle, const Bytes &pdu)
    {
        peerSend(handle, L2C_CID_LE_SIGNALING, pdu);
    }

    void closeLogs()
    {
        ours().setSnoop(nullptr);
        peerController().setSnoop(nullptr);
        ourSnoop_.close();
        peerSnoop_.close();
    }

    // Both logs are whole and btmon decodes them without a broken packet.
    void expectLogsDecode()
    {
        closeLogs();
        stacke2e::expectLogDecodes(ourLog_);
        stacke2e::expectLogDecodes(peerLog_);
    }

  private:
    std::string ourLog_;
    std::string peerLog_;
    sim::controller::BtsnoopWriter ourSnoop_;
    sim::controller::BtsnoopWriter peerSnoop_;
};

// The peer (central) connects to us; returns the peer's handle.
uint16_t peerConnects(Rig &rig);

} // namespace stacke2e

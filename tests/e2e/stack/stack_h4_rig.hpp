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
#include "firmware_state.hpp"
#include "h4_loop_transport.hpp"
#include "hci_api.h"
#include "hci_main.h"
#include "l2c_api.h"
#include "sim/board.hpp"
#include "sim/controller/btsnoop.hpp"
#include "sim/controller/controller.hpp"
#include "sim/controller/hci_host.hpp"
#include "sim/radio/medium.hpp"
#include "stack_bring_up.hpp"
#include "stack_log_check.hpp"
#include "wsf_buf.h"
#include "wsf_os.h"
#include "wsf_timer.h"

namespace stacke2e
{

using Bytes = std::vector<uint8_t>;
using sim::controller::ControllerConfig;
using sim::controller::HciHost;

constexpr sim::Time kTickNs = WSF_MS_PER_TICK * sim::kNsPerMs;
constexpr sim::Time kMs = sim::kNsPerMs;
constexpr sim::Time kSec = sim::kNsPerSec;

extern const uint8_t kOurAddr[6];
extern const uint8_t kPeerAddr[6];

Bytes cat(std::initializer_list<Bytes> parts);
Bytes le16(uint16_t v);
uint16_t get16(const uint8_t *p);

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
extern uint8_t poolMem[2944];
extern wsfBufPoolDesc_t pools[4];
std::string logPath(const char *name);
ControllerConfig config(const uint8_t *addr, uint64_t seed);

// ---- The rig ----

class Rig
{
  public:
    explicit Rig(const char *name)
        : ourLog_(logPath((std::string(name) + "-ours").c_str())),
          peerLog_(logPath((std::string(name) + "-peer").c_str())), medium_(board_.clock()),
          ours_(medium_, config(kOurAddr, 7), {0, 0, 0}),
          peerCtrl_(medium_, config(kPeerAddr, 9), {2, 0, 0}), transport_(board_.clock(), ours_),
          peer_(peerCtrl_)
    {
        g_clock = &board_.clock();
        g_events.clear();
        g_attEvents.clear();
        g_paramAnswer = 1;
        EXPECT_TRUE(ourSnoop_.open(ourLog_));
        EXPECT_TRUE(peerSnoop_.open(peerLog_));
        ours_.setSnoop(&ourSnoop_);
        peerCtrl_.setSnoop(&peerSnoop_);
        peer_.setRunner([this](const std::function<bool()> &pred, sim::Time deadline)
                        { return runUntil(pred, deadline); });

        // Stack bring-up as the images do it (central and peripheral).
        testsupport::resetFirmwareState();
        EXPECT_EQ(2928u, WsfBufInit(sizeof(poolMem), poolMem, 4, pools));
        testsupport::stackBringUp(
            {.hci = true, .advertising = true, .security = false, .att = true});
        DmRegister(devCback);
        DmConnRegister(DM_CLIENT_ID_APP, connCback);
        AttRegister(attCback);

        // The peer's host: reset, every event, its ACL credits.
        EXPECT_TRUE(peer_.cmd(0x0C03).has_value());
        EXPECT_TRUE(peer_.cmd(0x0C01, Bytes(8, 0xFF)).has_value());
        // LE subevents 0x01 to 0x09: the plain LE Connection Complete.
        EXPECT_TRUE(peer_.cmd(0x2001, {0xFF, 0x01, 0, 0, 0, 0, 0, 0}).has_value());
        EXPECT_TRUE(peer_.readBufferSize());
    }

    ~Rig()
    {
        closeLogs();
        testsupport::resetFirmwareState();
        std::remove(ourLog_.c_str());
        std::remove(peerLog_.c_str());
    }

    sim::Clock &clock() { return board_.clock(); }
    sim::controller::Controller &ours() { return ours_; }
    HciHost &peer() { return peer_; }
    e2e::H4LoopTransport &transport() { return transport_; }

    bool runUntil(const std::function<bool()> &done, sim::Time until)
    {
        return runner_.runUntil(done, until);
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
    // The peer's L2CAP PDUs received on a channel, in order, joined from
    // their ACL fragments.
    std::vector<Bytes> peerReceived(uint16_t cid) const
    {
        std::vector<Bytes> out;
        Bytes pdu;
        size_t want = 0;
        for (const auto &a : peer_.acl)
        {
            if (a.pb != 0x01)
            {
                pdu = a.data;
                want = a.data.size() >= 4 ? 4u + get16(&a.data[0]) : 0;
            }
            else
            {
                pdu.insert(pdu.end(), a.data.begin(), a.data.end());
            }
            if (want != 0 && pdu.size() >= want)
            {
                if (get16(&pdu[2]) == cid)
                {
                    out.emplace_back(pdu.begin() + 4, pdu.begin() + want);
                }
                want = 0;
            }
        }
        return out;
    }

    // The peer's L2CAP signalling PDUs received, in order.
    std::vector<Bytes> peerSignalling() const { return peerReceived(L2C_CID_LE_SIGNALING); }

    // One L2CAP PDU from the peer on a channel (in one ACL packet).
    void peerSend(uint16_t handle, uint16_t cid, const Bytes &pdu)
    {
        const Bytes l2c = cat({le16(static_cast<uint16_t>(pdu.size())), le16(cid), pdu});
        ASSERT_TRUE(peer_.waitFor([&] { return peer_.credits > 0; }, kSec));
        ASSERT_TRUE(peer_.sendAcl(handle, l2c, 0));
    }

    void peerSendSignalling(uint16_t handle, const Bytes &pdu)
    {
        peerSend(handle, L2C_CID_LE_SIGNALING, pdu);
    }

    void closeLogs()
    {
        ours_.setSnoop(nullptr);
        peerCtrl_.setSnoop(nullptr);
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
    sim::Board board_;
    sim::radio::Medium medium_;
    sim::controller::Controller ours_;
    sim::controller::Controller peerCtrl_;
    sim::controller::BtsnoopWriter ourSnoop_;
    sim::controller::BtsnoopWriter peerSnoop_;
    e2e::H4LoopTransport transport_;
    HciHost peer_;
    e2e::SchedulerRunner runner_{board_.clock()};
};

// The peer (central) connects to us; returns the peer's handle.
uint16_t peerConnects(Rig &rig);

} // namespace stacke2e

// What every rig of the host stack on the virtual controller is built on:
// our controller engine on a radio medium, reached through the H4 loop
// transport, a second controller on the same medium whose host the test
// scripts (HciHost), standing in for the peer, and the scheduler runner
// that moves virtual time. bringUpStack() brings our stack up as the images
// do it, with the images' pool table; setUpPeerHost() readies the peer's
// host. Each rig adds its application (callbacks, logs) between the two.
//
// Virtual time runs only inside runUntil(): the scheduler dispatches until
// it is idle, then time jumps to the next controller, transport or timer
// event.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>

#include "h4_loop_transport.hpp"
#include "sim/board.hpp"
#include "sim/controller/controller.hpp"
#include "sim/controller/hci_host.hpp"
#include "sim/radio/medium.hpp"
#include "stack_bring_up.hpp"
#include "test_bytes.hpp"

namespace testsupport
{

// Our controller's and the peer controller's public addresses (HCI order).
extern const uint8_t kOurAddr[6];
extern const uint8_t kPeerAddr[6];

struct VirtualStackOptions
{
    uint64_t ourSeed = 7;
    uint64_t peerSeed = 9;
    bool debugKey = false; // our controller uses the P-256 debug key pair
    bool peerDebugKey = false;
    // Longest L2CAP packet our stack takes (HciSetMaxRxAclLen): the images'
    // 251, or more, for which a pool of two buffers that long is added.
    uint16_t rxAclLen = 251;
};

class VirtualStackRig
{
  public:
    explicit VirtualStackRig(const VirtualStackOptions &options);
    // Every firmware module back to its power-on state.
    ~VirtualStackRig();
    VirtualStackRig(const VirtualStackRig &) = delete;
    VirtualStackRig &operator=(const VirtualStackRig &) = delete;

    sim::Clock &clock() { return board_.clock(); }
    sim::controller::Controller &ours() { return ours_; }
    sim::controller::Controller &peerController() { return peerCtrl_; }
    sim::controller::HciHost &peer() { return peer_; }
    const sim::controller::HciHost &peer() const { return peer_; }
    e2e::H4LoopTransport &transport() { return transport_; }

    // Runs until done() holds or virtual time reaches `until`; returns done().
    bool runUntilTime(const std::function<bool()> &done, sim::Time until)
    {
        return runner_.runUntil(done, until);
    }

    // The firmware's state reset, the images' pool table installed (with
    // the pool of longer packets when the options ask for them) and the
    // stack's parts brought up.
    void bringUpStack(const StackParts &parts);

    // The peer's host: reset, every event, LE subevents 0x01 to 0x09 (the
    // plain LE Connection Complete, the LTK request, the P-256 and DH key
    // events), its ACL credits.
    void setUpPeerHost();

    // The peer's LE Create Connection to our address (fast 0x10 scan,
    // interval 24, latency 0, supervision time-out 400); its Command Status.
    std::optional<sim::controller::HciHost::Reply> peerCreateConnection();

    // The peer's L2CAP PDUs received on a channel, in order, joined from
    // their ACL fragments.
    std::vector<Bytes> peerReceived(uint16_t cid) const;

    // One L2CAP PDU from the peer on a channel, in ACL packets as long as
    // the peer's controller takes, each sent when a credit is free; false
    // when a credit does not come back within a second.
    bool peerSendL2c(uint16_t handle, uint16_t cid, const Bytes &pdu);

  private:
    uint16_t rxAclLen_;
    sim::Board board_;
    sim::radio::Medium medium_;
    sim::controller::Controller ours_;
    sim::controller::Controller peerCtrl_;
    e2e::H4LoopTransport transport_;
    sim::controller::HciHost peer_;
    e2e::SchedulerRunner runner_{board_.clock()};
};

} // namespace testsupport

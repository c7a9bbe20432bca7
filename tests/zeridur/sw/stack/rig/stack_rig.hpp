// The host stack with its security parts on the virtual controller, for the
// security, SMP and privacy tests: our HCI layer, device manager, L2CAP,
// SMP and security service on one controller engine (through the H4 loop
// transport), brought up as the central-and-peripheral images do it, with
// the images' pool table; a second controller on the same medium whose host
// the test scripts (HciHost), standing in for the peer.
//
// The application is the test: every DM event is logged, and `app` (when
// set) answers it from inside the callback, as an application may. A
// second scheduler handler, the requester, keeps every message sent to it
// (results of the security service's calls).
//
// Virtual time runs only inside runUntil(): the scheduler dispatches until
// it is idle, then time jumps to the next controller, transport or timer
// event.
#pragma once

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "dm_api.h"
#include "smp_api.h"
#include "virtual_stack_rig.hpp"

namespace stacktest
{

using testsupport::Bytes;

constexpr sim::Time kMs = sim::kNsPerMs;
constexpr sim::Time kSec = sim::kNsPerSec;

using testsupport::kOurAddr;
using testsupport::kPeerAddr;

struct Logged
{
    sim::Time t;
    dmEvt_t evt;
};

struct RigOptions
{
    bool debugKey = false; // our controller uses the P-256 debug key pair
    bool peerDebugKey = false;
    uint64_t seed = 7;
};

class Rig : public testsupport::VirtualStackRig
{
  public:
    explicit Rig(RigOptions options = {});
    ~Rig();

    bool runUntil(const std::function<bool()> &done, sim::Time timeout = 10 * kSec);
    void runFor(sim::Time ns);

    // DmDevReset and its completion.
    void reset();
    // Our P-256 key pair made and installed (DmSecSetEccKey), as the
    // applications do at every reset; returns the event's key.
    secEccKey_t installEccKey();

    // ---- Events the application got ----
    std::vector<Logged> events;
    std::vector<Logged> eventsOf(uint8_t event) const;
    size_t count(uint8_t event) const { return eventsOf(event).size(); }
    bool waitEvent(uint8_t event, size_t n = 1, sim::Time timeout = 10 * kSec);
    // The application's answer to an event, called from the DM callback.
    std::function<void(dmEvt_t *)> app;

    // ---- Messages the requester handler got ----
    wsfHandlerId_t requesterId() const { return requesterId_; }
    std::vector<Bytes> messages;
    bool waitMessages(size_t n, sim::Time timeout = 10 * kSec);

  private:
    wsfHandlerId_t requesterId_ = 0;
};

// The rig in use (one at a time), for the callbacks.
Rig &rig();

// Hex string (most significant byte first, as the reference data write
// values) to bytes in that order, and reversed (as HCI and SMP carry them).
Bytes hex(const std::string &s);
Bytes reversed(const Bytes &b);
using testsupport::cat;
using testsupport::le16;

} // namespace stacktest

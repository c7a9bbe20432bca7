// The link of one case of the conformance suite: our host stack (HCI
// layer, device manager, L2CAP, ATT) on the virtual controller, connected
// over the virtual radio to a second controller whose host is the tester
// of BlueZ's unit/test-gatt.c. Every ATT PDU the tester writes on its
// socket goes to the peer's controller as ACL data, crosses the air and
// reaches our ATT as from any peer; every ATT PDU our stack sends reaches
// the peer's host and is written back on the socket, as it crossed the air.
//
// Virtual time runs only inside pump(): the stack and both controllers run
// until nothing has come out for a quiet spell (several connection events),
// so a request, its response and whatever follows them cross in one pump.
// The ATT events our stack gives the application are copied and kept for
// the caller, who hands them on after the pump: the tester's callbacks may
// end the case, and with it this link, which must not happen inside the
// stack's own dispatch.
#pragma once

#include <cstdint>
#include <deque>
#include <vector>

#include "att_api.h"
#include "dm_api.h"
#include "virtual_stack_rig.hpp"

namespace gattsuite
{

using testsupport::Bytes;

// An ATT event of our stack, its value copied (pValue cleared).
struct AttEvent
{
    attEvt_t evt;
    Bytes value;
};

class Link
{
  public:
    // Brings our stack up, advertises and lets the peer connect; aborts the
    // program when the link does not come up (no case could run).
    explicit Link(int fd);
    ~Link();
    Link(const Link &) = delete;
    Link &operator=(const Link &) = delete;

    dmConnId_t connId() const { return connId_; }

    // A PDU the tester wrote: the peer sends it to us.
    void peerSends(const Bytes &pdu);

    // Runs until nothing more comes out, then writes what our stack sent the
    // peer to the tester's socket. True when a PDU or an event came out.
    bool pump();
    // Runs a long spell (our time-outs included), then as pump().
    bool pumpLong();

    // After the case: the PDUs the tester wrote and did not wait to see
    // answered go to our stack; returns what our stack sends after them
    // (the tester, gone, takes nothing more).
    std::vector<Bytes> afterCase(const std::vector<Bytes> &unread);

    // ATT events taken since the last call, in order.
    std::deque<AttEvent> takeEvents();

    // The last request PDU (opcode and parameters) our stack sent the peer.
    const Bytes &lastRequestSent() const { return lastRequest_; }

  private:
    bool run(sim::Time quiet, sim::Time longest);
    size_t progress() const;
    void writeToTester();
    bool testerGone_ = false;

    int fd_;
    testsupport::VirtualStackRig rig_;
    uint16_t peerHandle_ = 0;
    dmConnId_t connId_ = DM_CONN_ID_NONE;
    size_t written_ = 0; // ATT PDUs of ours already written to the tester
    Bytes lastRequest_;
};

} // namespace gattsuite

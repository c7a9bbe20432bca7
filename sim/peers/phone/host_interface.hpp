// The HCI layer between the phone's BlueZ test host and its controller.
//
// BlueZ's test host sends whole L2CAP PDUs as single ACL packets and ignores
// the controller's buffer credits, and it sends commands whenever its own
// count allows. This layer sits in between, as a real host's HCI driver
// would:
// - one command queue for BlueZ's commands and the phone's own, with one
//   command outstanding at a time; the completion of a phone command is
//   kept from BlueZ;
// - ACL data cut to the controller's buffer size (from LE Read Buffer Size)
//   and sent only against free buffers, which Number Of Completed Packets
//   and a link's disconnection give back;
// - every event goes to the phone first, which may keep it from BlueZ (LE
//   advertising reports, key requests the phone answers itself);
// - a btsnoop log of everything exchanged with the controller.
#pragma once

#include <sys/uio.h>

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "sim/clock.hpp"
#include "sim/controller/btsnoop.hpp"
#include "sim/hci_link/hci_link.hpp"

struct bthost;

namespace sim::peers::phone
{

class HostInterface
{
  public:
    using Done = std::function<void(uint8_t status, const std::vector<uint8_t> &ret)>;
    // Sees every event first (code, parameters); true keeps it from BlueZ.
    using EventFilter = std::function<bool(uint8_t code, const std::vector<uint8_t> &params)>;
    // Sees every L2CAP PDU that arrives whole in one ACL packet (header
    // included); true keeps it from BlueZ.
    using AclFilter = std::function<bool(uint16_t handle, const std::vector<uint8_t> &l2cap)>;

    HostInterface(Clock &clock, hci_link::HciLink &link);
    ~HostInterface();
    HostInterface(const HostInterface &) = delete;
    HostInterface &operator=(const HostInterface &) = delete;

    // Connects BlueZ's test host: its packets go through this layer.
    void attach(struct bthost *host);
    void setEventFilter(EventFilter filter) { filter_ = std::move(filter); }
    void setAclFilter(AclFilter filter) { aclFilter_ = std::move(filter); }
    void setLog(std::function<void(const std::string &)> log) { log_ = std::move(log); }
    bool openSnoop(const std::string &path);

    // A command of the phone's own; `done` gets the status and the return
    // parameters after the status (Command Complete), or just the status
    // (Command Status).
    void command(uint16_t opcode, const std::vector<uint8_t> &params, Done done = {});
    // An L2CAP PDU (header included) for a link, through the ACL flow.
    void sendAcl(uint16_t handle, const std::vector<uint8_t> &l2capPdu);
    // The link is gone: its queued data is dropped and its buffers return.
    void linkClosed(uint16_t handle);

    // LE Read Buffer Size's answer (0 before it arrived).
    uint16_t aclBufferSize() const { return aclSize_; }
    bool idle() const { return commands_.empty() && !outstanding_; }

    // For BlueZ's send handler.
    static void bthostSend(const struct iovec *iov, int iovlen, void *user);

  private:
    struct Command
    {
        uint16_t opcode;
        std::vector<uint8_t> packet; // without the H4 indicator
        bool fromBluez;
        Done done;
    };

    void fromBluez(const std::vector<uint8_t> &h4);
    void fromController(uint8_t type, const std::vector<uint8_t> &packet);
    void commandDone(uint16_t opcode, uint8_t ncmd, uint8_t status, const std::vector<uint8_t> &ret,
                     const std::vector<uint8_t> &event);
    void toBluez(uint8_t type, const std::vector<uint8_t> &packet);
    void pump();
    void toController(uint8_t type, const std::vector<uint8_t> &packet);

    Clock &clock_;
    hci_link::HciLink &link_;
    struct bthost *host_ = nullptr;
    EventFilter filter_;
    AclFilter aclFilter_;
    std::function<void(const std::string &)> log_;
    controller::BtsnoopWriter snoop_;

    std::deque<Command> commands_;
    bool outstanding_ = false;
    Command current_{};
    unsigned commandCredits_ = 1;

    struct Fragment
    {
        uint16_t handle;
        std::vector<uint8_t> packet; // ACL header and data
    };
    std::deque<Fragment> acl_;
    uint16_t aclSize_ = 0;
    unsigned aclCredits_ = 0;
    std::map<uint16_t, unsigned> inFlight_; // per handle
};

} // namespace sim::peers::phone

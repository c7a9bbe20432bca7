// A scripted HCI host for tests, peers and benchmarks: sends commands and ACL
// data to a controller, keeps every event and ACL packet it gets back, tracks
// ACL credits from Number Of Completed Packets, and waits in virtual time.
#pragma once

#include <functional>
#include <optional>
#include <vector>

#include "sim/controller/controller.hpp"

namespace sim::controller
{

class HciHost
{
  public:
    struct Event
    {
        Time t;
        uint8_t code;
        std::vector<uint8_t> params; // for LE Meta, params[0] is the subevent
        bool consumed = false;
    };
    struct Acl
    {
        Time t;
        uint16_t handle;
        uint8_t pb;
        std::vector<uint8_t> data;
    };
    struct Reply
    {
        uint8_t status;
        std::vector<uint8_t> ret; // Command Complete return parameters after the status
        bool complete;            // Command Complete (true) or Command Status
    };
    // Runs virtual time until pred() holds or the deadline passes; returns pred().
    using Runner = std::function<bool(const std::function<bool()> &pred, Time deadline)>;

    explicit HciHost(Controller &ctrl);
    void setRunner(Runner r) { runner_ = std::move(r); }
    Controller &controller() { return ctrl_; }
    Clock &clock() { return ctrl_.clock(); }

    void send(uint16_t opcode, const std::vector<uint8_t> &params);
    // Sends and waits for its Command Complete or Command Status.
    std::optional<Reply> cmd(uint16_t opcode, const std::vector<uint8_t> &params = {},
                             Time timeout = kNsPerSec);
    // Sends one ACL packet when a credit is free; false when none is.
    bool sendAcl(uint16_t handle, const std::vector<uint8_t> &data, uint8_t pb = 0);

    bool waitFor(const std::function<bool()> &pred, Time timeout);
    // The first not yet consumed event with this code (and LE subevent when
    // leSub >= 0), waiting up to `timeout`; it is marked consumed.
    std::optional<Event> waitEvent(uint8_t code, int leSub = -1, Time timeout = kNsPerSec);
    std::optional<Event> waitLe(uint8_t sub, Time timeout = kNsPerSec)
    {
        return waitEvent(evt::kLeMeta, sub, timeout);
    }
    // Count of events with this code (and subevent), consumed or not.
    std::size_t count(uint8_t code, int leSub = -1) const;

    // Reads the LE buffer size and takes its credits and packet length.
    bool readBufferSize();

    std::vector<Event> events;
    std::vector<Acl> acl;
    int credits = 0;
    uint16_t aclLen = 27; // longest ACL packet the controller takes
    uint64_t completedPackets = 0;
    std::function<void(const Event &)> onEvent;
    std::function<void(const Acl &)> onAcl;

  private:
    void receive(uint8_t type, const std::vector<uint8_t> &pkt);
    Event *findEvent(uint8_t code, int leSub);

    Controller &ctrl_;
    Runner runner_;
};

} // namespace sim::controller

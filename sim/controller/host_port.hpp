// The controller's side of the host interface: the event masks, and the
// packets on their way to the host, each after the processing delay and in
// order, counted, logged to btsnoop and dropped on request.
#pragma once

#include <cstdint>
#include <set>
#include <vector>

#include "sim/clock.hpp"
#include "sim/controller/controller.hpp"

namespace sim::controller
{

struct Engine;
class Command;

class HostPort
{
  public:
    explicit HostPort(Engine &e);
    ~HostPort();
    HostPort(const HostPort &) = delete;
    HostPort &operator=(const HostPort &) = delete;

    void setSink(Controller::HostSink sink) { sink_ = std::move(sink); }
    void setSnoop(BtsnoopWriter *snoop) { snoop_ = snoop; }
    void logFromHost(uint8_t type, const uint8_t *data, std::size_t len);

    // A packet for the host after the processing delay and `delay` more.
    void send(uint8_t type, std::vector<uint8_t> pkt, Time delay = 0);
    // Events go only where the masks let them.
    void event(uint8_t code, const std::vector<uint8_t> &params, Time delay = 0);
    void leEvent(uint8_t sub, const std::vector<uint8_t> &params, Time delay = 0);
    void commandComplete(uint16_t opcode, const std::vector<uint8_t> &ret);
    void commandStatus(uint16_t opcode, uint8_t status);
    bool eventEnabled(uint8_t code) const;
    bool leEventEnabled(uint8_t sub) const;

    void resetMasks();
    void dropNext(unsigned n) { drop_ += n; }
    void dropNextAcl(unsigned n) { dropAcl_ += n; }
    // Packets still on their way are lost, and the drop count with them.
    void cancelPending();

    // HCI commands
    void setEventMask(Command &cmd);
    void setEventMaskPage2(Command &cmd);
    void leSetEventMask(Command &cmd);

  private:
    // The extra time of Controller::slowCommand for a command's answer.
    Time answerDelay(uint16_t opcode) const;

    Engine &e_;
    Controller::HostSink sink_;
    BtsnoopWriter *snoop_ = nullptr;
    std::set<EventId> pending_;
    unsigned drop_ = 0;
    unsigned dropAcl_ = 0;
    uint64_t eventMask_ = 0;
    uint64_t eventMask2_ = 0;
    uint64_t leEventMask_ = 0;
};

} // namespace sim::controller

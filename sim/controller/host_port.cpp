// Events and data to the host; see host_port.hpp.
#include "host_port.hpp"

#include <memory>

#include "commands.hpp"
#include "engine.hpp"

namespace sim::controller
{

namespace
{
// Event mask bits (page 1) of the events this controller sends.
int eventMaskBit(uint8_t code)
{
    // Codes returning -1 have no page-1 bit, so eventEnabled always lets them through.
    switch (code)
    {
        case evt::kDisconnectionComplete:
            return 4;
        case evt::kEncryptionChange:
            return 7;
        case evt::kReadRemoteVersionComplete:
            return 11;
        case evt::kHardwareError:
            return 15;
        case evt::kDataBufferOverflow:
            return 25;
        case evt::kEncryptionKeyRefresh:
            return 47;
        case evt::kLeMeta:
            return 61;
        default:
            return -1;
    }
}

// resetMasks restores these defaults. The constructor leaves all masks at 0.
constexpr uint64_t kDefaultEventMask = 0x00001FFFFFFFFFFFull;
constexpr uint64_t kDefaultLeEventMask = 0x000000000000001Full;
} // namespace

HostPort::HostPort(Engine &e) : e_(e) {}

HostPort::~HostPort()
{
    // The scheduled deliveries capture this, so they are cancelled before the port goes away.
    for (EventId id : pending_)
        e_.clock.cancel(id);
}

void HostPort::logFromHost(uint8_t type, const uint8_t *data, std::size_t len)
{
    if (snoop_)
        snoop_->record(e_.clock.now(), type, false, data, len);
}

void HostPort::send(uint8_t type, std::vector<uint8_t> pkt, Time delay)
{
    // scheduleIn returns the id only after the closure has been built. The shared holder lets the
    // closure erase its own id from pending_ when it runs.
    auto holder = std::make_shared<EventId>(0);
    *holder = e_.clock.scheduleIn(e_.cfg.responseDelay + delay,
                                  [this, holder, type, pkt = std::move(pkt)]
                                  {
                                      pending_.erase(*holder);
                                      // Drops are decided at delivery time, not when the packet is
                                      // queued. drop_ applies to any packet and is used first, and
                                      // dropAcl_ only to ACL. For example, with drop_ = 1 and
                                      // dropAcl_ = 2, an ACL packet uses up drop_.
                                      if (drop_ > 0 || (type == h4::kAcl && dropAcl_ > 0))
                                      {
                                          (drop_ > 0 ? drop_ : dropAcl_)--;
                                          // A dropped packet is neither logged nor counted as an
                                          // event or ACL packet.
                                          e_.stats.droppedToHost++;
                                          return;
                                      }
                                      if (type == h4::kEvent)
                                          e_.stats.eventsToHost++;
                                      else
                                          e_.stats.aclToHost++;
                                      if (snoop_)
                                          snoop_->record(e_.clock.now(), type, true, pkt.data(),
                                                         pkt.size());
                                      // Without a sink, a packet is still counted and logged but
                                      // goes nowhere.
                                      if (sink_)
                                          sink_(type, pkt);
                                  });
    // The id is recorded so that cancelPending and the destructor can withdraw the delivery.
    pending_.insert(*holder);
}

void HostPort::event(uint8_t code, const std::vector<uint8_t> &params, Time delay)
{
    // A masked event is discarded here and is never scheduled or counted.
    if (!eventEnabled(code))
        return;
    std::vector<uint8_t> pkt;
    // The event packet is the code, a one-byte parameter length, then the parameters.
    pkt.reserve(params.size() + 2);
    pkt.push_back(code);
    pkt.push_back(static_cast<uint8_t>(params.size()));
    pkt.insert(pkt.end(), params.begin(), params.end());
    send(h4::kEvent, std::move(pkt), delay);
}

void HostPort::leEvent(uint8_t sub, const std::vector<uint8_t> &params, Time delay)
{
    if (!leEventEnabled(sub))
        return;
    std::vector<uint8_t> p;
    // The LE Meta parameters begin with the subevent code.
    p.push_back(sub);
    p.insert(p.end(), params.begin(), params.end());
    // An LE event must pass the LE mask here and the page-1 LE Meta bit in event().
    event(evt::kLeMeta, p, delay);
}

void HostPort::commandComplete(uint16_t opcode, const std::vector<uint8_t> &ret)
{
    Bytes b;
    // Command Complete carries a packet count of 1, the opcode, then the return parameters.
    b.u8(1).u16(opcode).put(ret);
    event(evt::kCommandComplete, b.v, answerDelay(opcode));
}

void HostPort::commandStatus(uint16_t opcode, uint8_t status)
{
    Bytes b;
    // Command Status carries the status first, then a packet count of 1 and the opcode.
    b.u8(status).u8(1).u16(opcode);
    event(evt::kCommandStatus, b.v, answerDelay(opcode));
}

Time HostPort::answerDelay(uint16_t opcode) const
{
    auto it = e_.slowAnswers.find(opcode);
    // Opcodes without extra time get 0.
    return it == e_.slowAnswers.end() ? 0 : it->second;
}

bool HostPort::eventEnabled(uint8_t code) const
{
    // This event is controlled by page 2, bit 23. Page 2 is 0 after resetMasks, so the event is
    // off until the host sets page 2.
    if (code == evt::kAuthPayloadTimeoutExpired)
        return (eventMask2_ >> 23) & 1;
    int bit = eventMaskBit(code);
    return bit < 0 || ((eventMask_ >> bit) & 1);
}

bool HostPort::leEventEnabled(uint8_t sub) const
{
    // Subevent 0 is rejected, and subevent n maps to LE mask bit n-1. For example, subevent 2 uses
    // bit 1.
    return eventEnabled(evt::kLeMeta) && sub >= 1 && ((leEventMask_ >> (sub - 1)) & 1);
}

void HostPort::resetMasks()
{
    eventMask_ = kDefaultEventMask;
    eventMask2_ = 0;
    leEventMask_ = kDefaultLeEventMask;
}

void HostPort::cancelPending()
{
    for (EventId id : pending_)
        e_.clock.cancel(id);
    pending_.clear();
    // Pending drop counts are cleared together with the pending packets.
    drop_ = 0;
    dropAcl_ = 0;
}

void HostPort::setEventMask(Command &cmd)
{
    // The 8 parameter bytes replace the whole mask.
    eventMask_ = le64(cmd.at(0));
    cmd.reply(status::kSuccess);
}

void HostPort::setEventMaskPage2(Command &cmd)
{
    eventMask2_ = le64(cmd.at(0));
    cmd.reply(status::kSuccess);
}

void HostPort::leSetEventMask(Command &cmd)
{
    leEventMask_ = le64(cmd.at(0));
    cmd.reply(status::kSuccess);
}

} // namespace sim::controller

// Direct Test Mode peer; see dtm_peer.hpp.
#include "sim/peers/dtm_peer.hpp"

namespace sim::peers
{

namespace
{
namespace evt = controller::evt;
namespace op = controller::op;

// A fixed address and seed make each run of the peer repeat the same way.
controller::ControllerConfig peerConfig()
{
    controller::ControllerConfig cfg;
    cfg.bdAddr = {0xD7, 0x00, 0x00, 0x00, 0x00, 0xD7};
    cfg.seed = 0xD7D7;
    return cfg;
}
} // namespace

DtmPeer::DtmPeer(radio::Air &air, radio::Position pos)
    : controller_(std::make_unique<controller::Controller>(air, peerConfig(), pos)),
      host_(std::make_unique<controller::HciHost>(*controller_))
{
    host_->onEvent = [this](const controller::HciHost::Event &e) { event(e); };
}

DtmPeer::~DtmPeer()
{
    // The host is built on the controller, so it is destroyed first.
    host_.reset();
    controller_.reset();
}

void DtmPeer::receive(uint8_t channel)
{
    channel_ = channel;
    mode_ = Mode::Receiving;
    host_->send(op::kLeReceiverTest, {channel});
}

void DtmPeer::transmit(uint8_t channel, uint8_t length, uint8_t payload)
{
    channel_ = channel;
    mode_ = Mode::Transmitting;
    host_->send(op::kLeTransmitterTest, {channel, length, payload});
}

void DtmPeer::endTest()
{
    host_->send(op::kLeTestEnd, {});
}

std::optional<uint16_t> DtmPeer::end()
{
    // A new entry in results_ marks the answer. The wait gives up after one virtual second and
    // returns nothing; otherwise it returns the new result's count (0 for a transmitter test).
    const std::size_t before = results_.size();
    endTest();
    if (!host_->waitFor([&] { return results_.size() > before; }, kNsPerSec))
    {
        return std::nullopt;
    }
    return results_.back().packets;
}

uint64_t DtmPeer::packetsSent() const
{
    return controller_->stats().dtmPacketsSent;
}

// Command Complete: packet count, opcode, status, then LE Test End's count.
void DtmPeer::event(const controller::HciHost::Event &received)
{
    // The event is copied before the host's event list is cleared, so `received` may refer to an
    // element of that list without dangling.
    const controller::HciHost::Event e = received;
    host_->events.clear();
    const std::vector<uint8_t> &p = e.params;
    // Params: p[0] packet count, p[1..2] opcode little-endian, p[3] status. Anything shorter, or
    // any other event, is ignored.
    if (e.code != evt::kCommandComplete || p.size() < 4)
    {
        return;
    }
    const uint16_t opcode = static_cast<uint16_t>(p[1] | (p[2] << 8));
    if (opcode != op::kLeReceiverTest && opcode != op::kLeTransmitterTest &&
        opcode != op::kLeTestEnd)
    {
        return;
    }
    lastStatus_ = p[3];
    if (opcode != op::kLeTestEnd)
    {
        // A receiver or transmitter test that fails to start puts the mode back to Idle; a
        // successful start keeps the mode set by receive() or transmit().
        if (lastStatus_ != 0)
        {
            mode_ = Mode::Idle;
        }
        return;
    }
    // The result records the mode and channel of the test being ended. The count is p[4..5]
    // little-endian, so 0xD2, 0x04 gives 1234; without those bytes it stays 0.
    Result r{e.t, mode_, channel_, p[3], 0};
    if (p.size() >= 6)
    {
        r.packets = static_cast<uint16_t>(p[4] | (p[5] << 8));
    }
    results_.push_back(r);
    mode_ = Mode::Idle;
}

} // namespace sim::peers

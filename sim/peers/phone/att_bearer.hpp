// ATT carried over the fixed channel 4 of a link, for BlueZ's bt_att.
//
// bt_att reads each PDU from a descriptor of its own, one read per PDU, as
// it would from a kernel L2CAP socket; here that descriptor is one end of a
// local sequenced-packet socket pair, which keeps PDU boundaries. A PDU that
// arrives on channel 4 is written into the other end and bt_att's read
// handler runs from a clock event (bluez_port io). What bt_att sends goes
// straight to `send` (the phone puts it on channel 4). BlueZ sees a local,
// not a Bluetooth, socket, so the link's security is told to bt_att
// explicitly (setSecurity).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "bluez_port/bluez_port.hpp"
#include "sim/clock.hpp"

struct bt_att;

namespace sim::peers::phone
{

class AttBearer final : public bluez_port::IoPeer
{
  public:
    using Send = std::function<void(const std::vector<uint8_t> &pdu)>;

    // `closed` runs once bt_att shut the bearer down (a transaction timed
    // out, or the peer broke the protocol).
    AttBearer(Clock &clock, Send send, std::function<void()> closed);
    ~AttBearer() override;
    AttBearer(const AttBearer &) = delete;
    AttBearer &operator=(const AttBearer &) = delete;

    bool ok() const { return att_ != nullptr; }
    struct bt_att *att() { return att_; }
    // A PDU received on channel 4.
    void receive(const uint8_t *pdu, std::size_t len);
    // The link's security for bt_att: 1 none, 2 encrypted, 3 authenticated,
    // 4 authenticated with LE Secure Connections; and the key size.
    void setSecurity(int level, uint8_t keySize);
    // The link went away: bt_att ends its transactions with a disconnection.
    void hangUp();

    // IoPeer
    ssize_t ioSend(const struct iovec *iov, int iovcnt) override;
    void ioShutdown() override;

  private:
    Clock &clock_;
    Send send_;
    std::function<void()> closed_;
    int fds_[2] = {-1, -1}; // [0] is bt_att's
    struct bt_att *att_ = nullptr;
    bool hungUp_ = false;
};

} // namespace sim::peers::phone

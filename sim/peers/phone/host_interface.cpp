// The phone's HCI layer; see host_interface.hpp.
#include "host_interface.hpp"

#include <cstdio>

#include "bluez_port/bluez_port.hpp"
#include "sim/controller/hci.hpp"

extern "C"
{
#include "emulator/bthost.h"
}

namespace sim::peers::phone
{

namespace
{
namespace h4 = controller::h4;
namespace evt = controller::evt;
using controller::le16;

// commandDone handles these two opcodes specially: a successful Reset clears the ACL buffer state,
// and a successful LE Read Buffer Size sets it.
constexpr uint16_t kLeReadBufferSize = 0x2002;
constexpr uint16_t kReset = 0x0C03;

// Formats an opcode for log lines, such as 0x0C03.
std::string hexOf(uint16_t v)
{
    char b[8];
    std::snprintf(b, sizeof b, "0x%04X", v);
    return b;
}
} // namespace

HostInterface::HostInterface(Clock &clock, hci_link::HciLink &link) : clock_(clock), link_(link)
{
    link_.setReceiver([this](uint8_t type, const std::vector<uint8_t> &packet)
                      { fromController(type, packet); });
}

HostInterface::~HostInterface()
{
    // Cleared first so that the link cannot call back into an object that is being destroyed.
    link_.setReceiver(nullptr);
    snoop_.close();
}

bool HostInterface::openSnoop(const std::string &path)
{
    return snoop_.open(path);
}

void HostInterface::attach(struct bthost *host)
{
    host_ = host;
    // This object is passed as the user data, and bthostSend casts it back.
    bthost_set_send_handler(host, &HostInterface::bthostSend, this);
}

// Joins BlueZ's iovecs into one H4 packet, with the type byte first.
void HostInterface::bthostSend(const struct iovec *iov, int iovlen, void *user)
{
    std::vector<uint8_t> h4;
    for (int i = 0; i < iovlen; i++)
    {
        const auto *p = static_cast<const uint8_t *>(iov[i].iov_base);
        h4.insert(h4.end(), p, p + iov[i].iov_len);
    }
    static_cast<HostInterface *>(user)->fromBluez(h4);
}

// ---- Towards the controller ----

void HostInterface::fromBluez(const std::vector<uint8_t> &h4Packet)
{
    if (h4Packet.empty())
    {
        return;
    }
    const uint8_t type = h4Packet[0];
    std::vector<uint8_t> packet(h4Packet.begin() + 1, h4Packet.end());
    // A command needs its opcode and length, which is three bytes. It is queued rather than sent,
    // because pump keeps only one command outstanding. It is also marked as coming from BlueZ, so
    // its completion event goes back to BlueZ.
    if (type == h4::kCommand && packet.size() >= 3)
    {
        commands_.push_back({le16(packet.data()), std::move(packet), true, {}});
        pump();
        return;
    }
    // Accepted only when the header's length plus its four header bytes equals the packet size,
    // for example length 10 in a 14-byte packet. The handle loses its flag bits, and the data is
    // cut again to suit this controller.
    if (type == h4::kAcl && packet.size() >= 4 && le16(packet.data() + 2) + 4u == packet.size())
    {
        const uint16_t handle = le16(packet.data()) & 0x0FFF;
        sendAcl(handle, std::vector<uint8_t>(packet.begin() + 4, packet.end()));
        return;
    }
    if (log_)
    {
        log_("hci: BlueZ sent a packet of type " + std::to_string(type) + " that is not sent on");
    }
}

// Builds the opcode (least significant byte first), the parameter length and the parameters. done
// receives the completion's status and return parameters.
void HostInterface::command(uint16_t opcode, const std::vector<uint8_t> &params, Done done)
{
    std::vector<uint8_t> packet{static_cast<uint8_t>(opcode), static_cast<uint8_t>(opcode >> 8),
                                static_cast<uint8_t>(params.size())};
    packet.insert(packet.end(), params.begin(), params.end());
    commands_.push_back({opcode, std::move(packet), false, std::move(done)});
    pump();
}

void HostInterface::sendAcl(uint16_t handle, const std::vector<uint8_t> &pdu)
{
    // Cut to the controller's buffer size: the first fragment starts the
    // PDU, the others continue it (packet boundary flags 00 and 01).
    const std::size_t size = aclSize_ != 0 ? aclSize_ : 27;
    std::size_t off = 0;
    bool first = true;
    // With a size of 27, a 60-byte PDU goes out as 27, 27 and 6 bytes. For an empty PDU, the do
    // loop still sends one empty fragment.
    do
    {
        const std::size_t n = std::min(size, pdu.size() - off);
        const uint16_t hf = static_cast<uint16_t>(handle | ((first ? 0u : 1u) << 12));
        std::vector<uint8_t> packet{static_cast<uint8_t>(hf), static_cast<uint8_t>(hf >> 8),
                                    static_cast<uint8_t>(n), static_cast<uint8_t>(n >> 8)};
        packet.insert(packet.end(), pdu.begin() + static_cast<long>(off),
                      pdu.begin() + static_cast<long>(off + n));
        acl_.push_back({handle, std::move(packet)});
        off += n;
        first = false;
    } while (off < pdu.size());
    pump();
}

void HostInterface::linkClosed(uint16_t handle)
{
    // Unsent fragments of the closed handle are dropped before its credits are returned.
    for (auto it = acl_.begin(); it != acl_.end();)
    {
        it = it->handle == handle ? acl_.erase(it) : it + 1;
    }
    // The controller flushes the link's buffers: they are free again.
    aclCredits_ += inFlight_[handle];
    inFlight_.erase(handle);
    pump();
}

void HostInterface::pump()
{
    // One command at a time: the next one waits for the current one to complete and for a credit
    // from the controller.
    while (!outstanding_ && commandCredits_ > 0 && !commands_.empty())
    {
        current_ = std::move(commands_.front());
        commands_.pop_front();
        outstanding_ = true;
        commandCredits_--;
        toController(h4::kCommand, current_.packet);
    }
    // Each fragment spends a credit and is counted against its handle, so that completions and
    // link closes can give the credit back.
    while (aclCredits_ > 0 && !acl_.empty())
    {
        Fragment f = std::move(acl_.front());
        acl_.pop_front();
        aclCredits_--;
        inFlight_[f.handle]++;
        toController(h4::kAcl, f.packet);
    }
}

void HostInterface::toController(uint8_t type, const std::vector<uint8_t> &packet)
{
    // false marks the packet as sent to the controller; fromController records true.
    snoop_.record(clock_.now(), type, false, packet.data(), packet.size());
    link_.sendToController(type, packet);
}

// ---- From the controller ----

void HostInterface::fromController(uint8_t type, const std::vector<uint8_t> &packet)
{
    // BlueZ code run from here, such as timeout_add, finds this clock through the scope.
    bluez_port::ClockScope scope(clock_);
    snoop_.record(clock_.now(), type, true, packet.data(), packet.size());
    // Only whole PDUs are offered to aclFilter_. A true return keeps the packet from BlueZ;
    // everything else is passed on.
    if (type == h4::kAcl)
    {
        // A PDU that starts and ends in this packet (flags 00 or 10).
        if (aclFilter_ && packet.size() >= 8 && ((packet[1] >> 4) & 0x03) != 0x01 &&
            le16(&packet[4]) + 4u == packet.size() - 4u)
        {
            const uint16_t handle = le16(packet.data()) & 0x0FFF;
            if (aclFilter_(handle, std::vector<uint8_t>(packet.begin() + 4, packet.end())))
            {
                return;
            }
        }
        toBluez(type, packet);
        return;
    }
    // An event's length byte must match its parameters, for example 5 in a 7-byte packet. Anything
    // else is dropped.
    if (type != h4::kEvent || packet.size() < 2 || packet[1] + 2u != packet.size())
    {
        return;
    }
    const uint8_t code = packet[0];
    const std::vector<uint8_t> params(packet.begin() + 2, packet.end());
    // Command Complete carries the credits, the opcode (two bytes), then the status and return
    // parameters. A missing status counts as 0.
    if (code == evt::kCommandComplete && params.size() >= 3)
    {
        const uint8_t status = params.size() >= 4 ? params[3] : 0;
        const std::vector<uint8_t> ret =
            params.size() > 4 ? std::vector<uint8_t>(params.begin() + 4, params.end())
                              : std::vector<uint8_t>{};
        commandDone(le16(&params[1]), params[0], status, ret, packet);
        return;
    }
    // Command Status carries the status first, then the credits and the opcode, with no return
    // parameters.
    if (code == evt::kCommandStatus && params.size() >= 4)
    {
        commandDone(le16(&params[2]), params[1], params[0], {}, packet);
        return;
    }
    if (code == evt::kNumCompletedPackets && !params.empty())
    {
        // Each handle takes four bytes: the handle, then the count. The credits given back never
        // exceed what is in flight, so a count of 5 with 3 in flight returns 3.
        const std::size_t n = params[0];
        for (std::size_t i = 0; i < n && 1 + 4 * i + 3 < params.size(); i++)
        {
            const uint16_t handle = le16(&params[1 + 4 * i]) & 0x0FFF;
            const uint16_t count = le16(&params[1 + 4 * i + 2]);
            unsigned &inFlight = inFlight_[handle];
            const unsigned back = std::min<unsigned>(count, inFlight);
            inFlight -= back;
            aclCredits_ += back;
        }
        pump();
        return; // BlueZ's test host does nothing with it
    }
    // Other events may be taken by filter_ before BlueZ sees them.
    if (filter_ && filter_(code, params))
    {
        return;
    }
    toBluez(type, packet);
}

void HostInterface::commandDone(uint16_t opcode, uint8_t ncmd, uint8_t status,
                                const std::vector<uint8_t> &ret, const std::vector<uint8_t> &event)
{
    // The controller's count replaces the credits rather than adding to them.
    commandCredits_ = ncmd;
    if (!outstanding_ || current_.opcode != opcode)
    {
        // Not an answer to what is outstanding (a no-op event that only
        // gives credits, say).
        if (opcode != 0 && log_)
        {
            log_("hci: unexpected completion of " + hexOf(opcode));
        }
        pump();
        return;
    }
    outstanding_ = false;
    if (opcode == kReset && status == 0)
    {
        // Until LE Read Buffer Size answers, sendAcl cuts PDUs at 27 bytes, and no ACL fragment
        // leaves because there are no credits.
        aclSize_ = 0;
        aclCredits_ = 0;
        inFlight_.clear();
    }
    if (opcode == kLeReadBufferSize && status == 0 && ret.size() >= 3)
    {
        // The return parameters hold the data length (two bytes), then the number of buffers.
        aclSize_ = le16(ret.data());
        aclCredits_ = ret[2];
    }
    // Moved out first because outstanding_ is already false: a done callback that queues a command
    // lets pump overwrite current_.
    Command done = std::move(current_);
    if (done.fromBluez)
    {
        toBluez(h4::kEvent, event);
    }
    else if (done.done)
    {
        done.done(status, ret);
    }
    if (status != 0 && log_)
    {
        log_("hci: command " + hexOf(opcode) + " failed, status " + std::to_string(status));
    }
    pump();
}

void HostInterface::toBluez(uint8_t type, const std::vector<uint8_t> &packet)
{
    // Nothing reaches BlueZ before attach.
    if (host_ == nullptr)
    {
        return;
    }
    std::vector<uint8_t> h4Packet;
    h4Packet.reserve(packet.size() + 1);
    h4Packet.push_back(type);
    h4Packet.insert(h4Packet.end(), packet.begin(), packet.end());
    bthost_receive_h4(host_, h4Packet.data(), static_cast<uint16_t>(h4Packet.size()));
}

} // namespace sim::peers::phone

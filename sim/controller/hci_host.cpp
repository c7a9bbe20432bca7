// Scripted HCI host; see hci_host.hpp.
#include "sim/controller/hci_host.hpp"

namespace sim::controller
{

HciHost::HciHost(Controller &ctrl) : ctrl_(ctrl)
{
    // Every packet the controller sends to the host arrives through receive().
    ctrl_.setHostSink([this](uint8_t type, const std::vector<uint8_t> &pkt)
                      { receive(type, pkt); });
    // The default runner executes clock events one at a time until pred holds or the next event
    // lies past the deadline. It then moves the clock forward to the deadline (never backwards)
    // and returns pred's final value.
    runner_ = [this](const std::function<bool()> &pred, Time deadline)
    {
        Clock &c = clock();
        while (!pred())
        {
            Time t = c.nextEventTime();
            if (t == kNever || t > deadline)
            {
                if (c.now() < deadline)
                    c.advanceTo(deadline);
                break;
            }
            c.runNext();
        }
        return pred();
    };
}

void HciHost::receive(uint8_t type, const std::vector<uint8_t> &pkt)
{
    // Only events whose length byte matches are kept. For example, a 6-byte packet needs pkt[1] ==
    // 4.
    if (type == h4::kEvent && pkt.size() >= 2 && pkt[1] + 2u == pkt.size())
    {
        // The stored params leave out the event code and the length byte.
        Event e{clock().now(), pkt[0], std::vector<uint8_t>(pkt.begin() + 2, pkt.end())};
        if (e.code == evt::kNumCompletedPackets && !e.params.empty())
        {
            std::size_t n = e.params[0];
            // params[0] is the number of handles, and each entry takes 4 bytes with its count at
            // offset 2. The loop stops early on a truncated event. Each completed packet adds one
            // credit.
            for (std::size_t i = 0; i < n && 1 + 4 * i + 3 < e.params.size(); i++)
            {
                uint16_t c = le16(&e.params[1 + 4 * i + 2]);
                credits += c;
                completedPackets += c;
            }
        }
        events.push_back(e);
        if (onEvent)
            onEvent(events.back());
    }
    else if (type == h4::kAcl && pkt.size() >= 4)
    {
        // The first 16 bits hold the handle in bits 0 to 11 and the packet-boundary flag in bits
        // 12 to 13. The data starts after the 4-byte header, and its length field is not checked.
        uint16_t hf = le16(pkt.data());
        Acl a{clock().now(), static_cast<uint16_t>(hf & 0x0FFF),
              static_cast<uint8_t>((hf >> 12) & 3),
              std::vector<uint8_t>(pkt.begin() + 4, pkt.end())};
        acl.push_back(a);
        if (onAcl)
            onAcl(acl.back());
    }
}

void HciHost::send(uint16_t opcode, const std::vector<uint8_t> &params)
{
    Bytes b;
    // A command is the opcode, a one-byte parameter length, then the parameters.
    b.u16(opcode).u8(static_cast<uint8_t>(params.size())).put(params);
    ctrl_.receiveFromHost(h4::kCommand, b.v);
}

HciHost::Event *HciHost::findEvent(uint8_t code, int leSub)
{
    // This returns the first event not yet consumed. A negative leSub accepts any event; otherwise
    // the first parameter byte must equal leSub.
    for (auto &e : events)
        if (!e.consumed && e.code == code &&
            (leSub < 0 || (!e.params.empty() && e.params[0] == leSub)))
            return &e;
    return nullptr;
}

std::optional<HciHost::Reply> HciHost::cmd(uint16_t opcode, const std::vector<uint8_t> &params,
                                           Time timeout)
{
    send(opcode, params);
    // In Command Complete the opcode follows the packet count at offset 1. In Command Status it
    // follows the status and the count at offset 2.
    auto match = [&]() -> Event *
    {
        for (auto &e : events)
        {
            if (e.consumed)
                continue;
            if (e.code == evt::kCommandComplete && e.params.size() >= 4 &&
                le16(&e.params[1]) == opcode)
                return &e;
            if (e.code == evt::kCommandStatus && e.params.size() >= 4 &&
                le16(&e.params[2]) == opcode)
                return &e;
        }
        return nullptr;
    };
    // waitFor reports only whether a match appeared, so match runs again to fetch it.
    if (!waitFor([&] { return match() != nullptr; }, timeout))
        return std::nullopt;
    Event *e = match();
    // The event is marked consumed so that later waits for the same opcode skip it.
    e->consumed = true;
    if (e->code == evt::kCommandStatus)
        return Reply{e->params[0], {}, false};
    // In Command Complete, params[3] is the status and the bytes after it are the return
    // parameters.
    return Reply{e->params[3], std::vector<uint8_t>(e->params.begin() + 4, e->params.end()), true};
}

bool HciHost::sendAcl(uint16_t handle, const std::vector<uint8_t> &data, uint8_t pb)
{
    // Each ACL packet costs one credit. Without a credit, nothing is sent and the call returns
    // false.
    if (credits <= 0)
        return false;
    credits--;
    Bytes b;
    b.u16(static_cast<uint16_t>(handle | (pb << 12)))
        .u16(static_cast<uint16_t>(data.size()))
        .put(data);
    ctrl_.receiveFromHost(h4::kAcl, b.v);
    return true;
}

bool HciHost::waitFor(const std::function<bool()> &pred, Time timeout)
{
    Time now = clock().now();
    // When now + timeout would pass kNever, the deadline is kNever. A timeout of kNever therefore
    // waits for as long as events remain.
    Time deadline = timeout > kNever - now ? kNever : now + timeout;
    return runner_(pred, deadline);
}

std::optional<HciHost::Event> HciHost::waitEvent(uint8_t code, int leSub, Time timeout)
{
    if (!waitFor([&] { return findEvent(code, leSub) != nullptr; }, timeout))
        return std::nullopt;
    Event *e = findEvent(code, leSub);
    e->consumed = true;
    return *e;
}

// Unlike findEvent, the count includes events already consumed.
std::size_t HciHost::count(uint8_t code, int leSub) const
{
    std::size_t n = 0;
    for (const auto &e : events)
        if (e.code == code && (leSub < 0 || (!e.params.empty() && e.params[0] == leSub)))
            n++;
    return n;
}

bool HciHost::readBufferSize()
{
    auto r = cmd(op::kLeReadBufferSize);
    if (!r || r->status != 0 || r->ret.size() < 3)
        return false;
    // The return parameters are a little-endian ACL length followed by the buffer count. For
    // example, FB 00 08 gives aclLen 251 and 8 credits.
    credits = r->ret[2];
    aclLen = static_cast<uint16_t>(r->ret[0] | (r->ret[1] << 8));
    return true;
}

} // namespace sim::controller

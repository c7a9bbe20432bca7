// Scripted passive scanner; see scanner.hpp.
#include "sim/peers/scanner.hpp"

#include <algorithm>

namespace sim::peers
{

namespace
{
using controller::Bytes;
namespace evt = controller::evt;
namespace op = controller::op;

// Values for the scan parameters command: passive scanning, a public own address, and a filter
// policy that accepts every advertiser.
constexpr uint8_t kPassive = 0;
constexpr uint8_t kPublic = 0;
constexpr uint8_t kAcceptAll = 0;

controller::ControllerConfig scannerConfig()
{
    // Every scanner gets this same fixed address and seed.
    controller::ControllerConfig cfg;
    cfg.bdAddr = {0x5C, 0xA1, 0x00, 0x00, 0x00, 0x5C};
    cfg.seed = 0x5CA11E5;
    return cfg;
}
} // namespace

Scanner::Scanner(radio::Air &air, radio::Position pos, uint16_t interval, uint16_t window)
    : controller_(std::make_unique<controller::Controller>(air, scannerConfig(), pos)),
      host_(std::make_unique<controller::HciHost>(*controller_)), interval_(interval),
      window_(window)
{
    // Every HCI event the host receives goes to event(), which turns advertising reports into
    // Report records.
    host_->onEvent = [this](const controller::HciHost::Event &e) { event(e); };
}

Scanner::~Scanner()
{
    // The host holds a reference to the controller, so the host is destroyed first.
    host_.reset();
    controller_.reset();
}

void Scanner::start()
{
    // LE Meta among the events (the mask at reset leaves it out).
    host_->send(op::kSetEventMask, {0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0x3F});
    // Parameters in order: scan type, interval, window, own address type and filter policy.
    host_->send(op::kLeSetScanParams,
                Bytes{}.u8(kPassive).u16(interval_).u16(window_).u8(kPublic).u8(kAcceptAll).v);
    // The second byte, 0, leaves duplicate filtering off.
    host_->send(op::kLeSetScanEnable, {1, 0});
}

void Scanner::stop()
{
    host_->send(op::kLeSetScanEnable, {0, 0});
}

// LE Advertising Report: subevent, count, then per report its type, address
// type, address, data length, data and RSSI.
void Scanner::event(const controller::HciHost::Event &received)
{
    // The reports below are the record: the host keeps no copy of its own.
    const controller::HciHost::Event e = received;
    // The event is copied before the host's list is cleared, so the parse below never reads from
    // that list.
    host_->events.clear();
    const std::vector<uint8_t> &p = e.params;
    if (e.code != evt::kLeMeta || p.size() < 2 || p[0] != evt::kLeAdvReport)
    {
        return;
    }
    std::size_t at = 2;
    for (unsigned i = 0; i < p[1]; i++)
    {
        // Nine fixed bytes come before the data: type, address type, six address bytes and the
        // length. A truncated report stops the parse, and the reports already taken are kept.
        if (at + 9 > p.size())
        {
            return;
        }
        Report r{};
        r.t = e.t;
        r.eventType = p[at];
        r.addressType = p[at + 1];
        std::copy(p.begin() + static_cast<long>(at + 2), p.begin() + static_cast<long>(at + 8),
                  r.address.begin());
        const std::size_t length = p[at + 8];
        // The data and one RSSI byte must also fit. With at = 2 and length 3, the data is
        // p[11..13], the RSSI is p[14] and the next report starts at 15.
        if (at + 9 + length + 1 > p.size())
        {
            return;
        }
        r.data.assign(p.begin() + static_cast<long>(at + 9),
                      p.begin() + static_cast<long>(at + 9 + length));
        r.rssi = static_cast<int8_t>(p[at + 9 + length]);
        at += 10 + length;
        reports_.push_back(r);
        if (onReport)
        {
            onReport(reports_.back());
        }
    }
}

std::vector<Scanner::Report> Scanner::heardFrom(const controller::BdAddr &address) const
{
    std::vector<Report> out;
    for (const Report &r : reports_)
    {
        if (r.address == address)
        {
            out.push_back(r);
        }
    }
    return out;
}

} // namespace sim::peers

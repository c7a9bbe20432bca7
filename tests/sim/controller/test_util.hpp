// Helpers shared by the controller tests.
#pragma once

#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "sim/controller/hci_host.hpp"
#include "sim/radio/medium.hpp"
#include "test_bytes.hpp"

namespace simtest
{

// One controller with a scripted host, alone on its medium.
class OneController : public ::testing::Test
{
  protected:
    // Rebuilds the controller and its host from cfg so a test can start over with other settings;
    // the host is released first because it was built from *ctrl and must not outlive it.
    void make(const sim::controller::ControllerConfig &cfg = {})
    {
        host.reset();
        ctrl.reset();
        ctrl = std::make_unique<sim::controller::Controller>(medium, cfg);
        host = std::make_unique<sim::controller::HciHost>(*ctrl);
    }
    // Every test begins with a default controller; a test calls make again to use another
    // configuration.
    void SetUp() override { make(); }

    sim::Clock clock;
    // Declared after clock because the medium is constructed from it, and members are initialised
    // in declaration order.
    sim::radio::Medium medium{clock};
    std::unique_ptr<sim::controller::Controller> ctrl;
    std::unique_ptr<sim::controller::HciHost> host;
};

// Hex text (spaces allowed) to bytes, in the order written.
inline std::vector<uint8_t> hex(const std::string &s)
{
    std::vector<uint8_t> out;
    std::string digits;
    for (char c : s)
        if (c != ' ')
            digits += c;
    // Takes the digits two at a time, so an odd trailing digit is dropped: "abc" gives the single
    // byte 0xab.
    for (std::size_t i = 0; i + 1 < digits.size(); i += 2)
        out.push_back(static_cast<uint8_t>(std::stoul(digits.substr(i, 2), nullptr, 16)));
    return out;
}

// Hex text written most significant byte first, as HCI carries it (reversed).
inline std::vector<uint8_t> hexLe(const std::string &s)
{
    auto v = hex(s);
    // For example "01 02" becomes {0x02, 0x01}.
    std::reverse(v.begin(), v.end());
    return v;
}

// Appends b to the copy of a and returns it; the command builders below assemble their parameter
// blocks this way.
inline std::vector<uint8_t> cat(std::vector<uint8_t> a, const std::vector<uint8_t> &b)
{
    a.insert(a.end(), b.begin(), b.end());
    return a;
}

inline std::vector<uint8_t> u16(uint16_t v)
{
    return testsupport::le16(v);
}

// LE Set Advertising Parameters with the usual defaults.
inline std::vector<uint8_t> advParams(uint16_t interval, uint8_t type, uint8_t ownType = 0,
                                      uint8_t peerType = 0,
                                      std::vector<uint8_t> peer = std::vector<uint8_t>(6, 0),
                                      uint8_t filter = 0, uint8_t chanMap = 7)
{
    // Minimum and maximum interval both take interval; then come type, own and peer address types,
    // the six-byte peer address, channel map and filter policy, 15 bytes in all.
    std::vector<uint8_t> p = cat(u16(interval), u16(interval));
    p.push_back(type);
    p.push_back(ownType);
    p.push_back(peerType);
    p = cat(p, peer);
    p.push_back(chanMap);
    p.push_back(filter);
    return p;
}

inline std::vector<uint8_t> advData(const std::vector<uint8_t> &d)
{
    // Length byte followed by the data, zero-padded to 32 bytes in total, so up to 31 data bytes
    // fit.
    std::vector<uint8_t> p{static_cast<uint8_t>(d.size())};
    p = cat(p, d);
    p.resize(32, 0);
    return p;
}

// LE Create Connection to `peer`.
inline std::vector<uint8_t> createConn(const std::vector<uint8_t> &peer, uint8_t peerType = 0,
                                       uint16_t interval = 24, uint16_t timeout = 100,
                                       uint8_t filter = 0, uint8_t ownType = 0,
                                       uint16_t latency = 0)
{
    // Scan interval and window are both 16; then filter policy, peer address type and address, own
    // address type, minimum and maximum connection interval (both interval), latency, supervision
    // timeout and two zero connection-event lengths, 25 bytes in all.
    std::vector<uint8_t> p = cat(u16(16), u16(16));
    p.push_back(filter);
    p.push_back(peerType);
    p = cat(p, peer);
    p.push_back(ownType);
    p = cat(p, u16(interval));
    p = cat(p, u16(interval));
    p = cat(p, u16(latency));
    p = cat(p, u16(timeout));
    p = cat(p, u16(0));
    p = cat(p, u16(0));
    return p;
}

} // namespace simtest

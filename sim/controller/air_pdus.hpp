// What the link-layer roles share on the air: the timing units, the
// advertising channel PDU types and small PDU readers.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include "sim/clock.hpp"
#include "sim/controller/hci.hpp"
#include "sim/radio/medium.hpp"

namespace sim::controller
{

constexpr Time kIfs = 150 * kNsPerUs;
// How late a response may start and still be heard (no clock drift here,
// so this only absorbs rounding).
constexpr Time kIfsSlack = 2 * kNsPerUs;
constexpr Time kSlot = 625 * kNsPerUs;      // advertising and scanning intervals
constexpr Time kConnUnit = 1250 * kNsPerUs; // connection intervals and windows

enum AdvPduType : uint8_t
{
    kAdvInd = 0,
    kAdvDirectInd = 1,
    kAdvNonconnInd = 2,
    kScanReq = 3,
    kScanRsp = 4,
    kConnectInd = 5,
    kAdvScanInd = 6,
};

// The RF channel of advertising channel index 0, 1 or 2 (37, 38, 39).
inline uint8_t rfOfAdvIdx(uint8_t idx)
{
    return radio::rfChannelOfAdv(static_cast<uint8_t>(37 + idx));
}

inline BdAddr addrAt(const std::vector<uint8_t> &pdu, std::size_t off)
{
    BdAddr a;
    std::memcpy(a.data(), pdu.data() + off, 6);
    return a;
}

} // namespace sim::controller

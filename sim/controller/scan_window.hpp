// What the scanner and the initiator share: a receiver that opens for the
// scan window once every scan interval, each time on the next advertising
// channel, and the reading of the advertising PDUs both hear.
#pragma once

#include <cstdint>
#include <optional>

#include "addresses.hpp"
#include "sim/clock.hpp"
#include "sim/radio/medium.hpp"
#include "transceiver.hpp"

namespace sim::controller
{

struct Engine;

class ScanWindow
{
  public:
    bool enabled() const { return enabled_; }

  protected:
    ScanWindow(Engine &e, Owner owner) : e_(e), owner_(owner) {}

    void open();
    void close();
    // Starts the windows with the own address for a peer (none for scanning).
    void begin(uint8_t peerType, const BdAddr &peer);
    // A directed advertisement is for this device.
    bool directedAtUs(const radio::AirFrame &f) const;
    // An advertising channel PDU as both read it: its type and advertiser,
    // or nothing if too malformed to read.
    struct Heard
    {
        uint8_t type;
        Addr advA;
    };
    static std::optional<Heard> read(const radio::AirFrame &f);

    Engine &e_;
    const Owner owner_;

    uint16_t interval_ = 0x0010, window_ = 0x0010;
    uint8_t ownType_ = 0, filter_ = 0;
    bool enabled_ = false;
    EventId openTimer_ = 0, closeTimer_ = 0;
    bool inWindow_ = false;
    uint8_t chIdx_ = 0;
    bool awaitingRsp_ = false;
    Addr ownUsed_;
    std::optional<BdAddr> localRpa_;
};

} // namespace sim::controller

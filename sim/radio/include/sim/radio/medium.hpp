// The radio medium: carries link-layer frames between the devices of a world
// in virtual time.
//
// What it models: a frame occupies its RF channel from its start for its
// airtime at 1 Mbit/s (preamble, access address, PDU, CRC); it reaches every
// other device at its end, with an RSSI from the transmit power and a
// log-distance path loss; frames below the receiver sensitivity are not heard;
// two frames that overlap in time on one channel are both lost (no capture
// effect). Whether a device was actually listening on that channel and access
// address when the frame began is the device's own business: the medium
// offers every frame to every device and the device checks its receiver.
//
// What it approximates: no interference between adjacent channels, no
// multipath or fading, no clock drift (every device shares one time base);
// CRC errors are modelled only as lost frames. Loss injection is explicit:
// a deterministic loss rate and "drop the next n frames".
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "sim/clock.hpp"

namespace sim::radio
{

// RF channel index k is 2402 + 2k MHz. Advertising channels 37, 38 and 39 are
// RF channels 0, 12 and 39; data channel n is RF n + 1 (n <= 10) or n + 2.
constexpr uint8_t rfChannelOfAdv(uint8_t advChannel)
{
    return advChannel == 37 ? 0 : advChannel == 38 ? 12 : 39;
}
constexpr uint8_t rfChannelOfData(uint8_t dataChannel)
{
    return dataChannel <= 10 ? dataChannel + 1 : dataChannel + 2;
}

constexpr uint32_t kAdvAccessAddress = 0x8E89BED6;
constexpr uint32_t kTestAccessAddress = 0x71764129;

// Microseconds a frame of `pduBytes` (header, payload and MIC) occupies the
// air at 1 Mbit/s: 1 preamble + 4 access address + PDU + 3 CRC bytes.
constexpr Time airtimeNs(std::size_t pduBytes)
{
    return static_cast<Time>(1 + 4 + pduBytes + 3) * 8 * kNsPerUs;
}

// A controller never puts anything on the air sooner than this after a host
// command; the two-process world uses it as its look-ahead.
constexpr Time kMinHostToAirNs = 1 * kNsPerMs;

struct Position
{
    double x = 0, y = 0, z = 0;
};

struct AirFrame
{
    uint8_t rfChannel = 0;
    uint32_t accessAddress = 0;
    std::vector<uint8_t> pdu; // header, payload and MIC (no CRC)
    int8_t txPowerDbm = 0;
    Time start = 0;
    Time end = 0;
    uint32_t sender = 0; // node id given by the medium
};

// A device on the medium (a controller's radio).
class RadioNode
{
  public:
    virtual ~RadioNode() = default;
    // A frame that ended now, with the signal strength at this device.
    virtual void airReceive(const AirFrame &frame, int8_t rssiDbm) = 0;
    // Earliest time this node may next put something on the air or act on
    // the air (kNever when idle). The two-process world never lets another
    // process run past it.
    virtual Time nextAirActivity() const = 0;
};

// What a device sees of the medium; the medium itself in one process, or a
// proxy of a medium in another process.
class Air
{
  public:
    virtual ~Air() = default;
    virtual Clock &clock() = 0;
    virtual uint32_t attach(RadioNode &node, Position pos) = 0;
    virtual void detach(uint32_t nodeId) = 0;
    virtual void setPosition(uint32_t nodeId, Position pos) = 0;
    // Puts a frame on the air now; its start, end and sender are filled in.
    virtual void transmit(uint32_t nodeId, AirFrame frame) = 0;
};

struct MediumStats
{
    uint64_t frames = 0;
    uint64_t collisions = 0; // frames lost to an overlap
    uint64_t lost = 0;       // injected losses, per receiver
    uint64_t delivered = 0;  // per receiver
};

class Medium : public Air
{
  public:
    explicit Medium(Clock &clock, uint64_t seed = 1);
    ~Medium() override;

    Clock &clock() override { return clock_; }
    uint32_t attach(RadioNode &node, Position pos) override;
    void detach(uint32_t nodeId) override;
    void setPosition(uint32_t nodeId, Position pos) override;
    void transmit(uint32_t nodeId, AirFrame frame) override;

    // Puts a frame on the air that started at `frame.start` (not before the
    // last frame of the same sender); used by the two-process world.
    void transmitAt(uint32_t nodeId, AirFrame frame);

    // Signal strength at `to` of a frame sent by `from` with `txPowerDbm`.
    int8_t rssiBetween(uint32_t from, uint32_t to, int8_t txPowerDbm) const;

    // ---- Test hooks ----
    // Each frame is lost at each receiver with this probability (0..1), from
    // a seeded generator so that runs repeat.
    void setLossRate(double rate) { lossRate_ = rate; }
    // The next `n` frames put on the air are lost at every receiver.
    void dropNextFrames(unsigned n) { dropNext_ += n; }
    // Frames below this level are not heard.
    void setSensitivityDbm(int s) { sensitivityDbm_ = s; }
    // Called for every frame as it leaves the air (after loss decisions).
    void setFrameObserver(std::function<void(const AirFrame &)> fn) { observer_ = std::move(fn); }

    const MediumStats &stats() const { return stats_; }
    Time nextEventTime() const;

  private:
    struct Node
    {
        RadioNode *node;
        Position pos;
    };
    struct OnAir
    {
        AirFrame frame;
        bool dropped = false;
        bool collided = false;
        EventId endEvent = 0;
    };

    void frameEnds(uint64_t key);
    double nextUniform();

    Clock &clock_;
    std::map<uint32_t, Node> nodes_;
    uint32_t nextNodeId_ = 1;
    std::map<uint64_t, OnAir> onAir_;
    uint64_t nextKey_ = 1;
    double lossRate_ = 0;
    unsigned dropNext_ = 0;
    int sensitivityDbm_ = -95;
    uint64_t rng_;
    MediumStats stats_;
    std::function<void(const AirFrame &)> observer_;
};

} // namespace sim::radio

// The radio medium; see medium.hpp for what it models and approximates.
#include "sim/radio/medium.hpp"

#include <cmath>
#include <vector>

namespace sim::radio
{

namespace
{
// Free-space loss at 1 m at 2.4 GHz, then 20 dB per decade of distance.
constexpr double kLossAt1mDb = 40.0;
// Distances below 10 cm are clamped, so nodes at the same spot get 40 + 20·log10(0.1) = 20 dB of
// loss instead of an infinite one.
constexpr double kMinDistanceM = 0.1;

uint64_t splitmix64(uint64_t &state)
{
    uint64_t z = (state += 0x9E3779B97F4A7C15ull);
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}
} // namespace

Medium::Medium(Clock &clock, uint64_t seed) : clock_(clock), rng_(seed) {}

// Cancels the end events of frames still on the air, because their callbacks capture this.
Medium::~Medium()
{
    for (auto &[key, f] : onAir_)
        clock_.cancel(f.endEvent);
}

uint32_t Medium::attach(RadioNode &node, Position pos)
{
    uint32_t id = nextNodeId_++;
    nodes_[id] = Node{&node, pos};
    return id;
}

void Medium::detach(uint32_t nodeId)
{
    nodes_.erase(nodeId);
}

void Medium::setPosition(uint32_t nodeId, Position pos)
{
    auto it = nodes_.find(nodeId);
    if (it != nodes_.end())
        it->second.pos = pos;
}

void Medium::transmit(uint32_t nodeId, AirFrame frame)
{
    frame.start = clock_.now();
    transmitAt(nodeId, std::move(frame));
}

// Any overlap on the same RF channel marks both frames as collided. collisions counts each frame
// once: A [0,100) and B [50,150) add 2, and a third frame overlapping both adds only 1.
void Medium::transmitAt(uint32_t nodeId, AirFrame frame)
{
    frame.sender = nodeId;
    frame.end = frame.start + airtimeNs(frame.pdu.size());
    stats_.frames++;

    OnAir entry;
    for (auto &[key, other] : onAir_)
    {
        if (other.frame.rfChannel == frame.rfChannel && other.frame.end > frame.start &&
            other.frame.start < frame.end)
        {
            if (!other.collided)
                stats_.collisions++;
            other.collided = true;
            if (!entry.collided)
                stats_.collisions++;
            entry.collided = true;
        }
    }
    if (dropNext_ > 0)
    {
        dropNext_--;
        entry.dropped = true;
    }
    // dropNext_ counts frames, not receivers; a dropped frame is lost at every receiver.
    uint64_t key = nextKey_++;
    Time end = frame.end;
    entry.frame = std::move(frame);
    auto &slot = onAir_[key] = std::move(entry);
    slot.endEvent = clock_.schedule(end, [this, key] { frameEnds(key); });
}

int8_t Medium::rssiBetween(uint32_t from, uint32_t to, int8_t txPowerDbm) const
{
    auto a = nodes_.find(from);
    auto b = nodes_.find(to);
    if (a == nodes_.end() || b == nodes_.end())
        return -127;
    double dx = a->second.pos.x - b->second.pos.x;
    double dy = a->second.pos.y - b->second.pos.y;
    double dz = a->second.pos.z - b->second.pos.z;
    double d = std::sqrt(dx * dx + dy * dy + dz * dz);
    if (d < kMinDistanceM)
        d = kMinDistanceM;
    // Example: 0 dBm at 10 m gives 0 - (40 + 20) = -60 dBm, then clamped to -127..20.
    double rssi = txPowerDbm - (kLossAt1mDb + 20.0 * std::log10(d));
    long r = std::lround(rssi);
    if (r < -127)
        r = -127;
    if (r > 20)
        r = 20;
    return static_cast<int8_t>(r);
}

double Medium::nextUniform()
{
    // The top 53 bits scaled by 2^-53 give a uniform value in [0, 1).
    return static_cast<double>(splitmix64(rng_) >> 11) * 0x1.0p-53;
}

Time Medium::nextEventTime() const
{
    Time t = kNever;
    for (auto &[key, f] : onAir_)
        if (f.frame.end < t)
            t = f.frame.end;
    return t;
}

// The observer sees every frame, collided ones included. Loss draws are made per receiver in
// node-id order, and only for receivers at or above the sensitivity, so the same seed and layout
// give the same losses.
void Medium::frameEnds(uint64_t key)
{
    auto it = onAir_.find(key);
    if (it == onAir_.end())
        return;
    OnAir entry = std::move(it->second);
    onAir_.erase(it);
    if (observer_)
        observer_(entry.frame);
    if (entry.collided)
        return;

    // Receivers may detach or transmit from inside airReceive.
    std::vector<uint32_t> ids;
    for (auto &[id, n] : nodes_)
        if (id != entry.frame.sender)
            ids.push_back(id);
    for (uint32_t id : ids)
    {
        // Each id is looked up again because an earlier callback may have detached it.
        auto n = nodes_.find(id);
        if (n == nodes_.end())
            continue;
        int8_t rssi = rssiBetween(entry.frame.sender, id, entry.frame.txPowerDbm);
        if (rssi < sensitivityDbm_)
            continue;
        if (entry.dropped || (lossRate_ > 0 && nextUniform() < lossRate_))
        {
            stats_.lost++;
            continue;
        }
        stats_.delivered++;
        n->second.node->airReceive(entry.frame, rssi);
    }
}

} // namespace sim::radio

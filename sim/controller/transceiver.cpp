// The controller's radio; see transceiver.hpp.
#include "transceiver.hpp"

#include <algorithm>
#include <memory>

#include "engine.hpp"

namespace sim::controller
{

Transceiver::Transceiver(Engine &e, radio::Air &air) : e_(e), air_(air), clock_(air.clock()) {}

Transceiver::~Transceiver()
{
    // Cancelling the pending timers keeps any callback from running on a destroyed transceiver.
    for (auto &[id, t] : timers_)
        clock_.cancel(id);
    if (attached_)
        air_.detach(nodeId_);
}

void Transceiver::attach(radio::RadioNode &node, radio::Position pos)
{
    nodeId_ = air_.attach(node, pos);
    attached_ = true;
}

void Transceiver::setPosition(radio::Position pos)
{
    air_.setPosition(nodeId_, pos);
}

EventId Transceiver::at(Time t, std::function<void()> fn)
{
    // The id is known only once schedule() returns, so the callback reads it through a shared
    // holder to remove its own entry before fn runs.
    auto holder = std::make_shared<EventId>(0);
    EventId id = clock_.schedule(t,
                                 [this, holder, fn = std::move(fn)]
                                 {
                                     timers_.erase(*holder);
                                     fn();
                                 });
    *holder = id;
    // A time already past is stored as now, so nextActivity() never reports one earlier than the
    // present.
    timers_[id] = std::max(t, clock_.now());
    return id;
}

void Transceiver::cancel(EventId &id)
{
    if (id)
    {
        clock_.cancel(id);
        timers_.erase(id);
    }
    // The caller's id is zeroed even if it was 0, so cancelling twice does nothing.
    id = 0;
}

Time Transceiver::nextActivity() const
{
    // With no timers pending the result is kNever.
    Time t = kNever;
    for (auto &[id, at] : timers_)
        t = std::min(t, at);
    return t;
}

void Transceiver::transmit(uint8_t rfChannel, uint32_t aa, std::vector<uint8_t> pdu)
{
    // Transmitting turns the receiver off but keeps its owner; a silent radio sends nothing and
    // counts nothing.
    rx_.on = false;
    if (silent_)
        return;
    radio::AirFrame f;
    f.rfChannel = rfChannel;
    f.accessAddress = aa;
    f.pdu = std::move(pdu);
    f.txPowerDbm = txPowerDbm_;
    e_.stats.framesSent++;
    air_.transmit(nodeId_, std::move(f));
}

void Transceiver::rxOn(Owner owner, uint8_t rfChannel, uint32_t aa, uint16_t handle)
{
    // A silent radio records the owner and channel but stays off; since marks when listening
    // began, and receive() drops frames that started before it.
    rx_.on = !silent_;
    rx_.ch = rfChannel;
    rx_.aa = aa;
    rx_.since = clock_.now();
    rx_.owner = owner;
    rx_.handle = handle;
}

void Transceiver::rxOff(Owner owner)
{
    // Only the current owner can turn the receiver off, so another role's late timer cannot cut it
    // off.
    if (rx_.owner == owner)
    {
        rx_.on = false;
        rx_.owner = Owner::None;
    }
}

void Transceiver::rxOffLink(uint16_t handle)
{
    if (rx_.handle == handle)
        rxOff(Owner::Conn);
}

void Transceiver::rxOffScanning()
{
    rxOff(Owner::Scan);
    rxOff(Owner::Init);
}

bool Transceiver::listening(Owner owner, uint8_t rfChannel) const
{
    return rx_.on && rx_.owner == owner && rx_.ch == rfChannel;
}

void Transceiver::receive(const radio::AirFrame &f, int8_t rssi)
{
    // A frame is delivered only if it starts after the receiver came on and matches its channel
    // and access address.
    if (!rx_.on || silent_ || f.rfChannel != rx_.ch || f.accessAddress != rx_.aa ||
        f.start < rx_.since)
        return;
    e_.stats.framesReceived++;
    switch (rx_.owner)
    {
        case Owner::Adv:
            e_.adv.onRx(f);
            break;
        case Owner::Scan:
            e_.scan.onRx(f, rssi);
            break;
        case Owner::Init:
            e_.init.onRx(f);
            break;
        case Owner::Conn:
            // The connection may have been removed since it took the receiver; then the frame is
            // dropped.
            if (Connection *c = e_.conns.find(rx_.handle))
                c->onRx(f, rssi);
            break;
        case Owner::Test:
            e_.test.onRx(f);
            break;
        case Owner::None:
            break;
    }
}

void Transceiver::release()
{
    busy_ = Owner::None;
    e_.resumeScanning();
}

void Transceiver::setSilent(bool on)
{
    silent_ = on;
    // Ending silence does not turn the receiver back on; its owner must call rxOn() again.
    if (on)
        rx_.on = false;
}

void Transceiver::reset()
{
    // Pending timers are left as they are.
    rx_.on = false;
    rx_.owner = Owner::None;
    busy_ = Owner::None;
}

} // namespace sim::controller

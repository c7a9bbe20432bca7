// The controller's one radio: the link layer's timers, the transmitter, the
// receiver and which role holds the radio. A connection event pre-empts an
// advertising event; scanning and initiating take the receiver whenever
// nobody holds the radio.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <vector>

#include "sim/clock.hpp"
#include "sim/radio/medium.hpp"

namespace sim::controller
{

struct Engine;

// Who has the receiver, or the radio as a whole.
enum class Owner : uint8_t
{
    None,
    Adv,
    Scan,
    Init,
    Conn,
    Test,
};

class Transceiver
{
  public:
    Transceiver(Engine &e, radio::Air &air);
    ~Transceiver();
    Transceiver(const Transceiver &) = delete;
    Transceiver &operator=(const Transceiver &) = delete;

    void attach(radio::RadioNode &node, radio::Position pos);
    uint32_t nodeId() const { return nodeId_; }
    void setPosition(radio::Position pos);

    // Link-layer timers; the earliest is the device's next air activity.
    EventId at(Time t, std::function<void()> fn);
    void cancel(EventId &id);
    Time nextActivity() const;

    void transmit(uint8_t rfChannel, uint32_t aa, std::vector<uint8_t> pdu);
    void rxOn(Owner owner, uint8_t rfChannel, uint32_t aa, uint16_t handle = 0);
    // The receiver goes off if `owner` has it.
    void rxOff(Owner owner);
    // The receiver goes off if the connection `handle` has it.
    void rxOffLink(uint16_t handle);
    // Whichever of scanning and initiating has the receiver loses it.
    void rxOffScanning();
    bool listening(Owner owner, uint8_t rfChannel) const;
    // A frame on the air, for whoever has the receiver.
    void receive(const radio::AirFrame &f, int8_t rssi);

    Owner holder() const { return busy_; }
    bool heldByLink(uint16_t handle) const { return busy_ == Owner::Conn && busyHandle_ == handle; }
    void hold(Owner owner, uint16_t handle = 0)
    {
        busy_ = owner;
        busyHandle_ = handle;
    }
    // The holder is done: scanning or initiating picks the radio up again.
    void release();

    int8_t txPowerDbm() const { return txPowerDbm_; }
    void setTxPowerDbm(int8_t dbm) { txPowerDbm_ = dbm; }
    bool silent() const { return silent_; }
    void setSilent(bool on);
    // HCI Reset: the receiver is off and nobody holds the radio.
    void reset();

  private:
    Engine &e_;
    radio::Air &air_;
    Clock &clock_;
    uint32_t nodeId_ = 0;
    bool attached_ = false;
    std::map<EventId, Time> timers_;
    struct
    {
        bool on = false;
        uint8_t ch = 0;
        uint32_t aa = 0;
        Time since = 0;
        Owner owner = Owner::None;
        uint16_t handle = 0;
    } rx_;
    Owner busy_ = Owner::None;
    uint16_t busyHandle_ = 0;
    bool silent_ = false;
    int8_t txPowerDbm_ = 0;
};

} // namespace sim::controller

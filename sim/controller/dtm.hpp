// Direct test mode: the transmitter test sends test packets at the standard
// spacing, the receiver test counts the ones it hears, and a front end's
// continuous transmission occupies a channel. While a test runs it holds
// the radio.
#pragma once

#include <cstdint>

#include "sim/clock.hpp"
#include "sim/radio/medium.hpp"

namespace sim::controller
{

struct Engine;
class Command;

class TestMode
{
  public:
    explicit TestMode(Engine &e) : e_(e) {}

    bool active() const { return mode_ != Mode::Off; }
    uint8_t startContinuousTx(uint8_t rfChannel);
    // Ends any test; the count of packets received (0 for transmit tests).
    uint16_t end();
    void onRx(const radio::AirFrame &f);

    // HCI commands
    void receiverTest(Command &cmd);
    void transmitterTest(Command &cmd);
    void testEnd(Command &cmd);

  private:
    enum class Mode
    {
        Off,
        Tx,
        Rx,
        Carrier
    };
    // Advertising, scanning, initiating or a connection has the radio.
    bool radioInUse() const;
    // The checks both tests make; false when the command is answered.
    bool mayStart(Command &cmd, bool transmitter);
    void txNext();

    Engine &e_;
    Mode mode_ = Mode::Off;
    uint8_t ch_ = 0;
    uint8_t len_ = 0;
    uint8_t payload_ = 0;
    uint16_t received_ = 0;
    EventId timer_ = 0;
};

} // namespace sim::controller

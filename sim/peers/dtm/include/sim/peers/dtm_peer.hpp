// A Direct Test Mode peer: a controller of its own on a radio medium, driven
// by a scripted HCI host into the LE receiver or transmitter test, the way a
// test set measures a board's radio. As receiver it counts the test packets
// it hears on its channel (LE Test End's count); as transmitter it sends
// test packets for the board's receiver test.
//
//     sim::peers::DtmPeer peer(em9304Medium);
//     peer.receive(0);                   // from now on, in virtual time
//     ... run the board ...
//     uint16_t n = peer.end();           // packets heard; also in results()
//
// Every command goes out at once; its answer arrives in virtual time. The
// results of the tests ended are kept in order.
#pragma once

#include <cstdint>
#include <memory>
#include <optional>
#include <vector>

#include "sim/controller/controller.hpp"
#include "sim/controller/hci_host.hpp"
#include "sim/radio/medium.hpp"

namespace sim::peers
{

class DtmPeer
{
  public:
    enum class Mode
    {
        Idle,
        Receiving,
        Transmitting,
    };
    // One test ended.
    struct Result
    {
        Time endedAt;
        Mode mode;
        uint8_t channel;
        uint8_t status;   // of LE Test End
        uint16_t packets; // received (0 for a transmitter test)
    };

    explicit DtmPeer(radio::Air &air, radio::Position pos = {1.0, 0, 0});
    ~DtmPeer();
    DtmPeer(const DtmPeer &) = delete;
    DtmPeer &operator=(const DtmPeer &) = delete;

    // LE Receiver Test on an RF channel (0..39).
    void receive(uint8_t channel);
    // LE Transmitter Test: channel, payload length, payload type (0..7).
    void transmit(uint8_t channel, uint8_t length, uint8_t payload);
    // LE Test End; the count arrives with its Command Complete (results()).
    void endTest();
    // LE Test End, waiting in virtual time for its answer (the host's runner
    // must be set, see hciHost()); the packets received, or nothing.
    std::optional<uint16_t> end();

    Mode mode() const { return mode_; }
    // The status of the last test command's Command Complete (0 success).
    uint8_t lastStatus() const { return lastStatus_; }
    const std::vector<Result> &results() const { return results_; }
    // Packets the peer's controller sent as transmitter so far.
    uint64_t packetsSent() const;

    controller::Controller &controller() { return *controller_; }
    controller::HciHost &hciHost() { return *host_; }

  private:
    void event(const controller::HciHost::Event &e);

    std::unique_ptr<controller::Controller> controller_;
    std::unique_ptr<controller::HciHost> host_;
    Mode mode_ = Mode::Idle;
    uint8_t channel_ = 0;
    uint8_t lastStatus_ = 0;
    std::vector<Result> results_;
};

} // namespace sim::peers

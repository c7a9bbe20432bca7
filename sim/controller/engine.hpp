// The parts of the virtual controller, each knowing the others through the
// engine: the host port, the radio, the addresses, the roles (advertiser,
// scanner, initiator, connections, direct test mode) and the command
// handlers of the controller itself. Controller (controller.hpp) is its face.
#pragma once

#include <cstdint>
#include <map>
#include <type_traits>

#include "addresses.hpp"
#include "advertiser.hpp"
#include "connections.hpp"
#include "dtm.hpp"
#include "host_port.hpp"
#include "initiator.hpp"
#include "local_info.hpp"
#include "random.hpp"
#include "scanner.hpp"
#include "security.hpp"
#include "sim/controller/controller.hpp"
#include "transceiver.hpp"

namespace sim::controller
{

class Command;

struct Engine
{
    Engine(Controller &face, radio::Air &air, const ControllerConfig &config);
    Engine(const Engine &) = delete;
    Engine &operator=(const Engine &) = delete;

    // What HCI Reset clears.
    void reset();
    void hciReset(Command &cmd);
    // Advertising, scanning or initiating is on.
    bool advScanOrInit() const { return adv.enabled() || scan.enabled() || init.enabled(); }
    // The radio is free: the initiator, else the scanner, takes the receiver.
    void resumeScanning();

    // The part that carries out a command of the table.
    template <typename Part> Part &part();

    Controller &face; // what vendor command handlers are given
    Clock &clock;
    const ControllerConfig cfg;
    // The public device address: the configuration's, until a front end
    // sets another (a vendor command of the chip).
    BdAddr publicAddr;
    ControllerStats stats;
    Random rng;
    std::map<uint16_t, Controller::VendorHandler> vendor;
    bool unresponsive = false;
    // Commands to refuse (Controller::refuseCommand): status and how many.
    struct Refusal
    {
        uint8_t status;
        unsigned count;
    };
    std::map<uint16_t, Refusal> refusals;
    // Extra time before the answers of these commands (Controller::slowCommand).
    std::map<uint16_t, Time> slowAnswers;
    unsigned dropFromHost = 0;
    unsigned dropAclFromHost = 0;

    HostPort host;
    Transceiver trx;
    Addresses addrs;
    LocalInfo info;
    Security security;
    Advertiser adv;
    Scanner scan;
    Initiator init;
    Connections conns;
    TestMode test;
};

template <typename Part> Part &Engine::part()
{
    if constexpr (std::is_same_v<Part, Engine>)
        return *this;
    else if constexpr (std::is_same_v<Part, HostPort>)
        return host;
    else if constexpr (std::is_same_v<Part, Addresses>)
        return addrs;
    else if constexpr (std::is_same_v<Part, LocalInfo>)
        return info;
    else if constexpr (std::is_same_v<Part, Security>)
        return security;
    else if constexpr (std::is_same_v<Part, Advertiser>)
        return adv;
    else if constexpr (std::is_same_v<Part, Scanner>)
        return scan;
    else if constexpr (std::is_same_v<Part, Initiator>)
        return init;
    else if constexpr (std::is_same_v<Part, Connections>)
        return conns;
    else
    {
        static_assert(std::is_same_v<Part, TestMode>, "not a part of the engine");
        return test;
    }
}

} // namespace sim::controller

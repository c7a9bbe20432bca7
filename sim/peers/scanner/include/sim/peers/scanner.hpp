// A scripted passive scanner: a controller of its own on a radio medium,
// driven by a scripted host that enables scanning and keeps every
// advertising report it hears. For tests and runners that check what a
// board puts on the air.
//
//     sim::peers::Scanner scanner(chip.ble().air());
//     scanner.start();                         // from now on, in virtual time
//     ... run the board ...
//     scanner.heardFrom(address);
//
// Scanning is passive (no scan requests), on all three advertising
// channels, without duplicate filtering, at the given interval and window.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <vector>

#include "sim/controller/controller.hpp"
#include "sim/controller/hci_host.hpp"
#include "sim/radio/medium.hpp"

namespace sim::peers
{

class Scanner
{
  public:
    struct Report
    {
        Time t;
        uint8_t eventType;          // 0 connectable undirected ... 4 scan response
        uint8_t addressType;        // 0 public, 1 random
        controller::BdAddr address; // least significant byte first
        std::vector<uint8_t> data;
        int8_t rssi;
    };

    // `interval` and `window` in units of 0.625 ms.
    explicit Scanner(radio::Air &air, radio::Position pos = {1.0, 0, 0}, uint16_t interval = 0x0010,
                     uint16_t window = 0x0010);
    ~Scanner();
    Scanner(const Scanner &) = delete;
    Scanner &operator=(const Scanner &) = delete;

    // Enables scanning (the commands go out now, in virtual time).
    void start();
    void stop();

    const std::vector<Report> &reports() const { return reports_; }
    // Reports from `address` (of either address type), in order.
    std::vector<Report> heardFrom(const controller::BdAddr &address) const;
    // Called for every report as it arrives.
    std::function<void(const Report &)> onReport;

    controller::Controller &controller() { return *controller_; }

  private:
    void event(const controller::HciHost::Event &e);

    std::unique_ptr<controller::Controller> controller_;
    std::unique_ptr<controller::HciHost> host_;
    uint16_t interval_;
    uint16_t window_;
    std::vector<Report> reports_;
};

} // namespace sim::peers

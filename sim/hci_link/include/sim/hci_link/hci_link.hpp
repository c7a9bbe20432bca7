// A host's connection to a BLE controller: whole HCI packets without their
// H4 indicator, typed by it (1 command, 2 ACL data, 4 event). The controller
// may be the virtual controller engine in the same process (ControllerLink)
// or a controller in another process behind an H4 socket
// (h4_socket_client.hpp).
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

#include "sim/controller/controller.hpp"

namespace sim::hci_link
{

class HciLink
{
  public:
    using Receiver = std::function<void(uint8_t type, const std::vector<uint8_t> &packet)>;

    virtual ~HciLink() = default;
    // A packet for the controller, at the current virtual time.
    virtual void sendToController(uint8_t type, const std::vector<uint8_t> &packet) = 0;
    // Where the controller's packets go; each arrives from a clock event of
    // the host's clock, at the virtual time the controller sent it.
    void setReceiver(Receiver receiver) { receiver_ = std::move(receiver); }

  protected:
    void deliver(uint8_t type, const std::vector<uint8_t> &packet)
    {
        if (receiver_)
        {
            receiver_(type, packet);
        }
    }

  private:
    Receiver receiver_;
};

// The virtual controller engine in the same process, on the same clock.
class ControllerLink final : public HciLink
{
  public:
    explicit ControllerLink(controller::Controller &controller) : controller_(controller)
    {
        controller_.setHostSink([this](uint8_t type, const std::vector<uint8_t> &packet)
                                { deliver(type, packet); });
    }
    ~ControllerLink() override { controller_.setHostSink(nullptr); }
    ControllerLink(const ControllerLink &) = delete;
    ControllerLink &operator=(const ControllerLink &) = delete;

    void sendToController(uint8_t type, const std::vector<uint8_t> &packet) override
    {
        controller_.receiveFromHost(type, packet);
    }
    controller::Controller &controller() { return controller_; }

  private:
    controller::Controller &controller_;
};

} // namespace sim::hci_link

// Scripted peers of the data client, in the test's process, each on a
// virtual controller of its own on a radio medium, with BlueZ's host (the
// phone peer, sim/peers/phone):
//
//   Advertiser   advertises the data it is given (connectable) and takes a
//                link, nothing more: for peer selection.
//   DataServer   the data server as its client meets it: advertises the
//                flags and the manufacturer data of company 0x005F, serves
//                the proprietary data service at handles 0x200 to 0x203
//                (the data value 0x202, write without response and notify,
//                its CCC 0x203), and answers every write of the data value
//                with `burst` notifications of its own 50-byte text once
//                the client has enabled them. It keeps what was written.
//
// Each has the public address 00:00:00:00:10:<n>. A test runs their
// clock (host().setRunner) and starts the advertising again after a link
// ends (start()).
#pragma once

#include <cstdint>
#include <memory>
#include <vector>

#include "sim/peers/phone/phone.hpp"

namespace sim::peers
{

class Advertiser
{
  public:
    Advertiser(radio::Air &air, uint8_t n, std::vector<uint8_t> advData,
               radio::Position position = {2, 0, 0});
    virtual ~Advertiser();
    Advertiser(const Advertiser &) = delete;
    Advertiser &operator=(const Advertiser &) = delete;

    phone::Phone &host() { return *phone_; }
    phone::Address address() const { return phone_->identity(); }
    // Advertising on (done once the controller has taken it).
    phone::RequestPtr start();

  protected:
    std::unique_ptr<phone::Phone> phone_;
    std::vector<uint8_t> advData_;
};

class DataServer : public Advertiser
{
  public:
    static constexpr uint16_t kDataHandle = 0x0202;
    static constexpr uint16_t kDataCccHandle = 0x0203;
    static constexpr size_t kTextLen = 50;

    DataServer(radio::Air &air, uint8_t n, unsigned burst = 5,
               radio::Position position = {2, 0, 0});

    // Its text: "data server <n>", dots up to 49 characters, a zero byte.
    const std::vector<uint8_t> &text() const { return text_; }
    // The values written to the data value, in order.
    const std::vector<std::vector<uint8_t>> &writes() const { return writes_; }
    // Notifications handed to its link.
    size_t notificationsSent() const { return sent_; }

  private:
    void written(const phone::ReceivedWrite &w);

    unsigned burst_;
    std::vector<uint8_t> text_;
    std::vector<std::vector<uint8_t>> writes_;
    size_t sent_ = 0;
};

} // namespace sim::peers

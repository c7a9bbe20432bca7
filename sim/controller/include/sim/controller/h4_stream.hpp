// Reassembles HCI packets from a host's H4 byte stream (indicator, header,
// payload) for a front end that receives bytes in arbitrary pieces.
#pragma once

#include <cstdint>
#include <functional>
#include <vector>

namespace sim::controller
{

class H4Stream
{
  public:
    using Sink = std::function<void(uint8_t type, const std::vector<uint8_t> &packet)>;
    explicit H4Stream(Sink sink) : sink_(std::move(sink)) {}

    // Feeds bytes; every completed packet goes to the sink. A byte that is
    // not a known indicator where one is expected is dropped and counted.
    void feed(const uint8_t *data, std::size_t len);
    void reset();
    uint64_t droppedBytes() const { return dropped_; }
    bool idle() const { return type_ == 0; }

  private:
    Sink sink_;
    uint8_t type_ = 0;
    std::vector<uint8_t> buf_;
    std::size_t need_ = 0;
    bool haveHeader_ = false;
    uint64_t dropped_ = 0;
};

} // namespace sim::controller

// The firmware's RAM on the host: the writable statics of the firmware's
// objects, which cmake/host_firmware_ram.ld gathers into one range of the
// program (.data, then .bss, each between known symbols).
//
// A reset of the virtual board gives them their power-on contents, as the
// start-up code does on the board: capture() keeps them at the image's first
// start, restore() writes them back at every restart. In a program linked
// without the script the range is empty and both do nothing.
#pragma once

#include <cstddef>
#include <vector>

namespace sim
{

class FirmwareRam
{
  public:
    // Bytes of firmware statics in this program (0 without the script).
    static std::size_t size();
    // Whether the `bytes` at `p` lie inside the firmware's statics.
    static bool holds(const void *p, std::size_t bytes);

    // Keeps the statics' contents as they are now.
    void capture();
    bool captured() const { return captured_; }
    // Writes back what capture() kept.
    void restore() const;
    // Whether every byte is as capture() kept it.
    bool unchanged() const;

  private:
    std::vector<unsigned char> data_;
    std::vector<unsigned char> bss_;
    bool captured_ = false;
};

} // namespace sim

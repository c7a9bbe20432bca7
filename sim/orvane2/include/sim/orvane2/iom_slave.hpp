// The bus side of an Orvane2 SPI/I2C master model (IomModel): what a device
// on the bus implements to take part in transfers.
//
// A command of the master is one select(), then one exchange() per byte
// that crosses the bus (the offset byte, when the command sends one, comes
// first), then one deselect(). Each exchange() happens when the byte has
// finished shifting: `out` is what the master sent (0x00 while it reads),
// the result is what the device shifted back (the master keeps it only
// while reading, or in full duplex). Calls come from the virtual board's
// event loop, in virtual time; a device must not call back into the master
// from them.
//
// The chip-select number is the command's three-bit field. Devices that
// follow a software chip select (a GPIO pad) watch that pad instead and may
// ignore select() and deselect().
#pragma once

#include <cstdint>

namespace sim::orvane2
{

class IomSlave
{
  public:
    virtual ~IomSlave() = default;

    virtual void select(unsigned chipSelect) { (void)chipSelect; }
    virtual uint8_t exchange(uint8_t out) = 0;
    virtual void deselect() {}
};

} // namespace sim::orvane2

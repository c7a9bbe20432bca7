// Orvane2 main flash (0x00000000): two instances of 512 KB in 8 KB pages,
// and the boot-ROM routines that erase and program it, installed while the
// model lives. The array, its rules and the routines are the shared flash
// model (sim/flash_rom_model.hpp); this chip's part is below.
//
// - Each page erase costs 1 ms (a mass erase 1 ms per page) and each
//   programmed word 10 us of virtual time.
// - A program call stays within one instance.
// - Handing the program routine a source range that ends exactly at the top
//   of SRAM fails (that defect of the ROM routine is why the driver splits
//   such requests).
//
// What it approximates: sources inside the chip's SRAM window
// (0x10000000..0x1003FFFF) are read from the bus, others from the host
// pointer; the mass erase erases one instance. The boot ROM's delay routine
// is the board's own (three core cycles per count).
#pragma once

#include "sim/flash_rom_model.hpp"

namespace sim::orvane2
{

class FlashModel final : public FlashRomModel
{
  public:
    explicit FlashModel(Board &board);
};

} // namespace sim::orvane2

// Orvane3 main flash (0x00000000): two instances of 512 KB in 8 KB pages, and
// the boot-ROM helpers that erase and program it, installed while the model
// lives. The array, its rules and the routines are the shared flash model
// (sim/flash_rom_model.hpp); this chip's part is below.
//
// - A page erase costs 2 ms (a mass erase 2 ms per page) and each programmed
//   word 10 us of virtual time.
// - A program call stays within one instance.
//
// What it approximates: sources inside the chip's SRAM window are read from
// the bus, others from the host pointer; the flash is 1 MB whatever size the
// part number reports.
#pragma once

#include "sim/flash_rom_model.hpp"

namespace sim::orvane3
{

class FlashModel final : public FlashRomModel
{
  public:
    explicit FlashModel(Board &board);
};

} // namespace sim::orvane3

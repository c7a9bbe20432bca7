// Orvane2 main flash (0x00000000): two instances of 512 KB in 8 KB pages,
// and the boot-ROM routines that erase and program it. The array and its
// rules are the shared flash model (sim/flash_rom_model.hpp); this chip's
// part is below.
//
// - Each erase costs 1 ms and each programmed word 10 us of virtual time.
// - Handing the program routine a source range that ends exactly at the top
//   of SRAM fails (that defect of the ROM routine is why the driver splits
//   such requests).
// - The delay routine costs three core cycles per count at the CPU model's
//   current core clock.
//
// What it approximates: sources inside the chip's SRAM window
// (0x10000000..0x1003FFFF) are read from the bus, others from the host
// pointer; the mass erase erases one instance.
#pragma once

#include <cstdint>
#include <vector>

#include "orvane2_regs.h"
#include "sim/clock.hpp"
#include "sim/flash_rom_model.hpp"

namespace sim::orvane2
{

class FlashModel final : public FlashRomModel
{
  public:
    static constexpr uint32_t kSize = ORVANE2_FLASH_INSTANCES * ORVANE2_FLASH_INSTANCE_SIZE;
    static constexpr Time kPageEraseNs = 1 * kNsPerMs;
    static constexpr Time kProgramWordNs = 10 * kNsPerUs;

    explicit FlashModel(Board &board);
    ~FlashModel() override;

    // Installs the delay, erase and program routines into the board's boot-ROM
    // table (the previous table comes back when this model is destroyed).
    void installBootRom();

  private:
    bool installed_ = false;
    std::vector<uint8_t> savedTable_;
};

} // namespace sim::orvane2

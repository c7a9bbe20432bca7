// Orvane3 main flash (0x00000000): two instances of 512 KB in 8 KB pages, and
// the boot-ROM helpers that erase and program it, installed while the model
// lives. The array and its rules are the shared flash model
// (sim/flash_rom_model.hpp); this chip's part is below.
//
// - An erase costs 2 ms and each programmed word 10 us of virtual time.
//
// What it approximates: sources inside the chip's SRAM window are read from
// the bus, others from the host pointer; the flash is 1 MB whatever size the
// part number reports.
#pragma once

#include <cstdint>

#include "mv_hal_orvane3_regs.h"
#include "sim/clock.hpp"
#include "sim/flash_rom_model.hpp"

namespace sim::orvane3
{

class FlashModel final : public FlashRomModel
{
  public:
    static constexpr uint32_t kSize = O3_FLASH_INSTANCES * O3_FLASH_INSTANCE_SIZE;
    static constexpr Time kPageEraseNs = 2 * kNsPerMs;
    static constexpr Time kProgramWordNs = 10 * kNsPerUs;

    explicit FlashModel(Board &board);
    ~FlashModel() override;

  private:
    int (*savedPageErase_)(uint32_t, uint32_t, uint32_t) = nullptr;
    int (*savedMassErase_)(uint32_t, uint32_t) = nullptr;
    int (*savedProgram_)(uint32_t, uint32_t *, uint32_t *, uint32_t) = nullptr;
};

} // namespace sim::orvane3

// The first-generation chip's on-chip flash on the virtual board: the shared
// flash model (sim/flash_rom_model.hpp) over this chip's array
// (flash_array.hpp), mapped for reads at address 0 while the model lives,
// with the boot ROM's mass erase, page erase and main-flash program helpers
// installed in the board's boot-ROM table.
//
// What it approximates: a helper that acts costs a fixed virtual time
// (kMassEraseNs, kPageEraseNs, kProgramWordNs per word), typical figures for
// NOR flash of this size rather than measured ones; program sources are
// always read from the host pointer. The OTP and SRAM-resident helpers are
// not modelled and keep the board's default routine.
#pragma once

#include <cstdint>

#include "sim/board.hpp"
#include "sim/flash_rom_model.hpp"
#include "sim/orvane/flash_array.hpp"

namespace sim::orvane
{

class FlashModel final : public FlashRomModel
{
  public:
    static constexpr Time kMassEraseNs = 40 * kNsPerMs;
    static constexpr Time kPageEraseNs = 20 * kNsPerMs;
    static constexpr Time kProgramWordNs = 20 * kNsPerUs;

    // Maps the array at FlashArray::kBase and installs the helpers.
    explicit FlashModel(Board &board);
    // Unmaps the array; the base puts back the routines it replaced.
    ~FlashModel() override;
    FlashModel(const FlashModel &) = delete;
    FlashModel &operator=(const FlashModel &) = delete;
};

} // namespace sim::orvane

// First-generation flash model; see flash_model.hpp.
#include "sim/orvane/flash_model.hpp"

#include "mv_hal_flash_helper.h"

namespace sim::orvane
{

// The geometry carries the program key, so the array refuses any other key. The timing constants
// set the erase and program durations.
FlashModel::FlashModel(Board &board)
    : FlashRomModel(board, {.name = "orvane flash",
                            .geometry = FlashArray::geometry(MV_HAL_FLASH_PROGRAM_KEY),
                            .massEraseNs = kMassEraseNs,
                            .pageEraseNs = kPageEraseNs,
                            .programWordNs = kProgramWordNs,
                            .sramBase = 0,
                            .sramTop = 0,
                            .refuseSourceAtSramTop = false})
{
    // The array's address range is mapped on the board bus, and the destructor unmaps it.
    board_.bus().map(FlashArray::kBase, FlashArray::kBytes, *this);
    installFlashRoutines();
}

FlashModel::~FlashModel()
{
    board_.bus().unmap(*this);
}

} // namespace sim::orvane

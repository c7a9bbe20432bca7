// Orvane3 flash and its boot-ROM helpers; see flash_model.hpp.
#include "sim/orvane3/flash_model.hpp"

#include "mv_hal_orvane3_regs.h"

namespace sim::orvane3
{

namespace
{
// Configures the shared flash/ROM model for this chip: instance count and size, page size, program
// key, erase and program timings, and the SRAM window from kSramBase up to kSramTop. Programming
// may not cross instances, and a source at the SRAM top is not refused. The constructor then
// installs the boot-ROM flash routines on the board.
constexpr Time kPageEraseNs = 2 * kNsPerMs;
constexpr Time kProgramWordNs = 10 * kNsPerUs;
// Mass erase is charged as a page erase for each page of one instance. For example, 256 pages
// would take 512 ms.
constexpr uint32_t kPages = O3_FLASH_INSTANCE_SIZE / O3_FLASH_PAGE_SIZE;
constexpr uint32_t kSramBase = 0x10000000u;
constexpr uint32_t kSramTop = 0x10100000u;
} // namespace

FlashModel::FlashModel(Board &board)
    : FlashRomModel(board, {.name = "orvane3.flash",
                            .geometry = {.instances = O3_FLASH_INSTANCES,
                                         .instanceBytes = O3_FLASH_INSTANCE_SIZE,
                                         .pageBytes = O3_FLASH_PAGE_SIZE,
                                         .programKey = O3_FLASH_PROGRAM_KEY,
                                         .programAcrossInstances = false},
                            .massEraseNs = kPages * kPageEraseNs,
                            .pageEraseNs = kPageEraseNs,
                            .programWordNs = kProgramWordNs,
                            .sramBase = kSramBase,
                            .sramTop = kSramTop,
                            .refuseSourceAtSramTop = false})
{
    // Runs after the base model is fully configured with this chip's geometry and timings.
    installFlashRoutines();
}

} // namespace sim::orvane3

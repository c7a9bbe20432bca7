// Orvane2 flash and boot-ROM routine model; see flash_model.hpp.
#include "sim/orvane2/flash_model.hpp"

#include "orvane2_regs.h"

namespace sim::orvane2
{

namespace
{
// These are the virtual time costs for erasing one page and for programming one word.
constexpr Time kPageEraseNs = 1 * kNsPerMs;
constexpr Time kProgramWordNs = 10 * kNsPerUs;
// This is the page count of one flash instance, not of the whole array.
constexpr uint32_t kPages = ORVANE2_FLASH_INSTANCE_SIZE / ORVANE2_FLASH_PAGE_SIZE;
} // namespace

// The mass-erase cost equals erasing every page of one instance in turn, and
// programAcrossInstances is set false where the first-generation array sets it true.
FlashModel::FlashModel(Board &board)
    : FlashRomModel(board, {.name = "FLASH",
                            .geometry = {.instances = ORVANE2_FLASH_INSTANCES,
                                         .instanceBytes = ORVANE2_FLASH_INSTANCE_SIZE,
                                         .pageBytes = ORVANE2_FLASH_PAGE_SIZE,
                                         .programKey = ORVANE2_FLASH_PROGRAM_KEY,
                                         .programAcrossInstances = false},
                            .massEraseNs = kPages * kPageEraseNs,
                            .pageEraseNs = kPageEraseNs,
                            .programWordNs = kProgramWordNs,
                            .sramBase = ORVANE2_SRAM_BASE,
                            .sramTop = ORVANE2_SRAM_TOP,
                            .refuseSourceAtSramTop = true})
{
    // The boot-ROM flash routines are installed only once the base has been built with this
    // configuration.
    installFlashRoutines();
}

} // namespace sim::orvane2

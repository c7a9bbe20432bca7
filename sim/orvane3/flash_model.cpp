// Orvane3 flash and its boot-ROM helpers; see flash_model.hpp.
#include "sim/orvane3/flash_model.hpp"

#include "hw/hw_bootrom.h"
#include "sim/board.hpp"

namespace sim::orvane3
{

namespace
{
constexpr uint32_t kSramBase = 0x10000000u;
constexpr uint32_t kSramTop = 0x10100000u;
} // namespace

FlashModel::FlashModel(Board &board)
    : FlashRomModel(board, {"orvane3.flash", O3_FLASH_INSTANCES, O3_FLASH_INSTANCE_SIZE,
                            O3_FLASH_PAGE_SIZE, O3_FLASH_PROGRAM_KEY, kPageEraseNs,
                            kProgramWordNs, kSramBase, kSramTop, false})
{
    hw_bootrom_t &rom = board_.bootrom();
    savedPageErase_ = rom.flash_page_erase;
    savedMassErase_ = rom.flash_mass_erase;
    savedProgram_ = rom.flash_program_main;
    installFlashRoutines(rom);
}

FlashModel::~FlashModel()
{
    hw_bootrom_t &rom = board_.bootrom();
    rom.flash_page_erase = savedPageErase_;
    rom.flash_mass_erase = savedMassErase_;
    rom.flash_program_main = savedProgram_;
}

} // namespace sim::orvane3

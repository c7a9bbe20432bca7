// Orvane2 flash and boot-ROM routine model; see flash_model.hpp.
#include "sim/orvane2/flash_model.hpp"

#include <cstring>

#include "hw/hw_bootrom.h"
#include "sim/board.hpp"

namespace sim::orvane2
{

namespace
{
void romDelay(uint32_t count)
{
    Board &b = *Board::current();
    b.elapse(b.cpu().timeAfterCycles(0, uint64_t{count} * 3u));
}
} // namespace

FlashModel::FlashModel(Board &board)
    : FlashRomModel(board, {"FLASH", ORVANE2_FLASH_INSTANCES, ORVANE2_FLASH_INSTANCE_SIZE,
                            ORVANE2_FLASH_PAGE_SIZE, ORVANE2_FLASH_PROGRAM_KEY, kPageEraseNs,
                            kProgramWordNs, ORVANE2_SRAM_BASE, ORVANE2_SRAM_TOP, true})
{
}

FlashModel::~FlashModel()
{
    if (installed_)
    {
        std::memcpy(&board_.bootrom(), savedTable_.data(), sizeof(hw_bootrom_t));
    }
}

void FlashModel::installBootRom()
{
    hw_bootrom_t &table = board_.bootrom();
    if (!installed_)
    {
        savedTable_.resize(sizeof(hw_bootrom_t));
        std::memcpy(savedTable_.data(), &table, sizeof(hw_bootrom_t));
        installed_ = true;
    }
    table.delay = romDelay;
    installFlashRoutines(table);
}

} // namespace sim::orvane2

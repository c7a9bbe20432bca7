#include "sim/orvane/flash_model.hpp"

#include <cstdio>
#include <cstdlib>

#include "hw/hw_bootrom.h"
#include "mv_hal_flash_helper.h"

namespace sim::orvane
{

namespace
{
// The ROM helpers are plain C entry points with no context; they reach the
// one flash model of the live board through this.
FlashModel *g_flash = nullptr;
} // namespace

FlashModel::FlashModel(Board &board) : board_(board), array_(MV_HAL_FLASH_PROGRAM_KEY)
{
    if (g_flash != nullptr)
    {
        std::fputs("orvane flash: only one flash model per board\n", stderr);
        std::abort();
    }
    g_flash = this;
    board_.bus().map(FlashArray::kBase, FlashArray::kBytes, *this);
    hw_bootrom_t &rom = board_.bootrom();
    prevMassErase_ = rom.flash_mass_erase;
    prevPageErase_ = rom.flash_page_erase;
    prevProgramMain_ = rom.flash_program_main;
    rom.flash_mass_erase = romMassErase;
    rom.flash_page_erase = romPageErase;
    rom.flash_program_main = romProgramMain;
}

FlashModel::~FlashModel()
{
    hw_bootrom_t &rom = board_.bootrom();
    rom.flash_mass_erase = prevMassErase_;
    rom.flash_page_erase = prevPageErase_;
    rom.flash_program_main = prevProgramMain_;
    board_.bus().unmap(*this);
    g_flash = nullptr;
}

FlashModel &FlashModel::current()
{
    return *g_flash;
}

uint32_t FlashModel::read(uint32_t offset, unsigned size)
{
    uint32_t value = 0;
    for (unsigned b = 0; b < size; b++)
    {
        value |= uint32_t{array_.byte(FlashArray::kBase + offset + b)} << (8 * b);
    }
    return value;
}

void FlashModel::write(uint32_t, uint32_t, unsigned)
{
    ignoredStores_++;
}

int FlashModel::romMassErase(uint32_t key, uint32_t instance)
{
    FlashModel &m = current();
    const int result = m.array_.massErase(key, instance);
    if (result == FlashArray::kOk)
    {
        m.board_.elapse(kMassEraseNs);
    }
    return result;
}

int FlashModel::romPageErase(uint32_t key, uint32_t instance, uint32_t page)
{
    FlashModel &m = current();
    const int result = m.array_.pageErase(key, instance, page);
    if (result == FlashArray::kOk)
    {
        m.board_.elapse(kPageEraseNs);
    }
    return result;
}

int FlashModel::romProgramMain(uint32_t key, uint32_t *src, uint32_t *dst, uint32_t words)
{
    FlashModel &m = current();
    // The destination is a flash address handed over as a pointer, as on the
    // chip; it is never dereferenced on the host.
    const uintptr_t address = reinterpret_cast<uintptr_t>(dst);
    if (address > 0xFFFFFFFFu)
    {
        return FlashArray::kErrArgument;
    }
    const int result = m.array_.programMain(key, src, static_cast<uint32_t>(address), words);
    if (result == FlashArray::kOk)
    {
        m.board_.elapse(kProgramWordNs * words);
    }
    return result;
}

} // namespace sim::orvane

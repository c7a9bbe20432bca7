// Shared main-flash model of the Orvane2 and Orvane3 chips; see
// flash_rom_model.hpp.
#include "sim/flash_rom_model.hpp"

#include <algorithm>

#include "hw/hw_bootrom.h"
#include "sim/board.hpp"

namespace sim
{

namespace
{
// The boot-ROM table holds plain function pointers: the routines reach the
// model of the live chip through this pointer.
FlashRomModel *g_flash = nullptr;

int romPageErase(uint32_t key, uint32_t instance, uint32_t page)
{
    return g_flash->pageErase(key, instance, page);
}

int romMassErase(uint32_t key, uint32_t instance)
{
    return g_flash->massErase(key, instance);
}

int romProgramMain(uint32_t key, uint32_t *src, uint32_t *dst, uint32_t words)
{
    return g_flash->program(key, src, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(dst)),
                            words);
}
} // namespace

FlashRomModel::FlashRomModel(Board &board, const Config &config)
    : board_(board), config_(config), data_(size(), 0xFF)
{
}

FlashRomModel::~FlashRomModel()
{
    if (g_flash == this)
    {
        g_flash = nullptr;
    }
}

void FlashRomModel::installFlashRoutines(hw_bootrom_t &table)
{
    table.flash_page_erase = romPageErase;
    table.flash_mass_erase = romMassErase;
    table.flash_program_main = romProgramMain;
    g_flash = this;
}

uint32_t FlashRomModel::read(uint32_t offset, unsigned size)
{
    uint32_t v = 0;
    for (unsigned i = 0; i < size && offset + i < data_.size(); i++)
    {
        v |= uint32_t{data_[offset + i]} << (8 * i);
    }
    return v;
}

void FlashRomModel::write(uint32_t, uint32_t, unsigned)
{
    coreWrites_++;
}

int FlashRomModel::pageErase(uint32_t key, uint32_t instance, uint32_t page)
{
    int result = 0;
    if (failErase_)
    {
        result = *failErase_;
        failErase_.reset();
    }
    else if (key != config_.programKey)
    {
        result = kErrKey;
    }
    else if (instance >= config_.instances || page >= config_.instanceSize / config_.pageSize)
    {
        result = kErrRange;
    }
    else
    {
        const uint32_t start = instance * config_.instanceSize + page * config_.pageSize;
        std::fill_n(data_.begin() + start, config_.pageSize, uint8_t{0xFF});
        board_.elapse(config_.pageEraseNs);
    }
    eraseLog_.push_back({key, instance, page, result});
    return result;
}

int FlashRomModel::massErase(uint32_t key, uint32_t instance)
{
    if (key != config_.programKey)
    {
        return kErrKey;
    }
    if (instance >= config_.instances)
    {
        return kErrRange;
    }
    std::fill_n(data_.begin() + instance * config_.instanceSize, config_.instanceSize,
                uint8_t{0xFF});
    board_.elapse((config_.instanceSize / config_.pageSize) * config_.pageEraseNs);
    return 0;
}

uint32_t FlashRomModel::sourceWord(const uint32_t *source, uint32_t index) const
{
    const uintptr_t address = reinterpret_cast<uintptr_t>(source) + 4u * uintptr_t{index};
    if (address >= config_.sramBase && address < config_.sramTop)
    {
        return board_.bus().read(static_cast<uint32_t>(address), 4);
    }
    return source[index];
}

int FlashRomModel::program(uint32_t key, const uint32_t *source, uint32_t destination,
                           uint32_t words)
{
    ProgramCall call{key, reinterpret_cast<uintptr_t>(source), destination, words, {}, 0};
    const uint32_t instanceStart = destination & ~(config_.instanceSize - 1u);
    const uint64_t end = uint64_t{destination} + 4u * uint64_t{words};
    const uintptr_t sourceEnd = call.source + 4u * uintptr_t{words};

    if (failProgram_)
    {
        call.result = *failProgram_;
        failProgram_.reset();
    }
    else if (key != config_.programKey)
    {
        call.result = kErrKey;
    }
    else if ((destination & 3u) != 0)
    {
        call.result = kErrAlign;
    }
    else if (destination >= size() || end > uint64_t{instanceStart} + config_.instanceSize)
    {
        call.result = kErrRange;
    }
    else if (config_.refuseSourceAtSramTop && sourceEnd == config_.sramTop)
    {
        call.result = kErrSourceAtSramTop;
    }
    else
    {
        for (uint32_t i = 0; i < words; i++)
        {
            const uint32_t w = sourceWord(source, i);
            call.data.push_back(w);
            const uint32_t at = destination + 4u * i;
            for (unsigned b = 0; b < 4; b++)
            {
                data_[at + b] &= static_cast<uint8_t>(w >> (8 * b));
            }
        }
        board_.elapse(words * config_.programWordNs);
    }
    const int result = call.result;
    programLog_.push_back(std::move(call));
    return result;
}

void FlashRomModel::load(uint32_t address, const std::vector<uint8_t> &bytes)
{
    for (std::size_t i = 0; i < bytes.size() && address + i < data_.size(); i++)
    {
        data_[address + i] = bytes[i];
    }
}

void FlashRomModel::loadWord(uint32_t address, uint32_t word)
{
    load(address, {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8),
                   static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 24)});
}

void FlashRomModel::eraseAll()
{
    std::fill(data_.begin(), data_.end(), uint8_t{0xFF});
}

uint32_t FlashRomModel::word(uint32_t address) const
{
    uint32_t v = 0;
    for (unsigned i = 0; i < 4 && address + i < data_.size(); i++)
    {
        v |= uint32_t{data_[address + i]} << (8 * i);
    }
    return v;
}

std::vector<uint8_t> FlashRomModel::bytes(uint32_t address, uint32_t length) const
{
    std::vector<uint8_t> out;
    for (uint32_t i = 0; i < length && address + i < data_.size(); i++)
    {
        out.push_back(data_[address + i]);
    }
    return out;
}

void FlashRomModel::clearLogs()
{
    eraseLog_.clear();
    programLog_.clear();
}

} // namespace sim

// Orvane3 flash and its boot-ROM helpers; see flash_model.hpp.
#include "sim/orvane3/flash_model.hpp"

#include <algorithm>

#include "hw/hw_bootrom.h"
#include "sim/board.hpp"

namespace sim::orvane3
{

namespace
{
// The boot-ROM table holds plain function pointers: they reach the model of
// the live chip through this one.
FlashModel *g_flash = nullptr;

constexpr uint32_t kSramBase = 0x10000000u;
constexpr uint32_t kSramTop = 0x10100000u;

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

FlashModel::FlashModel(Board &board) : board_(board), data_(kSize, 0xFF)
{
    hw_bootrom_t &rom = board_.bootrom();
    savedPageErase_ = rom.flash_page_erase;
    savedMassErase_ = rom.flash_mass_erase;
    savedProgram_ = rom.flash_program_main;
    rom.flash_page_erase = romPageErase;
    rom.flash_mass_erase = romMassErase;
    rom.flash_program_main = romProgramMain;
    g_flash = this;
}

FlashModel::~FlashModel()
{
    hw_bootrom_t &rom = board_.bootrom();
    rom.flash_page_erase = savedPageErase_;
    rom.flash_mass_erase = savedMassErase_;
    rom.flash_program_main = savedProgram_;
    if (g_flash == this)
    {
        g_flash = nullptr;
    }
}

uint32_t FlashModel::read(uint32_t offset, unsigned size)
{
    uint32_t v = 0;
    for (unsigned i = 0; i < size && offset + i < kSize; i++)
    {
        v |= uint32_t{data_[offset + i]} << (8 * i);
    }
    return v;
}

void FlashModel::write(uint32_t, uint32_t, unsigned)
{
    coreWrites_++;
}

int FlashModel::pageErase(uint32_t key, uint32_t instance, uint32_t page)
{
    int result = 0;
    if (failErase_)
    {
        result = *failErase_;
        failErase_.reset();
    }
    else if (key != O3_FLASH_PROGRAM_KEY)
    {
        result = kErrKey;
    }
    else if (instance >= O3_FLASH_INSTANCES || page >= O3_FLASH_PAGES_PER_INSTANCE)
    {
        result = kErrRange;
    }
    else
    {
        const uint32_t start = instance * O3_FLASH_INSTANCE_SIZE + page * O3_FLASH_PAGE_SIZE;
        std::fill_n(data_.begin() + start, O3_FLASH_PAGE_SIZE, uint8_t{0xFF});
        board_.elapse(kPageEraseNs);
    }
    eraseLog_.push_back({key, instance, page, result});
    return result;
}

int FlashModel::massErase(uint32_t key, uint32_t instance)
{
    if (key != O3_FLASH_PROGRAM_KEY)
    {
        return kErrKey;
    }
    if (instance >= O3_FLASH_INSTANCES)
    {
        return kErrRange;
    }
    std::fill_n(data_.begin() + instance * O3_FLASH_INSTANCE_SIZE, O3_FLASH_INSTANCE_SIZE,
                uint8_t{0xFF});
    board_.elapse(O3_FLASH_PAGES_PER_INSTANCE * kPageEraseNs);
    return 0;
}

uint32_t FlashModel::sourceWord(const uint32_t *source, uint32_t index) const
{
    const uintptr_t address = reinterpret_cast<uintptr_t>(source) + 4u * uintptr_t{index};
    if (address >= kSramBase && address < kSramTop)
    {
        return board_.bus().read(static_cast<uint32_t>(address), 4);
    }
    return source[index];
}

int FlashModel::program(uint32_t key, const uint32_t *source, uint32_t destination, uint32_t words)
{
    ProgramCall call{key, destination, {}, 0};
    const uint32_t instanceStart = destination & ~(O3_FLASH_INSTANCE_SIZE - 1u);
    const uint64_t end = uint64_t{destination} + 4u * uint64_t{words};
    if (failProgram_)
    {
        call.result = *failProgram_;
        failProgram_.reset();
    }
    else if (key != O3_FLASH_PROGRAM_KEY)
    {
        call.result = kErrKey;
    }
    else if ((destination & 3u) != 0)
    {
        call.result = kErrAlign;
    }
    else if (destination >= kSize || end > uint64_t{instanceStart} + O3_FLASH_INSTANCE_SIZE)
    {
        call.result = kErrRange;
    }
    else
    {
        for (uint32_t i = 0; i < words; i++)
        {
            const uint32_t w = sourceWord(source, i);
            call.data.push_back(w);
            for (unsigned b = 0; b < 4; b++)
            {
                data_[destination + 4u * i + b] &= static_cast<uint8_t>(w >> (8 * b));
            }
        }
        board_.elapse(words * kProgramWordNs);
    }
    const int result = call.result;
    programLog_.push_back(std::move(call));
    return result;
}

void FlashModel::load(uint32_t address, const std::vector<uint8_t> &bytes)
{
    for (std::size_t i = 0; i < bytes.size() && address + i < kSize; i++)
    {
        data_[address + i] = bytes[i];
    }
}

void FlashModel::loadWord(uint32_t address, uint32_t word)
{
    load(address, {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8),
                   static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 24)});
}

void FlashModel::eraseAll()
{
    std::fill(data_.begin(), data_.end(), uint8_t{0xFF});
}

uint32_t FlashModel::word(uint32_t address) const
{
    uint32_t v = 0;
    for (unsigned i = 0; i < 4 && address + i < kSize; i++)
    {
        v |= uint32_t{data_[address + i]} << (8 * i);
    }
    return v;
}

void FlashModel::clearLogs()
{
    eraseLog_.clear();
    programLog_.clear();
}

} // namespace sim::orvane3

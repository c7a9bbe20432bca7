// Orvane2 flash and boot-ROM routine model; see flash_model.hpp.
#include "sim/orvane2/flash_model.hpp"

#include <cstring>

#include "hw/hw_bootrom.h"
#include "sim/board.hpp"

namespace sim::orvane2
{

namespace
{
// The boot-ROM table holds plain function pointers: the routines reach the
// model of the live chip through this pointer.
FlashModel *g_flash = nullptr;

void romDelay(uint32_t count)
{
    Board &b = *Board::current();
    b.elapse(b.cpu().timeAfterCycles(0, uint64_t{count} * 3u));
}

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

bool inSram(uintptr_t address)
{
    return address >= ORVANE2_SRAM_BASE && address < ORVANE2_SRAM_TOP;
}
} // namespace

FlashModel::FlashModel(Board &board) : board_(board), data_(kSize, 0xFF) {}

FlashModel::~FlashModel()
{
    if (installed_)
    {
        std::memcpy(&board_.bootrom(), savedTable_.data(), sizeof(hw_bootrom_t));
    }
    if (g_flash == this)
    {
        g_flash = nullptr;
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
    table.flash_page_erase = romPageErase;
    table.flash_mass_erase = romMassErase;
    table.flash_program_main = romProgramMain;
    g_flash = this;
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
    else if (key != ORVANE2_FLASH_PROGRAM_KEY)
    {
        result = kErrKey;
    }
    else if (instance >= ORVANE2_FLASH_INSTANCES || page >= ORVANE2_FLASH_PAGES_PER_INSTANCE)
    {
        result = kErrRange;
    }
    else
    {
        const uint32_t start =
            instance * ORVANE2_FLASH_INSTANCE_SIZE + page * ORVANE2_FLASH_PAGE_SIZE;
        std::memset(&data_[start], 0xFF, ORVANE2_FLASH_PAGE_SIZE);
        board_.elapse(kPageEraseNs);
    }
    eraseLog_.push_back({key, instance, page, result});
    return result;
}

int FlashModel::massErase(uint32_t key, uint32_t instance)
{
    if (key != ORVANE2_FLASH_PROGRAM_KEY)
    {
        return kErrKey;
    }
    if (instance >= ORVANE2_FLASH_INSTANCES)
    {
        return kErrRange;
    }
    std::memset(&data_[instance * ORVANE2_FLASH_INSTANCE_SIZE], 0xFF, ORVANE2_FLASH_INSTANCE_SIZE);
    board_.elapse(ORVANE2_FLASH_PAGES_PER_INSTANCE * kPageEraseNs);
    return 0;
}

uint32_t FlashModel::sourceWord(const uint32_t *source, uint32_t index) const
{
    const uintptr_t address = reinterpret_cast<uintptr_t>(source) + 4u * uintptr_t{index};
    if (inSram(address))
    {
        return board_.bus().read(static_cast<uint32_t>(address), 4);
    }
    return source[index];
}

int FlashModel::program(uint32_t key, const uint32_t *source, uint32_t destination, uint32_t words)
{
    ProgramCall call{key, reinterpret_cast<uintptr_t>(source), destination, words, {}, 0};
    const uint32_t instanceStart = destination & ~(ORVANE2_FLASH_INSTANCE_SIZE - 1u);
    const uint64_t end = uint64_t{destination} + 4u * uint64_t{words};
    const uintptr_t sourceEnd = call.source + 4u * uintptr_t{words};

    if (failProgram_)
    {
        call.result = *failProgram_;
        failProgram_.reset();
    }
    else if (key != ORVANE2_FLASH_PROGRAM_KEY)
    {
        call.result = kErrKey;
    }
    else if ((destination & 3u) != 0)
    {
        call.result = kErrAlign;
    }
    else if (destination >= kSize || end > uint64_t{instanceStart} + ORVANE2_FLASH_INSTANCE_SIZE)
    {
        call.result = kErrRange;
    }
    else if (sourceEnd == ORVANE2_SRAM_TOP)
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
        board_.elapse(words * kProgramWordNs);
    }
    const int result = call.result;
    programLog_.push_back(std::move(call));
    return result;
}

void FlashModel::load(uint32_t address, const std::vector<uint8_t> &bytes)
{
    for (size_t i = 0; i < bytes.size() && address + i < kSize; i++)
    {
        data_[address + i] = bytes[i];
    }
}

void FlashModel::eraseAll()
{
    std::fill(data_.begin(), data_.end(), 0xFF);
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

std::vector<uint8_t> FlashModel::bytes(uint32_t address, uint32_t length) const
{
    std::vector<uint8_t> out;
    for (uint32_t i = 0; i < length && address + i < kSize; i++)
    {
        out.push_back(data_[address + i]);
    }
    return out;
}

void FlashModel::clearLogs()
{
    eraseLog_.clear();
    programLog_.clear();
}

} // namespace sim::orvane2

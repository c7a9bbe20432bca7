// On-chip flash and its boot-ROM routines; see flash_rom_model.hpp.
#include "sim/flash_rom_model.hpp"

#include <algorithm>
#include <span>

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
    // g_flash is only set once installFlashRoutines() has run, so these routines are only
    // reachable through the table after that.
    return g_flash->pageErase(key, instance, page);
}

int romMassErase(uint32_t key, uint32_t instance)
{
    return g_flash->massErase(key, instance);
}

int romProgramMain(uint32_t key, uint32_t *src, uint32_t *dst, uint32_t words)
{
    // The destination is a flash address handed over as a pointer, as on the
    // chip; it is never dereferenced on the host.
    const uintptr_t address = reinterpret_cast<uintptr_t>(dst);
    // On a 64-bit host, a pointer value above 32 bits cannot be a flash address. It is refused
    // here, before the model sees the call, so it is neither logged nor counted as rejected.
    if (address > 0xFFFFFFFFu)
    {
        return FlashArray::kErrArgument;
    }
    return g_flash->program(key, src, static_cast<uint32_t>(address), words);
}
} // namespace

FlashRomModel::FlashRomModel(Board &board, const Config &config)
    : board_(board), config_(config), array_(config.geometry)
{
}

FlashRomModel::~FlashRomModel()
{
    // Puts back the table entries that were saved at the first install.
    if (installed_)
    {
        hw_bootrom_t &rom = board_.bootrom();
        rom.flash_mass_erase = savedMassErase_;
        rom.flash_page_erase = savedPageErase_;
        rom.flash_program_main = savedProgram_;
    }
    // Cleared only if it still points here, so a model that installed its routines later keeps its
    // pointer.
    if (g_flash == this)
    {
        g_flash = nullptr;
    }
}

void FlashRomModel::installFlashRoutines()
{
    hw_bootrom_t &rom = board_.bootrom();
    // The previous entries are saved only on the first install, so installing twice never saves
    // this model's own routines as the originals.
    if (!installed_)
    {
        savedMassErase_ = rom.flash_mass_erase;
        savedPageErase_ = rom.flash_page_erase;
        savedProgram_ = rom.flash_program_main;
        installed_ = true;
    }
    rom.flash_mass_erase = romMassErase;
    rom.flash_page_erase = romPageErase;
    rom.flash_program_main = romProgramMain;
    g_flash = this;
}

uint32_t FlashRomModel::read(uint32_t offset, unsigned size)
{
    uint32_t v = 0;
    const auto mem = array_.contents();
    // Little-endian. Bytes past the array end read as 0, so a 4-byte read at the last byte returns
    // that byte in the low 8 bits.
    for (unsigned i = 0; i < size && offset + i < mem.size(); i++)
    {
        v |= uint32_t{mem[offset + i]} << (8 * i);
    }
    return v;
}

void FlashRomModel::write(uint32_t, uint32_t, unsigned)
{
    // Stores into the flash window change nothing here; they are only counted.
    ignoredStores_++;
}

int FlashRomModel::pageErase(uint32_t key, uint32_t instance, uint32_t page)
{
    int result = 0;
    // An injected failure is returned once. It leaves the array untouched and costs no time, and
    // it is logged like a real call.
    if (failErase_)
    {
        result = *failErase_;
        failErase_.reset();
    }
    else
    {
        result = array_.pageErase(key, instance, page);
        if (result == FlashArray::kOk)
        {
            // Only a successful erase costs virtual time.
            board_.elapse(config_.pageEraseNs);
        }
    }
    eraseLog_.push_back({key, instance, page, result});
    return result;
}

int FlashRomModel::massErase(uint32_t key, uint32_t instance)
{
    // Unlike pageErase, there is no injected failure and no log entry.
    const int result = array_.massErase(key, instance);
    if (result == FlashArray::kOk)
    {
        board_.elapse(config_.massEraseNs);
    }
    return result;
}

uint32_t FlashRomModel::sourceWord(const uint32_t *source, uint32_t index) const
{
    const uintptr_t address = reinterpret_cast<uintptr_t>(source) + 4u * uintptr_t{index};
    // Source words inside [sramBase, sramTop) are fetched over the board bus, so a model mapped
    // there answers the read. Any other address is read straight from host memory. Each word is
    // placed separately.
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
    const uintptr_t sourceEnd = call.source + 4u * uintptr_t{words};
    // An injected failure is taken once and read no source.
    if (failProgram_)
    {
        call.result = *failProgram_;
        failProgram_.reset();
    }
    else if (array_.programCheck(key, destination, words) != FlashArray::kOk ||
             (source == nullptr && words != 0))
    {
        // Rejected by the array's rules; the source is never read.
        call.result = array_.programMain(key, source, destination, words);
    }
    else if (config_.refuseSourceAtSramTop && sourceEnd == config_.sramTop)
    {
        // When configured, a source block that ends exactly at sramTop is refused before any word
        // is read. For example, 4 words from sramTop - 16 are refused. The call is still logged.
        call.result = kErrSourceAtSramTop;
    }
    else
    {
        // The words are copied into the log entry, so the log keeps what was offered for
        // programming.
        for (uint32_t i = 0; i < words; i++)
        {
            call.data.push_back(sourceWord(source, i));
        }
        call.result = array_.programMain(key, call.data.data(), destination, words);
        // Time is charged for every word even when programMain fails, for example on a torn write
        // after a power cut.
        board_.elapse(words * config_.programWordNs);
    }
    const int result = call.result;
    programLog_.push_back(std::move(call));
    return result;
}

void FlashRomModel::load(uint32_t address, const std::vector<uint8_t> &bytes)
{
    // A load is clipped to the array end and one starting past it is dropped. For example, 8 bytes
    // at size - 4 keep only 4.
    if (address < array_.size())
    {
        const size_t room = array_.size() - address;
        array_.preset(address, std::span(bytes.data(), std::min(bytes.size(), room)));
    }
}

void FlashRomModel::loadWord(uint32_t address, uint32_t word)
{
    // Little-endian, as the array stores programmed words.
    load(address, {static_cast<uint8_t>(word), static_cast<uint8_t>(word >> 8),
                   static_cast<uint8_t>(word >> 16), static_cast<uint8_t>(word >> 24)});
}

uint32_t FlashRomModel::word(uint32_t address) const
{
    uint32_t v = 0;
    // Near the end of the array fewer than 4 bytes come back, and the missing high bytes stay 0.
    const std::vector<uint8_t> b = bytes(address, 4);
    for (size_t i = 0; i < b.size(); i++)
    {
        v |= uint32_t{b[i]} << (8 * i);
    }
    return v;
}

std::vector<uint8_t> FlashRomModel::bytes(uint32_t address, uint32_t length) const
{
    std::vector<uint8_t> out;
    const auto mem = array_.contents();
    // The 64-bit counter keeps address + length from wrapping.
    for (uint64_t a = address; a < uint64_t{address} + length && a < mem.size(); a++)
    {
        out.push_back(mem[a]);
    }
    return out;
}

void FlashRomModel::clearLogs()
{
    eraseLog_.clear();
    programLog_.clear();
}

} // namespace sim

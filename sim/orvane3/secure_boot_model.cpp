// Orvane3 secure bootloader and information space; see secure_boot_model.hpp.
#include "sim/orvane3/secure_boot_model.hpp"

#include "hw/hw_bootrom.h"
#include "mv_hal_orvane3_regs.h"
#include "sim/board.hpp"
#include "sim/orvane3/flash_model.hpp"

namespace sim::orvane3
{

namespace
{
// The ROM hook is a static routine without this, so it reaches the model through this pointer,
// which the most recently constructed instance sets.
SecureBootModel *g_sbl = nullptr;
constexpr uint32_t kMaxEntries = 8;
} // namespace

SecureBootModel::SecureBootModel(Board &board, FlashModel &flash) : board_(board), flash_(flash)
{
    hw_bootrom_t &rom = board_.bootrom();
    // Saves the ROM table entry and installs the hook in its place; the destructor puts the saved
    // entry back.
    savedRoutine_ = rom.sbl_version;
    rom.sbl_version = &SecureBootModel::versionRoutine;
    g_sbl = this;
}

SecureBootModel::~SecureBootModel()
{
    board_.bootrom().sbl_version = savedRoutine_;
    // Cleared only if it still points here, so a newer instance keeps its registration.
    if (g_sbl == this)
    {
        g_sbl = nullptr;
    }
}

uint32_t SecureBootModel::versionRoutine(uint32_t *version)
{
    SecureBootModel &self = *g_sbl;
    self.versionCalls_++;
    // Every call is counted, but the version is written only on status 0 and a non-null pointer.
    if (self.versionStatus_ == 0 && version != nullptr)
    {
        *version = self.versionWord_;
    }
    return self.versionStatus_;
}

void SecureBootModel::installBuild(uint32_t word0, uint32_t word1)
{
    // The two build words go to flash offsets 0 and 4.
    flash_.loadWord(0, word0);
    flash_.loadWord(4, word1);
}

void SecureBootModel::setVersionAnswer(uint32_t status, uint32_t versionWord)
{
    versionStatus_ = status;
    versionWord_ = versionWord;
}

void SecureBootModel::setSecureBootEnabled(bool enabled)
{
    Bus &bus = board_.bus();
    // Read-modify-write through the bus, so the MCUCTRL model's own write handling applies and
    // only the SECBOOT bit changes.
    const uint32_t word = bus.read(O3_MCUCTRL_BOOTLOADER, 4);
    bus.write(
        O3_MCUCTRL_BOOTLOADER,
        enabled ? word | O3_MCUCTRL_BOOTLOADER_SECBOOT : word & ~O3_MCUCTRL_BOOTLOADER_SECBOOT, 4);
}

SecureBootModel::OtaRequest SecureBootModel::otaRequest() const
{
    OtaRequest r;
    const uint32_t pointer = board_.bus().read(O3_MCUCTRL_OTA_POINTER, 4);
    r.pending = (pointer & O3_OTA_POINTER_VALID) != 0;
    r.bootloaderImage = (pointer & O3_OTA_POINTER_SBL) != 0;
    r.list = pointer & O3_OTA_POINTER_ADDR_MASK;
    // Reads at most kMaxEntries words from the list and stops at the first erased word, e.g. two
    // entries then 0xFFFFFFFF give two entries.
    for (uint32_t i = 0; i < kMaxEntries; i++)
    {
        const uint32_t word = flash_.word(r.list + 4 * i);
        if (word == 0xFFFFFFFFu)
        {
            break;
        }
        r.entries.push_back(word);
    }
    return r;
}

uint32_t SecureBootModel::readWord(uint32_t offset)
{
    // Only the version word decodes; every other offset reads as erased flash.
    return offset == O3_INFO0_VERSION - O3_INFO0_BASE ? info0Version_ : 0xFFFFFFFFu;
}

} // namespace sim::orvane3

// The Orvane3 secure bootloader as the application sees it, and the flash
// information space it reads.
//
// What it models:
// - The information space (0x50020000, 8 KB): erased (0xFFFFFFFF) but for
//   its version word at 0x50020040, set by the test; core writes are
//   ignored.
// - The bootloader image: its first two words in main flash (installBuild()
//   writes them), and its version routine, installed into the boot-ROM
//   table: it stores the version word the test set and returns the test's
//   status.
// - What the bootloader leaves in the MCU control block at boot (secure
//   boot enabled, bit 2 of 0x400201A4), set by the test.
// - What it would do at the next reset with the OTA list: otaRequest()
//   reads the OTA pointer register and the descriptor list from flash, as
//   the bootloader does.
//
// What it approximates: the bootloader never runs; the version routine is
// reachable whatever the flash holds.
#pragma once

#include <cstdint>
#include <vector>

#include "sim/word_model.hpp"

namespace sim
{
class Board;
}

namespace sim::orvane3
{

class FlashModel;

class SecureBootModel final : public WordModel
{
  public:
    SecureBootModel(Board &board, FlashModel &flash);
    ~SecureBootModel() override;
    const char *name() const override { return "orvane3.info0"; }
    void reset() override {}

    void setInfo0Version(uint32_t version) { info0Version_ = version; }
    // Writes the bootloader's stack pointer and reset vector words.
    void installBuild(uint32_t word0, uint32_t word1);
    void setVersionAnswer(uint32_t status, uint32_t versionWord);
    unsigned versionCalls() const { return versionCalls_; }
    void setSecureBootEnabled(bool enabled);

    struct OtaRequest
    {
        bool pending = false;          // pointer bit 0
        bool bootloaderImage = false;  // pointer bit 1
        uint32_t list = 0;             // descriptor page
        std::vector<uint32_t> entries; // words before the end marker (at most 8)
    };
    OtaRequest otaRequest() const;

  protected:
    uint32_t readWord(uint32_t offset) override;
    void writeWord(uint32_t, uint32_t, uint32_t) override {}

  private:
    static uint32_t versionRoutine(uint32_t *version);

    Board &board_;
    FlashModel &flash_;
    uint32_t info0Version_ = 0xFFFFFFFFu;
    uint32_t versionStatus_ = 0;
    uint32_t versionWord_ = 0;
    unsigned versionCalls_ = 0;
    uint32_t (*savedRoutine_)(uint32_t *) = nullptr;
};

} // namespace sim::orvane3

// Orvane3 main flash (0x00000000): two instances of 512 KB in 8 KB pages, and
// the boot-ROM helpers that erase and program it.
//
// What it models:
// - Reads return the stored bytes (erased flash reads 0xFF). Stores from the
//   core do not change flash; they are ignored and counted.
// - Page erase (key, instance, page) sets the page to 0xFF; mass erase one
//   instance; programming (key, source words, destination, count) ANDs each
//   word into flash, so programming only clears bits. A wrong key, an
//   instance or page out of range, an unaligned destination or a range
//   beyond the instance fails with a non-zero result and changes nothing.
// - An erase costs 2 ms and each programmed word 10 us of virtual time.
// - Calls are logged, and the next erase or program can be made to fail.
//
// What it approximates: a program call's source words are read from the
// host pointer it is given, except sources inside the chip's SRAM window,
// which are read from the bus; no read-while-write stall; the flash is 1 MB
// whatever size the part number reports.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "mv_hal_orvane3_regs.h"
#include "sim/clock.hpp"
#include "sim/model.hpp"

struct hw_bootrom_t;

namespace sim
{
class Board;
}

namespace sim::orvane3
{

class FlashModel final : public Model
{
  public:
    static constexpr uint32_t kSize = O3_FLASH_INSTANCES * O3_FLASH_INSTANCE_SIZE;
    static constexpr int kErrKey = 1;
    static constexpr int kErrRange = 2;
    static constexpr int kErrAlign = 3;
    static constexpr Time kPageEraseNs = 2 * kNsPerMs;
    static constexpr Time kProgramWordNs = 10 * kNsPerUs;

    struct EraseCall
    {
        uint32_t key;
        uint32_t instance;
        uint32_t page;
        int result;
    };
    struct ProgramCall
    {
        uint32_t key;
        uint32_t destination;
        std::vector<uint32_t> data;
        int result;
    };

    explicit FlashModel(Board &board);
    ~FlashModel() override;
    const char *name() const override { return "orvane3.flash"; }
    uint32_t read(uint32_t offset, unsigned size) override;
    void write(uint32_t offset, uint32_t value, unsigned size) override;

    // ---- Boot-ROM operations ----
    int pageErase(uint32_t key, uint32_t instance, uint32_t page);
    int massErase(uint32_t key, uint32_t instance);
    int program(uint32_t key, const uint32_t *source, uint32_t destination, uint32_t words);

    // ---- Test hooks ----
    void failNextErase(int result) { failErase_ = result; }
    void failNextProgram(int result) { failProgram_ = result; }
    // Contents bypassing the erase and program rules (images, fixtures).
    void load(uint32_t address, const std::vector<uint8_t> &bytes);
    void loadWord(uint32_t address, uint32_t word);
    void eraseAll();
    uint32_t word(uint32_t address) const;
    const std::vector<EraseCall> &eraseLog() const { return eraseLog_; }
    const std::vector<ProgramCall> &programLog() const { return programLog_; }
    void clearLogs();
    unsigned coreWrites() const { return coreWrites_; }

  private:
    uint32_t sourceWord(const uint32_t *source, uint32_t index) const;

    Board &board_;
    std::vector<uint8_t> data_;
    std::optional<int> failErase_, failProgram_;
    std::vector<EraseCall> eraseLog_;
    std::vector<ProgramCall> programLog_;
    unsigned coreWrites_ = 0;
    int (*savedPageErase_)(uint32_t, uint32_t, uint32_t) = nullptr;
    int (*savedMassErase_)(uint32_t, uint32_t) = nullptr;
    int (*savedProgram_)(uint32_t, uint32_t *, uint32_t *, uint32_t) = nullptr;
};

} // namespace sim::orvane3

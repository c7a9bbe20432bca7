// Orvane2 main flash (0x00000000): two instances of 512 KB in 8 KB pages,
// and the boot-ROM routines that erase and program it.
//
// What it models:
// - Reads return the stored bytes (erased flash reads 0xFF). Stores from the
//   core do not change flash; they are ignored and counted.
// - Page erase (key, instance, page) sets the page to 0xFF; programming
//   (key, source words, destination, count) ANDs each word into flash, so
//   programming can only clear bits. A wrong key, an instance or page out of
//   range, an unaligned destination or a range beyond the instance fails with
//   a nonzero result and changes nothing. Handing the program routine a
//   source range that ends exactly at the top of SRAM fails as well (that
//   defect of the ROM routine is why the driver splits such requests).
// - Each erase costs 1 ms and each programmed word 10 us of virtual time,
//   spent through the board so that events run meanwhile.
// - The delay routine costs three core cycles per count at the CPU model's
//   current core clock.
// - Every erase and program call is logged for tests, and the next erase or
//   program can be made to fail with a chosen result.
//
// What it approximates: a program call's source words are read from the
// host pointer it is given, except sources inside the chip's SRAM window
// (0x10000000..0x1003FFFF), which are read from the bus; no read-while-write
// stall of the core; the mass erase erases one instance.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "orvane2_regs.h"
#include "sim/clock.hpp"
#include "sim/model.hpp"

struct hw_bootrom_t;

namespace sim
{
class Board;
}

namespace sim::orvane2
{

class FlashModel final : public Model
{
  public:
    static constexpr uint32_t kSize = ORVANE2_FLASH_INSTANCES * ORVANE2_FLASH_INSTANCE_SIZE;

    // Results of the boot-ROM routines (0 is success).
    static constexpr int kErrKey = 1;
    static constexpr int kErrRange = 2;
    static constexpr int kErrAlign = 3;
    static constexpr int kErrSourceAtSramTop = 4;

    static constexpr Time kPageEraseNs = 1 * kNsPerMs;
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
        uintptr_t source;
        uint32_t destination;
        uint32_t words;
        std::vector<uint32_t> data; // the source words as the routine read them
        int result;
    };

    explicit FlashModel(Board &board);
    ~FlashModel() override;
    const char *name() const override { return "FLASH"; }
    uint32_t read(uint32_t offset, unsigned size) override;
    void write(uint32_t offset, uint32_t value, unsigned size) override;

    // ---- Boot-ROM operations ----
    int pageErase(uint32_t key, uint32_t instance, uint32_t page);
    int massErase(uint32_t key, uint32_t instance);
    int program(uint32_t key, const uint32_t *source, uint32_t destination, uint32_t words);

    // Installs the delay, erase and program routines into the board's boot-ROM
    // table (the previous table comes back when this model is destroyed).
    void installBootRom();

    // ---- Test hooks ----
    void failNextErase(int result) { failErase_ = result; }
    void failNextProgram(int result) { failProgram_ = result; }
    // Contents, bypassing the erase/program rules (images, fixtures).
    void load(uint32_t address, const std::vector<uint8_t> &bytes);
    void eraseAll();
    uint32_t word(uint32_t address) const;
    std::vector<uint8_t> bytes(uint32_t address, uint32_t length) const;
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
    bool installed_ = false;
    std::vector<uint8_t> savedTable_;
};

} // namespace sim::orvane2

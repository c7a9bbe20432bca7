// Main flash of the Orvane2 and Orvane3 chips as their boot-ROM routines see
// it: instances of equal size in pages, erase to 0xFF, programming that can
// only clear bits. Each chip's flash model supplies its geometry, program
// key, timings and SRAM window, and installs the routines its way.
//
// What it models:
// - Reads return the stored bytes (erased flash reads 0xFF). Stores from the
//   core do not change flash; they are ignored and counted.
// - Page erase (key, instance, page) sets the page to 0xFF; mass erase one
//   instance; programming (key, source words, destination, count) ANDs each
//   word into flash. A wrong key, an instance or page out of range, an
//   unaligned destination or a range beyond the instance fails with a nonzero
//   result and changes nothing; a chip may also refuse a source range that
//   ends exactly at the top of its SRAM.
// - Erase and program time is spent through the board so that events run
//   meanwhile.
// - Erase and program calls are logged, and the next erase or program can be
//   made to fail with a chosen result.
//
// What it approximates: a program call's source words are read from the host
// pointer it is given, except sources inside the chip's SRAM window, which
// are read from the bus; no read-while-write stall of the core.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "sim/clock.hpp"
#include "sim/model.hpp"

struct hw_bootrom_t;

namespace sim
{
class Board;

class FlashRomModel : public Model
{
  public:
    // Results of the boot-ROM routines (0 is success).
    static constexpr int kErrKey = 1;
    static constexpr int kErrRange = 2;
    static constexpr int kErrAlign = 3;
    static constexpr int kErrSourceAtSramTop = 4;

    struct Config
    {
        const char *name;
        uint32_t instances;
        uint32_t instanceSize; // a power of two
        uint32_t pageSize;
        uint32_t programKey;
        Time pageEraseNs;
        Time programWordNs;
        uint32_t sramBase;
        uint32_t sramTop;
        bool refuseSourceAtSramTop;
    };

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

    const char *name() const override { return config_.name; }
    uint32_t read(uint32_t offset, unsigned size) override;
    void write(uint32_t offset, uint32_t value, unsigned size) override;

    // ---- Boot-ROM operations ----
    int pageErase(uint32_t key, uint32_t instance, uint32_t page);
    int massErase(uint32_t key, uint32_t instance);
    int program(uint32_t key, const uint32_t *source, uint32_t destination, uint32_t words);

    // ---- Test hooks ----
    void failNextErase(int result) { failErase_ = result; }
    void failNextProgram(int result) { failProgram_ = result; }
    // Contents, bypassing the erase/program rules (images, fixtures).
    void load(uint32_t address, const std::vector<uint8_t> &bytes);
    void loadWord(uint32_t address, uint32_t word);
    void eraseAll();
    uint32_t word(uint32_t address) const;
    std::vector<uint8_t> bytes(uint32_t address, uint32_t length) const;
    const std::vector<EraseCall> &eraseLog() const { return eraseLog_; }
    const std::vector<ProgramCall> &programLog() const { return programLog_; }
    void clearLogs();
    unsigned coreWrites() const { return coreWrites_; }

  protected:
    FlashRomModel(Board &board, const Config &config);
    ~FlashRomModel() override;

    // Points the table's erase and program routines at this model; they stay
    // with it until another flash model installs its own or this one goes.
    void installFlashRoutines(hw_bootrom_t &table);

    Board &board_;

  private:
    uint32_t size() const { return config_.instances * config_.instanceSize; }
    uint32_t sourceWord(const uint32_t *source, uint32_t index) const;

    Config config_;
    std::vector<uint8_t> data_;
    std::optional<int> failErase_, failProgram_;
    std::vector<EraseCall> eraseLog_;
    std::vector<ProgramCall> programLog_;
    unsigned coreWrites_ = 0;
};

} // namespace sim

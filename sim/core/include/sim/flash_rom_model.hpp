// On-chip flash on the virtual board and the boot-ROM routines that erase
// and program it, for every chip generation: the flash array
// (flash_array.hpp) mapped for reads, with each chip's geometry, key,
// timings and SRAM window; each chip's flash model supplies those and
// installs the routines.
//
// What it models:
// - Reads return the stored bytes (erased flash reads 0xFF). Stores from the
//   core do not change flash; they are ignored and counted.
// - The boot-ROM table's mass erase, page erase and main-flash program
//   routines act on the array under its rules; a chip may also refuse a
//   program source range that ends exactly at the top of its SRAM.
// - A call that acts spends the chip's erase or per-word program time through
//   the board, so that events run meanwhile; a rejected call costs nothing.
// - Page erase and program calls are logged, and the next page erase or
//   program can be made to fail with a chosen result.
//
// What it approximates: a program call's source words are read from the host
// pointer it is given, except sources inside the chip's SRAM window, which
// are read from the bus; no read-while-write stall of the core.
#pragma once

#include <cstdint>
#include <optional>
#include <vector>

#include "sim/clock.hpp"
#include "sim/flash_array.hpp"
#include "sim/model.hpp"

struct hw_bootrom_t;

namespace sim
{
class Board;

class FlashRomModel : public Model
{
  public:
    // Program result for a source ending at the top of SRAM, where the chip
    // refuses it (the array's results are FlashArray::kOk ... kErrFailed).
    static constexpr int kErrSourceAtSramTop = 4;

    struct Config
    {
        const char *name;
        FlashArray::Geometry geometry; // instance size a power of two
        Time massEraseNs;
        Time pageEraseNs;
        Time programWordNs;
        // Program sources inside [sramBase, sramTop) are read from the bus.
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
    // The array under the routines: its counters, failing instances, raw
    // contents.
    FlashArray &array() { return array_; }
    const FlashArray &array() const { return array_; }
    void failNextErase(int result) { failErase_ = result; }
    void failNextProgram(int result) { failProgram_ = result; }
    // Contents, bypassing the erase/program rules (images, fixtures); bytes
    // beyond the array are dropped.
    void load(uint32_t address, const std::vector<uint8_t> &bytes);
    void loadWord(uint32_t address, uint32_t word);
    void eraseAll() { array_.fill(FlashArray::kErased); }
    // Stored bytes; beyond the array they read 0.
    uint32_t word(uint32_t address) const;
    std::vector<uint8_t> bytes(uint32_t address, uint32_t length) const;
    const std::vector<EraseCall> &eraseLog() const { return eraseLog_; }
    const std::vector<ProgramCall> &programLog() const { return programLog_; }
    void clearLogs();
    unsigned ignoredStores() const { return ignoredStores_; }

  protected:
    FlashRomModel(Board &board, const Config &config);
    // Puts back the routines installFlashRoutines() replaced.
    ~FlashRomModel() override;

    // Points the board's erase and program routines at this model; they stay
    // with it until another flash model installs its own or this one goes.
    void installFlashRoutines();

    Board &board_;

  private:
    uint32_t sourceWord(const uint32_t *source, uint32_t index) const;

    Config config_;
    FlashArray array_;
    std::optional<int> failErase_, failProgram_;
    std::vector<EraseCall> eraseLog_;
    std::vector<ProgramCall> programLog_;
    unsigned ignoredStores_ = 0;
    bool installed_ = false;
    int (*savedMassErase_)(uint32_t, uint32_t) = nullptr;
    int (*savedPageErase_)(uint32_t, uint32_t, uint32_t) = nullptr;
    int (*savedProgram_)(uint32_t, uint32_t *, uint32_t *, uint32_t) = nullptr;
};

} // namespace sim

// The first-generation chip's on-chip flash on the virtual board: the flash
// array mapped for reads at address 0, and the boot ROM's mass erase, page
// erase and main-flash program helpers installed in the board's boot-ROM
// table, acting on that array.
//
// What it approximates: see FlashArray for the array's rules. Stores to the
// flash address range change nothing (only the helpers write flash) and are
// counted. A helper that acts costs a fixed virtual time (kMassEraseNs,
// kPageEraseNs, kProgramWordNs per word), typical figures for NOR flash of this
// size rather than measured ones; a rejected call costs nothing. The OTP and
// SRAM-resident helpers are not modelled and keep the board's default routine.
#pragma once

#include <cstdint>

#include "sim/board.hpp"
#include "sim/model.hpp"
#include "sim/orvane/flash_array.hpp"

namespace sim::orvane
{

class FlashModel final : public Model
{
  public:
    static constexpr Time kMassEraseNs = 40 * kNsPerMs;
    static constexpr Time kPageEraseNs = 20 * kNsPerMs;
    static constexpr Time kProgramWordNs = 20 * kNsPerUs;

    // Maps the array at FlashArray::kBase and installs the helpers; one flash
    // model per board.
    explicit FlashModel(Board &board);
    // Unmaps the array and puts back the routines it replaced.
    ~FlashModel() override;
    FlashModel(const FlashModel &) = delete;
    FlashModel &operator=(const FlashModel &) = delete;

    const char *name() const override { return "orvane flash"; }
    uint32_t read(uint32_t offset, unsigned size) override;
    void write(uint32_t offset, uint32_t value, unsigned size) override;

    FlashArray &array() { return array_; }
    const FlashArray &array() const { return array_; }
    unsigned ignoredStores() const { return ignoredStores_; }

  private:
    static int romMassErase(uint32_t key, uint32_t instance);
    static int romPageErase(uint32_t key, uint32_t instance, uint32_t page);
    static int romProgramMain(uint32_t key, uint32_t *src, uint32_t *dst, uint32_t words);
    static FlashModel &current();

    Board &board_;
    FlashArray array_;
    unsigned ignoredStores_ = 0;
    int (*prevMassErase_)(uint32_t, uint32_t);
    int (*prevPageErase_)(uint32_t, uint32_t, uint32_t);
    int (*prevProgramMain_)(uint32_t, uint32_t *, uint32_t *, uint32_t);
};

} // namespace sim::orvane

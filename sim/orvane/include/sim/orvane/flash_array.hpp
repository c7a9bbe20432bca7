// The first-generation chip's flash array as its boot-ROM helpers see it: two
// instances of 256 KB in 2 KB pages, mass erase, page erase and word
// programming, each guarded by the program key.
//
// What it approximates: erasing sets bytes to 0xFF and programming ANDs the
// new words into the array, as NOR flash does, but the number of times a word
// is programmed between erases is not limited; the result codes are the
// model's own (0 is success, as on the chip); a program call may span both
// instances. A failing instance (test hook) rejects every erase or program
// that touches it and changes nothing.
//
// Pure storage and rules, with no virtual-board dependency, so the target
// image's emulation test drives the same array.
#pragma once

#include <array>
#include <cstdint>
#include <span>
#include <vector>

namespace sim::orvane
{

class FlashArray
{
  public:
    static constexpr uint32_t kBase = 0x00000000u;
    static constexpr uint32_t kInstances = 2;
    static constexpr uint32_t kInstanceBytes = 256u * 1024u;
    static constexpr uint32_t kPageBytes = 2048;
    static constexpr uint32_t kPagesPerInstance = kInstanceBytes / kPageBytes;
    static constexpr uint32_t kBytes = kInstances * kInstanceBytes;
    static constexpr uint8_t kErased = 0xFF;

    // Helper results.
    static constexpr int kOk = 0;
    static constexpr int kErrKey = 1;      // wrong write-guard key
    static constexpr int kErrArgument = 2; // instance, page, alignment or range
    static constexpr int kErrFailed = 3;   // the instance failed (injected)

    explicit FlashArray(uint32_t programKey);

    int massErase(uint32_t key, uint32_t instance);
    int pageErase(uint32_t key, uint32_t instance, uint32_t page);
    // Programs `words` little-endian words from `src` at flash address `dst`.
    int programMain(uint32_t key, const uint32_t *src, uint32_t dst, uint32_t words);

    uint8_t byte(uint32_t addr) const { return mem_.at(addr - kBase); }
    uint32_t word(uint32_t addr) const;
    std::span<const uint8_t> contents() const { return mem_; }

    // ---- Test hooks ----
    // While set, every erase or program that touches `instance` fails.
    void setInstanceFailing(uint32_t instance, bool failing);
    // Writes raw contents, as if an earlier image had been programmed.
    void preset(uint32_t addr, std::span<const uint8_t> bytes);
    // Fills the whole array with `value`.
    void fill(uint8_t value);

    struct Counters
    {
        unsigned massErases = 0;
        unsigned pageErases = 0;
        unsigned programs = 0;
        unsigned rejected = 0;
    };
    const Counters &counters() const { return counters_; }

  private:
    int reject(int code);
    bool failing(uint32_t first, uint32_t last) const;

    uint32_t key_;
    std::vector<uint8_t> mem_;
    std::array<bool, kInstances> failing_{};
    Counters counters_;
};

} // namespace sim::orvane

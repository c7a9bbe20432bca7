// On-chip flash as the boot-ROM helpers of the first-generation, Orvane2
// and Orvane3 chips see it: instances of equal size in pages, mass erase,
// page erase and word programming, each guarded by the program key. Each
// chip supplies its geometry and key, and whether a program call may run on
// from one instance into the next.
//
// What it models: erasing sets bytes to 0xFF and programming ANDs the new
// words into the array, as NOR flash does. A wrong key, an instance or page
// out of range, an unaligned destination, a range beyond the instance (or
// the array) or a missing source fails with a nonzero result and changes
// nothing. A failing instance (test hook) rejects every erase or program
// that touches it and changes nothing. Calls that act and calls rejected are
// counted.
//
// What it approximates: the number of times a word is programmed between
// erases is not limited; the result codes are the model's own (0 is success,
// as on the chips).
//
// Pure storage and rules, with no virtual-board dependency, so the flash
// algorithm's emulation test drives the same array as the boards do.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

namespace sim
{

class FlashArray
{
  public:
    static constexpr uint8_t kErased = 0xFF;

    // Helper results.
    static constexpr int kOk = 0;
    static constexpr int kErrKey = 1;      // wrong write-guard key
    static constexpr int kErrArgument = 2; // instance, page, alignment, range or source
    static constexpr int kErrFailed = 3;   // the instance failed (injected)

    struct Geometry
    {
        uint32_t instances;
        uint32_t instanceBytes;
        uint32_t pageBytes;
        uint32_t programKey;
        bool programAcrossInstances; // a program call may span two instances
    };

    explicit FlashArray(const Geometry &geometry);

    const Geometry &geometry() const { return geometry_; }
    uint32_t size() const { return static_cast<uint32_t>(mem_.size()); }

    int massErase(uint32_t key, uint32_t instance);
    int pageErase(uint32_t key, uint32_t instance, uint32_t page);
    // The result a program call would have, short of reading its source.
    int programCheck(uint32_t key, uint32_t dst, uint32_t words) const;
    // Programs `words` little-endian words from `src` at flash address `dst`.
    int programMain(uint32_t key, const uint32_t *src, uint32_t dst, uint32_t words);

    uint8_t byte(uint32_t addr) const { return mem_.at(addr); }
    uint32_t word(uint32_t addr) const;
    std::span<const uint8_t> contents() const { return mem_; }

    // ---- Test hooks ----
    // While set, every erase or program that touches `instance` fails.
    void setInstanceFailing(uint32_t instance, bool failing);
    // Writes raw contents, as if an earlier image had been programmed.
    void preset(uint32_t addr, std::span<const uint8_t> bytes);
    // Fills the whole array with `value`.
    void fill(uint8_t value);

    // Power fails once `calls` more erase or program calls have acted: the
    // call after them fails (kErrFailed), and so does every later one, until
    // restorePower(). When that call is a program, up to `tornWords` of its
    // first words are programmed before power goes (a torn program).
    void cutPowerAfter(unsigned calls, uint32_t tornWords = 0);
    void restorePower();
    bool powerLost() const { return powerLost_; }

    // The calls that acted, in order.
    struct Operation
    {
        enum class Kind
        {
            MassErase,
            PageErase,
            Program,
        };
        Kind kind;
        uint32_t address; // first byte touched
        uint32_t words;   // programmed words (0 for an erase)
    };
    const std::vector<Operation> &operations() const { return operations_; }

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
    int eraseCheck(uint32_t key, uint32_t instance, uint32_t page) const;
    bool failing(uint32_t first, uint32_t last) const;
    // True when power goes at this acting call (it then does not act).
    bool powerGoesNow();
    void programWords(const uint32_t *src, uint32_t dst, uint32_t words);

    Geometry geometry_;
    std::vector<uint8_t> mem_;
    std::vector<bool> failing_;
    Counters counters_;
    std::vector<Operation> operations_;
    std::optional<unsigned> callsBeforeCut_;
    uint32_t tornWords_ = 0;
    bool powerLost_ = false;
};

} // namespace sim

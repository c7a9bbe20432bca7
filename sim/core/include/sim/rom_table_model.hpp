// The identification words of a chip's debug ROM table (4 KB, on both chips
// at 0xF0000000): peripheral IDs 0..3 at 0xFE0 and component IDs 0..3 at
// 0xFF0, which the device-information calls read. Everything else in the
// table reads 0; writes are ignored. The IDs are the chip's (kept across
// resets).
#pragma once

#include <array>
#include <cstdint>

#include "sim/word_model.hpp"

namespace sim
{

class RomTableModel final : public WordModel
{
  public:
    static constexpr uint32_t kSize = 0x1000;
    static constexpr uint32_t kPid0 = 0xFE0; // PID n at kPid0 + 4n
    static constexpr uint32_t kCid0 = 0xFF0; // CID n at kCid0 + 4n
    // The published CoreSight component preamble.
    static constexpr std::array<uint32_t, 4> kComponentIds{0x0Du, 0x10u, 0x05u, 0xB1u};

    RomTableModel(const char *name, const std::array<uint32_t, 4> &pid,
                  const std::array<uint32_t, 4> &cid = kComponentIds)
        : name_(name), pid_(pid), cid_(cid)
    {
    }
    const char *name() const override { return name_; }
    void reset() override {}

    void setPeripheralIds(const std::array<uint32_t, 4> &pid) { pid_ = pid; }
    const std::array<uint32_t, 4> &peripheralIds() const { return pid_; }

  private:
    uint32_t readWord(uint32_t offset) override;
    void writeWord(uint32_t, uint32_t, uint32_t) override {}

    const char *name_;
    std::array<uint32_t, 4> pid_;
    std::array<uint32_t, 4> cid_;
};

} // namespace sim

// Identification words of the Orvane3 debug ROM table (0xF0000FE0..FFC):
// peripheral IDs 0..3 and component IDs 0..3. Everything else in the
// 4 KB table reads 0; writes are ignored.
#pragma once

#include <array>
#include <cstdint>

#include "sim/word_model.hpp"

namespace sim::orvane3
{

class CoreSightIdModel final : public WordModel
{
  public:
    static constexpr uint32_t kBase = 0xF0000000u;
    static constexpr uint32_t kSize = 0x1000u;

    CoreSightIdModel() = default;
    const char *name() const override { return "orvane3.romtable"; }
    void reset() override {}

    void setPeripheralIds(std::array<uint32_t, 4> pid) { pid_ = pid; }

  protected:
    uint32_t readWord(uint32_t offset) override;
    void writeWord(uint32_t, uint32_t, uint32_t) override {}

  private:
    std::array<uint32_t, 4> pid_{0x000000C3u, 0x000000B0u, 0x0000001Bu, 0x00000000u};
    // The published CoreSight component preamble.
    std::array<uint32_t, 4> cid_{0x0000000Du, 0x00000010u, 0x00000005u, 0x000000B1u};
};

} // namespace sim::orvane3

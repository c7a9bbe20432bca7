// Orvane2 MCU control block (0x40020000).
//
// What it models: the part number, chip identifiers, revision and vendor
// words from the chip configuration (read-only); the captured bus-fault
// addresses and fault status, set by a test hook as the chip would on a bus
// error, the status bits write-1-to-clear; the trace-port control register
// (bit 0: trace port enabled) as storage that the sleep code reads back.
//
// What it approximates: fault capture has no enable; other registers are
// storage.
#pragma once

#include <cstdint>

#include "sim/orvane2/chip_config.hpp"
#include "sim/word_model.hpp"

namespace sim::orvane2
{

class McuctrlModel final : public WordModel
{
  public:
    enum class FaultBus
    {
        ICode,
        DCode,
        System
    };

    explicit McuctrlModel(const ChipConfig &config);
    const char *name() const override { return "MCUCTRL"; }
    void reset() override;

    // Chip identity (takes effect at once; survives resets).
    void setChipRevision(uint32_t revision) { config_.chipRevision = revision; }
    void setPartNumber(uint32_t partNumber) { config_.partNumber = partNumber; }
    const ChipConfig &config() const { return config_; }

    // A bus error on `bus` at `address`: sets its status bit and address.
    void captureBusFault(FaultBus bus, uint32_t address);
    uint32_t faultStatus() const { return faultStatus_; }

    uint32_t traceportControl() const { return tpiuCtrl_; }
    bool traceportEnabled() const { return (tpiuCtrl_ & ORVANE2_MCUCTRL_TPIUCTRL_ENABLE) != 0; }

  private:
    uint32_t readWord(uint32_t offset) override;
    void writeWord(uint32_t offset, uint32_t value, uint32_t lanes) override;

    ChipConfig config_;
    uint32_t faultAddr_[3] = {};
    uint32_t faultStatus_ = 0;
    uint32_t tpiuCtrl_ = 0;
};

} // namespace sim::orvane2

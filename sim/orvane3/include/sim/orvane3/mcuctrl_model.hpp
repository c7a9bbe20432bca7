// Orvane3 MCU control block (0x40020000): identification registers, SKU,
// the feature-request handshake (BLE and burst), captured bus faults, the
// trace-port clock control and the OTA pointer.
//
// Approximations: identification values are whatever the test or board
// sets (defaults below); a feature request is answered after a fixed
// latency, granted unless a test refuses it (burst also needs SKU bit 0);
// withdrawing a request clears its status bits at once. Other registers of
// the block are plain storage.
#pragma once

#include <cstdint>

#include "sim/clock.hpp"
#include "sim/word_model.hpp"

namespace sim
{
class Board;
}

namespace sim::orvane3
{

class McuctrlModel final : public WordModel
{
  public:
    // Flash field 6 (1 MB), SRAM field 4 (256 KB), qualified.
    static constexpr uint32_t kDefaultPartNumber = 0x0B640001u;
    static constexpr uint32_t kDefaultRevision = 0x21u;
    static constexpr uint32_t kDefaultSku = 0x3u; // burst and BLE allowed
    static constexpr Time kDefaultFeatureLatencyNs = 5 * kNsPerUs;

    explicit McuctrlModel(Board &board);
    ~McuctrlModel() override;
    const char *name() const override { return "orvane3.mcuctrl"; }
    void reset() override;

    // Silicon identity: kept across resets.
    void setPartNumber(uint32_t pn) { partNumber_ = pn; }
    void setChipIds(uint32_t id0, uint32_t id1);
    void setRevision(uint32_t rev) { revision_ = rev; }
    void setVendorId(uint32_t id) { vendorId_ = id; }
    void setSku(uint32_t sku) { sku_ = sku; }
    uint32_t revision() const { return revision_ & 0xFFu; }

    // Feature handshake hooks: how the hardware answers the next requests.
    enum class Answer
    {
        Grant,  // acknowledge and report the feature available
        Deny,   // acknowledge, feature not available
        Silent, // never answer
    };
    void setFeatureLatency(Time ns) { featureLatency_ = ns; }
    void setBleAnswer(Answer a) { bleAnswer_ = a; }
    void setBurstAnswer(Answer a) { burstAnswer_ = a; }
    uint32_t featureEnable() const { return feature_; }
    bool burstGranted() const;

    // Bus fault capture: kind 0 instruction bus, 1 data bus, 2 system bus.
    void injectBusFault(unsigned kind, uint32_t address);
    // Bits 26..27 of the security feature word.
    void setSecurityFeatures(uint32_t twoBits);

    bool tracePortEnabled() const;

  protected:
    uint32_t readWord(uint32_t offset) override;
    void writeWord(uint32_t offset, uint32_t value, uint32_t lanes) override;

  private:
    void writeFeatureEnable(uint32_t value, uint32_t lanes);
    void handleRequest(uint32_t before, uint32_t after, uint32_t req, uint32_t ack, uint32_t avail,
                       EventId &event, Answer answer);

    Board &board_;
    uint32_t partNumber_ = kDefaultPartNumber;
    uint32_t chipId0_ = 0x00A1B2C3u;
    uint32_t chipId1_ = 0x0000D4E5u;
    uint32_t revision_ = kDefaultRevision;
    uint32_t vendorId_ = 0x4D564E45u;
    uint32_t sku_ = kDefaultSku;
    uint32_t feature_ = 0;
    uint32_t faultStatus_ = 0;
    uint32_t faultAddr_[3] = {0, 0, 0};
    Time featureLatency_ = kDefaultFeatureLatencyNs;
    Answer bleAnswer_ = Answer::Grant;
    Answer burstAnswer_ = Answer::Grant;
    EventId bleEvent_ = 0;
    EventId burstEvent_ = 0;
};

} // namespace sim::orvane3

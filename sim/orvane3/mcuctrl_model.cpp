// Orvane3 MCU control model; see mcuctrl_model.hpp.
#include "sim/orvane3/mcuctrl_model.hpp"

#include "mv_hal_orvane3_regs.h"
#include "sim/board.hpp"

namespace sim::orvane3
{

namespace
{
// Turns an absolute register address from the register header into the offset that readWord and
// writeWord receive; being constexpr, it can serve as a case label in their switches.
constexpr uint32_t off(uint32_t address)
{
    return address - O3_MCUCTRL_BASE;
}

// Both bits set means burst mode was granted; a denied request sets only the acknowledge bit, so
// burstGranted() needs the pair.
constexpr uint32_t kBurstStatus = O3_MCUCTRL_FEATURE_BURST_ACK | O3_MCUCTRL_FEATURE_BURST_AVAIL;
// The only FEATURE_ENABLE bits a bus write can change; writeFeatureEnable keeps every other bit as
// the handshake left it.
constexpr uint32_t kRequests = O3_MCUCTRL_FEATURE_BLE_REQ | O3_MCUCTRL_FEATURE_BURST_REQ;
} // namespace

McuctrlModel::McuctrlModel(Board &board) : board_(board) {}

McuctrlModel::~McuctrlModel()
{
    // Pending handshake callbacks capture this and references to these event fields, so they are
    // cancelled before the object goes away.
    board_.clock().cancel(bleEvent_);
    board_.clock().cancel(burstEvent_);
}

void McuctrlModel::reset()
{
    board_.clock().cancel(bleEvent_);
    board_.clock().cancel(burstEvent_);
    bleEvent_ = burstEvent_ = 0;
    feature_ = 0;
    faultStatus_ = 0;
    faultAddr_[0] = faultAddr_[1] = faultAddr_[2] = 0;
    // Part number, chip IDs, revision, vendor, SKU, the handshake answers and the latency are not
    // touched, so they survive a chip reset.
    storageClear();
}

void McuctrlModel::setChipIds(uint32_t id0, uint32_t id1)
{
    chipId0_ = id0;
    chipId1_ = id1;
}

bool McuctrlModel::burstGranted() const
{
    return (feature_ & kBurstStatus) == kBurstStatus;
}

void McuctrlModel::injectBusFault(unsigned kind, uint32_t address)
{
    // Kinds 0, 1 and 2 select the ICODE, DCODE and SYS address registers readWord returns; any
    // other kind is ignored. A second fault of the same kind overwrites the stored address, and
    // the status bit stays set until firmware writes 1 to it.
    if (kind < 3)
    {
        faultStatus_ |= 1u << kind;
        faultAddr_[kind] = address;
    }
}

void McuctrlModel::setSecurityFeatures(uint32_t twoBits)
{
    // Read-modify-write of the stored word: the SECURITY_FEATURES_MASK field is cleared and the
    // low two bits of twoBits are placed from bit 26, e.g. twoBits 2 gives 0x08000000 there. The
    // full lane mask makes storageWrite keep the whole word.
    const uint32_t o = off(O3_MCUCTRL_SECURITY_FEATURES);
    storageWrite(o, (storageRead(o) & ~O3_MCUCTRL_SECURITY_FEATURES_MASK) | ((twoBits & 3u) << 26),
                 0xFFFFFFFFu);
}

bool McuctrlModel::tracePortEnabled() const
{
    return (storageRead(off(O3_MCUCTRL_DEBUG_CTRL)) & O3_MCUCTRL_DEBUG_CTRL_TPIU_EN) != 0;
}

uint32_t McuctrlModel::readWord(uint32_t offset)
{
    // Decoded registers come from fields; every other offset, DEBUG_CTRL and SECURITY_FEATURES
    // included, is plain storage.
    switch (offset)
    {
        case off(O3_MCUCTRL_CHIP_PN):
            return partNumber_;
        case off(O3_MCUCTRL_CHIPID0):
            return chipId0_;
        case off(O3_MCUCTRL_CHIPID1):
            return chipId1_;
        case off(O3_MCUCTRL_CHIPREV):
            return revision_;
        case off(O3_MCUCTRL_VENDORID):
            return vendorId_;
        case off(O3_MCUCTRL_SKU):
            return sku_;
        case off(O3_MCUCTRL_FEATURE_ENABLE):
            return feature_;
        case off(O3_MCUCTRL_FAULT_ICODE_ADDR):
            return faultAddr_[0];
        case off(O3_MCUCTRL_FAULT_DCODE_ADDR):
            return faultAddr_[1];
        case off(O3_MCUCTRL_FAULT_SYS_ADDR):
            return faultAddr_[2];
        case off(O3_MCUCTRL_FAULT_STATUS):
            return faultStatus_;
        default:
            return storageRead(offset);
    }
}

void McuctrlModel::writeWord(uint32_t offset, uint32_t value, uint32_t lanes)
{
    switch (offset)
    {
        case off(O3_MCUCTRL_CHIP_PN):
        case off(O3_MCUCTRL_CHIPID0):
        case off(O3_MCUCTRL_CHIPID1):
        case off(O3_MCUCTRL_CHIPREV):
        case off(O3_MCUCTRL_VENDORID):
        case off(O3_MCUCTRL_SKU):
        case off(O3_MCUCTRL_FAULT_ICODE_ADDR):
        case off(O3_MCUCTRL_FAULT_DCODE_ADDR):
        case off(O3_MCUCTRL_FAULT_SYS_ADDR):
            return; // read-only
        case off(O3_MCUCTRL_FAULT_STATUS):
            // Only bits both written and set in value clear, e.g. status 0b101 and a write of
            // 0b001 leaves 0b100; bits in unwritten lanes stay.
            faultStatus_ &= ~(value & lanes); // write 1 to clear
            return;
        case off(O3_MCUCTRL_FEATURE_ENABLE):
            writeFeatureEnable(value, lanes);
            return;
        default:
            storageWrite(offset, value, lanes);
            return;
    }
}

// Only the request bits are writable; the status bits are the hardware's
// answer, given after the handshake latency.
void McuctrlModel::writeFeatureEnable(uint32_t value, uint32_t lanes)
{
    // before and after hold only request bits, e.g. a write of BLE_REQ alone when BURST_REQ was
    // set drops BURST_REQ, so after differs from before in both.
    const uint32_t before = feature_ & kRequests;
    const uint32_t after = merge(before, value, lanes) & kRequests;
    feature_ = (feature_ & ~kRequests) | after;

    handleRequest(before, after, O3_MCUCTRL_FEATURE_BLE_REQ, O3_MCUCTRL_FEATURE_BLE_ACK,
                  O3_MCUCTRL_FEATURE_BLE_AVAIL, bleEvent_, bleAnswer_);
    // A SKU without the burst bit turns a Grant into a Deny, so firmware sees ACK without AVAIL;
    // Deny and Silent pass through unchanged.
    const Answer burst = (sku_ & O3_MCUCTRL_SKU_BURST) == 0 && burstAnswer_ == Answer::Grant
                             ? Answer::Deny
                             : burstAnswer_;
    handleRequest(before, after, O3_MCUCTRL_FEATURE_BURST_REQ, O3_MCUCTRL_FEATURE_BURST_ACK,
                  O3_MCUCTRL_FEATURE_BURST_AVAIL, burstEvent_, burst);
}

void McuctrlModel::handleRequest(uint32_t before, uint32_t after, uint32_t req, uint32_t ack,
                                 uint32_t avail, EventId &event, Answer answer)
{
    // Dropping a request cancels any answer still in flight and clears its ACK and AVAIL at once,
    // with no latency.
    if ((after & req) == 0)
    {
        board_.clock().cancel(event);
        event = 0;
        feature_ &= ~(ack | avail);
        return;
    }
    // Only a 0-to-1 edge of the request schedules an answer; rewriting a request that is already
    // set does nothing, and Silent leaves the status bits unset.
    if ((before & req) != 0 || answer == Answer::Silent)
    {
        return;
    }
    const uint32_t status = answer == Answer::Grant ? (ack | avail) : ack;
    // The callback captures the event field by reference, so it marks the handshake finished by
    // zeroing the field that this object still owns.
    event = board_.clock().scheduleIn(featureLatency_,
                                      [this, status, &event]
                                      {
                                          event = 0;
                                          feature_ |= status;
                                      });
}

} // namespace sim::orvane3

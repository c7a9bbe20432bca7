// Orvane3 TPIU model; see tpiu_model.hpp.
#include "sim/orvane3/tpiu_model.hpp"

namespace sim::orvane3
{

namespace
{
constexpr uint32_t off(uint32_t address)
{
    return address - O3_TPIU_BASE;
}
// ACPR keeps only its low 16 bits.
constexpr uint32_t kPrescalerMask = 0xFFFFu;
} // namespace

void TpiuModel::reset()
{
    portSize_ = 1;
    prescaler_ = 0;
    protocol_ = 1;
    // Reset values for the formatter control, protocol and port size; the rest of the window is
    // cleared storage.
    ffcr_ = 0x102;
    itctrl_ = 0;
    storageClear();
}

bool TpiuModel::serialWire() const
{
    // Serial wire output needs the SWO NRZ protocol on a 1-bit port.
    return protocol_ == O3_TPIU_SPPR_SWO_NRZ && portSize_ == 1u;
}

uint32_t TpiuModel::swoBaud() const
{
    // Baud is the trace clock divided by prescaler plus one: prescaler 0 gives the full clock and
    // 1 gives half; it is 0 outside serial wire mode.
    return serialWire() ? kTraceClockHz / (prescaler_ + 1u) : 0u;
}

uint32_t TpiuModel::readWord(uint32_t offset)
{
    switch (offset)
    {
        case off(O3_TPIU_SSPSR):
            return supported_;
        case off(O3_TPIU_CSPSR):
            return portSize_;
        case off(O3_TPIU_ACPR):
            return prescaler_;
        case off(O3_TPIU_SPPR):
            return protocol_;
        case off(O3_TPIU_FFCR):
            return ffcr_;
        case off(O3_TPIU_ITCTRL):
            return itctrl_;
        default:
            // Offsets without a modelled register read back whatever was last stored there.
            return storageRead(offset);
    }
}

void TpiuModel::writeWord(uint32_t offset, uint32_t value, uint32_t lanes)
{
    switch (offset)
    {
        case off(O3_TPIU_SSPSR):
            // SSPSR ignores writes, so supported_ keeps its value.
            return; // read-only
        case off(O3_TPIU_CSPSR):
            portSize_ = merge(portSize_, value, lanes);
            return;
        case off(O3_TPIU_ACPR):
            prescaler_ = merge(prescaler_, value, lanes) & kPrescalerMask;
            return;
        case off(O3_TPIU_SPPR):
            // SPPR and ITCTRL keep only their low two bits.
            protocol_ = merge(protocol_, value, lanes) & 0x3u;
            return;
        case off(O3_TPIU_FFCR):
            ffcr_ = merge(ffcr_, value, lanes);
            return;
        case off(O3_TPIU_ITCTRL):
            itctrl_ = merge(itctrl_, value, lanes) & 0x3u;
            return;
        default:
            storageWrite(offset, value, lanes);
            return;
    }
}

} // namespace sim::orvane3

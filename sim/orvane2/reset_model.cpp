// Orvane2 reset generator model; see reset_model.hpp for what it covers.
#include "sim/orvane2/reset_model.hpp"

#include "orvane2_regs.h"
#include "sim/board.hpp"

namespace sim::orvane2
{

namespace
{
constexpr uint32_t kSwPoiOffset = ORVANE2_RSTGEN_SWPOI - ORVANE2_RSTGEN_BASE;
}

void ResetModel::reset()
{
    // The request counters describe the whole simulated session, so they
    // survive the reset they cause; only the storage goes back to zero.
    storageClear();
}

uint32_t ResetModel::readWord(uint32_t offset)
{
    return offset == kSwPoiOffset ? 0u : storageRead(offset);
}

void ResetModel::writeWord(uint32_t offset, uint32_t value, uint32_t lanes)
{
    if (offset == kSwPoiOffset)
    {
        writeSoftwarePoi(value & lanes);
        return;
    }
    storageWrite(offset, value, lanes);
}

void ResetModel::writeSoftwarePoi(uint32_t value)
{
    if (value != ORVANE2_RSTGEN_POI_KEY)
    {
        rejected_++;
        return;
    }
    poiRequests_++;
    board_.requestReset(); // does not return: the image ends here
}

} // namespace sim::orvane2

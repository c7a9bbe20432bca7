// Orvane3 debug ROM table identification; see coresight_id_model.hpp.
#include "sim/orvane3/coresight_id_model.hpp"

#include "mv_hal_orvane3_regs.h"

namespace sim::orvane3
{

// Returns the peripheral ID words for offsets from PID0 up to CID0 and the component ID words from
// CID0 up to kSize, one word per 4 bytes; any other offset reads 0.
uint32_t CoreSightIdModel::readWord(uint32_t offset)
{
    const uint32_t pid0 = O3_CORESIGHT_PID0 - kBase;
    const uint32_t cid0 = O3_CORESIGHT_CID0 - kBase;
    if (offset >= pid0 && offset < cid0)
    {
        return pid_[(offset - pid0) / 4];
    }
    if (offset >= cid0 && offset < kSize)
    {
        return cid_[(offset - cid0) / 4];
    }
    return 0;
}

} // namespace sim::orvane3

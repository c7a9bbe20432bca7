// Running speed and cadence sensor server profile.

#include "rscps_api.h"

#include "byte_stream.h"
#include "svc_rscs.h"

namespace
{

// One speed measurement waiting to be sent. The bits of flags record which optional fields (stride
// length, total distance) are present, and the walking or running status.
struct rscpSmData_t
{
    uint8_t flags;
    uint16_t speed;
    uint8_t cadence;
    uint16_t stride;
    uint32_t distance;
};

// The one pending measurement for all connections. RscpsSetParameter fills it;
// RscpsSendSpeedMeasurement sends it and then clears it.
rscpSmData_t rscpSmData;

// Flags, speed, cadence, stride length, total distance.
constexpr uint16_t kMaxRsmLen = 1 + 2 + 1 + 2 + 4;

// The mask of one flag bit; bit(2) is 0x04. An index of 8 or more leaves 0 after the cast.
constexpr uint8_t bit(uint8_t index)
{
    return static_cast<uint8_t>(1u << index);
}

} // namespace

extern "C" void RscpsSetFeatures(uint16_t features)
{
    uint8_t value[2];
    ByteWriter(value, sizeof(value)).u16(features);
    AttsSetAttr(RSCS_RSF_HDL, sizeof(value), value);
}

extern "C" void RscpsSetParameter(uint8_t type, uint32_t value)
{
    switch (type)
    {
        case RSCPS_SM_PARAM_SPEED:
            rscpSmData.speed = static_cast<uint16_t>(value);
            break;
        case RSCPS_SM_PARAM_CADENCE:
            rscpSmData.cadence = static_cast<uint8_t>(value);
            break;
        case RSCPS_SM_PARAM_STRIDE_LENGTH:
            rscpSmData.stride = static_cast<uint16_t>(value);
            // Setting the stride also marks it present, so the next notification carries it.
            rscpSmData.flags |= bit(RSCPS_ISLP_FLAG_INDEX);
            break;
        case RSCPS_SM_PARAM_TOTAL_DISTANCE:
            rscpSmData.distance = value;
            rscpSmData.flags |= bit(RSCPS_TDP_FLAG_INDEX);
            break;
        // A nonzero status sets the status bit and zero clears it; the other flag bits stay as
        // they are.
        case RSCPS_SM_PARAM_STATUS:
            if (value != 0)
            {
                rscpSmData.flags |= bit(RSCPS_WRS_FLAG_INDEX);
            }
            else
            {
                rscpSmData.flags &= static_cast<uint8_t>(~bit(RSCPS_WRS_FLAG_INDEX));
            }
            break;
        // An unknown parameter type changes nothing.
        default:
            break;
    }
}

extern "C" void RscpsSendSpeedMeasurement(dmConnId_t connId)
{
    uint8_t buf[kMaxRsmLen];
    ByteWriter w(buf, sizeof(buf));
    w.u8(rscpSmData.flags);
    w.u16(rscpSmData.speed);
    w.u8(rscpSmData.cadence);
    // Optional fields go in only when flagged, so the length varies: 4 bytes for flags, speed and
    // cadence alone, and 10 (kMaxRsmLen) with both stride and distance.
    if ((rscpSmData.flags & bit(RSCPS_ISLP_FLAG_INDEX)) != 0)
    {
        w.u16(rscpSmData.stride);
    }
    if ((rscpSmData.flags & bit(RSCPS_TDP_FLAG_INDEX)) != 0)
    {
        w.u32(rscpSmData.distance);
    }
    AttsHandleValueNtf(connId, RSCS_RSM_HDL, static_cast<uint16_t>(w.len()), buf);
    // Fields and flags all return to zero after sending, so stride or distance is sent again only
    // if it is set again.
    rscpSmData = rscpSmData_t{};
}

extern "C" void RscpsResetState(void)
{
    rscpSmData = rscpSmData_t{};
}

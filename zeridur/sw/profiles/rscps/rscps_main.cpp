// Running speed and cadence sensor server profile.

#include "rscps_api.h"

#include "svc_rscs.h"

namespace
{

struct rscpSmData_t
{
    uint8_t flags;
    uint16_t speed;
    uint8_t cadence;
    uint16_t stride;
    uint32_t distance;
};

rscpSmData_t rscpSmData;

// Flags, speed, cadence, stride length, total distance.
constexpr uint16_t kMaxRsmLen = 1 + 2 + 1 + 2 + 4;

constexpr uint8_t bit(uint8_t index)
{
    return static_cast<uint8_t>(1u << index);
}

} // namespace

extern "C" void RscpsSetFeatures(uint16_t features)
{
    uint8_t value[2] = {static_cast<uint8_t>(features), static_cast<uint8_t>(features >> 8)};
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
            rscpSmData.flags |= bit(RSCPS_ISLP_FLAG_INDEX);
            break;
        case RSCPS_SM_PARAM_TOTAL_DISTANCE:
            rscpSmData.distance = value;
            rscpSmData.flags |= bit(RSCPS_TDP_FLAG_INDEX);
            break;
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
        default:
            break;
    }
}

extern "C" void RscpsSendSpeedMeasurement(dmConnId_t connId)
{
    uint8_t buf[kMaxRsmLen];
    uint16_t len = 0;
    buf[len++] = rscpSmData.flags;
    buf[len++] = static_cast<uint8_t>(rscpSmData.speed);
    buf[len++] = static_cast<uint8_t>(rscpSmData.speed >> 8);
    buf[len++] = rscpSmData.cadence;
    if ((rscpSmData.flags & bit(RSCPS_ISLP_FLAG_INDEX)) != 0)
    {
        buf[len++] = static_cast<uint8_t>(rscpSmData.stride);
        buf[len++] = static_cast<uint8_t>(rscpSmData.stride >> 8);
    }
    if ((rscpSmData.flags & bit(RSCPS_TDP_FLAG_INDEX)) != 0)
    {
        for (uint8_t i = 0; i < 4; i++)
        {
            buf[len++] = static_cast<uint8_t>(rscpSmData.distance >> (8 * i));
        }
    }
    AttsHandleValueNtf(connId, RSCS_RSM_HDL, len, buf);
    rscpSmData = rscpSmData_t{};
}

extern "C" void RscpsResetState(void)
{
    rscpSmData = rscpSmData_t{};
}

// Central side of the connection parameter update: a peripheral's request
// with valid values goes to the device manager (DM_REM_CONN_PARAM_REQ_IND)
// for the application to answer; values outside what a link may use are
// refused here.

#include "byte_stream.h"
#include "dm_api.h"
#include "l2c_main.h"

namespace
{

// Intervals in 1.25 ms, time-out in 10 ms units: the limits of a link, and
// a time-out longer than the longest gap latency allows.
bool validParams(const hciConnSpec_t &s)
{
    if (s.connIntervalMin < 6 || s.connIntervalMax > 3200 ||
        s.connIntervalMin > s.connIntervalMax || s.connLatency > 499 || s.supTimeout < 10 ||
        s.supTimeout > 3200)
    {
        return false;
    }
    // timeout * 10 ms > (1 + latency) * intervalMax * 1.25 ms * 2
    return uint32_t(s.supTimeout) * 4u > (1u + s.connLatency) * uint32_t(s.connIntervalMax);
}

} // namespace

void L2cMasterInit(void)
{
    l2cCb.master = TRUE;
}

void L2cDmConnUpdateRsp(uint8_t identifier, uint16_t handle, uint16_t result)
{
    uint8_t params[L2C_SIG_CONN_UPDATE_RSP_LEN];
    ByteWriter(params, sizeof(params)).u16(result);
    l2cSigSend(handle, L2C_SIG_CONN_UPDATE_RSP, identifier, sizeof(params), params);
}

bool_t l2cMasterRecvReq(uint16_t handle, uint8_t identifier, uint16_t len, const uint8_t *p)
{
    dmConnId_t connId;
    if (!l2cCb.master || len != L2C_SIG_CONN_UPDATE_REQ_LEN ||
        l2cConnByHandle(handle, &connId) == nullptr || DmConnRole(connId) != DM_ROLE_MASTER)
    {
        return FALSE;
    }
    ByteReader r(p, len);
    hciConnSpec_t spec{};
    spec.connIntervalMin = r.u16();
    spec.connIntervalMax = r.u16();
    spec.connLatency = r.u16();
    spec.supTimeout = r.u16();
    if (!validParams(spec))
    {
        L2cDmConnUpdateRsp(identifier, handle, L2C_CONN_PARAM_REJECTED);
        return TRUE;
    }
    dmL2cConnUpdateInd(identifier, handle, &spec);
    return TRUE;
}

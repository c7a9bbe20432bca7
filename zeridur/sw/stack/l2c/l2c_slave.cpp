// Peripheral side of the connection parameter update: the request to the
// central, its 30-second wait, and the answer back to the device manager.
// One request per link is out at a time (the device manager holds a second
// one back until the first is answered).

#include "byte_stream.h"
#include "dm_api.h"
#include "l2c_main.h"
#include "link_table.h"
#include "wsf_timer.h"

namespace
{

// The answer to the outstanding request of the link, if identifier is it.
bool_t answered(uint16_t handle, uint8_t identifier)
{
    l2cConn_t *pConn = l2cConnByHandle(handle, nullptr);
    if (pConn == nullptr || pConn->pendingId == 0 || pConn->pendingId != identifier)
    {
        return FALSE;
    }
    pConn->pendingId = 0;
    WsfTimerStop(&pConn->reqTimer);
    return TRUE;
}

} // namespace

void L2cSlaveInit(void)
{
    l2cCb.slave = TRUE;
}

void L2cSlaveHandlerInit(wsfHandlerId_t handlerId)
{
    l2cCb.handlerId = handlerId;
}

void L2cDmConnUpdateReq(uint16_t handle, hciConnSpec_t *pConnSpec)
{
    dmConnId_t connId;
    l2cConn_t *pConn = l2cConnByHandle(handle, &connId);
    if (pConn == nullptr)
    {
        return;
    }
    if (!l2cCb.slave || pConn->pendingId != 0)
    {
        dmL2cConnUpdateCnf(handle, HCI_ERR_CMD_DISALLOWED);
        return;
    }
    uint8_t params[L2C_SIG_CONN_UPDATE_REQ_LEN];
    ByteWriter w(params, sizeof(params));
    w.u16(pConnSpec->connIntervalMin);
    w.u16(pConnSpec->connIntervalMax);
    w.u16(pConnSpec->connLatency);
    w.u16(pConnSpec->supTimeout);
    pConn->pendingId = l2cNextId();
    pConn->reqTimer.handlerId = l2cCb.handlerId;
    pConn->reqTimer.msg.event = L2C_MSG_REQ_TIMEOUT;
    pConn->reqTimer.msg.param = connId;
    WsfTimerStartSec(&pConn->reqTimer, L2C_SIG_RTX_TIMEOUT_SEC);
    l2cSigSend(handle, L2C_SIG_CONN_UPDATE_REQ, pConn->pendingId, sizeof(params), params);
}

bool_t l2cSlaveRecvRsp(uint16_t handle, uint8_t identifier, uint16_t len, const uint8_t *p)
{
    if (len != L2C_SIG_CONN_UPDATE_RSP_LEN || !answered(handle, identifier))
    {
        return FALSE;
    }
    const uint16_t result = ByteReader(p, len).u16();
    dmL2cConnUpdateCnf(handle, result == L2C_CONN_PARAM_ACCEPTED ? HCI_SUCCESS
                                                                 : HCI_ERR_UNACCEPT_CONN_INTERVAL);
    return TRUE;
}

bool_t l2cSlaveRecvCmdRej(uint16_t handle, uint8_t identifier)
{
    if (!answered(handle, identifier))
    {
        return FALSE;
    }
    dmL2cConnUpdateCnf(handle, HCI_ERR_UNSUP_REMOTE_FEAT);
    return TRUE;
}

void L2cSlaveHandler(wsfEventMask_t event, wsfMsgHdr_t *pMsg)
{
    (void)event;
    if (pMsg == nullptr || pMsg->event != L2C_MSG_REQ_TIMEOUT)
    {
        return;
    }
    const dmConnId_t connId = static_cast<dmConnId_t>(pMsg->param);
    const uint16_t handle = DmConnHandle(connId);
    l2cConn_t *pConn = linkFind(l2cCb.conn, connId);
    if (handle == HCI_HANDLE_NONE || pConn == nullptr || pConn->pendingId == 0)
    {
        return;
    }
    pConn->pendingId = 0;
    dmL2cConnUpdateCnf(handle, HCI_ERR_LL_RESP_TIMEOUT);
}

void l2cSlaveConnClosed(l2cConn_t *pConn)
{
    pConn->pendingId = 0;
    WsfTimerStop(&pConn->reqTimer);
}

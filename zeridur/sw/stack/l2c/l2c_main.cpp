// L2CAP core: checks every received packet and hands it to its channel,
// sends PDUs of the channels, and passes the HCI layer's flow control on.
//
// A received packet is the ACL header (handle, length) then the L2CAP
// header (length, channel) and the payload. It is used only when the L2CAP
// length fills the ACL packet exactly and the link is known; packets of
// other channels, and every packet that fails these checks, are dropped.
// L2CAP frees every received packet once its channel has seen it.

#include "l2c_main.h"

#include "byte_stream.h"
#include "dm_api.h"
#include "hci_api.h"
#include "link_table.h"
#include "wsf_msg.h"
#include "wsf_trace.h"

l2cCb_t l2cCb;

namespace
{

l2cChan_t *chanOf(uint16_t cid)
{
    for (l2cChan_t &c : l2cCb.chan)
    {
        if (c.cid == cid && c.dataCback != nullptr)
        {
            return &c;
        }
    }
    return nullptr;
}

void recv(uint8_t *pPacket)
{
    // The HCI layer hands over whole packets of the length their ACL
    // header says.
    ByteReader acl(pPacket, HCI_ACL_HDR_LEN);
    const uint16_t handle = acl.u16() & HCI_HANDLE_MASK;
    const uint16_t aclLen = acl.u16();
    ByteReader r(pPacket + HCI_ACL_HDR_LEN, aclLen);
    const uint16_t len = r.u16();
    const uint16_t cid = r.u16();
    if (!r.ok())
    {
        return;
    }
    if (len != r.left())
    {
        WSF_TRACE_WARN2("L2C length %u disagrees with ACL length %u", len, aclLen);
        return;
    }
    // The link is looked up once here; the channels get its id.
    const dmConnId_t connId = DmConnIdByHandle(handle);
    if (connId == DM_CONN_ID_NONE)
    {
        return;
    }
    if (cid == L2C_CID_LE_SIGNALING)
    {
        l2cSigRecv(handle, len, r.rest());
    }
    else if (l2cChan_t *pChan = chanOf(cid))
    {
        pChan->dataCback(connId, len, r.rest());
    }
}

void aclCback(uint8_t *pPacket)
{
    recv(pPacket);
    WsfMsgFree(pPacket);
}

void flowCback(uint16_t handle, bool_t flowDisabled)
{
    const dmConnId_t connId = DmConnIdByHandle(handle);
    if (connId == DM_CONN_ID_NONE)
    {
        return;
    }
    wsfMsgHdr_t msg{};
    msg.param = connId;
    msg.event = flowDisabled ? L2C_CTRL_FLOW_DISABLE_IND : L2C_CTRL_FLOW_ENABLE_IND;
    for (l2cChan_t &c : l2cCb.chan)
    {
        if (c.ctrlCback != nullptr)
        {
            c.ctrlCback(&msg);
        }
    }
}

void dmCback(dmEvt_t *pEvt)
{
    const dmConnId_t connId = static_cast<dmConnId_t>(pEvt->hdr.param);
    if (pEvt->hdr.event == DM_CONN_OPEN_IND)
    {
        if (l2cConn_t *pConn = linkOpen(l2cCb.conn, connId))
        {
            pConn->pendingId = 0;
        }
    }
    else if (pEvt->hdr.event == DM_CONN_CLOSE_IND)
    {
        if (l2cConn_t *pConn = linkFind(l2cCb.conn, connId))
        {
            l2cSlaveConnClosed(pConn);
            linkClose(pConn);
        }
    }
}

} // namespace

l2cConn_t *l2cConnByHandle(uint16_t handle, dmConnId_t *pConnId)
{
    const dmConnId_t connId = DmConnIdByHandle(handle);
    if (pConnId != nullptr)
    {
        *pConnId = connId;
    }
    return linkFind(l2cCb.conn, connId);
}

void L2cInit(void)
{
    l2cCb.chan[0].cid = L2C_CID_ATT;
    l2cCb.chan[1].cid = L2C_CID_SMP;
    HciAclRegister(aclCback, flowCback);
    DmConnRegister(DM_CLIENT_ID_L2C, dmCback);
}

void L2cRegister(uint16_t cid, l2cDataCback_t dataCback, l2cCtrlCback_t ctrlCback)
{
    for (l2cChan_t &c : l2cCb.chan)
    {
        if (c.cid == cid)
        {
            c.dataCback = dataCback;
            c.ctrlCback = ctrlCback;
        }
    }
}

void L2cDataReq(uint16_t cid, uint16_t handle, uint16_t len, uint8_t *pPacket)
{
    ByteWriter w(pPacket, L2C_PAYLOAD_START);
    w.u16(static_cast<uint16_t>((handle & HCI_HANDLE_MASK) | HCI_PB_START_H2C));
    w.u16(static_cast<uint16_t>(len + L2C_HDR_LEN));
    w.u16(len);
    w.u16(cid);
    HciSendAclData(pPacket);
}

void L2cResetState(void)
{
    l2cCb = l2cCb_t{};
}

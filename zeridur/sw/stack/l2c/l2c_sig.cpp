// LE signalling channel: parses each command with a length-checked reader
// and hands it to the role that handles it. One rule for everything that
// cannot be handled: a malformed command, an unknown code, or a command not
// meant for this side of the link is answered with Command Reject "command
// not understood". A command whose identifier is 0 (never valid) and a
// Command Reject that answers nothing of ours are ignored, so two devices
// can never reject each other's rejects for ever.

#include "byte_stream.h"
#include "l2c_main.h"
#include "wsf_msg.h"

namespace
{

void reject(uint16_t handle, uint8_t identifier)
{
    uint8_t reason[2];
    ByteWriter(reason, sizeof(reason)).u16(L2C_REJ_NOT_UNDERSTOOD);
    l2cSigSend(handle, L2C_SIG_CMD_REJ, identifier, sizeof(reason), reason);
}

} // namespace

uint8_t l2cNextId(void)
{
    l2cCb.lastId = static_cast<uint8_t>(l2cCb.lastId + 1);
    if (l2cCb.lastId == 0)
    {
        l2cCb.lastId = 1;
    }
    return l2cCb.lastId;
}

void l2cSigSend(uint16_t handle, uint8_t code, uint8_t identifier, uint16_t len,
                const uint8_t *pParams)
{
    const uint16_t pduLen = static_cast<uint16_t>(L2C_SIG_HDR_LEN + len);
    auto *pPacket =
        static_cast<uint8_t *>(WsfMsgAlloc(static_cast<uint16_t>(L2C_PAYLOAD_START + pduLen)));
    if (pPacket == nullptr)
    {
        return;
    }
    ByteWriter w(pPacket + L2C_PAYLOAD_START, pduLen);
    w.u8(code);
    w.u8(identifier);
    w.u16(len);
    w.bytes(pParams, len);
    L2cDataReq(L2C_CID_LE_SIGNALING, handle, pduLen, pPacket);
}

void l2cSigRecv(uint16_t handle, uint16_t len, const uint8_t *p)
{
    ByteReader r(p, len);
    const uint8_t code = r.u8();
    const uint8_t identifier = r.u8();
    // Without code and identifier there is nobody to answer.
    if (!r.ok() || identifier == 0)
    {
        return;
    }
    const uint16_t cmdLen = r.u16();
    if (!r.ok() || cmdLen != r.left())
    {
        if (code != L2C_SIG_CMD_REJ)
        {
            reject(handle, identifier);
        }
        return;
    }
    const uint8_t *pParams = r.rest();

    bool_t handled = FALSE;
    switch (code)
    {
        case L2C_SIG_CMD_REJ:
            (void)l2cSlaveRecvCmdRej(handle, identifier);
            return;
        case L2C_SIG_CONN_UPDATE_REQ:
            handled = l2cMasterRecvReq(handle, identifier, cmdLen, pParams);
            break;
        case L2C_SIG_CONN_UPDATE_RSP:
            handled = l2cSlaveRecvRsp(handle, identifier, cmdLen, pParams);
            break;
        default:
            break;
    }
    if (!handled)
    {
        reject(handle, identifier);
    }
}

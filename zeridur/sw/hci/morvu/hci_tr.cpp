// H4 transport. Transmit hands each packet with its indicator to the driver.
// Receive is a byte-driven state machine kept across driver reads: an
// indicator, a header, then the payload straight into the packet's buffer.
//
// Lengths are computed in 32 bits and checked before a buffer is taken: an
// ACL packet longer than the reassembly limit is skipped (its payload is
// consumed without a buffer) and framing resumes behind it, so a corrupt or
// hostile length can neither wrap to a tiny buffer nor stall the receiver on
// an allocation that can never succeed. Bytes that are not a packet
// indicator are dropped until one arrives.

#include "hci_tr.h"

#include <cstring>

#include "byte_stream.h"
#include "hci_core.h"
#include "hci_drv.h"
#include "hci_main.h"
#include "wsf_msg.h"

hciTrRxCb_t hciTrRxCb;
hciTrTxCb_t hciTrTxCb;

void HciTrResetState(void)
{
    hciTrRxCb = hciTrRxCb_t{};
    hciTrTxCb = hciTrTxCb_t{};
}

namespace
{

uint16_t takeUpTo(uint16_t offered, uint16_t expected)
{
    return offered < expected ? offered : expected;
}

uint8_t headerLen(uint8_t type)
{
    return type == HCI_EVT_TYPE ? HCI_EVT_HDR_LEN : HCI_ACL_HDR_LEN;
}

// Called with the whole header in hdrRx. Returns false when no buffer was
// free (state unchanged, the caller stops and the next call retries).
bool startPayload()
{
    hciTrRxCb_t &rx = hciTrRxCb;
    const uint8_t hdrLen = headerLen(rx.pktIndRx);
    uint32_t payloadLen;
    uint32_t limit;
    ByteReader hdr(rx.hdrRx, hdrLen);
    if (rx.pktIndRx == HCI_EVT_TYPE)
    {
        hdr.skip(1); // event code
        payloadLen = hdr.u8();
        limit = 0xFFu;
    }
    else
    {
        hdr.skip(2); // handle and flags
        payloadLen = hdr.u16();
        limit = HciGetMaxRxAclLen();
    }

    const uint32_t total = hdrLen + payloadLen;
    if (payloadLen > limit || total > 0xFFFFu)
    {
        rx.pPktRx = nullptr;
        rx.iRx = static_cast<uint16_t>(payloadLen);
        rx.stateRx = payloadLen != 0 ? HCI_RX_STATE_DISCARD : HCI_RX_STATE_IDLE;
        return true;
    }

    uint8_t *pBuf = static_cast<uint8_t *>(rx.pktIndRx == HCI_EVT_TYPE
                                               ? WsfMsgAlloc(static_cast<uint16_t>(total))
                                               : WsfMsgDataAlloc(static_cast<uint16_t>(total), 0));
    if (pBuf == nullptr)
    {
        return false;
    }
    std::memcpy(pBuf, rx.hdrRx, hdrLen);
    rx.pPktRx = pBuf;
    rx.pDataRx = pBuf + hdrLen;
    rx.iRx = static_cast<uint16_t>(payloadLen);
    rx.stateRx = payloadLen != 0 ? HCI_RX_STATE_DATA : HCI_RX_STATE_COMPLETE;
    return true;
}

} // namespace

void hciTrSendCmd(uint8_t *pData)
{
    const uint16_t len = static_cast<uint16_t>(pData[2] + HCI_CMD_HDR_LEN);
    // Freed whether or not the driver took it: a command the controller did
    // not get is caught by the command guard, which reboots the radio; kept
    // here it could never be sent again.
    (void)hciDrvWrite(HCI_CMD_TYPE, len, pData);
    WsfMsgFree(pData);
}

namespace
{

bool writeAcl(uint8_t *pData)
{
    ByteReader hdr(pData, HCI_ACL_HDR_LEN);
    hdr.skip(2); // handle and flags
    const uint16_t len = static_cast<uint16_t>(hdr.u16() + HCI_ACL_HDR_LEN);
    return hciDrvWrite(HCI_ACL_TYPE, len, pData) == len;
}

} // namespace

void hciTrInit(void)
{
    hciTrTxCb.pHeld = nullptr;
    hciTrTxCb.pHeldConn = nullptr;
    hciTrTxCb.retryTimer = wsfTimer_t{};
    hciTrTxCb.retryTimer.handlerId = hciCb.handlerId;
    hciTrTxCb.retryTimer.msg.event = HCI_MSG_TX_RETRY;
}

void hciTrSendAclData(hciCoreConn_t *pConn, uint8_t *pData)
{
    // ACL data is never dropped here: an ATT value or an SMP PDU the driver
    // could not take now (the controller not ready) is held, and the core
    // writes nothing behind it until it has gone.
    if (hciTrTxCb.pHeld == nullptr && writeAcl(pData))
    {
        hciCoreTxAclComplete(pConn, pData);
        return;
    }
    hciTrTxCb.pHeld = pData;
    hciTrTxCb.pHeldConn = pConn;
    WsfTimerStartMs(&hciTrTxCb.retryTimer, HCI_TR_RETRY_MS);
}

bool_t hciTrAclHeld(void)
{
    return hciTrTxCb.pHeld != nullptr ? TRUE : FALSE;
}

void hciTrRetryAcl(void)
{
    uint8_t *pData = hciTrTxCb.pHeld;
    if (pData == nullptr)
    {
        return;
    }
    if (!writeAcl(pData))
    {
        WsfTimerStartMs(&hciTrTxCb.retryTimer, HCI_TR_RETRY_MS);
        return;
    }
    hciCoreConn_t *pConn = hciTrTxCb.pHeldConn;
    hciTrTxCb.pHeld = nullptr;
    hciTrTxCb.pHeldConn = nullptr;
    WsfTimerStop(&hciTrTxCb.retryTimer);
    hciCoreTxAclComplete(pConn, pData);
    hciCoreTxReady(0);
}

void hciTrConnClosed(hciCoreConn_t *pConn)
{
    if (hciTrTxCb.pHeld == nullptr || hciTrTxCb.pHeldConn != pConn)
    {
        return;
    }
    if (!pConn->fragmenting)
    {
        WsfMsgFree(hciTrTxCb.pHeld);
    }
    hciTrTxCb.pHeld = nullptr;
    hciTrTxCb.pHeldConn = nullptr;
    WsfTimerStop(&hciTrTxCb.retryTimer);
}

uint16_t hciTrSerialRxIncoming(uint8_t *pBuf, uint16_t len)
{
    hciTrRxCb_t &rx = hciTrRxCb;
    uint16_t i = 0;

    // A header completed in an earlier call whose buffer could not be taken:
    // retry before consuming anything.
    if (rx.stateRx == HCI_RX_STATE_HEADER && rx.iRx == headerLen(rx.pktIndRx))
    {
        if (!startPayload())
        {
            return 0;
        }
    }

    while (i < len || rx.stateRx == HCI_RX_STATE_COMPLETE)
    {
        switch (rx.stateRx)
        {
            case HCI_RX_STATE_IDLE:
            {
                const uint8_t b = pBuf[i++];
                if (b == HCI_ACL_TYPE || b == HCI_EVT_TYPE)
                {
                    rx.pktIndRx = b;
                    rx.iRx = 0;
                    rx.stateRx = HCI_RX_STATE_HEADER;
                }
                // Anything else cannot start a packet: dropped (resynchronising).
                break;
            }

            case HCI_RX_STATE_HEADER:
                rx.hdrRx[rx.iRx++] = pBuf[i++];
                if (rx.iRx == headerLen(rx.pktIndRx) && !startPayload())
                {
                    return i;
                }
                break;

            case HCI_RX_STATE_DATA:
            {
                const uint16_t n = takeUpTo(static_cast<uint16_t>(len - i), rx.iRx);
                std::memcpy(rx.pDataRx, pBuf + i, n);
                rx.pDataRx += n;
                rx.iRx = static_cast<uint16_t>(rx.iRx - n);
                i = static_cast<uint16_t>(i + n);
                if (rx.iRx == 0)
                {
                    rx.stateRx = HCI_RX_STATE_COMPLETE;
                }
                break;
            }

            case HCI_RX_STATE_DISCARD:
            {
                const uint16_t n = takeUpTo(static_cast<uint16_t>(len - i), rx.iRx);
                rx.iRx = static_cast<uint16_t>(rx.iRx - n);
                i = static_cast<uint16_t>(i + n);
                if (rx.iRx == 0)
                {
                    rx.stateRx = HCI_RX_STATE_IDLE;
                }
                break;
            }

            case HCI_RX_STATE_COMPLETE:
            default:
            {
                uint8_t *pPkt = rx.pPktRx;
                rx.pPktRx = nullptr;
                rx.stateRx = HCI_RX_STATE_IDLE;
                if (pPkt != nullptr)
                {
                    hciCoreRecv(rx.pktIndRx, pPkt);
                }
                break;
            }
        }
    }
    return i;
}

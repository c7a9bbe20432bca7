// MVDTP packet layer. Wire packets are built and parsed byte by byte; the
// three packet buffers belong to the owning profile.

#include "mvdtp_common.h"

#include <cstring>

#include "byte_stream.h"
#include "crc32.h"
#include "prof_packet.h"
#include "wsf_trace.h"

static_assert(sizeof(mvdtpPktHeader_t) == 2, "a received header is one 16-bit group");
static_assert(MVDTP_PKT_BUF_SIZE == 2056 && MVDTP_ACK_BUF_SIZE == 20, "the profiles' buffers");
static_assert(MVDTP_CRC_SIZE == PROF_PACKET_CRC_SIZE, "the packet ends in the CRC-32");

namespace
{

bool isAckChannel(const mvdtpCb_t *cb, const mvdtpPacket_t *pkt)
{
    return pkt == &cb->ackPkt;
}

uint32_t bodyCapacity(const mvdtpCb_t *cb, const mvdtpPacket_t *pkt)
{
    return isAckChannel(cb, pkt) ? MVDTP_ACK_BUF_SIZE : MVDTP_PKT_BUF_SIZE;
}

// The reserved bits of the header word, of which MVDTP_HDR_ACK_SN is one.
constexpr uint16_t kHdrReservedMask = 0x003Fu;
static_assert((MVDTP_HDR_ACK_SN & kHdrReservedMask) == MVDTP_HDR_ACK_SN,
              "the serial number flag of ACKs is a reserved bit of the format");

// Our ACKs say that this receiver checks serial numbers, and a SUCCESS or
// RESEND_REPLY names the DATA packet it answers. Serial numbers go out as
// 4 bits.
void reply(mvdtpCb_t *cb, eMvdtpStatus_t status, uint8_t sn)
{
    cb->replyHdr =
        static_cast<uint16_t>(MVDTP_HDR_ACK_SN | ((sn & MVDTP_SN_MASK) << MVDTP_HDR_SN_SHIFT));
    MvdtpSendReply(cb, status, nullptr, 0);
    cb->replyHdr = 0;
}

// A complaint about a fragment names no packet: serial number 0.
void complain(mvdtpCb_t *cb, eMvdtpStatus_t status)
{
    reply(cb, status, 0);
}

bool isComplaint(eMvdtpStatus_t status)
{
    return status == MVDTP_STATUS_INVALID_PKT_LENGTH || status == MVDTP_STATUS_INSUFFICIENT_BUFFER;
}

// A packet that failed reassembly is emptied; a DATA packet also ends the
// receiving state. The peer is told why.
eMvdtpStatus_t dropReceived(mvdtpCb_t *cb, mvdtpPacket_t *pkt, eMvdtpStatus_t status)
{
    if (pkt->header.pktType == MVDTP_PKT_TYPE_DATA)
    {
        cb->rxState = MVDTP_STATE_RX_IDLE;
    }
    resetPkt(pkt);
    complain(cb, status);
    return status;
}

// The send in flight is over: txPkt emptied and what was held for it
// dropped, then the application is told.
void finishSend(mvdtpCb_t *cb, eMvdtpStatus_t status)
{
    resetPkt(&cb->txPkt);
    cb->txPktRestarted = FALSE;
    cb->txComplaint = MVDTP_STATUS_SUCCESS;
    if (cb->transCback != nullptr)
    {
        cb->transCback(status);
    }
}

// The send in flight, if any, cannot go on. A packet that may have been
// delivered gives up its serial number, so that the next packet, a
// different one, is not taken for a repeat of it by a receiver that filters
// repeats.
void giveUpSend(mvdtpCb_t *cb, eMvdtpState_t state, bool mayBeDelivered)
{
    const bool_t wasSending = MvdtpSendInFlight(cb);
    WsfTimerStop(&cb->timeoutTimer);
    cb->txState = state;
    if (!wasSending)
    {
        resetPkt(&cb->txPkt);
        cb->txPktRestarted = FALSE;
        cb->txComplaint = MVDTP_STATUS_SUCCESS;
        return;
    }
    APP_TRACE_WARN1("send ended, txPktSn = %d", cb->txPktSn);
    if (mayBeDelivered)
    {
        cb->txPktSn = static_cast<uint8_t>((cb->txPktSn + 1u) & MVDTP_SN_MASK);
    }
    finishSend(cb, MVDTP_STATUS_TX_NOT_READY);
}

// An ACK belongs to the packet in flight only once every chunk of it has been
// handed to the data sender. At any other moment it is late or duplicated,
// and acting on it would finish or restart the wrong packet.
bool ackExpected(const mvdtpCb_t *cb)
{
    const mvdtpPacket_t &tx = cb->txPkt;
    if (tx.len == 0 || tx.offset < tx.len)
    {
        return false;
    }
    return cb->txState == MVDTP_STATE_SENDING || cb->txState == MVDTP_STATE_WAITING_ACK;
}

enum class ResendAnswer
{
    Success,     // the requested packet is the one last received intact
    ResendReply, // the requested packet is newer: it never arrived whole
    None,        // a stale request for an older packet
};

// Serial numbers are compared modulo 16: up to 7 ahead of the last packet
// received counts as newer, everything else behind it. Before anything has
// been received every request is for a packet still to come.
ResendAnswer resendAnswer(const mvdtpCb_t *cb, uint8_t requested)
{
    if (!cb->lastRxPktSnValid)
    {
        return ResendAnswer::ResendReply;
    }
    const unsigned ahead = (requested - cb->lastRxPktSn) & MVDTP_SN_MASK;
    if (ahead == 0)
    {
        return ResendAnswer::Success;
    }
    return ahead < 8 ? ResendAnswer::ResendReply : ResendAnswer::None;
}

void handleData(mvdtpCb_t *cb, mvdtpPacket_t *pkt, uint16_t len, uint8_t *buf)
{
    const uint8_t sn = pkt->header.pktSn;
    // The sender moves to the next serial number only on our SUCCESS, so a
    // packet with the serial number last delivered is that packet again: sent
    // twice because our ACK came late or was lost, or because the sender
    // asked twice for it and got two resend replies. It is acknowledged
    // again (the sender waits for that), not delivered again.
    if (cb->lastRxPktSnValid && sn == cb->lastRxPktSn)
    {
        APP_TRACE_INFO1("repeat of pktSn = %d not delivered", sn);
        reply(cb, MVDTP_STATUS_SUCCESS, sn);
        cb->rxState = MVDTP_STATE_RX_IDLE;
        resetPkt(&cb->rxPkt);
        return;
    }
    cb->lastRxPktSn = sn;
    cb->lastRxPktSnValid = TRUE;
    // The ACK goes out before the payload is delivered, so a slow receiver
    // does not hold up the sender.
    reply(cb, MVDTP_STATUS_SUCCESS, sn);
    if (cb->recvCback != nullptr)
    {
        cb->recvCback(buf, len);
    }
    cb->rxState = MVDTP_STATE_RX_IDLE;
    resetPkt(&cb->rxPkt);
}

// An ACK from a receiver that checks serial numbers (MVDTP_HDR_ACK_SN) is
// taken for the packet in flight only when it names it: a late ACK, or a
// second SUCCESS for a packet (the ACK arrived after the ACK timer ran out,
// and the receiver answered the resend request too), is dropped instead of
// being credited to the next packet. An ACK without the flag, from a
// receiver that follows the published format, names nothing (serial number
// 0); it can only be taken for the packet in flight, and such a late ACK
// still finishes the wrong packet: against such a receiver a SUCCESS may be
// reported for a packet lost after a late ACK, and a packet may be delivered
// twice.
void handleAck(mvdtpCb_t *cb, const mvdtpPacket_t *pkt, uint16_t len, const uint8_t *buf)
{
    if (len < 1)
    {
        APP_TRACE_WARN0("ack without status dropped");
        resetPkt(&cb->ackPkt);
        return;
    }
    const eMvdtpStatus_t status = buf[0];
    const bool snChecked = (pkt->header.reserved & MVDTP_HDR_ACK_SN) != 0;

    // A receiver that does not check serial numbers answers a fragment it
    // cannot place (too short, or beyond its buffer) at once: it cannot take
    // the packet (its buffer is smaller than this packet, say), or a
    // fragment went astray. Its complaint ends the send, but only when the
    // ACK timer runs out, so that the packet's own answer, should it come
    // after all, wins; asking again would only draw the same complaint, for
    // ever.
    if (isComplaint(status) && !snChecked && MvdtpSendInFlight(cb) && cb->txPkt.len != 0)
    {
        APP_TRACE_WARN2("ack status = %d held, txPktSn = %d", status, cb->txPktSn);
        cb->txComplaint = status;
        resetPkt(&cb->ackPkt);
        return;
    }
    if (!ackExpected(cb))
    {
        APP_TRACE_WARN2("unexpected ack dropped, status = %d, tx state = %d", status, cb->txState);
        resetPkt(&cb->ackPkt);
        return;
    }
    // A receiver that checks serial numbers can take any packet we send. Its
    // complaint concerns a fragment of a packet whose start was lost, or a
    // fragment that came twice, not the packet in flight, which has then not
    // arrived whole: the ACK timer asks for the packet again, and the
    // receiver, reset by the request, gets all of it.
    if (isComplaint(status))
    {
        APP_TRACE_WARN2("ack status = %d ignored, txPktSn = %d", status, cb->txPktSn);
        resetPkt(&cb->ackPkt);
        return;
    }
    if (snChecked && status != MVDTP_STATUS_CRC_ERROR && pkt->header.pktSn != cb->txPktSn)
    {
        APP_TRACE_WARN3("stale ack dropped, status = %d, sn = %d, txPktSn = %d", status,
                        pkt->header.pktSn, cb->txPktSn);
        resetPkt(&cb->ackPkt);
        return;
    }

    WsfTimerStop(&cb->timeoutTimer);
    cb->txState = MVDTP_STATE_TX_IDLE;
    if (status == MVDTP_STATUS_CRC_ERROR || status == MVDTP_STATUS_RESEND_REPLY)
    {
        // The whole packet again, same serial number. A receiver that checks
        // serial numbers delivers it once even if the first attempt did
        // arrive after all.
        cb->txPktRestarted = TRUE;
        cb->txComplaint = MVDTP_STATUS_SUCCESS;
        MvdtpSendPacketHandler(cb);
    }
    else
    {
        if (status == MVDTP_STATUS_SUCCESS)
        {
            cb->txPktSn = static_cast<uint8_t>((cb->txPktSn + 1u) & MVDTP_SN_MASK);
        }
        finishSend(cb, status);
    }
    resetPkt(&cb->ackPkt);
}

void handleControl(mvdtpCb_t *cb, uint16_t len, const uint8_t *buf)
{
    if (len < 1)
    {
        APP_TRACE_WARN1("control packet too short, len = %d", len);
        resetPkt(&cb->ackPkt);
        return;
    }
    const eMvdtpControl_t control = buf[0];
    if (control != MVDTP_CONTROL_RESEND_REQ)
    {
        APP_TRACE_WARN1("unexpected contrl = %d\n", control);
        resetPkt(&cb->ackPkt);
        return;
    }
    if (len < 2)
    {
        APP_TRACE_WARN1("control packet too short, len = %d", len);
        resetPkt(&cb->ackPkt);
        return;
    }
    const uint8_t requested = static_cast<uint8_t>(buf[1] & MVDTP_SN_MASK);

    APP_TRACE_INFO2("resendPktSn = %d, lastRxPktSn = %d", requested, cb->lastRxPktSn);
    // The sender restarts its packet from the first chunk; whatever part of
    // it arrived is of no use.
    cb->rxState = MVDTP_STATE_RX_IDLE;
    resetPkt(&cb->rxPkt);

    switch (resendAnswer(cb, requested))
    {
        case ResendAnswer::ResendReply:
            reply(cb, MVDTP_STATUS_RESEND_REPLY, requested);
            break;
        case ResendAnswer::Success:
            // The packet arrived but its ACK was lost (or is late: the
            // sender takes the first SUCCESS naming it and drops the other).
            reply(cb, MVDTP_STATUS_SUCCESS, requested);
            break;
        case ResendAnswer::None:
            APP_TRACE_INFO2("resendPktSn = %d, lastRxPktSn = %d", requested, cb->lastRxPktSn);
            break;
    }
    resetPkt(&cb->ackPkt);
}

// An ACK (its status) or a CONTROL packet (its code), then len data bytes,
// built and sent on the ack channel. Its trace lines name the call that
// sent it.
void sendOnAckChannel(mvdtpCb_t *cb, eMvdtpPktType_t type, uint8_t code, const uint8_t *data,
                      uint16_t len)
{
    [[maybe_unused]] const char *const caller =
        type == MVDTP_PKT_TYPE_ACK ? "MvdtpSendReply" : "MvdtpSendControl";
    // The ack buffer holds 20 wire bytes: the code and 11 data bytes.
    if (len > MVDTP_REPLY_MAX_DATA)
    {
        APP_TRACE_ERR2("%s len = %d too long", caller, len);
        return;
    }
    uint8_t staging[MVDTP_ACK_BUF_SIZE] = {};
    ByteWriter out(staging, sizeof(staging));
    out.u8(code);
    out.bytes(data, len);
    eMvdtpStatus_t result = MVDTP_STATUS_TX_NOT_READY;
    if (cb->ack_sender_func != nullptr)
    {
        result = cb->ack_sender_func(type, FALSE, FALSE, staging, static_cast<uint16_t>(out.len()));
    }
    if (result != MVDTP_STATUS_SUCCESS)
    {
        APP_TRACE_WARN2("%s status = %d\n", caller, result);
    }
}

} // namespace

extern "C"
{

    void resetPkt(mvdtpPacket_t *pkt)
    {
        pkt->offset = 0;
        pkt->len = 0;
        pkt->header.pktType = MVDTP_PKT_TYPE_UNKNOWN;
    }

    void MvdtpInit(mvdtpCb_t *cb, wsfHandlerId_t handlerId, uint8_t *rxBuf, uint8_t *txBuf,
                   uint8_t *ackBuf)
    {
        std::memset(cb, 0, sizeof(*cb));
        cb->rxPkt.data = rxBuf;
        cb->txPkt.data = txBuf;
        cb->ackPkt.data = ackBuf;
        resetPkt(&cb->rxPkt);
        resetPkt(&cb->txPkt);
        resetPkt(&cb->ackPkt);
        cb->txPktSn = 0;
        cb->lastRxPktSn = 0;
        cb->lastRxPktSnValid = FALSE;
        cb->txTimeoutMs = MVDTP_ACK_TIMEOUT_MS;
        cb->timeoutTimer.handlerId = handlerId;
    }

    void MvdtpResetLink(mvdtpCb_t *cb)
    {
        WsfTimerStop(&cb->timeoutTimer);
        cb->txPktSn = 0;
        cb->lastRxPktSn = 0;
        cb->lastRxPktSnValid = FALSE;
        cb->replyHdr = 0;
        cb->txPktRestarted = FALSE;
        cb->txComplaint = MVDTP_STATUS_SUCCESS;
        resetPkt(&cb->rxPkt);
        resetPkt(&cb->txPkt);
        resetPkt(&cb->ackPkt);
    }

    void MvdtpResendRequest(mvdtpCb_t *cb)
    {
        uint8_t sn = cb->txPktSn;
        MvdtpSendControl(cb, MVDTP_CONTROL_RESEND_REQ, &sn, 1);
        WsfTimerStartMs(&cb->timeoutTimer, cb->txTimeoutMs);
    }

    bool_t MvdtpChunkOverdue(const mvdtpCb_t *cb)
    {
        return cb->txState == MVDTP_STATE_SENDING && cb->txPkt.len != 0;
    }

    void MvdtpAckTimeout(mvdtpCb_t *cb)
    {
        if (MvdtpSendInFlight(cb) && cb->txComplaint != MVDTP_STATUS_SUCCESS)
        {
            const eMvdtpStatus_t status = cb->txComplaint;
            APP_TRACE_WARN2("send ended by ack status = %d, txPktSn = %d", status, cb->txPktSn);
            WsfTimerStop(&cb->timeoutTimer);
            cb->txState = MVDTP_STATE_TX_IDLE;
            // A failure status: the serial number stays for the next packet.
            finishSend(cb, status);
            return;
        }
        MvdtpResendRequest(cb);
    }

    bool_t MvdtpSendInFlight(const mvdtpCb_t *cb)
    {
        return cb->txState == MVDTP_STATE_SENDING || cb->txState == MVDTP_STATE_WAITING_ACK;
    }

    void MvdtpEndSend(mvdtpCb_t *cb, eMvdtpState_t state)
    {
        const mvdtpPacket_t &tx = cb->txPkt;
        giveUpSend(cb, state, cb->txPktRestarted || (tx.len != 0 && tx.offset >= tx.len));
    }

    void MvdtpChunkRefused(mvdtpCb_t *cb)
    {
        giveUpSend(cb, MVDTP_STATE_TX_IDLE, cb->txPktRestarted != FALSE);
    }

    eMvdtpStatus_t MvdtpReceiveValue(mvdtpCb_t *cb, mvdtpPacket_t *pkt, uint16_t len,
                                     uint8_t *pValue)
    {
        const eMvdtpStatus_t status = MvdtpReceivePkt(cb, pkt, len, pValue);
        if (status == MVDTP_STATUS_RECEIVE_DONE)
        {
            MvdtpPacketHandler(cb, pkt->header.pktType,
                               static_cast<uint16_t>(pkt->len - MVDTP_CRC_SIZE), pkt->data);
        }
        return status;
    }

    eMvdtpStatus_t MvdtpSendRefused(const mvdtpCb_t *cb, eMvdtpPktType_t type, uint16_t len)
    {
        if (cb->txState != MVDTP_STATE_TX_IDLE)
        {
            APP_TRACE_WARN1("data sending failed, tx state = %d", cb->txState);
            return MVDTP_STATUS_BUSY;
        }
        if (len > MVDTP_MAX_PAYLOAD_SIZE)
        {
            APP_TRACE_WARN1("data sending failed, exceed maximum payload, len = %d.", len);
            return MVDTP_STATUS_INVALID_PKT_LENGTH;
        }
        if (type != MVDTP_PKT_TYPE_DATA)
        {
            APP_TRACE_WARN1("data sending failed, type = %d", type);
            return MVDTP_STATUS_INVALID_METADATA_INFO;
        }
        return MVDTP_STATUS_SUCCESS;
    }

    void MvdtpBuildPkt(mvdtpCb_t *cb, eMvdtpPktType_t type, bool_t encrypted, bool_t enableACK,
                       uint8_t *buf, uint16_t len)
    {
        mvdtpPacket_t *pkt;
        uint16_t header;
        uint32_t capacity;
        if (type == MVDTP_PKT_TYPE_DATA)
        {
            pkt = &cb->txPkt;
            header = static_cast<uint16_t>((cb->txPktSn & MVDTP_SN_MASK) << MVDTP_HDR_SN_SHIFT);
            capacity = MVDTP_PKT_BUF_SIZE;
        }
        else
        {
            pkt = &cb->ackPkt;
            header = cb->replyHdr;
            capacity = MVDTP_ACK_BUF_SIZE;
        }

        if (static_cast<uint32_t>(len) + MVDTP_PKT_OVERHEAD > capacity)
        {
            APP_TRACE_ERR2("MvdtpBuildPkt type = %d, len = %d does not fit", type, len);
            pkt->len = 0;
            return;
        }

        ByteWriter out(pkt->data, capacity);
        pkt->len = static_cast<uint16_t>(len + MVDTP_PKT_OVERHEAD);
        out.u16(static_cast<uint16_t>(len + MVDTP_CRC_SIZE));
        header = static_cast<uint16_t>(header | ((type & 0x0Fu) << MVDTP_HDR_TYPE_SHIFT));
        if (encrypted)
        {
            header |= MVDTP_HDR_ENCRYPTED;
        }
        if (enableACK)
        {
            header |= MVDTP_HDR_ACK_ENABLED;
        }
        out.u16(header);
        out.bytes(buf, len);
        out.u32(CalcCrc32(CRC32_INIT_VALUE, len, pkt->data + MVDTP_PREFIX_SIZE));
    }

    eMvdtpStatus_t MvdtpReceivePkt(mvdtpCb_t *cb, mvdtpPacket_t *pkt, uint16_t len, uint8_t *pValue)
    {
        const uint8_t *body = pValue;
        uint32_t bodyLen = len;

        if (pkt->offset == 0)
        {
            ByteReader r(pValue, len);
            const uint16_t lengthField = r.u16();
            const uint16_t header = r.u16();
            if (!r.ok())
            {
                APP_TRACE_WARN0("Invalid packet!!!");
                complain(cb, MVDTP_STATUS_INVALID_PKT_LENGTH);
                return MVDTP_STATUS_INVALID_PKT_LENGTH;
            }
            // A length field below 4 leaves no room for the CRC: the check
            // would read before the body.
            if (!ProfPacketLengthOk(lengthField))
            {
                APP_TRACE_WARN0("Invalid packet!!!");
                resetPkt(pkt);
                complain(cb, MVDTP_STATUS_INVALID_PKT_LENGTH);
                return MVDTP_STATUS_INVALID_PKT_LENGTH;
            }
            pkt->len = lengthField;
            pkt->header.pktType = (header >> MVDTP_HDR_TYPE_SHIFT) & 0x0Fu;
            pkt->header.pktSn = (header >> MVDTP_HDR_SN_SHIFT) & MVDTP_SN_MASK;
            pkt->header.encrypted = (header & MVDTP_HDR_ENCRYPTED) != 0 ? 1u : 0u;
            pkt->header.ackEnabled = (header & MVDTP_HDR_ACK_ENABLED) != 0 ? 1u : 0u;
            pkt->header.reserved = header & kHdrReservedMask;
            if (pkt->header.pktType == MVDTP_PKT_TYPE_DATA)
            {
                cb->rxState = MVDTP_STATE_GETTING_DATA;
            }
            APP_TRACE_INFO2("type = %d, sn = %d", pkt->header.pktType, pkt->header.pktSn);
            APP_TRACE_INFO2("enc = %d, ackEnabled = %d", pkt->header.encrypted,
                            pkt->header.ackEnabled);
            body = r.rest();
            bodyLen = static_cast<uint32_t>(r.left());
        }

        switch (ProfPacketAdd(pkt->data, bodyCapacity(cb, pkt), pkt->len, pkt->offset, body,
                              bodyLen))
        {
            case ProfPacketRx::More:
                return MVDTP_STATUS_RECEIVE_CONTINUE;
            case ProfPacketRx::Done:
                return MVDTP_STATUS_RECEIVE_DONE;
            case ProfPacketRx::Overflow:
                APP_TRACE_WARN0("not enough buffer size!!!");
                return dropReceived(cb, pkt, MVDTP_STATUS_INSUFFICIENT_BUFFER);
            case ProfPacketRx::CrcError:
                break;
        }
        APP_TRACE_WARN0("crc error\n");
        return dropReceived(cb, pkt, MVDTP_STATUS_CRC_ERROR);
    }

    void MvdtpPacketHandler(mvdtpCb_t *cb, eMvdtpPktType_t type, uint16_t len, uint8_t *buf)
    {
        // Each channel carries its own packet types: DATA on the data channel,
        // ACK and CONTROL on the ack channel. A packet of another type is dropped
        // and its buffer emptied; left complete, it would swallow every fragment
        // after it, and a DATA packet in the ack buffer would be overwritten by
        // its own ACK before delivery.
        const bool ackChannel = buf == cb->ackPkt.data;
        mvdtpPacket_t *pkt = ackChannel ? &cb->ackPkt : &cb->rxPkt;
        const bool expected = ackChannel
                                  ? (type == MVDTP_PKT_TYPE_ACK || type == MVDTP_PKT_TYPE_CONTROL)
                                  : type == MVDTP_PKT_TYPE_DATA;
        if (!expected)
        {
            APP_TRACE_WARN2("unexpected pkt type = %d dropped, ack channel = %d", type, ackChannel);
            if (!ackChannel)
            {
                cb->rxState = MVDTP_STATE_RX_IDLE;
            }
            resetPkt(pkt);
            return;
        }

        switch (type)
        {
            case MVDTP_PKT_TYPE_DATA:
                handleData(cb, pkt, len, buf);
                break;
            case MVDTP_PKT_TYPE_ACK:
                handleAck(cb, pkt, len, buf);
                break;
            case MVDTP_PKT_TYPE_CONTROL:
                handleControl(cb, len, buf);
                break;
            default:
                break;
        }
    }

    void MvdtpSendPacketHandler(mvdtpCb_t *cb)
    {
        mvdtpPacket_t &tx = cb->txPkt;
        // Nothing built (or the packet already finished): a completion that
        // arrives after its packet was acknowledged has nothing left to do.
        if (tx.len == 0)
        {
            return;
        }
        if (cb->txState == MVDTP_STATE_TX_IDLE)
        {
            tx.offset = 0;
            cb->txState = MVDTP_STATE_SENDING;
        }
        // The timer runs while a chunk's report is awaited too: should the
        // transport's event be lost, its expiry moves the send on
        // (MvdtpChunkOverdue) instead of leaving it with nothing to wake it.
        WsfTimerStartMs(&cb->timeoutTimer, cb->txTimeoutMs);
        if (tx.offset >= tx.len)
        {
            cb->txState = MVDTP_STATE_WAITING_ACK;
            return;
        }

        const uint16_t mtu =
            cb->attMtuSize < MVDTP_ATT_DEFAULT_MTU ? MVDTP_ATT_DEFAULT_MTU : cb->attMtuSize;
        const uint16_t room = static_cast<uint16_t>(mtu - MVDTP_ATT_HDR_LEN);
        const uint16_t left = static_cast<uint16_t>(tx.len - tx.offset);
        const uint16_t chunk = left < room ? left : room;
        uint8_t *p = tx.data + tx.offset;
        // The offset moves before the chunk leaves, so the packet is consistent
        // whenever the transport reports back.
        tx.offset = static_cast<uint16_t>(tx.offset + chunk);
        if (cb->data_sender_func != nullptr)
        {
            cb->data_sender_func(p, chunk);
        }
    }

    void MvdtpSendReply(mvdtpCb_t *cb, eMvdtpStatus_t status, uint8_t *data, uint16_t len)
    {
        sendOnAckChannel(cb, MVDTP_PKT_TYPE_ACK, status, data, len);
    }

    void MvdtpSendControl(mvdtpCb_t *cb, eMvdtpControl_t control, uint8_t *data, uint16_t len)
    {
        sendOnAckChannel(cb, MVDTP_PKT_TYPE_CONTROL, control, data, len);
    }

} // extern "C"

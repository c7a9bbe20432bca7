/*
 * MVDTP packet layer: the transport core shared by the MVDTP server and
 * client profiles.
 *
 * A message of up to 2048 bytes travels as one packet: length (payload + 4),
 * header word, payload, CRC-32 of the payload, all little-endian. The packet
 * is cut into chunks of one ATT PDU (MTU - 3) on the data channel; every
 * DATA packet received intact is acknowledged on the ack channel, which also
 * carries the resend request a sender issues when its ACK timer runs out.
 * Our ACKs name the packet they answer (MVDTP_HDR_ACK_SN), so a sender takes
 * each for its own packet only, and our receiver delivers a packet sent
 * twice once; peers that follow the published format (ACKs with serial
 * number 0, no repeat filtering) are served as that format has it.
 *
 * The core owns no GATT handles and no buffers. Each profile embeds one
 * mvdtpCb_t with three static buffers, sets the two sender functions that put
 * a chunk on the data channel and an ACK/CONTROL packet on the ack channel,
 * feeds every received ATT value into MvdtpReceivePkt(), hands completed
 * packets to MvdtpPacketHandler(), and calls MvdtpSendPacketHandler() each
 * time the transport reports the previous chunk sent. The senders must not
 * call back into the core synchronously.
 *
 * Everything runs in the scheduler task that owns the BLE stack; nothing
 * here is locked.
 */
#ifndef MVDTP_COMMON_H
#define MVDTP_COMMON_H

#include "wsf_os.h"
#include "wsf_timer.h"
#include "wsf_types.h"

#ifdef __cplusplus
extern "C"
{
#endif

/* Largest payload this system sends. */
#define MVDTP_MAX_PAYLOAD_SIZE 2048u
/* Length field and header in front of the payload; CRC behind it. */
#define MVDTP_PREFIX_SIZE 4u
#define MVDTP_CRC_SIZE 4u
#define MVDTP_PKT_OVERHEAD (MVDTP_PREFIX_SIZE + MVDTP_CRC_SIZE)

/* Buffers the owning profile provides: data reassembly (rxPkt), the DATA
 * packet being sent (txPkt), and the ack channel (ackPkt), which both
 * stages outgoing ACK/CONTROL packets and reassembles incoming ones. */
#define MVDTP_PKT_BUF_SIZE (MVDTP_MAX_PAYLOAD_SIZE + MVDTP_PKT_OVERHEAD) /* 2056 */
#define MVDTP_ACK_BUF_SIZE 20u

/* An ACK or CONTROL packet carries at most this many payload bytes: its code
 * byte and at most 11 data bytes. */
#define MVDTP_ACK_MAX_PAYLOAD (MVDTP_ACK_BUF_SIZE - MVDTP_PKT_OVERHEAD)
#define MVDTP_REPLY_MAX_DATA (MVDTP_ACK_MAX_PAYLOAD - 1u)

/* ACK time-out; on expiry the sender asks for the ACK again. */
#define MVDTP_ACK_TIMEOUT_MS 1000u

/* Chunks are one ATT PDU: MTU less the 3-byte ATT header. An MTU below the
 * protocol minimum (not yet read from the stack) counts as that minimum. */
#define MVDTP_ATT_DEFAULT_MTU 23u
#define MVDTP_ATT_HDR_LEN 3u

/* Header word. */
#define MVDTP_HDR_TYPE_SHIFT 12u
#define MVDTP_HDR_SN_SHIFT 8u
#define MVDTP_HDR_ENCRYPTED 0x0080u
#define MVDTP_HDR_ACK_ENABLED 0x0040u
/* ACK packets only, in bits the format leaves reserved (0): the ACK comes
 * from a receiver that checks serial numbers. Such a receiver delivers a
 * DATA packet once (a repeat of the serial number it last delivered is
 * acknowledged, not delivered again), and its SUCCESS and RESEND_REPLY name
 * the DATA packet they answer in the serial number field. Its complaints
 * about a fragment it could not use (CRC_ERROR, INVALID_PKT_LENGTH,
 * INSUFFICIENT_BUFFER) name no packet. Receivers that leave the bit 0 put
 * serial number 0 in every ACK, and senders that do not know the bit ignore
 * it and the serial number of an ACK. */
#define MVDTP_HDR_ACK_SN 0x0020u

/* Serial numbers are 4 bits. */
#define MVDTP_SN_MASK 0x0Fu

    /* Packet types (one byte). */
    enum
    {
        MVDTP_PKT_TYPE_UNKNOWN = 0,
        MVDTP_PKT_TYPE_DATA = 1,
        MVDTP_PKT_TYPE_ACK = 2,
        MVDTP_PKT_TYPE_CONTROL = 3,
        MVDTP_PKT_TYPE_MAX = 4
    };
    typedef uint8_t eMvdtpPktType_t;

    /* Codes of CONTROL packets (one byte). */
    enum
    {
        MVDTP_CONTROL_RESEND_REQ = 0,
        MVDTP_CONTROL_MAX = 1
    };
    typedef uint8_t eMvdtpControl_t;

    /* Results of the API and status byte of ACK packets (one byte). */
    enum
    {
        MVDTP_STATUS_SUCCESS = 0,
        MVDTP_STATUS_CRC_ERROR = 1,
        MVDTP_STATUS_INVALID_METADATA_INFO = 2,
        MVDTP_STATUS_INVALID_PKT_LENGTH = 3,
        MVDTP_STATUS_INSUFFICIENT_BUFFER = 4,
        MVDTP_STATUS_UNKNOWN_ERROR = 5,
        MVDTP_STATUS_BUSY = 6,
        MVDTP_STATUS_TX_NOT_READY = 7,
        MVDTP_STATUS_RESEND_REPLY = 8,
        MVDTP_STATUS_RECEIVE_CONTINUE = 9,
        MVDTP_STATUS_RECEIVE_DONE = 10,
        MVDTP_STATUS_MAX = 11
    };
    typedef uint8_t eMvdtpStatus_t;

    /* Sending and receiving states (one byte). */
    enum
    {
        MVDTP_STATE_INIT = 0,
        MVDTP_STATE_TX_IDLE = 1,
        MVDTP_STATE_RX_IDLE = 2,
        MVDTP_STATE_SENDING = 3,
        MVDTP_STATE_GETTING_DATA = 4,
        MVDTP_STATE_WAITING_ACK = 5,
        MVDTP_STATE_MAX = 6
    };
    typedef uint8_t eMvdtpState_t;

    /* Header of a received packet, decoded from its first fragment. */
    typedef struct
    {
        uint16_t pktType : 4;
        uint16_t pktSn : 4;
        uint16_t encrypted : 1;
        uint16_t ackEnabled : 1;
        uint16_t reserved : 6;
    } mvdtpPktHeader_t;

    /* One packet buffer. Receiving: offset = body bytes stored (0 while waiting
     * for a first fragment), len = the length field, data = body (payload then
     * CRC; the 4 prefix bytes are not stored). Sending: offset = wire bytes
     * handed to the data sender, len = whole wire packet, data = wire packet. */
    typedef struct
    {
        uint16_t offset;
        uint16_t len;
        mvdtpPktHeader_t header;
        uint8_t *data;
    } mvdtpPacket_t;

    /* Payload of each DATA packet received intact; valid during the call. */
    typedef void (*mvdtpRecvCback_t)(uint8_t *buf, uint16_t len);
    /* End of a send: the status of the ACK that ended it. */
    typedef void (*mvdtpTransCback_t)(eMvdtpStatus_t status);
    /* Puts one chunk on the data channel; completion is reported later. */
    typedef void (*mvdtp_data_sender_func_t)(uint8_t *buf, uint16_t len);
    /* Builds (with MvdtpBuildPkt) and sends one ACK/CONTROL packet on the ack
     * channel; MVDTP_STATUS_SUCCESS, or MVDTP_STATUS_TX_NOT_READY when it
     * cannot. */
    typedef eMvdtpStatus_t (*mvdtp_ack_sender_func_t)(eMvdtpPktType_t type, bool_t encrypted,
                                                      bool_t enableACK, uint8_t *buf, uint16_t len);

    /* Protocol control block, one per profile instance. */
    typedef struct
    {
        eMvdtpState_t txState;
        eMvdtpState_t rxState; /* kept up to date, not consulted */
        mvdtpPacket_t rxPkt;
        mvdtpPacket_t txPkt;
        mvdtpPacket_t ackPkt;
        uint8_t txPktSn;     /* serial number of the DATA packet being sent */
        uint8_t lastRxPktSn; /* serial number of the last DATA packet received intact */
        uint16_t attMtuSize;
        wsfTimer_t timeoutTimer; /* ACK timer: handler id and message event set by the profile */
        wsfTimerTicks_t txTimeoutMs;
        mvdtpRecvCback_t recvCback;
        mvdtpTransCback_t transCback;
        mvdtp_data_sender_func_t data_sender_func;
        mvdtp_ack_sender_func_t ack_sender_func;
        /* FALSE until a DATA packet has been received intact on this link, so a
         * resend request for the link's first packet is not mistaken for one
         * already delivered, nor the first packet for a repeat. */
        bool_t lastRxPktSnValid;
        /* Header bits beyond the type that the ACK being built carries
         * (MVDTP_HDR_ACK_SN and a serial number): set by the packet layer
         * around its call of ack_sender_func, 0 otherwise. */
        uint16_t replyHdr;
        /* The packet in flight has been restarted, so an earlier attempt of it
         * went out whole and may have been delivered. */
        bool_t txPktRestarted;
        /* A complaint (INVALID_PKT_LENGTH or INSUFFICIENT_BUFFER) from a
         * receiver that does not check serial numbers, held for the packet in
         * flight until its ACK timer runs out; MVDTP_STATUS_SUCCESS when none. */
        eMvdtpStatus_t txComplaint;
    } mvdtpCb_t;

    /* ---- Set-up helpers for the owning profile ---- */

    /* Zeroes the block and points the three packets at the profile's buffers
     * (MVDTP_PKT_BUF_SIZE, MVDTP_PKT_BUF_SIZE and MVDTP_ACK_BUF_SIZE bytes);
     * serial numbers 0, nothing received, txTimeoutMs MVDTP_ACK_TIMEOUT_MS, ACK
     * timer addressed to handlerId. States, callbacks, senders, the timer's
     * message event and attMtuSize are the profile's to set. */
    void MvdtpInit(mvdtpCb_t *cb, wsfHandlerId_t handlerId, uint8_t *rxBuf, uint8_t *txBuf,
                   uint8_t *ackBuf);

    /* Link closed: ACK timer stopped, both serial numbers back to 0 with nothing
     * received, the three packets reset. The states are the profile's to set. */
    void MvdtpResetLink(mvdtpCb_t *cb);

    /* Resend request for txPktSn and the timer restarted for txTimeoutMs. */
    void MvdtpResendRequest(mvdtpCb_t *cb);

    /*
     * The ACK timer runs from the first chunk a send hands to the data sender
     * to the end of the send: each chunk handed over restarts it, and so does
     * the last chunk's report. When it runs out, the profile (after its own
     * trace) asks MvdtpChunkOverdue: TRUE means a chunk's report never came
     * (the transport's event was lost); the profile takes its data channel as
     * ready again and calls MvdtpSendPacketHandler. Otherwise it calls
     * MvdtpAckTimeout: a send whose receiver only complained (a receiver that
     * does not check serial numbers, answering INVALID_PKT_LENGTH or
     * INSUFFICIENT_BUFFER) ends with that status, any other asks for the ACK
     * again (MvdtpResendRequest).
     */
    bool_t MvdtpChunkOverdue(const mvdtpCb_t *cb);
    void MvdtpAckTimeout(mvdtpCb_t *cb);

    /* Whether a DATA packet is in flight: its chunks going out, or its ACK
     * awaited. */
    bool_t MvdtpSendInFlight(const mvdtpCb_t *cb);

    /* The packet in flight cannot go on (the link was stopped, closed or
     * started again): ACK timer stopped, txPkt emptied, txState = state.
     * When a packet was in flight the transmit callback gets
     * MVDTP_STATUS_TX_NOT_READY (traced "send ended, txPktSn = %d"). A packet
     * that may have been delivered (its last chunk was handed over) gives up
     * its serial number: the next packet takes the next one, so that a
     * receiver that filters repeats does not take it for this one. Any other
     * packet's serial number stays for the next packet. */
    void MvdtpEndSend(mvdtpCb_t *cb, eMvdtpState_t state);

    /* The transport refused the chunk last handed to the data sender (or had
     * no link to send it on): the send ends as by MvdtpEndSend with txState
     * TX_IDLE. The attempt under way was not delivered, so the serial number
     * stays for the next packet unless an earlier attempt went out whole. */
    void MvdtpChunkRefused(mvdtpCb_t *cb);

    /* One ATT value received on a channel (pkt: rxPkt or ackPkt) into the
     * packet layer, and the packet handled once it is complete. Returns what
     * MvdtpReceivePkt returned. */
    eMvdtpStatus_t MvdtpReceiveValue(mvdtpCb_t *cb, mvdtpPacket_t *pkt, uint16_t len,
                                     uint8_t *pValue);

    /* Whether the application's send of type with len payload bytes is
     * refused whatever the link: MVDTP_STATUS_BUSY while a packet is in
     * flight (txState not TX_IDLE), MVDTP_STATUS_INVALID_PKT_LENGTH above
     * MVDTP_MAX_PAYLOAD_SIZE, MVDTP_STATUS_INVALID_METADATA_INFO for any type
     * but DATA (ACK and CONTROL packets are the packet layer's own), each
     * traced as "data sending failed, ..."; MVDTP_STATUS_SUCCESS when none
     * applies. */
    eMvdtpStatus_t MvdtpSendRefused(const mvdtpCb_t *cb, eMvdtpPktType_t type, uint16_t len);

    /* ---- Packet layer ---- */

    /* Writes the wire packet for len payload bytes into txPkt (DATA, with
     * txPktSn) or ackPkt (any other type) and sets that packet's len to len + 8;
     * offset is not touched. A payload that does not fit the target buffer is
     * refused: nothing is written and the packet's len is 0. */
    void MvdtpBuildPkt(mvdtpCb_t *cb, eMvdtpPktType_t type, bool_t encrypted, bool_t enableACK,
                       uint8_t *buf, uint16_t len);

    /* Stores one received ATT value into pkt (the profile's rxPkt for the data
     * channel, ackPkt for the ack channel). MVDTP_STATUS_RECEIVE_CONTINUE while
     * the packet is incomplete, MVDTP_STATUS_RECEIVE_DONE when it is complete
     * with a correct CRC (left filled for MvdtpPacketHandler), or the error
     * status, which is also sent to the peer in an ACK. */
    eMvdtpStatus_t MvdtpReceivePkt(mvdtpCb_t *cb, mvdtpPacket_t *pkt, uint16_t len,
                                   uint8_t *pValue);

    /* Acts on a complete packet: type = its header's pktType, len = its len - 4
     * (payload length), buf = its data. */
    void MvdtpPacketHandler(mvdtpCb_t *cb, eMvdtpPktType_t type, uint16_t len, uint8_t *buf);

    /* Sends the next chunk of txPkt, or waits for the ACK (WAITING_ACK) once
     * all chunks have been reported sent; either way the ACK timer starts
     * again. Called after building and on every completion. */
    void MvdtpSendPacketHandler(mvdtpCb_t *cb);

    /* ACK with status followed by len data bytes (at most MVDTP_REPLY_MAX_DATA). */
    void MvdtpSendReply(mvdtpCb_t *cb, eMvdtpStatus_t status, uint8_t *data, uint16_t len);

    /* CONTROL packet with its code followed by len data bytes (at most
     * MVDTP_REPLY_MAX_DATA). */
    void MvdtpSendControl(mvdtpCb_t *cb, eMvdtpControl_t control, uint8_t *data, uint16_t len);

    /* Empties a packet (offset, len and the type bits); keeps its buffer. */
    void resetPkt(mvdtpPacket_t *pkt);

#ifdef __cplusplus
}
#endif

#endif /* MVDTP_COMMON_H */

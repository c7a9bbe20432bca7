// Fuzz target of the MVDTP packet layer: everything a peer can send on the
// data and ack channels, mixed with the local events (sends, chunk
// completions, ACK time-outs, MTU changes, link resets) in any order.
//
// Input: a sequence of operations, each an operation byte and its operands.
//   op % 8 == 0 / 1: a raw ATT value on the data / ack channel: length byte,
//                    then that many bytes.
//   op % 8 == 2:     the transport reports the last chunk sent.
//   op % 8 == 3:     the application sends: 2-byte length (bit 4 encrypted,
//                    bit 5 ACK asked), payload generated.
//   op % 8 == 4:     the ACK timer runs out (if it was started).
//   op % 8 == 5:     new MTU: one byte, doubled; bit 7 makes the ack sender
//                    fail from now on, clear makes it work.
//   op % 8 == 6:     the link closes and opens again.
//   op % 8 == 7:     a well-formed packet from the peer, cut into chunks:
//                    type = bits 4..6, on the ack channel when bit 7 is set;
//                    serial byte, length byte, then the payload.
// The packet buffers are heap blocks of exactly their documented sizes, so
// the address sanitizer sees any access past them. Invariants of the control
// block are checked after every operation.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <vector>

#include "crc32.h"
#include "mvdtp_common.h"
#include "mvdtp_fuzz_stubs.h"

namespace
{

struct Harness
{
    mvdtpCb_t cb;
    std::unique_ptr<uint8_t[]> rxBuf{new uint8_t[MVDTP_PKT_BUF_SIZE]};
    std::unique_ptr<uint8_t[]> txBuf{new uint8_t[MVDTP_PKT_BUF_SIZE]};
    std::unique_ptr<uint8_t[]> ackBuf{new uint8_t[MVDTP_ACK_BUF_SIZE]};
    bool txReady = true;
    bool ackSenderFails = false;
};

Harness *h;

void check(bool ok)
{
    if (!ok)
    {
        std::abort();
    }
}

void dataSender(uint8_t *buf, uint16_t len)
{
    // Every chunk lies inside the packet being sent.
    check(buf >= h->cb.txPkt.data && buf + len <= h->cb.txPkt.data + h->cb.txPkt.len);
    check(len != 0);
    h->txReady = false;
    volatile uint8_t sink = 0;
    for (uint16_t i = 0; i < len; i++)
    {
        sink = static_cast<uint8_t>(sink + buf[i]);
    }
}

eMvdtpStatus_t ackSender(eMvdtpPktType_t type, bool_t encrypted, bool_t enableACK, uint8_t *buf,
                         uint16_t len)
{
    check(len >= 1 && len <= MVDTP_ACK_MAX_PAYLOAD);
    MvdtpBuildPkt(&h->cb, type, encrypted, enableACK, buf, len);
    check(h->cb.ackPkt.len == len + MVDTP_PKT_OVERHEAD);
    return h->ackSenderFails ? MVDTP_STATUS_TX_NOT_READY : MVDTP_STATUS_SUCCESS;
}

void recvCback(uint8_t *buf, uint16_t len)
{
    check(buf == h->cb.rxPkt.data);
    check(len <= MVDTP_PKT_BUF_SIZE - MVDTP_CRC_SIZE);
    volatile uint8_t sink = 0;
    for (uint16_t i = 0; i < len; i++)
    {
        sink = static_cast<uint8_t>(sink + buf[i]);
    }
}

void transCback(eMvdtpStatus_t status)
{
    check(h->cb.txState == MVDTP_STATE_TX_IDLE);
    (void)status;
}

void deliver(bool ackChannel, const uint8_t *value, uint16_t len)
{
    mvdtpPacket_t *pkt = ackChannel ? &h->cb.ackPkt : &h->cb.rxPkt;
    // ATT hands over its own copy; an exact-size block shows over-reads.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[len == 0 ? 1 : len]);
    if (len != 0)
    {
        std::memcpy(copy.get(), value, len);
    }
    const eMvdtpStatus_t r = MvdtpReceivePkt(&h->cb, pkt, len, len == 0 ? nullptr : copy.get());
    if (r == MVDTP_STATUS_RECEIVE_DONE)
    {
        check(pkt->len >= MVDTP_CRC_SIZE && pkt->offset >= pkt->len);
        MvdtpPacketHandler(&h->cb, pkt->header.pktType,
                           static_cast<uint16_t>(pkt->len - MVDTP_CRC_SIZE), pkt->data);
    }
}

void checkInvariants()
{
    const mvdtpCb_t &cb = h->cb;
    check(cb.rxPkt.offset <= MVDTP_PKT_BUF_SIZE);
    check(cb.ackPkt.offset <= MVDTP_ACK_BUF_SIZE);
    check(cb.txPkt.len <= MVDTP_PKT_BUF_SIZE);
    check(cb.txPkt.offset <= cb.txPkt.len || cb.txPkt.len == 0);
    check(cb.txPktSn <= MVDTP_SN_MASK && cb.lastRxPktSn <= MVDTP_SN_MASK);
    check(cb.txState == MVDTP_STATE_TX_IDLE || cb.txState == MVDTP_STATE_SENDING ||
          cb.txState == MVDTP_STATE_WAITING_ACK);
    check(cb.rxPkt.data == h->rxBuf.get() && cb.txPkt.data == h->txBuf.get() &&
          cb.ackPkt.data == h->ackBuf.get());
}

void init()
{
    MvdtpInit(&h->cb, 0, h->rxBuf.get(), h->txBuf.get(), h->ackBuf.get());
    h->cb.txState = MVDTP_STATE_TX_IDLE;
    h->cb.rxState = MVDTP_STATE_RX_IDLE;
    h->cb.attMtuSize = 23;
    h->cb.recvCback = recvCback;
    h->cb.transCback = transCback;
    h->cb.data_sender_func = dataSender;
    h->cb.ack_sender_func = ackSender;
    h->txReady = true;
}

class Reader
{
  public:
    Reader(const uint8_t *d, size_t n) : d_(d), n_(n) {}
    bool empty() const { return i_ >= n_; }
    uint8_t byte() { return i_ < n_ ? d_[i_++] : 0; }
    const uint8_t *take(size_t &n)
    {
        n = n < n_ - i_ ? n : n_ - i_;
        const uint8_t *p = d_ + i_;
        i_ += n;
        return p;
    }

  private:
    const uint8_t *d_;
    size_t n_;
    size_t i_ = 0;
};

// A packet framed the way a correct peer frames it.
std::vector<uint8_t> frame(uint8_t type, uint8_t sn, const uint8_t *payload, size_t n)
{
    std::vector<uint8_t> out;
    const size_t length = n + 4;
    out.push_back(static_cast<uint8_t>(length));
    out.push_back(static_cast<uint8_t>(length >> 8));
    const unsigned header = (unsigned(type) << 12) | (unsigned(sn & 0x0F) << 8);
    out.push_back(static_cast<uint8_t>(header));
    out.push_back(static_cast<uint8_t>(header >> 8));
    out.insert(out.end(), payload, payload + n);
    const uint32_t crc = CalcCrc32(CRC32_INIT_VALUE, static_cast<uint32_t>(n), payload);
    for (int i = 0; i < 4; i++)
    {
        out.push_back(static_cast<uint8_t>(crc >> (8 * i)));
    }
    return out;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    Harness harness;
    h = &harness;
    init();

    Reader in(data, size);
    while (!in.empty())
    {
        const uint8_t op = in.byte();
        switch (op % 8)
        {
            case 0:
            case 1:
            {
                size_t n = in.byte();
                const uint8_t *v = in.take(n);
                deliver(op % 8 == 1, v, static_cast<uint16_t>(n));
                break;
            }
            case 2:
                h->txReady = true;
                MvdtpSendPacketHandler(&h->cb);
                break;
            case 3:
            {
                uint16_t len = static_cast<uint16_t>(in.byte() | (in.byte() << 8));
                len = static_cast<uint16_t>(len % (MVDTP_MAX_PAYLOAD_SIZE + 1));
                if (h->txReady && h->cb.txState == MVDTP_STATE_TX_IDLE)
                {
                    std::vector<uint8_t> payload(len == 0 ? 1 : len);
                    for (size_t i = 0; i < payload.size(); i++)
                    {
                        payload[i] = static_cast<uint8_t>(i * 31 + op);
                    }
                    MvdtpBuildPkt(&h->cb, MVDTP_PKT_TYPE_DATA, (op >> 4) & 1, (op >> 5) & 1,
                                  payload.data(), len);
                    check(h->cb.txPkt.len == len + MVDTP_PKT_OVERHEAD);
                    MvdtpSendPacketHandler(&h->cb);
                }
                break;
            }
            case 4:
                if (mvdtpFuzzTimerRunning(&h->cb.timeoutTimer))
                {
                    mvdtpFuzzTimerExpire(&h->cb.timeoutTimer);
                    MvdtpResendRequest(&h->cb);
                }
                break;
            case 5:
            {
                const uint8_t b = in.byte();
                h->cb.attMtuSize = static_cast<uint16_t>(b * 2);
                h->ackSenderFails = (op & 0x80) != 0;
                break;
            }
            case 6:
                MvdtpResetLink(&h->cb);
                h->cb.txState = MVDTP_STATE_TX_IDLE;
                h->cb.rxState = MVDTP_STATE_RX_IDLE;
                h->txReady = true;
                break;
            case 7:
            {
                const uint8_t sn = in.byte();
                size_t n = in.byte();
                const uint8_t *p = in.take(n);
                const std::vector<uint8_t> pkt = frame((op >> 4) & 7, sn, p, n);
                const size_t chunk = h->cb.attMtuSize > 23 ? h->cb.attMtuSize - 3u : 20u;
                for (size_t at = 0; at < pkt.size(); at += chunk)
                {
                    const size_t len = pkt.size() - at < chunk ? pkt.size() - at : chunk;
                    deliver((op & 0x80) != 0, pkt.data() + at, static_cast<uint16_t>(len));
                    checkInvariants();
                }
                break;
            }
        }
        checkInvariants();
    }
    h = nullptr;
    return 0;
}

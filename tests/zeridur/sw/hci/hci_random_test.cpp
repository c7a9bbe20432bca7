// Controller input the layer must survive: seeded random events given to
// the parser in buffers of their exact size (the address sanitizer sees any
// read past them), and random byte streams of mangled packets through the
// H4 receiver and the handler. Afterwards the layer still works and every
// pool buffer is back (the fixture checks).
#include "hci_test_support.hpp"

#include <memory>
#include <random>

#include "hci_cmd.h"

using namespace hcitest;

namespace
{

class HciRandom : public HciTest
{
  protected:
    std::mt19937 rng{20240611};

    uint8_t byte() { return static_cast<uint8_t>(rng() & 0xFF); }
    unsigned upTo(unsigned n) { return rng() % (n + 1); }

    Bytes randomBytes(size_t n)
    {
        Bytes b(n);
        for (uint8_t &x : b)
        {
            x = byte();
        }
        return b;
    }

    // Parameters of an event the parser knows, often of a plausible shape.
    Bytes randomParams(uint8_t code)
    {
        static const uint16_t kOpcodes[] = {0x200E, 0x1405, 0x2015, 0x0C2D, 0x201A, 0x201B, 0xFC26, 0x2027,
                                            0x2028, 0x2029, 0x202B, 0x202C, 0x202D, 0x2017, 0x2018, 0x2020,
                                            0x2021, 0x2023, 0x2024, 0x2022, 0x202F, 0x0C7C, 0x2030, 0x2031,
                                            0x200C, 0x200A, 0x2042, 0x2039, 0x2040, 0x0C03, 0x1009};
        Bytes p = randomBytes(upTo(3) == 0 ? upTo(255) : upTo(40));
        if (code == HCI_CMD_CMPL_EVT && p.size() >= 3)
        {
            const uint16_t op = kOpcodes[upTo(std::size(kOpcodes) - 1)];
            p[1] = static_cast<uint8_t>(op);
            p[2] = static_cast<uint8_t>(op >> 8);
        }
        else if (code == HCI_LE_META_EVT && !p.empty())
        {
            p[0] = static_cast<uint8_t>(upTo(0x15));
            // Report counts small enough to be walked.
            if (p.size() > 1 && upTo(1) == 0)
            {
                p[1] = static_cast<uint8_t>(upTo(4));
            }
        }
        return p;
    }

    uint8_t randomCode()
    {
        static const uint8_t kCodes[] = {0x05, 0x08, 0x0C, 0x0E, 0x0F, 0x10, 0x13, 0x1A, 0x30, 0x3E, 0x57, 0xFF};
        return upTo(9) == 0 ? byte() : kCodes[upTo(std::size(kCodes) - 1)];
    }
};

} // namespace

TEST_F(HciRandom, RandomEventsAreNeverReadPastTheirEnd)
{
    hciCoreConnOpen(0x0040);
    for (int i = 0; i < 20000; i++)
    {
        const uint8_t code = randomCode();
        const Bytes params = randomParams(code);
        const Bytes pkt = cat({{code, static_cast<uint8_t>(params.size())}, params});
        std::unique_ptr<uint8_t[]> buf(new uint8_t[pkt.size()]);
        std::copy(pkt.begin(), pkt.end(), buf.get());
        hciEvtProcessMsg(buf.get());
        drv.records.clear();
    }
    // Still in working order.
    hciCmdCb.numCmdPkts = 0;
    feed(cmdCmpl(0x2018, {0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(1, hciCmdCb.numCmdPkts);
    EXPECT_EQ(1u, recordsOf(HCI_LE_RAND_CMD_CMPL_CBACK_EVT).size());
}

TEST_F(HciRandom, MangledStreamsThroughTheReceiverLeaveTheLayerWorking)
{
    resetAndConnect(0x0040);
    HciSetMaxRxAclLen(251);
    for (int round = 0; round < 2000; round++)
    {
        Bytes stream;
        for (unsigned n = upTo(6); n > 0; n--)
        {
            Bytes pkt;
            switch (upTo(3))
            {
            case 0: {
                const uint8_t code = randomCode();
                pkt = evt(code, randomParams(code));
                break;
            }
            case 1: {
                const uint16_t flags = static_cast<uint16_t>(upTo(3) << 12);
                pkt = acl(static_cast<uint16_t>(0x0040 | flags), randomBytes(upTo(60)));
                break;
            }
            case 2:
                pkt = randomBytes(upTo(8)); // garbage
                break;
            default: {
                // A packet with a byte changed anywhere, its lengths included.
                pkt = acl(0x2040, randomBytes(upTo(30)));
                pkt[upTo(static_cast<unsigned>(pkt.size() - 1))] = byte();
                break;
            }
            }
            stream.insert(stream.end(), pkt.begin(), pkt.end());
        }
        drv.chunk = static_cast<uint16_t>(1 + upTo(40));
        feed(stream);
        // A mangled length can leave it skipping up to 64 KiB; end that so
        // the next round is framed.
        if (hciTrRxCb.stateRx == HCI_RX_STATE_DISCARD)
        {
            drv.chunk = 0xFFFF;
            feed(Bytes(hciTrRxCb.iRx, 0x00));
        }
        drv.records.clear();
        drv.aclRx.clear();
    }
    // Whatever state the stream left the receiver in, packets get through
    // again once it is back at a packet boundary: the longest payload it may
    // be in (an oversize ACL length it skips, at most 65535 bytes) ends, and
    // zero bytes are not packet indicators.
    drv.chunk = 0xFFFF;
    feed(Bytes(0xFFFF, 0x00));
    feed(Bytes(10, 0x00));
    EXPECT_EQ(HCI_RX_STATE_IDLE, hciTrRxCb.stateRx);
    hciCmdCb.numCmdPkts = 0;
    feed(cmdCmpl(0x2018, {0, 1, 2, 3, 4, 5, 6, 7, 8}));
    EXPECT_EQ(1, hciCmdCb.numCmdPkts);
}

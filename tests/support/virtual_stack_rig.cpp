/*
 * Builds the rig's two virtual controllers on one medium, installs the images' buffer pools before
 * our stack comes up, and scripts the peer's host: its set-up commands, its connection request,
 * and L2CAP PDUs split into and joined from ACL fragments. The pool memory is one static array
 * shared by every rig in the process. Each bringUpStack resets the firmware state before
 * WsfBufInit reuses that array, and the destructor resets it again.
 */
#include "virtual_stack_rig.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>

#include "firmware_state.hpp"
#include "hci_api.h"
#include "wsf_buf.h"

namespace testsupport
{

const uint8_t kOurAddr[6] = {0x01, 0x02, 0x03, 0x04, 0x05, 0xC0};
const uint8_t kPeerAddr[6] = {0x11, 0x12, 0x13, 0x14, 0x15, 0xD0};

namespace
{

// The images' pool table, and room for a fifth pool of two longer buffers.
constexpr uint16_t kImagesRxAclLen = 251;
constexpr uint16_t kLongestRxAclLen = 1024;
// Room for the images' four pools, which take 2928 bytes (checked in bringUpStack), plus two
// buffers of the longest packet with 64 bytes of headroom each.
alignas(8) uint8_t poolMem[2944 + 2 * (kLongestRxAclLen + 64)];

sim::controller::ControllerConfig config(const uint8_t *addr, uint64_t seed, bool debugKey)
{
    sim::controller::ControllerConfig cfg;
    std::memcpy(cfg.bdAddr.data(), addr, 6);
    cfg.seed = seed;
    cfg.debugP256Key = debugKey;
    return cfg;
}

} // namespace

VirtualStackRig::VirtualStackRig(const VirtualStackOptions &options)
    : rxAclLen_(options.rxAclLen), medium_(board_.clock()),
      ours_(medium_, config(kOurAddr, options.ourSeed, options.debugKey), {0, 0, 0}),
      peerCtrl_(medium_, config(kPeerAddr, options.peerSeed, options.peerDebugKey), {2, 0, 0}),
      transport_(board_.clock(), ours_), peer_(peerCtrl_)
{
    // The peer's waits run the rig's scheduler, so our stack keeps being dispatched while the test
    // waits on the peer. The lambda reaches runner_ only when it is called, after construction has
    // ended.
    peer_.setRunner([this](const std::function<bool()> &pred, sim::Time deadline)
                    { return runner_.runUntil(pred, deadline); });
}

VirtualStackRig::~VirtualStackRig()
{
    resetFirmwareState();
}

void VirtualStackRig::bringUpStack(const StackParts &parts)
{
    resetFirmwareState();
    wsfBufPoolDesc_t pools[5] = {{16, 8}, {32, 4}, {64, 6}, {280, 8}, {0, 2}};
    if (rxAclLen_ <= kImagesRxAclLen)
    {
        // With rxAclLen up to 251, only the first four pools are passed, and they must take
        // exactly 2928 bytes.
        EXPECT_EQ(2928u, WsfBufInit(sizeof(poolMem), poolMem, 4, pools));
        stackBringUp(parts);
        return;
    }
    // A whole packet, its ACL header and the message header in one buffer.
    ASSERT_LE(rxAclLen_, kLongestRxAclLen);
    // Example: rxAclLen 512 gives a fifth pool of two 544-byte buffers.
    pools[4].len = static_cast<uint16_t>(rxAclLen_ + 32);
    EXPECT_NE(0u, WsfBufInit(sizeof(poolMem), poolMem, 5, pools));
    stackBringUp(parts);
    // Called after stackBringUp, because that call sets the length back to 251.
    HciSetMaxRxAclLen(rxAclLen_);
}

void VirtualStackRig::setUpPeerHost()
{
    // The reset comes first, so it cannot clear the event masks set next.
    EXPECT_TRUE(peer_.cmd(0x0C03).has_value());
    EXPECT_TRUE(peer_.cmd(0x0C01, Bytes(8, 0xFF)).has_value());
    EXPECT_TRUE(peer_.cmd(0x2001, {0xFF, 0x01, 0, 0, 0, 0, 0, 0}).has_value());
    EXPECT_TRUE(peer_.readBufferSize());
}

std::optional<sim::controller::HciHost::Reply> VirtualStackRig::peerCreateConnection()
{
    // The fields follow the LE Create Connection order: scan interval and window, filter policy,
    // peer address type, our address, own address type, minimum and maximum connection interval,
    // latency, supervision time-out, and minimum and maximum CE length.
    const Bytes create = cat({le16(0x0010),
                              le16(0x0010),
                              {0x00, 0x00},
                              Bytes(kOurAddr, kOurAddr + 6),
                              {0x00},
                              le16(24),
                              le16(24),
                              le16(0),
                              le16(400),
                              le16(0),
                              le16(0)});
    return peer_.cmd(0x200D, create);
}

std::vector<Bytes> VirtualStackRig::peerReceived(uint16_t cid) const
{
    std::vector<Bytes> out;
    Bytes pdu;
    size_t want = 0;
    for (const auto &a : peer_.acl)
    {
        // A packet not flagged as a continuation starts a new PDU and drops any unfinished one.
        // Example: a length field of 23 wants 4 + 23 = 27 bytes.
        if (a.pb != 0x01)
        {
            pdu = a.data;
            // A start shorter than the 4-byte basic header leaves want at 0, so that PDU is never
            // delivered.
            want = a.data.size() >= 4 ? 4u + get16(&a.data[0]) : 0;
        }
        else
        {
            pdu.insert(pdu.end(), a.data.begin(), a.data.end());
        }
        // Bytes beyond the wanted length are cut off. Resetting want makes later continuations be
        // ignored until the next start.
        if (want != 0 && pdu.size() >= want)
        {
            if (get16(&pdu[2]) == cid)
            {
                out.emplace_back(pdu.begin() + 4, pdu.begin() + want);
            }
            want = 0;
        }
    }
    return out;
}

bool VirtualStackRig::peerSendL2c(uint16_t handle, uint16_t cid, const Bytes &pdu)
{
    // At least one byte per fragment, so a peer aclLen of 0 cannot stall the loop. Example: a
    // 30-byte PDU becomes a 34-byte packet, sent as 27 + 7 bytes when aclLen is 27.
    const size_t fragment = std::max<size_t>(peer_.aclLen, 1);
    const Bytes l2c = cat({le16(static_cast<uint16_t>(pdu.size())), le16(cid), pdu});
    for (size_t pos = 0; pos < l2c.size(); pos += fragment)
    {
        const size_t n = std::min(fragment, l2c.size() - pos);
        // Each fragment waits up to one second of virtual time for a credit. The first fragment is
        // sent as a start (0x00), the rest as continuations (0x01).
        if (!peer_.waitFor([&] { return peer_.credits > 0; }, sim::kNsPerSec) ||
            !peer_.sendAcl(handle, Bytes(l2c.begin() + pos, l2c.begin() + pos + n),
                           pos == 0 ? 0x00 : 0x01))
        {
            return false;
        }
    }
    return true;
}

} // namespace testsupport

#include "stack_rig.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "firmware_state.hpp"
#include "stack_bring_up.hpp"
#include "hci_api.h"
#include "l2c_api.h"
#include "sec_api.h"
#include "wsf_buf.h"
#include "wsf_msg.h"
#include "wsf_os.h"

namespace stacktest
{

const uint8_t kOurAddr[6] = {0x01, 0x02, 0x03, 0x04, 0x05, 0xC0};
const uint8_t kPeerAddr[6] = {0x11, 0x12, 0x13, 0x14, 0x15, 0xD0};

namespace
{

Rig *g_rig = nullptr;

// The images' pool table.
alignas(8) uint8_t poolMem[2944];
wsfBufPoolDesc_t pools[4] = {{16, 8}, {32, 4}, {64, 6}, {280, 8}};

sim::controller::ControllerConfig config(const uint8_t *addr, uint64_t seed, bool debugKey)
{
    sim::controller::ControllerConfig cfg;
    std::memcpy(cfg.bdAddr.data(), addr, 6);
    cfg.seed = seed;
    cfg.debugP256Key = debugKey;
    return cfg;
}

void appCback(dmEvt_t *pEvt)
{
    Rig &r = rig();
    Logged l{};
    l.t = r.clock().now();
    std::memcpy(&l.evt, pEvt, DmSizeOfEvt(pEvt));
    r.events.push_back(l);
    if (r.app)
    {
        r.app(pEvt);
    }
}

void requester(wsfEventMask_t, wsfMsgHdr_t *pMsg)
{
    if (pMsg != nullptr)
    {
        // Every result message the tests ask for is at most a header and
        // 32 bytes.
        const auto *p = reinterpret_cast<const uint8_t *>(pMsg);
        rig().messages.emplace_back(p, p + sizeof(wsfMsgHdr_t) + 32);
    }
}

} // namespace

Rig &rig()
{
    return *g_rig;
}

Rig::Rig(RigOptions options)
    : medium_(board_.clock()),
      ours_(medium_, config(kOurAddr, options.seed, options.debugKey), {0, 0, 0}),
      peerCtrl_(medium_, config(kPeerAddr, options.seed + 2, options.peerDebugKey), {2, 0, 0}),
      transport_(board_.clock(), ours_), peer_(peerCtrl_)
{
    g_rig = this;
    peer_.setRunner([this](const std::function<bool()> &pred, sim::Time deadline)
                    { return runner_.runUntil(pred, deadline); });

    // Stack bring-up of a central-and-peripheral image.
    testsupport::resetFirmwareState();
    EXPECT_EQ(2928u, WsfBufInit(sizeof(poolMem), poolMem, 4, pools));
    testsupport::stackBringUp({.hci = true, .advertising = true, .security = true, .att = false});
    requesterId_ = WsfOsSetNextHandler(requester);
    DmRegister(appCback);
    DmConnRegister(DM_CLIENT_ID_APP, appCback);

    // The peer's host: reset, every event, its ACL credits.
    EXPECT_TRUE(peer_.cmd(0x0C03).has_value());
    EXPECT_TRUE(peer_.cmd(0x0C01, Bytes(8, 0xFF)).has_value());
    // LE subevents 0x01 to 0x09 (the plain LE Connection Complete, the LTK
    // request, the P-256 and DH key events).
    EXPECT_TRUE(peer_.cmd(0x2001, {0xFF, 0x01, 0, 0, 0, 0, 0, 0}).has_value());
    EXPECT_TRUE(peer_.readBufferSize());
}

Rig::~Rig()
{
    testsupport::resetFirmwareState();
    g_rig = nullptr;
}

bool Rig::runUntil(const std::function<bool()> &done, sim::Time timeout)
{
    return runner_.runUntil(done, clock().now() + timeout);
}

void Rig::runFor(sim::Time ns)
{
    runner_.runUntil(nullptr, clock().now() + ns);
}

std::vector<Logged> Rig::eventsOf(uint8_t event) const
{
    std::vector<Logged> out;
    for (const Logged &l : events)
    {
        if (l.evt.hdr.event == event)
        {
            out.push_back(l);
        }
    }
    return out;
}

bool Rig::waitEvent(uint8_t event, size_t n, sim::Time timeout)
{
    return runUntil([&] { return count(event) >= n; }, timeout);
}

bool Rig::waitMessages(size_t n, sim::Time timeout)
{
    return runUntil([&] { return messages.size() >= n; }, timeout);
}

void Rig::reset()
{
    const size_t n = count(DM_RESET_CMPL_IND);
    DmDevReset();
    ASSERT_TRUE(waitEvent(DM_RESET_CMPL_IND, n + 1)) << "our reset completes";
}

secEccKey_t Rig::installEccKey()
{
    const size_t n = count(DM_SEC_ECC_KEY_IND);
    DmSecGenerateEccKeyReq();
    secEccKey_t key{};
    EXPECT_TRUE(waitEvent(DM_SEC_ECC_KEY_IND, n + 1));
    if (count(DM_SEC_ECC_KEY_IND) > n)
    {
        key = eventsOf(DM_SEC_ECC_KEY_IND).back().evt.eccMsg.data.key;
        DmSecSetEccKey(&key);
    }
    return key;
}

Bytes hex(const std::string &s)
{
    Bytes b;
    for (size_t i = 0; i + 1 < s.size(); i += 2)
    {
        b.push_back(static_cast<uint8_t>(std::stoul(s.substr(i, 2), nullptr, 16)));
    }
    return b;
}

Bytes reversed(const Bytes &b)
{
    return Bytes(b.rbegin(), b.rend());
}

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts)
    {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

Bytes le16(uint16_t v)
{
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
}

} // namespace stacktest

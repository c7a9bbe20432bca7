#include "virtual_stack_rig.hpp"

#include <gtest/gtest.h>

#include <cstring>

#include "firmware_state.hpp"
#include "wsf_buf.h"

namespace testsupport
{

const uint8_t kOurAddr[6] = {0x01, 0x02, 0x03, 0x04, 0x05, 0xC0};
const uint8_t kPeerAddr[6] = {0x11, 0x12, 0x13, 0x14, 0x15, 0xD0};

namespace
{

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

} // namespace

VirtualStackRig::VirtualStackRig(const VirtualStackOptions &options)
    : medium_(board_.clock()),
      ours_(medium_, config(kOurAddr, options.ourSeed, options.debugKey), {0, 0, 0}),
      peerCtrl_(medium_, config(kPeerAddr, options.peerSeed, options.peerDebugKey), {2, 0, 0}),
      transport_(board_.clock(), ours_), peer_(peerCtrl_)
{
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
    EXPECT_EQ(2928u, WsfBufInit(sizeof(poolMem), poolMem, 4, pools));
    stackBringUp(parts);
}

void VirtualStackRig::setUpPeerHost()
{
    EXPECT_TRUE(peer_.cmd(0x0C03).has_value());
    EXPECT_TRUE(peer_.cmd(0x0C01, Bytes(8, 0xFF)).has_value());
    EXPECT_TRUE(peer_.cmd(0x2001, {0xFF, 0x01, 0, 0, 0, 0, 0, 0}).has_value());
    EXPECT_TRUE(peer_.readBufferSize());
}

std::optional<sim::controller::HciHost::Reply> VirtualStackRig::peerCreateConnection()
{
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

} // namespace testsupport

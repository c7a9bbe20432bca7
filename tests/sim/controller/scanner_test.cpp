// The scanner of the virtual controller around an HCI Reset: a reset that
// comes while an active scanner waits for a scan response leaves nothing of
// that wait behind.
#include <gtest/gtest.h>

#include <memory>

#include "sim/controller/hci_host.hpp"
#include "sim/radio/medium.hpp"
#include "test_util.hpp"

using namespace sim;
using namespace sim::controller;
using simtest::hex;

namespace
{

void init(HciHost &h)
{
    ASSERT_EQ(h.cmd(op::kReset)->status, 0);
    ASSERT_EQ(h.cmd(op::kSetEventMask, hex("9088000200800020"))->status, 0);
    ASSERT_EQ(h.cmd(op::kLeSetEventMask, hex("FFFF0F0000000000"))->status, 0);
}

void startActiveScan(HciHost &h)
{
    ASSERT_EQ(h.cmd(op::kLeSetScanParams, {1, 0x10, 0, 0x10, 0, 0, 0})->status, 0);
    ASSERT_EQ(h.cmd(op::kLeSetScanEnable, {1, 0})->status, 0);
}

TEST(SimControllerScanner, ResetWhileAwaitingAScanResponseLeavesScanningWorking)
{
    Clock clock;
    radio::Medium medium(clock);
    ControllerConfig ca, cb;
    ca.bdAddr = {0xA1, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6};
    cb.bdAddr = {0xB1, 0xB2, 0xB3, 0xB4, 0xB5, 0xB6};
    cb.seed = 2;
    Controller adv(medium, ca, {0, 0, 0}), scan(medium, cb, {2, 0, 0});
    HciHost ha(adv), hb(scan);
    init(ha);
    init(hb);
    ASSERT_EQ(ha.cmd(op::kLeSetAdvParams, simtest::advParams(0x20, 0))->status, 0);
    ASSERT_EQ(ha.cmd(op::kLeSetScanRspData, simtest::advData({2, 1, 6}))->status, 0);
    ASSERT_EQ(ha.cmd(op::kLeSetAdvEnable, {1})->status, 0);

    // The report of an ADV_IND reaches the host while the scanner's request
    // for the scan response is about to go out: reset right then.
    bool reset = false;
    hb.onEvent = [&](const HciHost::Event &e)
    {
        if (!reset && e.code == evt::kLeMeta && e.params[0] == evt::kLeAdvReport &&
            e.params[2] == 0)
        {
            reset = true;
            hb.send(op::kReset, {});
        }
    };
    startActiveScan(hb);
    ASSERT_TRUE(hb.waitFor([&] { return reset; }, kNsPerSec));
    hb.onEvent = nullptr;
    ASSERT_TRUE(hb.waitEvent(evt::kCommandComplete).has_value());
    EXPECT_FALSE(scan.scanning());

    init(hb);
    startActiveScan(hb);
    std::size_t before = hb.count(evt::kLeMeta, evt::kLeAdvReport);
    EXPECT_TRUE(hb.waitFor(
        [&] { return hb.count(evt::kLeMeta, evt::kLeAdvReport) > before + 1; }, kNsPerSec));
}

} // namespace

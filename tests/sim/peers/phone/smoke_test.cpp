/*
 * Brings up two phone peers on one simulated medium, has the watch advertise and the phone connect
 * to it and pair, then checks that both sides report a successful pairing; each wait is bounded in
 * simulated time, mostly to one second.
 */
#include <gtest/gtest.h>

#include "sim/peers/phone/phone.hpp"

using namespace sim::peers::phone;

TEST(PhoneSmoke, ConnectAndPair)
{
    sim::Clock clock;
    sim::radio::Medium air(clock);
    PhoneConfig ca;
    ca.name = "watch";
    ca.identity = Address::randomAddress("C0:00:00:00:00:01");
    PhoneConfig cb;
    cb.name = "phone";
    Phone a(air, ca), b(air, cb);
    a.setVerbose(true);
    b.setVerbose(true);
    ASSERT_TRUE(a.runUntil([&] { return a.ready() && b.ready(); }, sim::kNsPerSec, "ready"));
    // The first field is one flags AD structure: length 2, type 0x01, value 0x06.
    ASSERT_TRUE(a.wait(a.startAdvertising({{0x02, 0x01, 0x06}, {}, 160, 160, true})));
    auto c = b.connect(a.address());
    ASSERT_TRUE(b.wait(c));
    ASSERT_TRUE(a.runUntil([&] { return a.connected(); }, sim::kNsPerSec, "a connected"));
    auto p = b.pair();
    ASSERT_TRUE(b.wait(p));
    ASSERT_TRUE(b.pairing().has_value());
    EXPECT_TRUE(b.pairing()->ok()) << toString(*b.pairing());
    ASSERT_TRUE(a.runUntil([&] { return a.pairing().has_value(); }, sim::kNsPerSec, "a paired"));
    EXPECT_TRUE(a.pairing()->ok()) << toString(*a.pairing());
}

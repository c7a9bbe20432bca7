// GATT service client: its service search and the service-changed value
// handed to discovery.
#include "gatt_api.h"
#include "profile_test_support.hpp"

namespace
{

using namespace proftest;

TEST_F(ProfileTest, GattSearchesTheGattService)
{
    // The service-changed characteristic comes first, then its configuration descriptor flagged
    // ATTC_SET_DESCRIPTOR; neither entry is flagged required.
    expectDiscover(GattDiscover, uuid16(0x1801),
                   {
                       {uuid16(0x2A05), 0},
                       {cccUuid(), ATTC_SET_DESCRIPTOR},
                   });
}

TEST_F(ProfileTest, GattHandsTheServiceChangedValueToDiscovery)
{
    // Entry 0 is the service-changed value and entry 1 its configuration descriptor.
    uint16_t hdl[GATT_HDL_LIST_LEN] = {0x12, 0x13};

    ValueEvt sc(0x12, {0x10, 0x00, 0x20, 0x00}, 1, ATTC_HANDLE_VALUE_IND);
    EXPECT_EQ(ATT_SUCCESS, GattValueUpdate(hdl, sc.evt()));
    // The very event pointer is expected, so a copy made before handing the event over would fail
    // this check.
    EXPECT_EQ(std::vector<attEvt_t *>{sc.evt()}, calls().serviceChanged);

    ValueEvt ccc(0x13, {0x02, 0x00}, 1, ATTC_READ_RSP);
    ValueEvt other(0x14, {0x10, 0x00, 0x20, 0x00}, 1, ATTC_HANDLE_VALUE_IND);
    // A descriptor read is not decoded either: it is answered not found, like a handle outside the
    // list.
    EXPECT_EQ(ATT_ERR_NOT_FOUND, GattValueUpdate(hdl, ccc.evt()));
    EXPECT_EQ(ATT_ERR_NOT_FOUND, GattValueUpdate(hdl, other.evt()));
    EXPECT_EQ(1u, calls().serviceChanged.size());
    // Neither path prints a trace line.
    EXPECT_TRUE(traceLines().empty());
}

TEST_F(ProfileTest, GattWithoutServiceChangedHandlesNothing)
{
    // Zero handles mark the characteristic as absent, and an event on handle 0 must not match
    // them.
    uint16_t hdl[GATT_HDL_LIST_LEN] = {0, 0};
    ValueEvt sc(0, {0x10, 0x00, 0x20, 0x00}, 1, ATTC_HANDLE_VALUE_IND);
    EXPECT_EQ(ATT_ERR_NOT_FOUND, GattValueUpdate(hdl, sc.evt()));
    EXPECT_TRUE(calls().serviceChanged.empty());
}

} // namespace

// GAP service client: its service search and the central address
// resolution value kept in the peer's bond record.
#include "gap_api.h"
#include "profile_test_support.hpp"

namespace
{

using namespace proftest;

// Any non-null handle: the stand-in of the bond database hands it out.
const appDbHdl_t record = reinterpret_cast<appDbHdl_t>(0x1000);

// The search must name the GAP service with its two characteristic entries in this order, both
// with settings 0, so neither carries a required or descriptor flag.
TEST_F(ProfileTest, GapSearchesTheGapService)
{
    expectDiscover(GapDiscover, uuid16(0x1800),
                   {
                       {uuid16(0x2AA6), 0},
                       {uuid16(0x2AC9), 0},
                   });
}

TEST_F(ProfileTest, GapStoresAValidAddressResolutionInTheRecord)
{
    // Entry 0 is the central address resolution handle and entry 1 the
    // resolvable-private-address-only handle (GAP_RPAO_HDL_IDX is 1); 0x06 lies between them and
    // belongs to neither.
    uint16_t hdl[GAP_HDL_LIST_LEN] = {0x05, 0x07};
    calls().dbHdl = record;
    // Each value of 0 or 1 is traced and then stored as FALSE or TRUE against the record that
    // AppDbGetHdl returns.
    runCases(GapValueUpdate, hdl,
             {
                 {"supported", 0x05, {0x01}, 0, {"Central address resolution: 1"}},
                 {"not supported", 0x05, {0x00}, 0, {"Central address resolution: 0"}},
             });
    // The stores follow the order of the cases: 0x01 stored as TRUE, then 0x00 as FALSE.
    EXPECT_EQ((std::vector<AddrResCall>{{record, TRUE}, {record, FALSE}}), calls().addrRes);
    // One record lookup per update, each on connection 1, the ValueEvt default.
    EXPECT_EQ((std::vector<dmConnId_t>{1, 1}), calls().dbHdlQueries);
}

TEST_F(ProfileTest, GapRefusesAnOutOfRangeAddressResolution)
{
    uint16_t hdl[GAP_HDL_LIST_LEN] = {0x05, 0x07};
    calls().dbHdl = record;
    // Values above 1 are still traced, but they are answered ATT_ERR_RANGE and none of them
    // reaches the record.
    runCases(GapValueUpdate, hdl,
             {
                 {"value 2", 0x05, {0x02}, ATT_ERR_RANGE, {"Central address resolution: 2"}},
                 {"value 0xFF", 0x05, {0xFF}, ATT_ERR_RANGE, {"Central address resolution: 255"}},
             });
    EXPECT_TRUE(calls().addrRes.empty());
}

TEST_F(ProfileTest, GapStoresNothingWithoutARecordOrAValue)
{
    uint16_t hdl[GAP_HDL_LIST_LEN] = {0x05, 0x07};
    // dbHdl is still APP_DB_HDL_NONE here, so a valid value is answered with success yet stored
    // nowhere.
    runCases(GapValueUpdate, hdl, {{"no record", 0x05, {0x01}, 0, {}}});
    calls().dbHdl = record;
    // With a record present, an empty value succeeds without a trace, and the RPA-only handle is
    // answered not found, like a handle outside the list.
    runCases(GapValueUpdate, hdl,
             {
                 {"empty value", 0x05, {}, 0, {}},
                 {"RPA only", 0x07, {0x01}, ATT_ERR_NOT_FOUND, {}},
                 {"unknown handle", 0x06, {0x01}, ATT_ERR_NOT_FOUND, {}},
             });
    EXPECT_TRUE(calls().addrRes.empty());
}

TEST_F(ProfileTest, GapAsksForTheRecordOfTheEventsConnection)
{
    uint16_t hdl[GAP_HDL_LIST_LEN] = {0x05, 0x07};
    calls().dbHdl = record;
    // Connection 4 and a read response, so the record lookup must follow the event's header param
    // rather than a fixed connection.
    ValueEvt v(0x05, {0x01}, 4, ATTC_READ_RSP);
    EXPECT_EQ(ATT_SUCCESS, GapValueUpdate(hdl, v.evt()));
    EXPECT_EQ(std::vector<dmConnId_t>{4}, calls().dbHdlQueries);
}

} // namespace

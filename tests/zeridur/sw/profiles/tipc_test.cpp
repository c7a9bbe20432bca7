// Current Time client: its service search and the three time values.
#include "profile_test_support.hpp"
#include "tipc_api.h"

namespace
{

using namespace proftest;

// The current time characteristic and its CCC are required. 0x2A0F and 0x2A14 have flags 0, so the
// search does not require them.
TEST_F(ProfileTest, TipcSearchesTheCurrentTimeService)
{
    expectDiscover(TipcCtsDiscover, uuid16(0x1805),
                   {
                       {uuid16(0x2A2B), ATTC_SET_REQUIRED},
                       {cccUuid(), ATTC_SET_REQUIRED | ATTC_SET_DESCRIPTOR},
                       {uuid16(0x2A0F), 0},
                       {uuid16(0x2A14), 0},
                   });
}

TEST_F(ProfileTest, TipcDecodesItsValuesAndAnswersOthersNotFound)
{
    // The handles are given in list order: current time, its CCC, local time information,
    // reference time information.
    uint16_t hdl[TIPC_CTS_HDL_LIST_LEN] = {0x51, 0x52, 0x54, 0x56};
    // 2018-12-31 23:59:09, Monday, 128/256 s, adjusted manually and for DST.
    const std::vector<uint8_t> ct = {0xE2, 0x07, 12, 31, 23, 59, 9, 1, 128, 0x03};
    // The year is two bytes, little-endian: 0xE2 0x07 is 0x07E2, which is 2018. A value shorter
    // than its full length prints nothing, yet still returns 0. Local time 0xF8 is read as signed
    // (-8). The CCC handle and unknown handles answer ATT_ERR_NOT_FOUND.
    runCases(TipcCtsValueUpdate, hdl,
             {
                 {"current time",
                  0x51,
                  ct,
                  0,
                  {"Date: 12/31/2018", "Time: 23:59:09", "dayOfWeek:1 sec256:128 adjustReason:3"}},
                 {"current time, single digits",
                  0x51,
                  {0xE8, 0x07, 1, 2, 3, 4, 5, 7, 0, 0},
                  0,
                  {"Date: 1/2/2024", "Time: 03:04:05", "dayOfWeek:7 sec256:0 adjustReason:0"}},
                 {"current time of 9 bytes", 0x51, {0xE2, 0x07, 12, 31, 23, 59, 9, 1, 128}, 0, {}},
                 {"empty current time", 0x51, {}, 0, {}},
                 {"local time information", 0x54, {0xF8, 4}, 0, {"timeZone:-8 dstOffset:4"}},
                 {"local time information of 1 byte", 0x54, {0xF8}, 0, {}},
                 {"reference time information",
                  0x56,
                  {1, 2, 254, 23},
                  0,
                  {"Ref. time source:1 accuracy:2", "Last update days:254 hours:23"}},
                 {"reference time information of 3 bytes", 0x56, {1, 2, 254}, 0, {}},
                 {"current time CCC", 0x52, {1, 0}, ATT_ERR_NOT_FOUND, {}},
                 {"unknown handle", 0x53, ct, ATT_ERR_NOT_FOUND, {}},
             });
}

} // namespace

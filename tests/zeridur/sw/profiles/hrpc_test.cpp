// Heart Rate client: its service search, the measurement's fields and
// lengths, and the body sensor location.
#include "hrpc_api.h"
#include "profile_test_support.hpp"

namespace
{

using namespace proftest;

TEST_F(ProfileTest, HrpcSearchesTheHeartRateService)
{
    // The measurement and its configuration descriptor are required; the other two characteristics
    // are optional, and the order is fixed.
    expectDiscover(HrpcHrsDiscover, uuid16(0x180D),
                   {
                       {uuid16(0x2A37), ATTC_SET_REQUIRED},
                       {cccUuid(), ATTC_SET_REQUIRED | ATTC_SET_DESCRIPTOR},
                       {uuid16(0x2A38), 0},
                       {uuid16(0x2A39), 0},
                   });
}

TEST_F(ProfileTest, HrpcDecodesMeasurements)
{
    // Measurement 0x61, its configuration descriptor 0x62, body sensor location 0x64, control
    // point 0x66; 0x63 belongs to no entry.
    uint16_t hdl[HRPC_HRS_HDL_LIST_LEN] = {0x61, 0x62, 0x64, 0x66};
    // The flags byte sets the required length: 2 for the flags and an 8-bit rate, one more for a
    // 16-bit rate (0x01), two more for energy expended (0x08), and two more when intervals are
    // flagged (0x10). Flags 0x19 therefore need 1+2+2+2 = 7 bytes, so 5 bytes fail. A short value
    // traces its length and minimum and is still answered with success. Fields are little-endian:
    // 0x13,0x03 is 787, 0x2C,0x01 is 300, 0xE8,0x03 is 1000. Intervals are read two bytes at a
    // time, so a single trailing byte is skipped.
    runCases(
        HrpcHrsValueUpdate, hdl,
        {
            {"RR intervals",
             0x61,
             {0x10, 0x4E, 0x13, 0x03, 0x13, 0x03},
             0,
             {"  Heart rate:   78", "  r-r Interval: 787", "  r-r Interval: 787", "  Flags:0x10"}},
            {"RR flag, no room for an interval",
             0x61,
             {0x10, 0x4E, 0x13},
             0,
             {"Heart Rate meas len:3 minLen:4"}},
            {"8-bit rate only", 0x61, {0x00, 0x48}, 0, {"  Heart rate:   72", "  Flags:0x00"}},
            {"16-bit rate", 0x61, {0x01, 0x2C, 0x01}, 0, {"  Heart rate:   300", "  Flags:0x01"}},
            {"16-bit rate of one byte", 0x61, {0x01, 0x2C}, 0, {"Heart Rate meas len:2 minLen:3"}},
            {"energy expended",
             0x61,
             {0x08, 0x48, 0xE8, 0x03},
             0,
             {"  Heart rate:   72", "  Energy Exp:   1000", "  Flags:0x08"}},
            {"every field, odd last byte ignored",
             0x61,
             {0x19, 0x2C, 0x01, 0xE8, 0x03, 0x13, 0x03, 0xFF},
             0,
             {"  Heart rate:   300", "  Energy Exp:   1000", "  r-r Interval: 787",
              "  Flags:0x19"}},
            {"every field flagged, intervals missing",
             0x61,
             {0x19, 0x2C, 0x01, 0xE8, 0x03},
             0,
             {"Heart Rate meas len:5 minLen:7"}},
            {"one flag byte", 0x61, {0x00}, 0, {"Heart Rate meas len:1 minLen:2"}},
            {"empty", 0x61, {}, 0, {"Heart Rate meas len:0 minLen:2"}},
        });
}

TEST_F(ProfileTest, HrpcBodySensorLocationAndOtherHandles)
{
    uint16_t hdl[HRPC_HRS_HDL_LIST_LEN] = {0x61, 0x62, 0x64, 0x66};
    // Locations 1 through 6 are traced, while 7 and an empty value succeed without a trace; the
    // descriptor, the control point and the handle outside the list are answered not found.
    runCases(HrpcHrsValueUpdate, hdl,
             {
                 {"chest", 0x64, {0x01}, 0, {"Body sensor location:1"}},
                 {"foot, the last", 0x64, {0x06}, 0, {"Body sensor location:6"}},
                 {"reserved location", 0x64, {0x07}, 0, {}},
                 {"empty location", 0x64, {}, 0, {}},
                 {"measurement CCC", 0x62, {1, 0}, ATT_ERR_NOT_FOUND, {}},
                 {"control point", 0x66, {1}, ATT_ERR_NOT_FOUND, {}},
                 {"unknown handle", 0x63, {0x10, 0x4E}, ATT_ERR_NOT_FOUND, {}},
             });
}

} // namespace

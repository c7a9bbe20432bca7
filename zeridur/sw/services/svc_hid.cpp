// The HID service. The report map and every report live in RAM (the
// application and the HID profile set them); information, references and
// declarations are constant.

#include "svc_hid.h"

#include <cstring>

#include "svc_table.h"

namespace
{

using namespace svc;

// Each UUID array holds two bytes, low byte first, as SVC_UUID16 builds them. Table entries point
// at these arrays as attribute types, so one array can serve several entries, as kReportUuid does
// for all five Report values.
constexpr uint8_t kSvcUuid[] = SVC_UUID16(0x1812);
constexpr uint8_t kInfoUuid[] = SVC_UUID16(0x2A4A);
constexpr uint8_t kMapUuid[] = SVC_UUID16(0x2A4B);
constexpr uint8_t kExtRefUuid[] = SVC_UUID16(0x2907);
constexpr uint8_t kCpUuid[] = SVC_UUID16(0x2A4C);
constexpr uint8_t kBootKbInUuid[] = SVC_UUID16(0x2A22);
constexpr uint8_t kBootKbOutUuid[] = SVC_UUID16(0x2A32);
constexpr uint8_t kBootMouseInUuid[] = SVC_UUID16(0x2A33);
constexpr uint8_t kReportUuid[] = SVC_UUID16(0x2A4D);
constexpr uint8_t kRefUuid[] = SVC_UUID16(0x2908);
constexpr uint8_t kModeUuid[] = SVC_UUID16(0x2A4E);

// These are property masks for the declarations: kReadNotify is 0x02 | 0x10 = 0x12, and
// kReadWrites is 0x02 | 0x04 | 0x08 = 0x0E.
constexpr uint8_t kReadNotify = kPropRead | kPropNotify;
constexpr uint8_t kReadWrites = kPropRead | kPropWriteNoRsp | kPropWrite;

// Each declaration is five bytes: properties, value handle low and high, then UUID low and high,
// so kInfoCh is {0x02, 0x52, 0x00, 0x4A, 0x2A}. The value handle must be the handle that hidList
// gives the value entry, and the static_assert below does not check this.
constexpr uint8_t kInfoCh[] = SVC_DECL16(kPropRead, HID_INFO_HDL, 0x2A4A);
constexpr uint8_t kMapCh[] = SVC_DECL16(kPropRead, HID_REPORT_MAP_HDL, 0x2A4B);
constexpr uint8_t kCpCh[] = SVC_DECL16(kPropWriteNoRsp, HID_CONTROL_POINT_HDL, 0x2A4C);
constexpr uint8_t kBootKbInCh[] = SVC_DECL16(kReadNotify, HID_KEYBOARD_BOOT_IN_HDL, 0x2A22);
constexpr uint8_t kBootKbOutCh[] = SVC_DECL16(kReadWrites, HID_KEYBOARD_BOOT_OUT_HDL, 0x2A32);
constexpr uint8_t kBootMouseInCh[] = SVC_DECL16(kReadNotify, HID_MOUSE_BOOT_IN_HDL, 0x2A33);
constexpr uint8_t kIn1Ch[] = SVC_DECL16(kReadNotify, HID_INPUT_REPORT_1_HDL, 0x2A4D);
constexpr uint8_t kIn2Ch[] = SVC_DECL16(kReadNotify, HID_INPUT_REPORT_2_HDL, 0x2A4D);
constexpr uint8_t kIn3Ch[] = SVC_DECL16(kReadNotify, HID_INPUT_REPORT_3_HDL, 0x2A4D);
constexpr uint8_t kOutCh[] = SVC_DECL16(kReadWrites, HID_OUTPUT_REPORT_HDL, 0x2A4D);
constexpr uint8_t kFeatureCh[] = SVC_DECL16(kPropRead | kPropWrite, HID_FEATURE_REPORT_HDL, 0x2A4D);
constexpr uint8_t kModeCh[] =
    SVC_DECL16(kPropRead | kPropWriteNoRsp, HID_PROTOCOL_MODE_HDL, 0x2A4E);

// HID version 1.11, country 0, no flags.
constexpr uint8_t kInfo[] = {0x11, 0x01, 0x00, 0x00};
// The battery level describes the device's battery.
constexpr uint8_t kExtRef[] = SVC_UUID16(0x2A19);
// Report references: report id, report type (1 input, 2 output, 3 feature).
// A host looks a report up by its id and type once the report map uses
// ids, so these name the map's reports: the output (LEDs) and the feature
// report belong to the keyboard, report 2, beside its input.
constexpr uint8_t kIn1Ref[] = {1, 1};
constexpr uint8_t kIn2Ref[] = {2, 1};
constexpr uint8_t kIn3Ref[] = {3, 1};
constexpr uint8_t kOutRef[] = {2, 2};
constexpr uint8_t kFeatureRef[] = {2, 3};

// The values the application and the profile change.
struct HidValues
{
    // The report map's bytes and their current length. The entry is variable length, up to
    // HID_REPORT_MAP_MAX_LEN (512) bytes.
    uint8_t map[HID_REPORT_MAP_MAX_LEN];
    uint16_t mapLen;
    uint8_t cp[1];
    // There is one row per Report enumerator, indexed by its value, each row up to
    // HID_REPORT_MAX_LEN (32) bytes, with its current length at the same index in reportLen.
    uint8_t report[8][HID_REPORT_MAX_LEN];
    uint16_t reportLen[8];
    // The CCC rows follow table order: 0 is the boot keyboard input, 1 the boot mouse input, and 2
    // to 4 input reports 1 to 3. The boot keyboard output, output and feature reports have none.
    uint8_t ccc[5][2];
};
HidValues hidValues;
// This sits outside HidValues because it starts at report mode (1), not zero. SvcHidResetState
// clears HidValues and then sets this back.
uint8_t hidMode[1] = {HID_PROTOCOL_MODE_REPORT};

// These are row numbers into hidValues.report and reportLen, with eight enumerators for the eight
// rows.
enum Report : uint8_t
{
    kBootKbIn,
    kBootKbOut,
    kBootMouseIn,
    kIn1,
    kIn2,
    kIn3,
    kOut,
    kFeature
};

// Each of these permissions pairs the access with its encryption flag.
constexpr uint8_t kR = ATTS_PERMIT_READ | ATTS_PERMIT_READ_ENC;
constexpr uint8_t kRW = kR | ATTS_PERMIT_WRITE | ATTS_PERMIT_WRITE_ENC;
constexpr uint8_t kW = ATTS_PERMIT_WRITE | ATTS_PERMIT_WRITE_ENC;
constexpr uint8_t kVar = ATTS_SET_VARIABLE_LEN;
// The value is variable length, and a peer's write goes to the group's write callback.
constexpr uint8_t kVarCback = ATTS_SET_VARIABLE_LEN | ATTS_SET_WRITE_CBACK;

constexpr attsAttr_t report(Report r, uint8_t settings, uint8_t permissions)
{
    return {kReportUuid, hidValues.report[r], &hidValues.reportLen[r], HID_REPORT_MAX_LEN,
            settings,    permissions};
}
// This is the CCC over row i of hidValues.ccc, read and written only with the encryption flags of
// kRW.
constexpr attsAttr_t reportCcc(uint8_t i)
{
    return ccc(hidValues.ccc[i], kRW);
}
// A two-byte Report Reference (report id, type) kept in flash. The parameter type accepts only
// arrays of exactly two bytes.
constexpr attsAttr_t reference(const uint8_t (&value)[2])
{
    return {kRefUuid, flash(value), nullptr, 2, 0, kR};
}

// Entries run in handle order from HID_START_HDL, so entry i sits at handle 0x50 + i: entry 4 is
// the map at 0x54, and entry 35 is the protocol mode at 0x73.
constexpr attsAttr_t hidList[] = {
    service16(kSvcUuid),
    declaration(kInfoCh),
    {kInfoUuid, flash(kInfo), nullptr, sizeof(kInfo), 0, kR},
    declaration(kMapCh),
    {kMapUuid, hidValues.map, &hidValues.mapLen, HID_REPORT_MAP_MAX_LEN, kVar, kR},
    {kExtRefUuid, flash(kExtRef), nullptr, sizeof(kExtRef), 0, kR},
    declaration(kCpCh),
    {kCpUuid, hidValues.cp, nullptr, 1, ATTS_SET_WRITE_CBACK, kW},
    declaration(kBootKbInCh),
    {kBootKbInUuid, hidValues.report[kBootKbIn], &hidValues.reportLen[kBootKbIn],
     HID_REPORT_MAX_LEN, kVar, kR},
    reportCcc(0),
    declaration(kBootKbOutCh),
    {kBootKbOutUuid, hidValues.report[kBootKbOut], &hidValues.reportLen[kBootKbOut],
     HID_REPORT_MAX_LEN, kVarCback, kRW},
    declaration(kBootMouseInCh),
    {kBootMouseInUuid, hidValues.report[kBootMouseIn], &hidValues.reportLen[kBootMouseIn],
     HID_REPORT_MAX_LEN, kVar, kR},
    reportCcc(1),
    declaration(kIn1Ch),
    report(kIn1, kVar, kR),
    reportCcc(2),
    reference(kIn1Ref),
    declaration(kIn2Ch),
    report(kIn2, kVar, kR),
    reportCcc(3),
    reference(kIn2Ref),
    declaration(kIn3Ch),
    report(kIn3, kVar, kR),
    reportCcc(4),
    reference(kIn3Ref),
    declaration(kOutCh),
    report(kOut, kVarCback, kRW),
    reference(kOutRef),
    declaration(kFeatureCh),
    report(kFeature, kVarCback, kRW),
    reference(kFeatureRef),
    declaration(kModeCh),
    {kModeUuid, hidMode, nullptr, 1, ATTS_SET_WRITE_CBACK, kRW},
};
// There are 36 entries for handles 0x50 to 0x73; this checks only the count.
static_assert(sizeof(hidList) / sizeof(hidList[0]) == HID_END_HDL - HID_START_HDL + 1);

attsGroup_t hidGroup = group(hidList, HID_START_HDL, HID_END_HDL);

} // namespace

extern "C" void SvcHidAddGroup(void)
{
    AttsAddGroup(&hidGroup);
}

extern "C" void SvcHidRemoveGroup(void)
{
    // This removes the group only if handle 0x50 holds this table's service UUID value. When the
    // proximity group, which also starts at 0x50, is installed instead, nothing is removed.
    removeGroup(HID_START_HDL, hidList);
}

extern "C" void SvcHidRegister(attsWriteCback_t writeCback, attsReadCback_t readCback)
{
    // The write callback comes first here, the reverse of the order in SvcHrsCbackRegister and
    // SvcPxCbackRegister.
    hidGroup.writeCback = writeCback;
    hidGroup.readCback = readCback;
}

extern "C" void SvcHidResetState(void)
{
    // Rebuilding the group drops both callbacks and the pNext link.
    hidGroup = group(hidList, HID_START_HDL, HID_END_HDL);
    std::memset(&hidValues, 0, sizeof(hidValues));
    hidMode[0] = HID_PROTOCOL_MODE_REPORT;
}

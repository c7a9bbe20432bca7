/*
 * Builds the attribute tables the stack's ATT server serves in the end-to-end scenarios. Each
 * service is an array of attsAttr_t in handle order, wrapped in an attsGroup_t that carries its
 * start and end handles and optional read or write callbacks. Values live in file-scope arrays
 * that the server reads and writes in place. Writes reaching writeCback are logged in `writes` and
 * then passed to the optional onWrite hook, and the battery read callback fills its value from
 * batteryLevel. addGroups resets the log and two variable lengths, then registers the groups that
 * do not overlap. expectedServices gives the discovery results by hand.
 */
#include "gatt_tables.hpp"

#include "test_bytes.hpp"

namespace gatttables
{

// Appended by writeCback in arrival order and cleared only by addGroups, so it accumulates every
// logged write of a scenario.
std::vector<Write> writes;
// Null unless a scenario sets it; writeCback checks it on every write, so clearing it just stops
// the forwarding while logging goes on.
void (*onWrite)(dmConnId_t connId, const Write &write);
// Copied into the value on every read of the battery level, so a scenario can change it between
// two reads and see the new byte.
uint8_t batteryLevel = 87;

// Indexed by kScCccIdx, kHrmCccIdx and kMvdtpTxCccIdx, so the order of these three entries must
// match those constants; each pairs a CCC handle with the configuration value it accepts.
attsCccSet_t cccSet[3] = {
    {kScCccHdl, ATT_CLIENT_CFG_INDICATE, DM_SEC_LEVEL_NONE},
    {kHrmCccHdl, ATT_CLIENT_CFG_NOTIFY, DM_SEC_LEVEL_NONE},
    {kMvdtpTxCccHdl, ATT_CLIENT_CFG_NOTIFY, DM_SEC_LEVEL_NONE},
};

namespace
{

// Permission shorthands for the entries below: RE adds the encryption requirement to reads, WE
// adds it to writes, and RWE adds it to both.
constexpr uint8_t R = ATTS_PERMIT_READ;
constexpr uint8_t W = ATTS_PERMIT_WRITE;
constexpr uint8_t RE = ATTS_PERMIT_READ | ATTS_PERMIT_READ_ENC;
constexpr uint8_t RWE = RE | ATTS_PERMIT_WRITE | ATTS_PERMIT_WRITE_ENC;
constexpr uint8_t RW = R | W;
constexpr uint8_t WE = W | ATTS_PERMIT_WRITE_ENC;

// Copies the len bytes at pValue into a vector of their own, so the log does not depend on the
// server's buffer; a zero length logs an empty value. It always returns ATT_SUCCESS, so every
// write the server forwards here is accepted.
uint8_t writeCback(dmConnId_t connId, uint16_t handle, uint8_t operation, uint16_t offset,
                   uint16_t len, uint8_t *pValue, attsAttr_t *)
{
    writes.push_back({handle, operation, offset, std::vector<uint8_t>(pValue, pValue + len)});
    if (onWrite != nullptr)
    {
        // The reference from back() is only good during this call: a push_back from a later write
        // can reallocate the vector.
        onWrite(connId, writes.back());
    }
    return ATT_SUCCESS;
}

// Overwrites the first byte of the value buffer in place before the server answers, ignoring the
// handle and offset, so every read sees the current batteryLevel.
uint8_t battReadCback(dmConnId_t, uint16_t, uint8_t, uint16_t, attsAttr_t *pAttr)
{
    pAttr->pValue[0] = batteryLevel;
    return ATT_SUCCESS;
}

// Lengths shared by constant values.
uint16_t n1 = 1, n2 = 2, n4 = 4, n5 = 5, n6 = 6, n8 = 8, n13 = 13, n16 = 16, n19 = 19;

// Characteristic declaration value of 5 bytes: properties, value handle least significant byte
// first, then the 16-bit UUID the same way; DECL16(dAppearance, 0x02, 0x0003, 0x2A01) gives {0x02,
// 0x03, 0x00, 0x01, 0x2A}.
#define DECL16(name, props, handle, uuid)                                                          \
    uint8_t name[] = {props, uint8_t(handle), uint8_t((handle) >> 8), uint8_t(uuid),               \
                      uint8_t((uuid) >> 8)}
// Not const, because the service entry's value pointer takes uint8_t*.
#define SVC16(name, uuid) uint8_t name[] = {uint8_t(uuid), uint8_t((uuid) >> 8)}
#define UUID16(name, uuid) const uint8_t name[] = {uint8_t(uuid), uint8_t((uuid) >> 8)}

// The fields, in the order used throughout: type, value buffer, pointer to the current length,
// maximum length, settings, permissions. The maximum is copied from *pLen, so a declaration's
// length is fixed at build time.
attsAttr_t declAttr(uint8_t *pValue, uint16_t *pLen)
{
    return {attChUuid, pValue, pLen, *pLen, 0, R};
}

// Primary service entry whose length comes from n2 or n16, for a 16- or 128-bit service UUID.
attsAttr_t svcAttr(uint8_t *pValue, uint16_t *pLen)
{
    return {attPrimSvcUuid, pValue, pLen, *pLen, 0, R};
}

// The static length of 2 is shared by every CCC entry built here, so changing it would change all
// of them.
attsAttr_t cccAttr(uint8_t *pValue, uint8_t permissions)
{
    static uint16_t len = 2;
    return {attCliChCfgUuid, pValue, &len, 2, ATTS_SET_CCC, permissions};
}

// ---- GAP, 1-7 ----
SVC16(vGapSvc, 0x1800);
DECL16(dAppearance, 0x02, 0x0003, 0x2A01);
UUID16(uAppearance, 0x2A01);
uint8_t vAppearance[2] = {0, 0};
DECL16(dCar, 0x02, 0x0005, 0x2AA6);
UUID16(uCar, 0x2AA6);
uint8_t vCar[1] = {0};
DECL16(dRpao, 0x02, 0x0007, 0x2AC9);
UUID16(uRpao, 0x2AC9);
uint8_t vRpao[1] = {0};
// Each entry's handle is the group's start plus its index: dAppearance declares value handle
// 0x0003, which is index 2 from 0x0001.
attsAttr_t gapAttrs[] = {
    svcAttr(vGapSvc, &n2),
    declAttr(dAppearance, &n5),
    {uAppearance, vAppearance, &n2, 2, 0, R},
    declAttr(dCar, &n5),
    {uCar, vCar, &n1, 1, 0, R},
    declAttr(dRpao, &n5),
    {uRpao, vRpao, &n1, 1, 0, R},
};

// ---- GATT, 0x10-0x13 ----
SVC16(vGattSvc, 0x1801);
DECL16(dSc, 0x20, 0x0012, 0x2A05);
UUID16(uSc, 0x2A05);
uint8_t vSc[4] = {0x01, 0x00, 0xFF, 0xFF};
uint8_t vScCcc[2];
// The Service Changed value has no permissions, matching kScHdl's "not readable"; its CCC follows
// at 0x0013, kScCccHdl.
attsAttr_t gattAttrs[] = {
    svcAttr(vGattSvc, &n2),
    declAttr(dSc, &n5),
    {uSc, vSc, &n4, 4, 0, 0},
    cccAttr(vScCcc, RW),
};

// ---- Heart Rate, 0x20-0x27 ----
SVC16(vHrsSvc, 0x180D);
// Value at 0x0022 (kHrmHdl) and CCC right after at 0x0023 (kHrmCccHdl); both handles must stay in
// step with the header constants.
DECL16(dHrm, 0x10, 0x0022, 0x2A37);
UUID16(uHrm, 0x2A37);
uint8_t vHrm[1];
uint8_t vHrmCcc[2];
DECL16(dBsl, 0x02, 0x0025, 0x2A38);
UUID16(uBsl, 0x2A38);
uint8_t vBsl[1] = {2};
DECL16(dHrcp, 0x08, 0x0027, 0x2A39);
UUID16(uHrcp, 0x2A39);
uint8_t vHrcp[1];
// Two entries per line, handles 0x20-0x27. Only the value at 0x27 has ATTS_SET_WRITE_CBACK with
// write-only permission, so its writes go through hrsGroup's writeCback into `writes`.
attsAttr_t hrsAttrs[] = {
    svcAttr(vHrsSvc, &n2),      declAttr(dHrm, &n5),
    {uHrm, vHrm, &n1, 1, 0, 0}, cccAttr(vHrmCcc, RW),
    declAttr(dBsl, &n5),        {uBsl, vBsl, &n1, 1, 0, R},
    declAttr(dHrcp, &n5),       {uHrcp, vHrcp, &n1, 1, ATTS_SET_WRITE_CBACK, W},
};

// ---- Device Information, 0x30-0x40 ----
SVC16(vDisSvc, 0x180A);
DECL16(dMfr, 0x02, 0x0032, 0x2A29);
UUID16(uMfr, 0x2A29);
// A 20-byte buffer whose current length lMfr (8) is the length served; the entry allows up to 20.
uint8_t vMfr[20] = {'R', 'I', 'R', ' ', 'O', 'd', 'e', '.'};
uint16_t lMfr = 8;
DECL16(dSid, 0x02, 0x0034, 0x2A23);
UUID16(uSid, 0x2A23);
uint8_t vSid[8] = {0x01, 0x02, 0x03, 0x04, 0x05, 0x5F, 0x00, 0x00};
DECL16(dModel, 0x02, 0x0036, 0x2A24);
UUID16(uModel, 0x2A24);
uint8_t vModel[20] = {'D', 'o', 'z', 'a', 'r', 'a', ' ', 'm',
                      'o', 'd', 'e', 'l', ' ', 'n', 'u', 'm'};
uint16_t lModel = 16;
DECL16(dSerial, 0x02, 0x0038, 0x2A25);
UUID16(uSerial, 0x2A25);
uint8_t vSerial[20] = {'D', 'o', 'z', 'a', 'r', 'a', ' ', 's', 'e',
                       'r', 'i', 'a', 'l', ' ', 'n', 'u', 'm'};
uint16_t lSerial = 17;
DECL16(dFw, 0x02, 0x003A, 0x2A26);
UUID16(uFw, 0x2A26);
// Firmware, hardware and software values all point at the shared n13 as their length, which works
// only while all three stay read-only: a length change through one would change the other two.
uint8_t vFw[16] = {'D', 'o', 'z', 'a', 'r', 'a', ' ', 'f', 'w', ' ', 'r', 'e', 'v'};
DECL16(dHw, 0x02, 0x003C, 0x2A27);
UUID16(uHw, 0x2A27);
uint8_t vHw[16] = {'D', 'o', 'z', 'a', 'r', 'a', ' ', 'h', 'w', ' ', 'r', 'e', 'v'};
DECL16(dSw, 0x02, 0x003E, 0x2A28);
UUID16(uSw, 0x2A28);
uint8_t vSw[16] = {'D', 'o', 'z', 'a', 'r', 'a', ' ', 's', 'w', ' ', 'r', 'e', 'v'};
DECL16(dReg, 0x02, 0x0040, 0x2A2A);
UUID16(uReg, 0x2A2A);
uint8_t vReg[6] = {};
// 17 entries, 0x30-0x40, a declaration and a value for each of eight characteristics after the
// service.
attsAttr_t disAttrs[] = {
    svcAttr(vDisSvc, &n2),
    declAttr(dMfr, &n5),
    {uMfr, vMfr, &lMfr, 20, ATTS_SET_VARIABLE_LEN, R},
    declAttr(dSid, &n5),
    {uSid, vSid, &n8, 8, 0, R},
    declAttr(dModel, &n5),
    {uModel, vModel, &lModel, 20, ATTS_SET_VARIABLE_LEN, R},
    declAttr(dSerial, &n5),
    {uSerial, vSerial, &lSerial, 20, ATTS_SET_VARIABLE_LEN, R},
    declAttr(dFw, &n5),
    {uFw, vFw, &n13, 16, ATTS_SET_VARIABLE_LEN, R},
    declAttr(dHw, &n5),
    {uHw, vHw, &n13, 16, ATTS_SET_VARIABLE_LEN, R},
    declAttr(dSw, &n5),
    {uSw, vSw, &n13, 16, ATTS_SET_VARIABLE_LEN, R},
    declAttr(dReg, &n5),
    {uReg, vReg, &n6, 6, 0, R},
};

// ---- Battery, 0x60-0x63 ----
SVC16(vBattSvc, 0x180F);
DECL16(dBatt, 0x12, 0x0062, 0x2A19);
UUID16(uBatt, 0x2A19);
uint8_t vBatt[1];
uint8_t vBattCcc[2];
// Only the value entry sets ATTS_SET_READ_CBACK, and battGroup supplies battReadCback, so only its
// reads go to batteryLevel.
attsAttr_t battAttrs[] = {
    svcAttr(vBattSvc, &n2),
    declAttr(dBatt, &n5),
    {uBatt, vBatt, &n1, 1, ATTS_SET_READ_CBACK, R},
    cccAttr(vBattCcc, RW),
};

// ---- Running Speed and Cadence, 0x4A0-0x4A7 ----
SVC16(vRscsSvc, 0x1814);
DECL16(dRsf, 0x02, 0x04A2, 0x2A54);
UUID16(uRsf, 0x2A54);
uint8_t vRsf[2] = {0x07, 0x00};
DECL16(dRsm, 0x10, 0x04A4, 0x2A53);
UUID16(uRsm, 0x2A53);
uint8_t vRsm[1];
uint8_t vRsmCcc[2];
DECL16(dSl, 0x02, 0x04A7, 0x2A5D);
UUID16(uSl, 0x2A5D);
uint8_t vSl[1] = {0};
// The feature and sensor location need an encrypted link to read, and the measurement's CCC needs
// one to write.
attsAttr_t rscsAttrs[] = {
    svcAttr(vRscsSvc, &n2),      declAttr(dRsf, &n5),
    {uRsf, vRsf, &n2, 2, 0, RE}, declAttr(dRsm, &n5),
    {uRsm, vRsm, &n1, 1, 0, 0},  cccAttr(vRsmCcc, RW | ATTS_PERMIT_WRITE_ENC),
    declAttr(dSl, &n5),          {uSl, vSl, &n1, 1, 0, RE},
};

// ---- Proximity, 0x50-0x58 ----
SVC16(vLlsSvc, 0x1803);
// Three services in one group: the first alert level is RW without a callback, so writes are
// stored in place; the second, at 0x0055, has the write callback and is logged.
DECL16(dLlAlert, 0x0A, 0x0052, 0x2A06);
UUID16(uAlert, 0x2A06);
uint8_t vLlAlert[1];
SVC16(vIasSvc, 0x1802);
// Reuses uAlert for its value type, so both alert values carry the same type.
DECL16(dIasAlert, 0x04, 0x0055, 0x2A06);
uint8_t vIasAlert[1];
SVC16(vTpsSvc, 0x1804);
DECL16(dTxPower, 0x02, 0x0058, 0x2A07);
UUID16(uTxPower, 0x2A07);
uint8_t vTxPower[1] = {0};
attsAttr_t pxAttrs[] = {
    svcAttr(vLlsSvc, &n2),
    declAttr(dLlAlert, &n5),
    {uAlert, vLlAlert, &n1, 1, 0, RW},
    svcAttr(vIasSvc, &n2),
    declAttr(dIasAlert, &n5),
    {uAlert, vIasAlert, &n1, 1, ATTS_SET_WRITE_CBACK, W},
    svcAttr(vTpsSvc, &n2),
    declAttr(dTxPower, &n5),
    {uTxPower, vTxPower, &n1, 1, 0, R},
};

// ---- HID, 0x50-0x73 ----
SVC16(vHidSvc, 0x1812);
// HID starts at 0x0050 as Proximity does, so the two groups cannot be registered together.
DECL16(dHidInfo, 0x02, 0x0052, 0x2A4A);
UUID16(uHidInfo, 0x2A4A);
uint8_t vHidInfo[4] = {0x11, 0x01, 0x00, 0x00};
DECL16(dReportMap, 0x02, 0x0054, 0x2A4B);
UUID16(uReportMap, 0x2A4B);
// A 512-byte buffer of which the first lReportMap (31) bytes are served.
uint8_t vReportMap[512] = {0x05, 0x01, 0x09, 0x06, 0xA1, 0x01, 0x85, 0x01, 0x05, 0x07, 0x19,
                           0xE0, 0x29, 0xE7, 0x15, 0x00, 0x25, 0x01, 0x75, 0x01, 0x95, 0x08,
                           0x81, 0x02, 0x95, 0x01, 0x75, 0x08, 0x81, 0x01, 0xC0};
uint16_t lReportMap = 31;
UUID16(uExtRef, 0x2907);
// A descriptor placed directly after the report map value, at handle 0x0055.
uint8_t vExtRef[2] = {0x19, 0x2A};
DECL16(dHidCp, 0x04, 0x0057, 0x2A4C);
UUID16(uHidCp, 0x2A4C);
uint8_t vHidCp[1];
// Value at 0x0059, its CCC at 0x005A, and the next declaration at 0x005B, whose value is 0x005C.
DECL16(dBootKbIn, 0x12, 0x0059, 0x2A22);
UUID16(uBootKbIn, 0x2A22);
uint8_t vBootKbIn[32];
uint16_t lBootKbIn = 8;
uint8_t vBootKbInCcc[2];
DECL16(dBootKbOut, 0x0E, 0x005C, 0x2A32);
UUID16(uBootKbOut, 0x2A32);
uint8_t vBootKbOut[32];
uint16_t lBootKbOut = 1;
DECL16(dBootMouseIn, 0x12, 0x005E, 0x2A33);
UUID16(uBootMouseIn, 0x2A33);
uint8_t vBootMouseIn[32];
uint16_t lBootMouseIn = 3;
uint8_t vBootMouseInCcc[2];
UUID16(uReport, 0x2A4D);
UUID16(uReportRef, 0x2908);
// Every report shares uReport; an input report takes a value, a CCC and a reference, so dIn1's
// value 0x61 is followed by 0x62, 0x63 and the next declaration at 0x64.
DECL16(dIn1, 0x12, 0x0061, 0x2A4D);
uint8_t vIn1[32];
uint16_t lIn1 = 1;
uint8_t vIn1Ccc[2];
// The two reference bytes tell apart the reports that share uReport.
uint8_t vIn1Ref[2] = {1, 1};
DECL16(dIn2, 0x12, 0x0065, 0x2A4D);
uint8_t vIn2[32];
uint16_t lIn2 = 8;
uint8_t vIn2Ccc[2];
uint8_t vIn2Ref[2] = {2, 1};
DECL16(dIn3, 0x12, 0x0069, 0x2A4D);
uint8_t vIn3[32];
uint16_t lIn3 = 3;
uint8_t vIn3Ccc[2];
uint8_t vIn3Ref[2] = {3, 1};
DECL16(dOut, 0x0E, 0x006D, 0x2A4D);
uint8_t vOut[32];
uint16_t lOut = 1;
uint8_t vOutRef[2] = {0, 2};
DECL16(dFeature, 0x0A, 0x0070, 0x2A4D);
uint8_t vFeature[32];
uint16_t lFeature = 1;
uint8_t vFeatureRef[2] = {0, 3};
DECL16(dProtoMode, 0x06, 0x0073, 0x2A4E);
UUID16(uProtoMode, 0x2A4E);
uint8_t vProtoMode[1] = {1};
constexpr uint8_t RW9 = RWE; // 0x99
// Variable length plus the write callback: a write can change the current length and is logged.
constexpr uint8_t kVarWcb = ATTS_SET_VARIABLE_LEN | ATTS_SET_WRITE_CBACK;
// 36 entries, 0x50-0x73; index 17 (vIn1) gives 0x50 + 17 = 0x61, kHidInput1Hdl.
attsAttr_t hidAttrs[] = {
    svcAttr(vHidSvc, &n2),
    declAttr(dHidInfo, &n5),
    {uHidInfo, vHidInfo, &n4, 4, 0, RE},
    declAttr(dReportMap, &n5),
    {uReportMap, vReportMap, &lReportMap, 512, ATTS_SET_VARIABLE_LEN, RE},
    {uExtRef, vExtRef, &n2, 2, 0, RE},
    declAttr(dHidCp, &n5),
    {uHidCp, vHidCp, &n1, 1, ATTS_SET_WRITE_CBACK, WE},
    declAttr(dBootKbIn, &n5),
    {uBootKbIn, vBootKbIn, &lBootKbIn, 32, ATTS_SET_VARIABLE_LEN, RE},
    cccAttr(vBootKbInCcc, RW9),
    declAttr(dBootKbOut, &n5),
    {uBootKbOut, vBootKbOut, &lBootKbOut, 32, kVarWcb, RW9},
    declAttr(dBootMouseIn, &n5),
    {uBootMouseIn, vBootMouseIn, &lBootMouseIn, 32, ATTS_SET_VARIABLE_LEN, RE},
    cccAttr(vBootMouseInCcc, RW9),
    declAttr(dIn1, &n5),
    {uReport, vIn1, &lIn1, 32, ATTS_SET_VARIABLE_LEN, RE},
    cccAttr(vIn1Ccc, RW9),
    {uReportRef, vIn1Ref, &n2, 2, 0, RE},
    declAttr(dIn2, &n5),
    {uReport, vIn2, &lIn2, 32, ATTS_SET_VARIABLE_LEN, RE},
    cccAttr(vIn2Ccc, RW9),
    {uReportRef, vIn2Ref, &n2, 2, 0, RE},
    declAttr(dIn3, &n5),
    {uReport, vIn3, &lIn3, 32, ATTS_SET_VARIABLE_LEN, RE},
    cccAttr(vIn3Ccc, RW9),
    {uReportRef, vIn3Ref, &n2, 2, 0, RE},
    declAttr(dOut, &n5),
    {uReport, vOut, &lOut, 32, kVarWcb, RW9},
    {uReportRef, vOutRef, &n2, 2, 0, RE},
    declAttr(dFeature, &n5),
    {uReport, vFeature, &lFeature, 32, kVarWcb, RW9},
    {uReportRef, vFeatureRef, &n2, 2, 0, RE},
    declAttr(dProtoMode, &n5),
    {uProtoMode, vProtoMode, &n1, 1, ATTS_SET_WRITE_CBACK, RW9},
};

// ---- URI configuration, 0x80-0x9B: UUIDs ee0c20xx-8786-40ba-ab96-99b91ac981d8 ----
#define URI_UUID(x)                                                                                \
    0xD8, 0x81, 0xC9, 0x1A, 0xB9, 0x99, 0x96, 0xAB, 0xBA, 0x40, 0x86, 0x87, x, 0x20, 0x0C, 0xEE
// Declaration of 19 bytes with a 128-bit UUID: properties, value handle least significant first,
// then the 16 UUID bytes with x in the one varying position.
#define URI_DECL(name, props, handle, x)                                                           \
    uint8_t name[19] = {props, uint8_t(handle), uint8_t((handle) >> 8), URI_UUID(x)}
uint8_t vUriSvc[16] = {URI_UUID(0x80)};
const uint8_t uUriLockState[16] = {URI_UUID(0x81)};
const uint8_t uUriLock[16] = {URI_UUID(0x82)};
const uint8_t uUriUnlock[16] = {URI_UUID(0x83)};
const uint8_t uUriData[16] = {URI_UUID(0x84)};
const uint8_t uUriFlags[16] = {URI_UUID(0x85)};
const uint8_t uUriTxLevels[16] = {URI_UUID(0x86)};
const uint8_t uUriTxMode[16] = {URI_UUID(0x87)};
const uint8_t uUriPeriod[16] = {URI_UUID(0x88)};
const uint8_t uUriReset[16] = {URI_UUID(0x89)};
UUID16(uUserDesc, 0x2901);
URI_DECL(dLockState, 0x02, 0x0082, 0x81);
URI_DECL(dLock, 0x08, 0x0085, 0x82);
URI_DECL(dUnlock, 0x08, 0x0088, 0x83);
URI_DECL(dUriData, 0x0A, 0x008B, 0x84);
URI_DECL(dUriFlags, 0x0A, 0x008E, 0x85);
URI_DECL(dTxLevels, 0x0A, 0x0091, 0x86);
URI_DECL(dTxMode, 0x0A, 0x0094, 0x87);
URI_DECL(dPeriod, 0x0A, 0x0097, 0x88);
URI_DECL(dReset, 0x08, 0x009A, 0x89);
uint8_t vLockState[1];
uint8_t vLock[16];
uint8_t vUnlock[16];
uint8_t vUriData[18];
// Starts empty, and addGroups sets it back to 0 because a write in an earlier scenario changes it.
uint16_t lUriData = 0;
uint8_t vUriFlags[1];
uint8_t vTxLevels[4];
uint8_t vTxMode[1];
uint8_t vPeriod[2];
uint8_t vReset[1];
// Each description's length variable must equal its array size: tLockState has 10 elements and
// lt10 is 10.
uint8_t tLockState[] = {'L', 'o', 'c', 'k', ' ', 'S', 't', 'a', 't', 'e'};
uint8_t tLock[] = {'L', 'o', 'c', 'k'};
uint8_t tUnlock[] = {'U', 'n', 'l', 'o', 'c', 'k'};
uint8_t tUriData[] = {'U', 'R', 'I', ' ', 'D', 'a', 't', 'a'};
uint8_t tUriFlags[] = {'U', 'R', 'I', ' ', 'F', 'l', 'a', 'g', 's'};
uint8_t tTxLevels[] = {'A', 'd', 'v', 'e', 'r', 't', 'i', 's', 'e', 'd', ' ', 'T', 'x',
                       ' ', 'P', 'o', 'w', 'e', 'r', ' ', 'L', 'e', 'v', 'e', 'l', 's'};
uint8_t tTxMode[] = {'T', 'x', ' ', 'P', 'o', 'w', 'e', 'r', ' ', 'M', 'o', 'd', 'e'};
uint8_t tPeriod[] = {'B', 'e', 'a', 'c', 'o', 'n', ' ', 'P', 'e', 'r', 'i', 'o', 'd'};
uint8_t tReset[] = {'R', 'e', 's', 'e', 't'};
uint16_t lt10 = 10, lt4 = 4, lt6 = 6, lt8 = 8, lt9 = 9, lt26 = 26, lt13 = 13, lt5 = 5;
// Set on entries whose type is one of the 128-bit UUIDs; the service, declaration and description
// entries use 16-bit types and leave it clear.
constexpr uint8_t k128 = ATTS_SET_UUID_128;
// 28 entries, 0x80-0x9B: a declaration, a value and a user description for each of nine
// characteristics; lock's value is index 5, 0x85 = kUriLockHdl.
attsAttr_t uriAttrs[] = {
    svcAttr(vUriSvc, &n16),
    declAttr(dLockState, &n19),
    {uUriLockState, vLockState, &n1, 1, k128, R},
    {uUserDesc, tLockState, &lt10, 10, 0, R},
    declAttr(dLock, &n19),
    {uUriLock, vLock, &n16, 16, k128 | ATTS_SET_WRITE_CBACK, W},
    {uUserDesc, tLock, &lt4, 4, 0, R},
    declAttr(dUnlock, &n19),
    {uUriUnlock, vUnlock, &n16, 16, k128 | ATTS_SET_WRITE_CBACK, W},
    {uUserDesc, tUnlock, &lt6, 6, 0, R},
    declAttr(dUriData, &n19),
    {uUriData, vUriData, &lUriData, 18, k128 | kVarWcb, RW},
    {uUserDesc, tUriData, &lt8, 8, 0, R},
    declAttr(dUriFlags, &n19),
    {uUriFlags, vUriFlags, &n1, 1, k128 | ATTS_SET_WRITE_CBACK, RW},
    {uUserDesc, tUriFlags, &lt9, 9, 0, R},
    declAttr(dTxLevels, &n19),
    {uUriTxLevels, vTxLevels, &n4, 4, k128 | ATTS_SET_WRITE_CBACK, RW},
    {uUserDesc, tTxLevels, &lt26, 26, 0, R},
    declAttr(dTxMode, &n19),
    {uUriTxMode, vTxMode, &n1, 1, k128 | ATTS_SET_WRITE_CBACK, RW},
    {uUserDesc, tTxMode, &lt13, 13, 0, R},
    declAttr(dPeriod, &n19),
    {uUriPeriod, vPeriod, &n2, 2, k128 | ATTS_SET_WRITE_CBACK, RW},
    {uUserDesc, tPeriod, &lt13, 13, 0, R},
    declAttr(dReset, &n19),
    {uUriReset, vReset, &n1, 1, k128 | ATTS_SET_WRITE_CBACK, W},
    {uUserDesc, tReset, &lt5, 5, 0, R},
};

// ---- Proprietary data, 0x200-0x203 ----
#define WP_UUID(a, b)                                                                              \
    a, b, 0x2E, 0xC7, 0x8A, 0x0E, 0x73, 0x90, 0xE1, 0x11, 0xC2, 0x08, 0x60, 0x27, 0x26, 0xE0
uint8_t vWpSvc[16] = {WP_UUID(0x01, 0x10)};
// Written out by hand: bytes 1 and 2 give the value handle 0x0202 (kWpDataHdl), least significant
// first.
uint8_t dWpData[19] = {0x14, 0x02, 0x02, WP_UUID(0x01, 0x00)};
const uint8_t uWpData[16] = {WP_UUID(0x01, 0x00)};
uint8_t vWpData[1];
// addGroups sets it back to 1, since writes change it.
uint16_t lWpData = 1;
uint8_t vWpCcc[2];
attsAttr_t wpAttrs[] = {
    svcAttr(vWpSvc, &n16),
    declAttr(dWpData, &n19),
    {uWpData, vWpData, &lWpData, 512, k128 | kVarWcb, W},
    cccAttr(vWpCcc, RW),
};

// ---- MVDTP, 0x800-0x808: base 00002760-08C2-11E1-9073-0E8AC72EXXXX ----
#define MV_UUID(a, b)                                                                              \
    a, b, 0x2E, 0xC7, 0x8A, 0x0E, 0x73, 0x90, 0xE1, 0x11, 0xC2, 0x08, 0x60, 0x27, 0x00, 0x00
uint8_t vMvSvc[16] = {MV_UUID(0x11, 0x10)};
// The value handles in these three declarations are 0x0802, 0x0804 and 0x0807, matching mvAttrs'
// positions from 0x0800.
uint8_t dMvRx[19] = {0x04, 0x02, 0x08, MV_UUID(0x11, 0x00)};
const uint8_t uMvRx[16] = {MV_UUID(0x11, 0x00)};
uint8_t dMvTx[19] = {0x10, 0x04, 0x08, MV_UUID(0x12, 0x00)};
const uint8_t uMvTx[16] = {MV_UUID(0x12, 0x00)};
uint8_t dMvAck[19] = {0x14, 0x07, 0x08, MV_UUID(0x13, 0x00)};
const uint8_t uMvAck[16] = {MV_UUID(0x13, 0x00)};
uint8_t vMvRx[1];
uint16_t lMvRx = 1;
uint8_t vMvTx[1];
uint8_t vMvAck[1];
uint16_t lMvAck = 1;
uint8_t vMvTxCcc[2];
uint8_t vMvAckCcc[2];
// 9 entries, 0x800-0x808; Tx's CCC sits at 0x0805, kMvdtpTxCccHdl.
attsAttr_t mvAttrs[] = {
    svcAttr(vMvSvc, &n16),
    declAttr(dMvRx, &n19),
    {uMvRx, vMvRx, &lMvRx, 512, k128 | kVarWcb, W},
    declAttr(dMvTx, &n19),
    // Registered without the 128-bit setting: the server reports the
    // 16-bit type 0x0012.
    {uMvTx, vMvTx, &n1, 1, 0, 0},
    cccAttr(vMvTxCcc, RW),
    declAttr(dMvAck, &n19),
    {uMvAck, vMvAck, &lMvAck, 512, k128 | kVarWcb, W},
    cccAttr(vMvAckCcc, RW),
};

// Groups whose entries set ATTS_SET_WRITE_CBACK carry writeCback; only Battery carries a read
// callback. The last two fields are the handle range.
attsGroup_t gapGroup = {nullptr, gapAttrs, nullptr, nullptr, 0x0001, 0x0007};
attsGroup_t gattGroup = {nullptr, gattAttrs, nullptr, nullptr, 0x0010, 0x0013};
attsGroup_t hrsGroup = {nullptr, hrsAttrs, nullptr, writeCback, 0x0020, 0x0027};
attsGroup_t disGroup = {nullptr, disAttrs, nullptr, nullptr, 0x0030, 0x0040};
attsGroup_t battGroup = {nullptr, battAttrs, battReadCback, nullptr, 0x0060, 0x0063};
attsGroup_t rscsGroup = {nullptr, rscsAttrs, nullptr, nullptr, 0x04A0, 0x04A7};
attsGroup_t pxGroup = {nullptr, pxAttrs, nullptr, writeCback, 0x0050, 0x0058};
attsGroup_t hidGroup = {nullptr, hidAttrs, nullptr, writeCback, 0x0050, 0x0073};
attsGroup_t uriGroup = {nullptr, uriAttrs, nullptr, writeCback, 0x0080, 0x009B};
attsGroup_t wpGroup = {nullptr, wpAttrs, nullptr, writeCback, 0x0200, 0x0203};
attsGroup_t mvGroup = {nullptr, mvAttrs, nullptr, writeCback, 0x0800, 0x0808};

// Each count equals end - start + 1; DIS gives 0x40 - 0x30 + 1 = 17. A missing or extra entry
// would shift every later handle.
static_assert(sizeof(gapAttrs) / sizeof(attsAttr_t) == 7, "GAP 1-7");
static_assert(sizeof(gattAttrs) / sizeof(attsAttr_t) == 4, "GATT 0x10-0x13");
static_assert(sizeof(hrsAttrs) / sizeof(attsAttr_t) == 8, "HRS 0x20-0x27");
static_assert(sizeof(disAttrs) / sizeof(attsAttr_t) == 17, "DIS 0x30-0x40");
static_assert(sizeof(battAttrs) / sizeof(attsAttr_t) == 4, "Battery 0x60-0x63");
static_assert(sizeof(rscsAttrs) / sizeof(attsAttr_t) == 8, "RSCS 0x4A0-0x4A7");
static_assert(sizeof(pxAttrs) / sizeof(attsAttr_t) == 9, "Proximity 0x50-0x58");
static_assert(sizeof(hidAttrs) / sizeof(attsAttr_t) == 36, "HID 0x50-0x73");
static_assert(sizeof(uriAttrs) / sizeof(attsAttr_t) == 28, "URI 0x80-0x9B");
static_assert(sizeof(wpAttrs) / sizeof(attsAttr_t) == 4, "WP 0x200-0x203");
static_assert(sizeof(mvAttrs) / sizeof(attsAttr_t) == 9, "MVDTP 0x800-0x808");

// Two bytes, least significant first, as ExpectedCharacteristic's uuid requires.
std::vector<uint8_t> u16(uint16_t v)
{
    return testsupport::le16(v);
}

// Built from the same macro as the tables, so the expected UUIDs and the served ones cannot drift
// apart.
std::vector<uint8_t> uri(uint8_t x)
{
    return {URI_UUID(x)};
}

std::vector<uint8_t> wp(uint8_t a, uint8_t b)
{
    return {WP_UUID(a, b)};
}

std::vector<uint8_t> mv(uint8_t a, uint8_t b)
{
    return {MV_UUID(a, b)};
}

} // namespace

// File-scope values outlive a scenario, so the write log and the two variable lengths that writes
// change are reset before registering. The list leaves out Battery and Proximity because their
// handles overlap HID's.
void addGroups()
{
    writes.clear();
    lUriData = 0;
    lWpData = 1;
    for (attsGroup_t *g : {&gapGroup, &gattGroup, &hrsGroup, &disGroup, &hidGroup, &uriGroup,
                           &wpGroup, &rscsGroup, &mvGroup})
    {
        AttsAddGroup(g);
    }
}

// Not registered by addGroups; a scenario that wants it adds it itself, with no HID group present.
attsGroup_t *batteryGroup()
{
    return &battGroup;
}

attsGroup_t *proximityGroup()
{
    return &pxGroup;
}

// Services are ordered by start handle and hold only the groups addGroups registers.
// Characteristic UUIDs match the declaration bytes, so 0x0804 is expected with its 128-bit UUID
// although its value entry is typed without ATTS_SET_UUID_128.
std::vector<ExpectedService> expectedServices()
{
    return {
        {0x0001,
         0x0007,
         u16(0x1800),
         {{0x0003, u16(0x2A01)}, {0x0005, u16(0x2AA6)}, {0x0007, u16(0x2AC9)}}},
        {0x0010, 0x0013, u16(0x1801), {{0x0012, u16(0x2A05)}}},
        {0x0020,
         0x0027,
         u16(0x180D),
         {{0x0022, u16(0x2A37)}, {0x0025, u16(0x2A38)}, {0x0027, u16(0x2A39)}}},
        {0x0030,
         0x0040,
         u16(0x180A),
         {{0x0032, u16(0x2A29)},
          {0x0034, u16(0x2A23)},
          {0x0036, u16(0x2A24)},
          {0x0038, u16(0x2A25)},
          {0x003A, u16(0x2A26)},
          {0x003C, u16(0x2A27)},
          {0x003E, u16(0x2A28)},
          {0x0040, u16(0x2A2A)}}},
        {0x0050,
         0x0073,
         u16(0x1812),
         {{0x0052, u16(0x2A4A)},
          {0x0054, u16(0x2A4B)},
          {0x0057, u16(0x2A4C)},
          {0x0059, u16(0x2A22)},
          {0x005C, u16(0x2A32)},
          {0x005E, u16(0x2A33)},
          {0x0061, u16(0x2A4D)},
          {0x0065, u16(0x2A4D)},
          {0x0069, u16(0x2A4D)},
          {0x006D, u16(0x2A4D)},
          {0x0070, u16(0x2A4D)},
          {0x0073, u16(0x2A4E)}}},
        {0x0080,
         0x009B,
         uri(0x80),
         {{0x0082, uri(0x81)},
          {0x0085, uri(0x82)},
          {0x0088, uri(0x83)},
          {0x008B, uri(0x84)},
          {0x008E, uri(0x85)},
          {0x0091, uri(0x86)},
          {0x0094, uri(0x87)},
          {0x0097, uri(0x88)},
          {0x009A, uri(0x89)}}},
        {0x0200, 0x0203, wp(0x01, 0x10), {{0x0202, wp(0x01, 0x00)}}},
        {0x04A0,
         0x04A7,
         u16(0x1814),
         {{0x04A2, u16(0x2A54)}, {0x04A4, u16(0x2A53)}, {0x04A7, u16(0x2A5D)}}},
        {0x0800,
         0x0808,
         mv(0x11, 0x10),
         {{0x0802, mv(0x11, 0x00)}, {0x0804, mv(0x12, 0x00)}, {0x0807, mv(0x13, 0x00)}}},
    };
}

} // namespace gatttables

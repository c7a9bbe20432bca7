/*
 * Builds the attribute server's test database from three static groups. Each group's attribute
 * array takes consecutive handles from the group's start handle, so the order of entries fixes the
 * handles named in the header. Value storage and current lengths live at namespace scope, where
 * writes through the server change them. installTestDb restores them, registers the two-entry CCC
 * table and adds the groups. The read callback copies levelValue into the level attribute; the
 * write callback logs each call to writes and answers with writeCbackStatus.
 */
#include "att_test_db.h"

#include <cstring>

namespace atttest
{

const uint8_t kVendorSvcUuid[16] = {0x11, 0x10, 0x2E, 0xC7, 0x8A, 0x0E, 0x73, 0x90,
                                    0xE1, 0x11, 0xC2, 0x08, 0x60, 0x27, 0x00, 0x00};
const uint8_t kReportUuid[16] = {0x12, 0x00, 0x2E, 0xC7, 0x8A, 0x0E, 0x73, 0x90,
                                 0xE1, 0x11, 0xC2, 0x08, 0x60, 0x27, 0x00, 0x00};

std::vector<WriteLogged> writes;
uint8_t writeCbackStatus;
uint8_t levelValue;

namespace
{

// ---- Test database ----

const uint8_t uName[] = {0x00, 0x2A};
const uint8_t uAppearance[] = {0x01, 0x2A};
const uint8_t uLevel[] = {0x19, 0x2A};
const uint8_t uLock[] = {0x02, 0x2A};
const uint8_t uSc[] = {0x05, 0x2A};
const uint8_t uData[] = {0x06, 0x2A};
const uint8_t uSecret[] = {0x07, 0x2A};
const uint8_t uPrivate[] = {0x08, 0x2A};
const uint8_t uBig[] = {0x09, 0x2A};

// Characteristic declaration values: properties, value handle, UUID.
uint8_t dName[] = {0x0A, 0x03, 0x00, 0x00, 0x2A};
// Each declaration holds the handle of the entry after it; for example, dAppearance carries 0x05,
// 0x00, which is kAppearanceHdl.
uint8_t dAppearance[] = {0x0A, 0x05, 0x00, 0x01, 0x2A};
uint8_t dLevel[] = {0x02, 0x07, 0x00, 0x19, 0x2A};
uint8_t dLock[] = {0x08, 0x09, 0x00, 0x02, 0x2A};
uint8_t dSc[] = {0x20, 0x12, 0x00, 0x05, 0x2A};
// Only the properties and the value handle 0x0022 are set here; resetValues copies kReportUuid
// into bytes 3 to 18, giving 1 + 2 + 16 = 19 bytes.
uint8_t dReport[19] = {0x1A, 0x22, 0x00};
uint8_t dData[] = {0x08, 0x25, 0x00, 0x06, 0x2A};
uint8_t dSecret[] = {0x0A, 0x27, 0x00, 0x07, 0x2A};
uint8_t dPrivate[] = {0x0A, 0x29, 0x00, 0x08, 0x2A};
uint8_t dBig[] = {0x02, 0x2B, 0x00, 0x09, 0x2A};

uint8_t vGapSvc[] = {0x00, 0x18};
uint8_t vGattSvc[] = {0x01, 0x18};
uint8_t vVendorSvc[16];
uint8_t vName[20];
uint16_t lName;
uint8_t vAppearance[2];
uint16_t lAppearance;
uint8_t vLevel[1];
uint16_t lLevel;
uint8_t vLock[16];
uint16_t lLock;
uint8_t vSc[4];
uint16_t lSc;
// Both CCC descriptors, the one in gattAttrs and the one in vendorAttrs, point at this single
// value and length.
uint8_t vCcc[2];
uint16_t lCcc;
uint8_t vReport[32];
uint16_t lReport;
uint8_t vData[1];
uint16_t lData;
uint8_t vSecret[4];
uint16_t lSecret;
uint8_t vPrivate[4];
uint16_t lPrivate;
uint8_t vBig[40];
uint16_t lBig;
// These are current lengths that never change: 2- and 16-byte service UUIDs, 5-byte declarations
// and the 19-byte report declaration.
uint16_t l2 = 2;
uint16_t l5 = 5;
uint16_t l16 = 16;
uint16_t l19 = 19;

// Builds a read-only declaration entry whose current length is l5 and whose maximum is sizeof(v);
// every array passed to it is 5 bytes.
#define DECL(v)                                                                                    \
    {                                                                                              \
        attChUuid, v, &l5, sizeof(v), 0, ATTS_PERMIT_READ                                          \
    }

// The 9 entries cover handles 0x0001 to 0x0009, which must match gapGroup's end handle: the
// service, then a declaration before each of the four values.
attsAttr_t gapAttrs[] = {
    {attPrimSvcUuid, vGapSvc, &l2, 2, 0, ATTS_PERMIT_READ},
    DECL(dName),
    {uName, vName, &lName, sizeof(vName), ATTS_SET_VARIABLE_LEN | ATTS_SET_ALLOW_OFFSET,
     ATTS_PERMIT_READ | ATTS_PERMIT_WRITE},
    DECL(dAppearance),
    {uAppearance, vAppearance, &lAppearance, 2, 0, ATTS_PERMIT_READ | ATTS_PERMIT_WRITE},
    DECL(dLevel),
    {uLevel, vLevel, &lLevel, 1, ATTS_SET_READ_CBACK, ATTS_PERMIT_READ},
    DECL(dLock),
    {uLock, vLock, &lLock, 16, ATTS_SET_WRITE_CBACK, ATTS_PERMIT_WRITE},
};

attsAttr_t gattAttrs[] = {
    {attPrimSvcUuid, vGattSvc, &l2, 2, 0, ATTS_PERMIT_READ},
    DECL(dSc),
    {uSc, vSc, &lSc, 4, 0, 0},
    {attCliChCfgUuid, vCcc, &lCcc, 2, ATTS_SET_CCC, ATTS_PERMIT_READ | ATTS_PERMIT_WRITE},
};

// The 12 entries cover handles 0x0020 to 0x002B; the report's type is a 16-byte UUID, flagged with
// ATTS_SET_UUID_128.
attsAttr_t vendorAttrs[] = {
    {attPrimSvcUuid, vVendorSvc, &l16, 16, 0, ATTS_PERMIT_READ},
    {attChUuid, dReport, &l19, 19, 0, ATTS_PERMIT_READ},
    {kReportUuid, vReport, &lReport, sizeof(vReport), ATTS_SET_UUID_128 | ATTS_SET_VARIABLE_LEN,
     ATTS_PERMIT_READ | ATTS_PERMIT_READ_ENC | ATTS_PERMIT_WRITE | ATTS_PERMIT_WRITE_ENC},
    {attCliChCfgUuid, vCcc, &lCcc, 2, ATTS_SET_CCC, ATTS_PERMIT_READ | ATTS_PERMIT_WRITE},
    DECL(dData),
    {uData, vData, &lData, 512, ATTS_SET_WRITE_CBACK | ATTS_SET_VARIABLE_LEN, ATTS_PERMIT_WRITE},
    DECL(dSecret),
    {uSecret, vSecret, &lSecret, 4, 0,
     ATTS_PERMIT_READ | ATTS_PERMIT_READ_AUTH | ATTS_PERMIT_WRITE | ATTS_PERMIT_WRITE_AUTH},
    DECL(dPrivate),
    {uPrivate, vPrivate, &lPrivate, 4, 0,
     ATTS_PERMIT_READ | ATTS_PERMIT_READ_AUTHORIZ | ATTS_PERMIT_WRITE | ATTS_PERMIT_WRITE_AUTHORIZ},
    DECL(dBig),
    {uBig, vBig, &lBig, sizeof(vBig), 0, ATTS_PERMIT_READ},
};

// Only the level has ATTS_SET_READ_CBACK, so only it reaches this callback; the callback fills its
// one byte from levelValue and always succeeds.
uint8_t readCback(dmConnId_t, uint16_t handle, uint8_t, uint16_t, attsAttr_t *pAttr)
{
    if (handle == kLevelHdl)
    {
        pAttr->pValue[0] = levelValue;
    }
    return ATT_SUCCESS;
}

// The call is logged before the answer, so a test sees it even when writeCbackStatus is an error.
uint8_t writeCback(dmConnId_t, uint16_t handle, uint8_t operation, uint16_t offset, uint16_t len,
                   uint8_t *pValue, attsAttr_t *)
{
    writes.push_back({handle, operation, offset, std::vector<uint8_t>(pValue, pValue + len)});
    return writeCbackStatus;
}

attsGroup_t gapGroup = {nullptr, gapAttrs, readCback, writeCback, 0x0001, 0x0009};
attsGroup_t gattGroup = {nullptr, gattAttrs, nullptr, nullptr, 0x0010, 0x0013};
attsGroup_t vendorGroup = {nullptr, vendorAttrs, nullptr, writeCback, 0x0020, 0x002B};

// Row order gives the CCC indexes, 0 and 1, which kScCccIdx and kReportCccIdx rely on.
attsCccSet_t cccSet[] = {
    {kScCccHdl, ATT_CLIENT_CFG_INDICATE, DM_SEC_LEVEL_NONE},
    {kReportCccHdl, ATT_CLIENT_CFG_NOTIFY | ATT_CLIENT_CFG_INDICATE, DM_SEC_LEVEL_ENC},
};

void resetValues()
{
    std::memcpy(vVendorSvc, kVendorSvcUuid, 16);
    std::memcpy(dReport + 3, kReportUuid, 16);
    std::memcpy(vName, "Zeridur", 7);
    lName = 7;
    vAppearance[0] = 0x40;
    vAppearance[1] = 0x03;
    lAppearance = 2;
    lLevel = 1;
    lLock = 16;
    const uint8_t sc[] = {0x01, 0x00, 0xFF, 0xFF};
    std::memcpy(vSc, sc, 4);
    lSc = 4;
    lCcc = 2;
    std::memset(vReport, 0, sizeof(vReport));
    lReport = 4;
    lData = 1;
    lSecret = 4;
    lPrivate = 4;
    // Byte n holds n, so a read from any offset can be checked by position.
    for (unsigned i = 0; i < sizeof(vBig); i++)
    {
        vBig[i] = static_cast<uint8_t>(i);
    }
    lBig = sizeof(vBig);
    // The same groups are added again on every installation, so any link left in pNext is cleared
    // first.
    for (attsGroup_t *g : {&gapGroup, &gattGroup, &vendorGroup})
    {
        g->pNext = nullptr;
    }
}

} // namespace

std::vector<uint8_t> nameValue()
{
    return std::vector<uint8_t>(vName, vName + lName);
}

std::vector<uint8_t> reportValue()
{
    return std::vector<uint8_t>(vReport, vReport + lReport);
}

// The log, the callback answer and the level are reset first, then the values; the CCC table is
// registered with its two entries before the groups are added in handle order.
void installTestDb(attsCccCback_t cccCback)
{
    writes.clear();
    writeCbackStatus = ATT_SUCCESS;
    levelValue = 0x55;
    resetValues();
    AttsCccRegister(2, cccSet, cccCback);
    AttsAddGroup(&gapGroup);
    AttsAddGroup(&gattGroup);
    AttsAddGroup(&vendorGroup);
}

} // namespace atttest

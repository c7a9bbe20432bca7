// Fuzz target of scanning: the advertising reports a controller gives,
// through the real event parser into the device manager's scan filter (the
// discovery mode against each advertiser's Flags), and the walk over each
// report's AD elements an application does with what comes out
// (DmFindAdType for every type, DmAdvSetAdValue on a copy of the data).
// The controller answers every command (fuzz_controller.h).
//
// Input: records one after another, each a selector byte and a length byte
// followed by that many bytes (fewer at the end). Selector bits 0-1: an
// LE Advertising Report event whose parameters are the record (0, 1), a
// new scan in the discovery mode of bits 2-3 (none, limited, general) with
// the record's first byte as duration in 100 ms (2), a scan stop or time
// passing (3).
//
// Checked: a report reaches the application only while scanning and, in a
// discovery mode, only from an advertiser whose Flags hold that mode; every
// element found lies whole inside its report and has the type asked for;
// no element is found in a report where a walk from the start meets none
// of that type; data built from a report's elements stays within its
// buffer; at the end every pool buffer is back.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <vector>

#include "firmware_state.hpp"
#include "fuzz_controller.h"
#include "fuzz_stand_ins.h"
#include "hci_buffer_accounting.hpp"
#include "stack_bring_up.hpp"
#include "stack_fuzz_env.h"

#include "dm_api.h"
#include "hci_api.h"
#include "hci_drv.h"
#include "wsf_buf.h"
#include "wsf_timer.h"

namespace
{

alignas(8) uint8_t poolMem[8192];
wsfBufPoolDesc_t pools[4] = {{16, 8}, {32, 8}, {64, 8}, {280, 16}};

bool scanning;
uint8_t discMode;

// The first element of adType found by walking the data from its start, or
// null: the walk the device manager's must agree with.
const uint8_t *walk(uint8_t adType, uint8_t len, const uint8_t *p)
{
    size_t i = 0;
    while (i < len && p[i] != 0 && p[i] + 1u <= size_t{len} - i)
    {
        if (p[i + 1] == adType)
        {
            return p + i;
        }
        i += p[i] + 1u;
    }
    return nullptr;
}

void checkReport(const hciLeAdvReportEvt_t &r)
{
    hciFuzzCheck(scanning);
    hciFuzzCheck(r.len == 0 || r.pData != nullptr);
    fuzzTouch(r.pData, r.len);
    if (discMode != DM_DISC_MODE_NONE)
    {
        const uint8_t *pFlags = walk(DM_ADV_TYPE_FLAGS, r.len, r.pData);
        hciFuzzCheck(pFlags != nullptr && pFlags[0] >= 2);
        const uint8_t want = discMode == DM_DISC_MODE_LIMITED
                                 ? DM_FLAG_LE_LIMITED_DISC
                                 : (DM_FLAG_LE_LIMITED_DISC | DM_FLAG_LE_GENERAL_DISC);
        hciFuzzCheck((pFlags[2] & want) != 0);
    }
    for (unsigned type = 0; type < 256; type++)
    {
        const uint8_t *pElem = DmFindAdType(static_cast<uint8_t>(type), r.len, r.pData);
        hciFuzzCheck(pElem == walk(static_cast<uint8_t>(type), r.len, r.pData));
        if (pElem != nullptr)
        {
            hciFuzzCheck(pElem >= r.pData && pElem[1] == type);
            hciFuzzCheck(size_t(pElem - r.pData) + pElem[0] + 1u <= r.len);
        }
    }
    // Building advertising data from the report's elements, as a relay or
    // a test tool would: each value set on a copy that keeps its bound.
    uint8_t copy[HCI_ADV_DATA_LEN];
    uint16_t copyLen = r.len <= sizeof(copy) ? r.len : sizeof(copy);
    std::memcpy(copy, r.pData, copyLen);
    const uint8_t *d = r.pData;
    for (size_t i = 0; i < r.len && d[i] != 0 && d[i] + 1u <= size_t{r.len} - i; i += d[i] + 1u)
    {
        const uint16_t before = copyLen;
        if (DmAdvSetAdValue(d[i + 1], static_cast<uint8_t>(d[i] - 1), const_cast<uint8_t *>(d + i + 2),
                            &copyLen, copy, sizeof(copy)))
        {
            hciFuzzCheck(copyLen <= sizeof(copy));
            hciFuzzCheck(DmFindAdType(d[i + 1], copyLen, copy) != nullptr);
        }
        else
        {
            hciFuzzCheck(copyLen == before);
        }
    }
}

void appCback(dmEvt_t *pEvt)
{
    hciFuzzCheck(DmSizeOfEvt(pEvt) <= sizeof(dmEvt_t));
    switch (pEvt->hdr.event)
    {
        case DM_SCAN_START_IND:
            scanning = pEvt->hdr.status == HCI_SUCCESS;
            break;
        case DM_SCAN_STOP_IND:
            scanning = false;
            break;
        case DM_SCAN_REPORT_IND:
            checkReport(pEvt->scanReport);
            break;
        default:
            break;
    }
}

void startScan(uint8_t mode, uint16_t durationMs)
{
    uint8_t scanType = DM_SCAN_TYPE_ACTIVE;
    discMode = mode;
    DmScanStart(HCI_SCAN_PHY_LE_1M_BIT, mode, &scanType, TRUE, durationMs, 0);
    fuzzctl::answerCommands();
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    fuzzResetPrimask();
    testsupport::resetFirmwareState();
    fuzzctl::reset();
    hciFuzzCheck(WsfBufInit(sizeof(poolMem), poolMem, 4, pools) <= sizeof(poolMem));
    testsupport::stackBringUp({.hci = true, .advertising = true, .security = false, .att = false});
    DmRegister(appCback);
    scanning = false;
    startScan(DM_DISC_MODE_NONE, 0);

    stackfuzz::forEachRecord(
        data, size,
        [](uint8_t sel, const uint8_t *p, size_t len)
        {
            switch (sel & 0x03)
            {
                case 0:
                case 1:
                {
                    std::vector<uint8_t> params = {HCI_LE_ADV_REPORT_EVT};
                    params.insert(params.end(), p, p + len);
                    fuzzctl::controllerEvent(fuzzctl::leMeta(params));
                    break;
                }
                case 2:
                    if (scanning)
                    {
                        DmScanStop();
                        fuzzctl::answerCommands();
                    }
                    startScan(static_cast<uint8_t>(((sel >> 2) & 0x03) % 3),
                              static_cast<uint16_t>(len != 0 ? p[0] * 100u : 0));
                    break;
                default:
                    if ((sel & 0x04) != 0)
                    {
                        DmScanStop();
                    }
                    else
                    {
                        WsfTimerUpdate(WSF_TIMER_SEC_TO_TICKS(len != 0 ? p[0] % 30 : 1));
                    }
                    fuzzctl::dispatch();
                    break;
            }
            fuzzctl::answerCommands();
        });
    fuzzctl::answerCommands();
    testsupport::freeHciLayerHoldings();
    fuzzCheckPoolsBack(pools, 4);
    testsupport::resetFirmwareState();
    return 0;
}

// ---- The controller driver (the rest: fuzz_stand_ins) ----

extern "C" uint16_t hciDrvWrite(uint8_t type, uint16_t len, uint8_t *pData)
{
    hciFuzzCheck(type == HCI_CMD_TYPE);
    (void)fuzzctl::driverWrite(type, len, pData);
    return len;
}

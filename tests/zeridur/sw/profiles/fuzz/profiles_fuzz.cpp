// Fuzz target of the client profiles' value updates: whatever a peer can
// put in a read response, notification or indication, on any handle of a
// profile's list or none, for every profile that decodes values.
//
// Input: a sequence of updates, each three bytes and a value:
//   profile byte: % 7 picks anpc, paspc, tipc, gatt, hrpc, dis, gap; bit 7
//                 gives the GAP profile's connection a bond record;
//   entry byte:   % 8 picks the handle list entry the event names, 7 a
//                 handle in no list;
//   length byte:  then that many value bytes (fewer at the end of the input).
// Each value is a heap block of exactly its length (none for an empty
// value), so the address sanitizer sees any read past it. The answers and
// the calls the profiles make are checked after every update; every trace
// line is formatted by the trace stand-in.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "anpc_api.h"
#include "app_api.h"
#include "app_db.h"
#include "app_disc.h"
#include "dis_api.h"
#include "gap_api.h"
#include "gatt_api.h"
#include "hrpc_api.h"
#include "paspc_api.h"
#include "tipc_api.h"

namespace
{

void check(bool ok)
{
    if (!ok)
    {
        std::abort();
    }
}

struct Profile
{
    uint8_t (*update)(uint16_t *pHdlList, attEvt_t *pMsg);
    uint8_t listLen;
    uint32_t valueMask; // list entries the profile decodes
    bool mayAnswerRange;
};

constexpr uint32_t bit(unsigned idx)
{
    return 1u << idx;
}

const Profile profiles[] = {
    {AnpcAnsValueUpdate, ANPC_ANS_HDL_LIST_LEN,
     bit(ANPC_ANS_SNAC_HDL_IDX) | bit(ANPC_ANS_NA_HDL_IDX) | bit(ANPC_ANS_SUAC_HDL_IDX) |
         bit(ANPC_ANS_UAS_HDL_IDX),
     false},
    {PaspcPassValueUpdate, PASPC_PASS_HDL_LIST_LEN,
     bit(PASPC_PASS_AS_HDL_IDX) | bit(PASPC_PASS_RS_HDL_IDX), false},
    {TipcCtsValueUpdate, TIPC_CTS_HDL_LIST_LEN,
     bit(TIPC_CTS_CT_HDL_IDX) | bit(TIPC_CTS_LTI_HDL_IDX) | bit(TIPC_CTS_RTI_HDL_IDX), false},
    {GattValueUpdate, GATT_HDL_LIST_LEN, bit(GATT_SC_HDL_IDX), false},
    {HrpcHrsValueUpdate, HRPC_HRS_HDL_LIST_LEN,
     bit(HRPC_HRS_HRM_HDL_IDX) | bit(HRPC_HRS_BSL_HDL_IDX), false},
    {DisValueUpdate, DIS_HDL_LIST_LEN, 0x7F, false},
    {GapValueUpdate, GAP_HDL_LIST_LEN, bit(GAP_CAR_HDL_IDX), true},
};
constexpr uint8_t profileCount = sizeof(profiles) / sizeof(profiles[0]);

constexpr uint16_t unknownHandle = 0x0FFF;
const appDbHdl_t fuzzRecord = reinterpret_cast<appDbHdl_t>(0x1000);

// What the stand-ins see during one update.
appDbHdl_t gDbHdl;
attEvt_t *gEvt;
unsigned gServiceChanged;
unsigned gAddrResStores;

} // namespace

extern "C" void AppDiscServiceChanged(attEvt_t *pMsg)
{
    check(pMsg == gEvt);
    gServiceChanged++;
}

extern "C" void AppDiscFindService(dmConnId_t, uint8_t, uint8_t *, uint8_t, attcDiscChar_t **,
                                   uint16_t *)
{
    check(false); // no value update starts a search
}

extern "C" appDbHdl_t AppDbGetHdl(dmConnId_t connId)
{
    check(connId == 1);
    return gDbHdl;
}

extern "C" void AppDbSetPeerAddrRes(appDbHdl_t hdl, bool_t addrRes)
{
    check(hdl == fuzzRecord && hdl == gDbHdl && addrRes <= 1);
    gAddrResStores++;
}

extern "C" void AttcWriteCmd(dmConnId_t, uint16_t, uint16_t, uint8_t *)
{
    check(false); // value updates write nothing
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t *data, size_t size)
{
    size_t at = 0;
    while (size - at >= 3)
    {
        const uint8_t profileByte = data[at];
        const Profile &p = profiles[profileByte % profileCount];
        const uint8_t entry = data[at + 1] % 8;
        size_t len = data[at + 2];
        at += 3;
        if (len > size - at)
        {
            len = size - at;
        }

        // Handles 0x20 + index; entries past the list name no handle.
        uint16_t hdlList[APP_DISC_HDL_LIST_MAX] = {};
        for (uint8_t i = 0; i < p.listLen; i++)
        {
            hdlList[i] = static_cast<uint16_t>(0x20 + i);
        }
        const bool inList = entry < p.listLen;
        const uint16_t handle = inList ? hdlList[entry] : unknownHandle;

        std::unique_ptr<uint8_t[]> value;
        if (len != 0)
        {
            value.reset(new uint8_t[len]);
            std::memcpy(value.get(), &data[at], len);
        }
        at += len;

        attEvt_t evt = {};
        evt.hdr.param = 1;
        evt.hdr.event = ATTC_HANDLE_VALUE_NTF;
        evt.pValue = value.get();
        evt.valueLen = static_cast<uint16_t>(len);
        evt.handle = handle;
        evt.mtu = ATT_MAX_MTU;

        gDbHdl = (profileByte & 0x80) != 0 ? fuzzRecord : APP_DB_HDL_NONE;
        gEvt = &evt;
        gServiceChanged = 0;
        gAddrResStores = 0;

        const uint8_t status = p.update(hdlList, &evt);
        const bool known = inList && (p.valueMask & bit(entry)) != 0;
        if (known)
        {
            check(status == ATT_SUCCESS || (p.mayAnswerRange && status == ATT_ERR_RANGE));
        }
        else
        {
            check(status == ATT_ERR_NOT_FOUND);
        }
        check(gServiceChanged == (known && p.update == GattValueUpdate ? 1u : 0u));
        check(gAddrResStores <= 1);
        check(status != ATT_ERR_RANGE || gAddrResStores == 0);
    }
    return 0;
}

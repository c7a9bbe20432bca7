// Bond database: three records in RAM, addressed by pointer handles.
//
// Every handle from outside goes through recordOf(), which gives the record
// only for one of the three (compared by address, never by arithmetic on a
// foreign pointer); every operation does nothing, or answers none, 0 or
// FALSE, for anything else. So a caller may pass APP_DB_HDL_NONE freely
// (the close of a link that never bonded does).
//
// Allocation takes a free record first. With all three in use it replaces
// in round-robin order (pAppDbNewRec, moved only on replacements), but
// never a record bound to an open connection: that link would go on
// writing its CCC values into the new peer's record, and its close would
// delete the record before the new pairing validated it. When all three
// are bound, there is no record; the security parts then pair without
// keeping keys. Deleting a record unbinds it from its connection for the
// same reason.

#include "app_db.h"

#include <cstring>

#include "app_main.h"

namespace
{

// AppDbGetKey hands each key out as a dmSecKey_t, so every key field is
// aligned as that union is (the IRK would otherwise sit at an odd offset).
typedef struct
{
    bdAddr_t peerAddr;                        // at creation, then the identity address
    uint8_t addrType;                         // of peerAddr
    alignas(dmSecKey_t) dmSecIrk_t peerIrk;   // the peer's IRK and identity address
    alignas(dmSecKey_t) dmSecCsrk_t peerCsrk; // the peer's signing key
    uint8_t keyValidMask;                     // DM_KEY_... bits of the valid keys
    bool_t inUse;                             // allocated
    bool_t valid;                             // the pairing that made it completed
    bool_t peerAddedToRl;                     // in the controller's resolving list
    bool_t peerRpao;                          // resolvable private addresses only
    alignas(dmSecKey_t) dmSecLtk_t localLtk;  // the LTK this device distributed
    uint8_t localLtkSecLevel;                 // of localLtk
    bool_t peerAddrRes;                       // supports central address resolution
    alignas(dmSecKey_t) dmSecLtk_t peerLtk;   // the LTK the peer distributed
    uint8_t peerLtkSecLevel;                  // of peerLtk
    uint16_t cccTbl[APP_DB_NUM_CCCD];
    uint32_t peerSignCounter;
    uint16_t hdlList[APP_DB_HDL_LIST_LEN];
    uint8_t discStatus; // APP_DISC_...
} appDbRec_t;

constexpr size_t kDevNameLen = 20;

typedef struct
{
    appDbRec_t rec[APP_DB_NUM_RECS];
    char devName[kDevNameLen]; // kept for the record layout; nothing reads or writes it
    uint8_t devNameLen;
} appDb_t;

appDb_t appDb;
appDbRec_t *pAppDbNewRec = &appDb.rec[0];

// The record a handle names, or null for none and foreign handles.
appDbRec_t *recordOf(appDbHdl_t hdl)
{
    for (appDbRec_t &rec : appDb.rec)
    {
        if (hdl == &rec)
        {
            return &rec;
        }
    }
    return nullptr;
}

bool isValid(const appDbRec_t &rec)
{
    return rec.inUse && rec.valid;
}

// Whether an open connection uses the record.
bool boundToOpenConn(const appDbRec_t *pRec)
{
    for (const appConnCb_t &conn : appConnCb)
    {
        if (appConnUp(&conn) && conn.dbHdl == pRec)
        {
            return true;
        }
    }
    return false;
}

// Every entry that names the record forgets it.
void unbind(const appDbRec_t *pRec)
{
    for (appConnCb_t &conn : appConnCb)
    {
        if (conn.dbHdl == pRec)
        {
            conn.dbHdl = APP_DB_HDL_NONE;
        }
    }
}

appDbRec_t *following(appDbRec_t *pRec)
{
    return pRec == &appDb.rec[APP_DB_NUM_RECS - 1] ? &appDb.rec[0] : pRec + 1;
}

// The record the next allocation takes, or null when every record is in
// use and bound to an open connection.
appDbRec_t *takeRecord()
{
    for (appDbRec_t &rec : appDb.rec)
    {
        if (!rec.inUse)
        {
            return &rec;
        }
    }
    appDbRec_t *pRec = pAppDbNewRec;
    for (size_t tried = 0; tried < APP_DB_NUM_RECS; tried++, pRec = following(pRec))
    {
        if (!boundToOpenConn(pRec))
        {
            pAppDbNewRec = following(pRec);
            return pRec;
        }
    }
    return nullptr;
}

void reset()
{
    std::memset(&appDb, 0, sizeof(appDb));
    pAppDbNewRec = &appDb.rec[0];
}

// One value of a record: read as 0 (FALSE) and written nowhere for a handle
// that is not a record.
template <typename T, T appDbRec_t::*field> T getField(appDbHdl_t hdl)
{
    const appDbRec_t *pRec = recordOf(hdl);
    return pRec != nullptr ? pRec->*field : T{};
}

template <typename T, T appDbRec_t::*field> void setField(appDbHdl_t hdl, T value)
{
    appDbRec_t *pRec = recordOf(hdl);
    if (pRec != nullptr)
    {
        pRec->*field = value;
    }
}

} // namespace

extern "C" void AppDbInit(void)
{
    reset();
}

extern "C" void AppDbResetState(void)
{
    reset();
}

extern "C" appDbHdl_t AppDbNewRecord(uint8_t addrType, uint8_t *pAddr)
{
    appDbRec_t *pRec = takeRecord();
    if (pRec == nullptr)
    {
        return APP_DB_HDL_NONE;
    }
    // A replaced record may still be named by the entry of a closed link.
    unbind(pRec);
    std::memset(pRec, 0, sizeof(*pRec));
    pRec->inUse = TRUE;
    pRec->addrType = addrType;
    if (pAddr != nullptr)
    {
        std::memcpy(pRec->peerAddr, pAddr, sizeof(pRec->peerAddr));
    }
    return pRec;
}

extern "C" appDbHdl_t AppDbGetNextRecord(appDbHdl_t hdl)
{
    size_t from = 0;
    if (hdl != APP_DB_HDL_NONE)
    {
        const appDbRec_t *pRec = recordOf(hdl);
        if (pRec == nullptr || !isValid(*pRec))
        {
            return APP_DB_HDL_NONE;
        }
        from = static_cast<size_t>(pRec - appDb.rec) + 1;
    }
    for (size_t i = from; i < APP_DB_NUM_RECS; i++)
    {
        if (isValid(appDb.rec[i]))
        {
            return &appDb.rec[i];
        }
    }
    return APP_DB_HDL_NONE;
}

extern "C" void AppDbDeleteRecord(appDbHdl_t hdl)
{
    appDbRec_t *pRec = recordOf(hdl);
    if (pRec != nullptr)
    {
        pRec->inUse = FALSE;
        unbind(pRec);
    }
}

extern "C" void AppDbValidateRecord(appDbHdl_t hdl, uint8_t keyMask)
{
    appDbRec_t *pRec = recordOf(hdl);
    if (pRec != nullptr)
    {
        pRec->valid = TRUE;
        pRec->keyValidMask = keyMask;
    }
}

extern "C" void AppDbCheckValidRecord(appDbHdl_t hdl)
{
    const appDbRec_t *pRec = recordOf(hdl);
    if (pRec != nullptr && !pRec->valid)
    {
        AppDbDeleteRecord(hdl);
    }
}

extern "C" bool_t AppDbRecordInUse(appDbHdl_t hdl)
{
    const appDbRec_t *pRec = recordOf(hdl);
    return pRec != nullptr && isValid(*pRec) ? TRUE : FALSE;
}

extern "C" bool_t AppDbCheckBonded(void)
{
    for (const appDbRec_t &rec : appDb.rec)
    {
        if (rec.inUse)
        {
            return TRUE;
        }
    }
    return FALSE;
}

extern "C" void AppDbDeleteAllRecords(void)
{
    for (appDbRec_t &rec : appDb.rec)
    {
        rec.inUse = FALSE;
        unbind(&rec);
    }
}

extern "C" appDbHdl_t AppDbFindByAddr(uint8_t addrType, uint8_t *pAddr)
{
    if (pAddr == nullptr)
    {
        return APP_DB_HDL_NONE;
    }
    const uint8_t hostType = DmHostAddrType(addrType);
    for (appDbRec_t &rec : appDb.rec)
    {
        if (rec.inUse && rec.addrType == hostType &&
            std::memcmp(rec.peerAddr, pAddr, sizeof(rec.peerAddr)) == 0)
        {
            return &rec;
        }
    }
    return APP_DB_HDL_NONE;
}

extern "C" appDbHdl_t AppDbFindByLtkReq(uint16_t encDiversifier, uint8_t *pRandNum)
{
    if (pRandNum == nullptr)
    {
        return APP_DB_HDL_NONE;
    }
    for (appDbRec_t &rec : appDb.rec)
    {
        if (rec.inUse && rec.localLtk.ediv == encDiversifier &&
            std::memcmp(rec.localLtk.rand, pRandNum, sizeof(rec.localLtk.rand)) == 0)
        {
            return &rec;
        }
    }
    return APP_DB_HDL_NONE;
}

extern "C" dmSecKey_t *AppDbGetKey(appDbHdl_t hdl, uint8_t type, uint8_t *pSecLevel)
{
    appDbRec_t *pRec = recordOf(hdl);
    if (pRec == nullptr || (pRec->keyValidMask & type) == 0)
    {
        return nullptr;
    }
    // The key records are members of the dmSecKey_t union, so a pointer to
    // one is a pointer to the union.
    switch (type)
    {
        case DM_KEY_LOCAL_LTK:
            if (pSecLevel != nullptr)
            {
                *pSecLevel = pRec->localLtkSecLevel;
            }
            return reinterpret_cast<dmSecKey_t *>(&pRec->localLtk);
        case DM_KEY_PEER_LTK:
            if (pSecLevel != nullptr)
            {
                *pSecLevel = pRec->peerLtkSecLevel;
            }
            return reinterpret_cast<dmSecKey_t *>(&pRec->peerLtk);
        case DM_KEY_IRK:
            return reinterpret_cast<dmSecKey_t *>(&pRec->peerIrk);
        case DM_KEY_CSRK:
            return reinterpret_cast<dmSecKey_t *>(&pRec->peerCsrk);
        default:
            return nullptr;
    }
}

extern "C" void AppDbSetKey(appDbHdl_t hdl, dmSecKeyIndEvt_t *pKey)
{
    appDbRec_t *pRec = recordOf(hdl);
    if (pRec == nullptr || pKey == nullptr)
    {
        return;
    }
    switch (pKey->type)
    {
        case DM_KEY_LOCAL_LTK:
            pRec->localLtkSecLevel = pKey->secLevel;
            pRec->localLtk = pKey->keyData.ltk;
            break;
        case DM_KEY_PEER_LTK:
            pRec->peerLtkSecLevel = pKey->secLevel;
            pRec->peerLtk = pKey->keyData.ltk;
            break;
        case DM_KEY_IRK:
            // From now on the peer is known by its identity address.
            pRec->peerIrk = pKey->keyData.irk;
            pRec->addrType = pKey->keyData.irk.addrType;
            std::memcpy(pRec->peerAddr, pKey->keyData.irk.bdAddr, sizeof(pRec->peerAddr));
            break;
        case DM_KEY_CSRK:
            pRec->peerCsrk = pKey->keyData.csrk;
            pRec->peerSignCounter = 0;
            break;
        default:
            break;
    }
}

extern "C" uint16_t *AppDbGetCccTbl(appDbHdl_t hdl)
{
    appDbRec_t *pRec = recordOf(hdl);
    return pRec != nullptr ? pRec->cccTbl : nullptr;
}

extern "C" void AppDbSetCccTblValue(appDbHdl_t hdl, uint16_t idx, uint16_t value)
{
    appDbRec_t *pRec = recordOf(hdl);
    if (pRec != nullptr && idx < APP_DB_NUM_CCCD)
    {
        pRec->cccTbl[idx] = value;
    }
}

extern "C" uint8_t AppDbGetDiscStatus(appDbHdl_t hdl)
{
    return getField<uint8_t, &appDbRec_t::discStatus>(hdl);
}

extern "C" void AppDbSetDiscStatus(appDbHdl_t hdl, uint8_t status)
{
    setField<uint8_t, &appDbRec_t::discStatus>(hdl, status);
}

extern "C" uint16_t *AppDbGetHdlList(appDbHdl_t hdl)
{
    appDbRec_t *pRec = recordOf(hdl);
    return pRec != nullptr ? pRec->hdlList : nullptr;
}

extern "C" void AppDbSetHdlList(appDbHdl_t hdl, uint16_t *pHdlList)
{
    appDbRec_t *pRec = recordOf(hdl);
    if (pRec != nullptr && pHdlList != nullptr)
    {
        std::memcpy(pRec->hdlList, pHdlList, sizeof(pRec->hdlList));
    }
}

extern "C" uint32_t AppDbGetPeerSignCounter(appDbHdl_t hdl)
{
    return getField<uint32_t, &appDbRec_t::peerSignCounter>(hdl);
}

extern "C" void AppDbSetPeerSignCounter(appDbHdl_t hdl, uint32_t signCounter)
{
    setField<uint32_t, &appDbRec_t::peerSignCounter>(hdl, signCounter);
}

extern "C" bool_t AppDbGetPeerAddedToRl(appDbHdl_t hdl)
{
    return getField<bool_t, &appDbRec_t::peerAddedToRl>(hdl);
}

extern "C" void AppDbSetPeerAddedToRl(appDbHdl_t hdl, bool_t peerAddedToRl)
{
    setField<bool_t, &appDbRec_t::peerAddedToRl>(hdl, peerAddedToRl);
}

extern "C" bool_t AppDbGetPeerRpao(appDbHdl_t hdl)
{
    return getField<bool_t, &appDbRec_t::peerRpao>(hdl);
}

extern "C" void AppDbSetPeerRpao(appDbHdl_t hdl, bool_t peerRpao)
{
    setField<bool_t, &appDbRec_t::peerRpao>(hdl, peerRpao);
}

extern "C" bool_t AppDbGetPeerAddrRes(appDbHdl_t hdl)
{
    return getField<bool_t, &appDbRec_t::peerAddrRes>(hdl);
}

extern "C" void AppDbSetPeerAddrRes(appDbHdl_t hdl, bool_t addrRes)
{
    setField<bool_t, &appDbRec_t::peerAddrRes>(hdl, addrRes);
}

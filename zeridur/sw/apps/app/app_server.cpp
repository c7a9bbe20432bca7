// Server glue: keeps the attribute server's per-link state (CCC values,
// the peer's signing key and counter) in step with the bond database.
//
// ATT calls AppServerConnCback with each connection event before the
// application's copy of it reaches the framework's security handlers, so
// the connection's `bonded` and `bondByLtk` flags read here are those from
// before the event, and at the open the connection's entry still holds the
// previous link's record: the new peer's record is looked up by its
// address, as the security handler will bind it.
//
// A pairing that bonds keeps what the peer configured before it: the
// link's CCC values go into the new record (whose table is still empty),
// so that notifications the peer asked for go on now and after the next
// encrypted reconnection, when the record's table is loaded.

#include "app_disc.h"
#include "app_main.h"
#include "smp_api.h"

namespace
{

void setSigningInfo(dmConnId_t connId, appDbHdl_t dbHdl)
{
    dmSecKey_t *pKey = AppDbGetKey(dbHdl, DM_KEY_CSRK, nullptr);
    if (pKey != nullptr)
    {
        AttsSetCsrk(connId, pKey->csrk.key);
        AttsSetSignCounter(connId, AppDbGetPeerSignCounter(dbHdl));
    }
}

void storeLinkCcc(dmConnId_t connId, appDbHdl_t dbHdl)
{
    for (uint8_t idx = 0; idx < APP_DB_NUM_CCCD; idx++)
    {
        AppDbSetCccTblValue(dbHdl, idx, AttsCccEnabled(connId, idx));
    }
}

} // namespace

extern "C" void AppServerConnCback(dmEvt_t *pDmEvt)
{
    if (pDmEvt == nullptr)
    {
        return;
    }
    const dmConnId_t connId = static_cast<dmConnId_t>(pDmEvt->hdr.param);
    switch (pDmEvt->hdr.event)
    {
        case DM_CONN_OPEN_IND:
            AttsCccInitTable(connId, nullptr);
            setSigningInfo(connId,
                           AppDbFindByAddr(pDmEvt->connOpen.addrType, pDmEvt->connOpen.peerAddr));
            break;
        case DM_SEC_PAIR_CMPL_IND:
        {
            const appDbHdl_t dbHdl = AppDbGetHdl(connId);
            if ((pDmEvt->pairCmpl.auth & SMP_AUTH_BOND_FLAG) && !appCheckBonded(connId) &&
                dbHdl != APP_DB_HDL_NONE)
            {
                storeLinkCcc(connId, dbHdl);
                setSigningInfo(connId, dbHdl);
            }
            break;
        }
        case DM_SEC_ENCRYPT_IND:
        {
            const appDbHdl_t dbHdl = AppDbGetHdl(connId);
            if (pDmEvt->encryptInd.usingLtk && appCheckBondByLtk(connId) &&
                dbHdl != APP_DB_HDL_NONE)
            {
                AttsCccInitTable(connId, AppDbGetCccTbl(dbHdl));
            }
            break;
        }
        case DM_CONN_CLOSE_IND:
        {
            AttsCccClearTable(connId);
            const appDbHdl_t dbHdl = AppDbGetHdl(connId);
            if (dbHdl != APP_DB_HDL_NONE)
            {
                AppDbSetPeerSignCounter(dbHdl, AttsGetSignCounter(connId));
            }
            break;
        }
        default:
            break;
    }
}

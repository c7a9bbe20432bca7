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
//
// A signing key the peer distributes while pairing is used from its key
// event on, with the counter at 0: the record cannot hand it over at the
// pairing's completion, since the security handler has not stored it yet
// (nor marked the record's keys valid). When the pairing bonds, the key is
// the record's from then on and its counter goes into the record at the
// close; a key of a pairing without bond holds for its link only, and its
// counter never replaces that of a key stored for the peer. A pairing that
// fails takes its key away again.

#include <cstring>

#include "app_disc_main.h"
#include "app_main.h"
#include "link_table.h"
#include "smp_api.h"

namespace
{

// The glue's record of a link, from its DM_CONN_OPEN_IND to its
// DM_CONN_CLOSE_IND: whether the peer's signing key in use came from a
// pairing on this link and is not (or not yet) the one in the link's record.
struct GlueLink
{
    dmConnId_t connId;
    bool pairingCsrk;
};
GlueLink glueLinks[APP_MAX_CONN];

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

extern "C" void AppServerResetState(void)
{
    std::memset(glueLinks, 0, sizeof(glueLinks));
}

extern "C" void AppServerConnCback(dmEvt_t *pDmEvt)
{
    if (pDmEvt == nullptr)
    {
        return;
    }
    const dmConnId_t connId = static_cast<dmConnId_t>(pDmEvt->hdr.param);
    GlueLink *pLink = pDmEvt->hdr.event == DM_CONN_OPEN_IND ? linkOpen(glueLinks, connId)
                                                            : linkFind(glueLinks, connId);
    if (pLink == nullptr)
    {
        return;
    }
    bool &pairingCsrk = pLink->pairingCsrk;
    switch (pDmEvt->hdr.event)
    {
        case DM_CONN_OPEN_IND:
            AttsCccInitTable(connId, nullptr);
            pairingCsrk = false;
            setSigningInfo(connId,
                           AppDbFindByAddr(pDmEvt->connOpen.addrType, pDmEvt->connOpen.peerAddr));
            break;
        case DM_SEC_KEY_IND:
            if (pDmEvt->hdr.status == HCI_SUCCESS && pDmEvt->keyInd.type == DM_KEY_CSRK)
            {
                AttsSetCsrk(connId, pDmEvt->keyInd.keyData.csrk.key);
                AttsSetSignCounter(connId, 0);
                pairingCsrk = true;
            }
            break;
        case DM_SEC_PAIR_FAIL_IND:
            // A failed pairing's keys are not to be used: its signing key
            // leaves the link (the record may already hold the same key, so
            // none is loaded in its place until the next connection), and
            // the link's counter still is not the record's.
            if (pairingCsrk)
            {
                AttsSetCsrk(connId, nullptr);
            }
            break;
        case DM_SEC_PAIR_CMPL_IND:
        {
            const appDbHdl_t dbHdl = AppDbGetHdl(connId);
            const bool bonding =
                (pDmEvt->pairCmpl.auth & SMP_AUTH_BOND_FLAG) && dbHdl != APP_DB_HDL_NONE;
            if (bonding && !appCheckBonded(connId))
            {
                storeLinkCcc(connId, dbHdl);
                // The key the peer just distributed stays: the record still
                // holds the previous bond's keys, if any.
                if (!pairingCsrk)
                {
                    setSigningInfo(connId, dbHdl);
                }
            }
            if (bonding)
            {
                pairingCsrk = false; // stored in the record with counter 0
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
            if (dbHdl != APP_DB_HDL_NONE && !pairingCsrk)
            {
                AppDbSetPeerSignCounter(dbHdl, AttsGetSignCounter(connId));
            }
            linkClose(pLink);
            break;
        }
        default:
            break;
    }
}

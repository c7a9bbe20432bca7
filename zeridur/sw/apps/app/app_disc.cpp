// GATT discovery and configuration of a client application.
//
// One step runs per connection at a time: a service search with its
// characteristics (AppDiscFindService) or the configuration list
// (AppDiscConfigure). Each step holds the stack's discovery block, a pool
// buffer of sizeof(attcDiscCb_t) taken at the first step and given back at
// AppDiscComplete or the close; without a free buffer the step does not
// start and no callback follows (the application tries again when it
// likes). While a step runs the link is busy for the device manager
// (DM_IDLE_APP_DISC), so connection-parameter updates wait for it.
//
// Progress is the connection's cmplStatus, mirrored into the peer's bond
// record (discStatus, and the handle list once discovery completed), so a
// bonded peer that reconnects can go straight to configuration. The
// new-connection configuration (APP_DISC_CFG_CONN_START) runs on every link
// and leaves that progress as it was.
//
// A configuration write the peer refuses for lack of security pauses the
// list until the link is secure; it resumes at the first secure event of
// the link, whether or not the pairing bonded.

#include <cstring>

#include "app_disc_main.h"
#include "app_main.h"
#include "byte_stream.h"
#include "link_table.h"
#include "wsf_buf.h"
#include "wsf_trace.h"

appDiscCb_t appDiscCb[APP_MAX_CONN];

namespace
{

appDiscCback_t discCback;

// The record of an open link; none for an id not in use.
appDiscCb_t *discCbById(dmConnId_t connId)
{
    return linkFind(appDiscCb, connId);
}

void callback(dmConnId_t connId, uint8_t status)
{
    if (discCback != nullptr)
    {
        discCback(connId, status);
    }
}

bool waitForSec()
{
    return pAppDiscCfg != nullptr && pAppDiscCfg->waitForSec;
}

// The bond record keeps APP_DB_HDL_LIST_LEN handles; the application's
// list may be shorter, so the record gets the list's entries and zeros
// after them (never a read past the application's list).
static_assert(APP_DISC_HDL_LIST_MAX <= APP_DB_HDL_LIST_LEN,
              "a discovery list must fit the bond record's");
void storeHdlList(appDbHdl_t dbHdl, const appDiscCb_t *pCb)
{
    uint16_t list[APP_DB_HDL_LIST_LEN] = {};
    if (pCb->pHdlList != nullptr)
    {
        std::memcpy(list, pCb->pHdlList, pCb->hdlListLen * sizeof(uint16_t));
    }
    AppDbSetHdlList(dbHdl, list);
}

void zeroHdlList(appDiscCb_t *pCb)
{
    if (pCb->pHdlList != nullptr)
    {
        std::memset(pCb->pHdlList, 0, pCb->hdlListLen * sizeof(uint16_t));
    }
}

void freeDiscCb(appDiscCb_t *pCb)
{
    if (pCb->pDiscCb != nullptr)
    {
        WsfBufFree(pCb->pDiscCb);
        pCb->pDiscCb = nullptr;
    }
}

// The stack's block for a step, allocated when the connection has none.
bool takeDiscCb(appDiscCb_t *pCb)
{
    if (pCb->pDiscCb == nullptr)
    {
        pCb->pDiscCb = static_cast<attcDiscCb_t *>(WsfBufAlloc(sizeof(attcDiscCb_t)));
        if (pCb->pDiscCb == nullptr)
        {
            return false;
        }
    }
    std::memset(pCb->pDiscCb, 0, sizeof(attcDiscCb_t));
    return true;
}

// Starts or resumes discovery from the stored progress: the bond record's
// when the link has one, else the connection's.
void discStart(dmConnId_t connId, appDiscCb_t *pCb)
{
    if (pCb->inProgress != APP_DISC_IDLE)
    {
        return;
    }
    const appDbHdl_t dbHdl = AppDbGetHdl(connId);
    const uint8_t status = dbHdl != APP_DB_HDL_NONE ? AppDbGetDiscStatus(dbHdl) : pCb->cmplStatus;
    if (status < APP_DISC_CMPL)
    {
        callback(connId, APP_DISC_START);
        return;
    }
    if (status == APP_DISC_FAILED)
    {
        return;
    }
    const uint16_t *pStored = AppDbGetHdlList(dbHdl);
    if (pStored != nullptr && pCb->pHdlList != nullptr)
    {
        std::memcpy(pCb->pHdlList, pStored, pCb->hdlListLen * sizeof(uint16_t));
    }
    if (status < APP_DISC_CFG_CMPL)
    {
        callback(connId, APP_DISC_CFG_START);
    }
    else if (status == APP_DISC_CFG_CMPL && pCb->connCfgStatus == 0)
    {
        callback(connId, APP_DISC_CFG_CONN_START);
    }
}

// Sends the configuration step that waited for security again.
void configResume(dmConnId_t connId, appDiscCb_t *pCb)
{
    if (!pCb->secRequired)
    {
        return;
    }
    pCb->secRequired = FALSE;
    if (pCb->inProgress != APP_DISC_CFG_BUSY || pCb->pDiscCb == nullptr)
    {
        return;
    }
    if (AttcDiscConfigResume(connId, pCb->pDiscCb) != ATT_CONTINUING)
    {
        callback(connId, APP_DISC_CFG_CMPL);
    }
}

void connOpen(dmConnId_t connId, appDiscCb_t *pCb)
{
    pCb->alreadySecure = FALSE;
    pCb->connCfgStatus = 0;
    pCb->cmplStatus = 0;
    pCb->secRequired = FALSE;
    pCb->scPending = FALSE;
    callback(connId, APP_DISC_INIT);
    zeroHdlList(pCb);
    if (!waitForSec())
    {
        discStart(connId, pCb);
    }
}

void connClose(dmConnId_t connId, appDiscCb_t *pCb)
{
    pCb->inProgress = APP_DISC_IDLE;
    // A bonded peer is discovered again at its next connection; the
    // handles in its record stay until then.
    const appDbHdl_t dbHdl = AppDbGetHdl(connId);
    if (dbHdl != APP_DB_HDL_NONE)
    {
        AppDbSetDiscStatus(dbHdl, APP_DISC_INIT);
    }
    freeDiscCb(pCb);
}

void pairCmpl(dmConnId_t connId, appDiscCb_t *pCb)
{
    if (pCb->alreadySecure)
    {
        return;
    }
    pCb->alreadySecure = TRUE;
    const appDbHdl_t dbHdl = AppDbGetHdl(connId);
    if (!appCheckBonded(connId) || pCb->cmplStatus == 0 || dbHdl == APP_DB_HDL_NONE)
    {
        if (waitForSec())
        {
            discStart(connId, pCb);
        }
    }
    else
    {
        // The new bond record takes over the link's progress.
        AppDbSetDiscStatus(dbHdl, pCb->cmplStatus);
        if (pCb->cmplStatus == APP_DISC_CMPL || pCb->cmplStatus == APP_DISC_CFG_CMPL)
        {
            storeHdlList(dbHdl, pCb);
        }
    }
    configResume(connId, pCb);
}

void encryptInd(dmConnId_t connId, appDiscCb_t *pCb, const dmEvt_t *pMsg)
{
    if (!pMsg->encryptInd.usingLtk || pCb->alreadySecure)
    {
        return;
    }
    pCb->alreadySecure = TRUE;
    if (waitForSec())
    {
        discStart(connId, pCb);
    }
    else
    {
        configResume(connId, pCb);
    }
}

void procSvcRsp(dmConnId_t connId, appDiscCb_t *pCb, attEvt_t *pMsg)
{
    switch (pMsg->hdr.event)
    {
        case ATTC_FIND_BY_TYPE_VALUE_RSP:
        {
            const uint8_t status = AttcDiscServiceCmpl(pCb->pDiscCb, pMsg);
            APP_TRACE_INFO1("AttcDiscServiceCmpl status 0x%02x", status);
            if (status == ATT_SUCCESS)
            {
                AttcDiscCharStart(connId, pCb->pDiscCb);
            }
            else if (status != ATT_CONTINUING)
            {
                callback(connId, APP_DISC_FAILED);
            }
            break;
        }
        case ATTC_READ_BY_TYPE_RSP:
        case ATTC_FIND_INFO_RSP:
        {
            const uint8_t status = AttcDiscCharCmpl(pCb->pDiscCb, pMsg);
            APP_TRACE_INFO1("AttcDiscCharCmpl status 0x%02x", status);
            if (status == ATT_SUCCESS)
            {
                callback(connId, APP_DISC_CMPL);
            }
            else if (status != ATT_CONTINUING)
            {
                callback(connId, APP_DISC_FAILED);
            }
            break;
        }
        default:
            break;
    }
}

void procCfgRsp(dmConnId_t connId, appDiscCb_t *pCb, attEvt_t *pMsg)
{
    if (pMsg->hdr.event != ATTC_READ_RSP && pMsg->hdr.event != ATTC_WRITE_RSP)
    {
        return;
    }
    if (pCb->scPending)
    {
        // The service change that came during the step starts over now
        // that its response is in.
        pCb->scPending = FALSE;
        pCb->inProgress = APP_DISC_IDLE;
        discStart(connId, pCb);
        return;
    }
    const uint8_t attStatus = pMsg->hdr.status;
    if ((attStatus == ATT_ERR_AUTH || attStatus == ATT_ERR_ENC) &&
        DmConnSecLevel(connId) == DM_SEC_LEVEL_NONE)
    {
        pCb->secRequired = TRUE;
        callback(connId, APP_DISC_SEC_REQUIRED);
        return;
    }
    const uint8_t status = AttcDiscConfigCmpl(connId, pCb->pDiscCb);
    APP_TRACE_INFO1("AttcDiscConfigCmpl status 0x%02x", status);
    // A write the peer refused for another reason also ends the list.
    if (status != ATT_CONTINUING)
    {
        callback(connId, APP_DISC_CFG_CMPL);
    }
}

} // namespace

extern "C" void AppDiscInit(void)
{
    std::memset(appDiscCb, 0, sizeof(appDiscCb));
    appCb.discDmCback = AppDiscProcDmMsg;
    appCb.discAttCback = AppDiscProcAttMsg;
}

extern "C" void AppDiscRegister(appDiscCback_t cback)
{
    discCback = cback;
}

extern "C" void AppDiscSetHdlList(dmConnId_t connId, uint8_t listLen, uint16_t *pHdlList)
{
    appDiscCb_t *pCb = discCbById(connId);
    if (pCb == nullptr)
    {
        return;
    }
    pCb->pHdlList = pHdlList;
    pCb->hdlListLen = listLen <= APP_DISC_HDL_LIST_MAX ? listLen : APP_DISC_HDL_LIST_MAX;
}

extern "C" void AppDiscFindService(dmConnId_t connId, uint8_t uuidLen, uint8_t *pUuid,
                                   uint8_t listLen, attcDiscChar_t **pCharList, uint16_t *pHdlList)
{
    appDiscCb_t *pCb = discCbById(connId);
    if (pCb == nullptr || !takeDiscCb(pCb))
    {
        return;
    }
    DmConnSetIdle(connId, DM_IDLE_APP_DISC, DM_CONN_BUSY);
    pCb->inProgress = APP_DISC_SVC_BUSY;
    pCb->pDiscCb->pCharList = pCharList;
    pCb->pDiscCb->pHdlList = pHdlList;
    pCb->pDiscCb->charListLen = listLen;
    AttcDiscService(connId, pCb->pDiscCb, uuidLen, pUuid);
}

extern "C" void AppDiscConfigure(dmConnId_t connId, uint8_t status, uint8_t cfgListLen,
                                 attcDiscCfg_t *pCfgList, uint8_t hdlListLen, uint16_t *pHdlList)
{
    appDiscCb_t *pCb = discCbById(connId);
    if (pCb == nullptr || !takeDiscCb(pCb))
    {
        return;
    }
    DmConnSetIdle(connId, DM_IDLE_APP_DISC, DM_CONN_BUSY);
    pCb->inProgress = APP_DISC_CFG_BUSY;
    if (status == APP_DISC_CFG_CONN_START)
    {
        pCb->connCfgStatus = APP_DISC_CFG_CONN_START;
    }
    pCb->pDiscCb->pCfgList = pCfgList;
    pCb->pDiscCb->cfgListLen = cfgListLen;
    pCb->pDiscCb->pHdlList = pHdlList;
    pCb->pDiscCb->charListLen = hdlListLen;
    if (AttcDiscConfigStart(connId, pCb->pDiscCb) == ATT_SUCCESS)
    {
        callback(connId, APP_DISC_CFG_CMPL);
    }
}

extern "C" void AppDiscStart(dmConnId_t connId)
{
    appDiscCb_t *pCb = discCbById(connId);
    if (pCb == nullptr)
    {
        return;
    }
    if (waitForSec() && !pCb->alreadySecure)
    {
        callback(connId, APP_DISC_SEC_REQUIRED);
        return;
    }
    discStart(connId, pCb);
}

extern "C" void AppDiscComplete(dmConnId_t connId, uint8_t status)
{
    appDiscCb_t *pCb = discCbById(connId);
    if (pCb == nullptr)
    {
        return;
    }
    DmConnSetIdle(connId, DM_IDLE_APP_DISC, DM_CONN_IDLE);
    // The configuration every connection runs leaves the stored progress
    // as it was.
    const bool keepStatus =
        status == APP_DISC_CFG_CMPL && pCb->connCfgStatus == APP_DISC_CFG_CONN_START;
    if (!keepStatus)
    {
        pCb->cmplStatus = status;
    }
    pCb->inProgress = APP_DISC_IDLE;
    freeDiscCb(pCb);
    const appDbHdl_t dbHdl = AppDbGetHdl(connId);
    if (dbHdl != APP_DB_HDL_NONE)
    {
        if (!keepStatus)
        {
            AppDbSetDiscStatus(dbHdl, status);
        }
        if (status == APP_DISC_CMPL)
        {
            storeHdlList(dbHdl, pCb);
        }
    }
    if (status == APP_DISC_CFG_CMPL)
    {
        pCb->connCfgStatus = APP_DISC_CFG_CMPL;
    }
    APP_TRACE_INFO2("AppDiscComplete connId:%d status:0x%02x", connId, status);
}

extern "C" void AppDiscServiceChanged(attEvt_t *pMsg)
{
    if (pMsg == nullptr)
    {
        return;
    }
    ByteReader r(pMsg->pValue, pMsg->valueLen);
    const uint16_t start = r.u16();
    const uint16_t end = r.u16();
    if (!r.done())
    {
        return;
    }
    const dmConnId_t connId = static_cast<dmConnId_t>(pMsg->hdr.param);
    appDiscCb_t *pCb = discCbById(connId);
    if (pCb == nullptr || pCb->pHdlList == nullptr || pCb->inProgress == APP_DISC_SVC_BUSY)
    {
        return;
    }
    if (start == 0 || start > end)
    {
        return;
    }
    bool affected = false;
    for (uint8_t i = 0; i < pCb->hdlListLen && !affected; i++)
    {
        affected = pCb->pHdlList[i] >= start && pCb->pHdlList[i] <= end;
    }
    if (!affected)
    {
        return;
    }

    // A list paused for security has no response to come: it starts over
    // at once, as an idle connection does.
    const bool paused = pCb->secRequired;
    pCb->connCfgStatus = 0;
    pCb->cmplStatus = 0;
    pCb->secRequired = FALSE;
    pCb->scPending = FALSE;
    zeroHdlList(pCb);
    const appDbHdl_t dbHdl = AppDbGetHdl(connId);
    if (dbHdl != APP_DB_HDL_NONE)
    {
        AppDbSetDiscStatus(dbHdl, APP_DISC_INIT);
        storeHdlList(dbHdl, pCb);
    }
    if (pCb->inProgress == APP_DISC_CFG_BUSY && !paused)
    {
        pCb->scPending = TRUE;
        return;
    }
    if (!waitForSec() || pCb->alreadySecure)
    {
        pCb->inProgress = APP_DISC_IDLE;
        discStart(connId, pCb);
    }
}

extern "C" void AppDiscProcDmMsg(dmEvt_t *pMsg)
{
    if (pMsg == nullptr)
    {
        return;
    }
    const dmConnId_t connId = static_cast<dmConnId_t>(pMsg->hdr.param);
    if (pMsg->hdr.event == DM_CONN_OPEN_IND)
    {
        // The link's record starts here (a record left by a link whose
        // close never came starts afresh: its stack block goes first).
        if (appDiscCb_t *pOld = discCbById(connId))
        {
            freeDiscCb(pOld);
        }
        if (appDiscCb_t *pCb = linkOpen(appDiscCb, connId))
        {
            *pCb = appDiscCb_t{};
            pCb->connId = connId;
            connOpen(connId, pCb);
        }
        return;
    }
    appDiscCb_t *pCb = discCbById(connId);
    if (pCb == nullptr)
    {
        return;
    }
    switch (pMsg->hdr.event)
    {
        case DM_CONN_CLOSE_IND:
            connClose(connId, pCb);
            linkClose(pCb);
            break;
        case DM_SEC_PAIR_CMPL_IND:
            pairCmpl(connId, pCb);
            break;
        case DM_SEC_ENCRYPT_IND:
            encryptInd(connId, pCb, pMsg);
            break;
        default:
            break;
    }
}

extern "C" void AppDiscProcAttMsg(attEvt_t *pMsg)
{
    if (pMsg == nullptr)
    {
        return;
    }
    const dmConnId_t connId = static_cast<dmConnId_t>(pMsg->hdr.param);
    appDiscCb_t *pCb = discCbById(connId);
    if (pCb == nullptr || pCb->pDiscCb == nullptr)
    {
        return;
    }
    if (pCb->inProgress == APP_DISC_SVC_BUSY)
    {
        procSvcRsp(connId, pCb, pMsg);
    }
    else if (pCb->inProgress == APP_DISC_CFG_BUSY)
    {
        procCfgRsp(connId, pCb, pMsg);
    }
}

extern "C" void AppDiscResetState(void)
{
    std::memset(appDiscCb, 0, sizeof(appDiscCb));
    discCback = nullptr;
}

// The application dispatch; see app_dispatch.h.
//
// The kind of a message follows from its event number alone, because every
// number range belongs to one sender: the stack's ATT and device-manager
// events, the application's own ids from APP_MSG_START. A CCC change shares
// the ATT range but not the ATT record, so it is a kind of its own.
//
// The copies are byte copies of whole records: the message keeps the
// record's own layout, so the handler reads it through the same union the
// stack used. An ATT value or a scan report's data is carried in the same
// buffer, right behind the record, so the message owns everything it
// points at and one free (the dispatcher's) releases it all.
//
// The modules are reached through the callbacks their init functions
// install (appCb), so an image links only the roles it plays.
//
// The framework's link record (appConnCb_t) starts here at the link's open,
// before any module hears it, and ends here once the modules and the
// application have handled its close, so that everyone who handles the
// close still finds the link's record (its bond record, the local role).
// The local role on the link, which routes a dual-role application's
// events, is kept in that record: the device manager has forgotten the
// link by the time its close arrives here.
//
// Whether a link is up follows the device manager's events themselves, as
// AppMsgSendDm sees them inside the stack, not their copies, which are lost
// when the pool is empty: the record opens there and its link stops counting
// as open there. Each record counts the open and close copies sent and not
// yet handled, so that the handler, which runs behind the stack, neither
// opens again a link already closed nor closes a newer link on the same id
// when an older copy arrives; a closing link's record stays in use until
// every copy sent about it has been handled, so those counts are never kept
// in a record that is not in use (link_table.h). A record whose close copy
// was lost closes once the roles have heard the close (no close copy will
// follow); one whose events reach the dispatch without passing AppMsgSendDm
// opens and closes as its messages arrive.
//
// A lost close would leave the roles unaware of it: a peripheral would never
// advertise again. AppMsgSendDm keeps the device manager's own close event
// in the record, and the framework's timer hands it to the roles (their
// close handling, advertising restarted) before the record closes.

#include "app_dispatch.h"

#include <cstring>

#include "app_main.h"
#include "wsf_msg.h"
#include "wsf_timer.h"
#include "wsf_trace.h"

namespace
{

uint32_t dropCount;

// A copy that found no buffer: counted and traced.
bool_t dropped(wsfHandlerId_t handlerId, uint8_t event)
{
    dropCount++;
    APP_TRACE_WARN2("App msg evt %d to handler %d dropped: no buffer", event, handlerId);
    return FALSE;
}

// The closes whose copies were lost are handed to the roles from this
// timer's message to the framework's handler: a timer needs no buffer.
// While no buffer is free the roles' answers (advertising again, say) could
// not reach the controller: try again after this long.
constexpr wsfTimerTicks_t kLostCloseRetryMs = 10;
// A command buffer of the size advertising data needs.
constexpr uint16_t kCmdProbeLen = 3 + 32;

void startLostCloseTimer(wsfTimerTicks_t ms)
{
    appCb.lostCloseCback = appLostCloseTimeout;
    appLostCloseTimer.handlerId = appHandlerId;
    appLostCloseTimer.msg.event = APP_LOST_CLOSE_IND;
    WsfTimerStartMs(&appLostCloseTimer, ms);
}

void procDmMsg(dmEvt_t *pEvt);

// What the device manager's own event does to the framework's link record,
// before (open) and after (close) its copy is sent (sent: FALSE when the
// copy was lost).
void linkOpenSeen(const dmEvt_t *pEvt)
{
    const dmConnId_t connId = static_cast<dmConnId_t>(pEvt->hdr.param);
    appConnCb_t *pCb = appConnCbById(connId);
    if (pCb == nullptr || pCb->closing)
    {
        // A new link; the record of one still closing is taken over.
        pCb = appConnOpen(connId, pEvt->connOpen.role);
    }
    else
    {
        // AppConnOpen opened the record of a link it started.
        pCb->role = pEvt->connOpen.role;
    }
}

void linkCopySent(const dmEvt_t *pEvt, bool_t sent)
{
    appConnCb_t *pCb = appConnCbById(static_cast<dmConnId_t>(pEvt->hdr.param));
    if (pCb == nullptr)
    {
        return;
    }
    if (pEvt->hdr.event == DM_CONN_OPEN_IND && sent && pCb->opensOwed < UINT8_MAX)
    {
        pCb->opensOwed++;
    }
    else if (pEvt->hdr.event == DM_CONN_CLOSE_IND)
    {
        pCb->closing = TRUE;
        if (sent && pCb->closesOwed < UINT8_MAX)
        {
            pCb->closesOwed++;
        }
        else if (!sent)
        {
            // The roles would never hear of the close: they get the device
            // manager's own event from the framework's timer instead (the
            // link no longer counts as open from now on).
            pCb->closeLost = TRUE;
            pCb->lostClose = pEvt->connClose;
            startLostCloseTimer(0);
        }
    }
}

// A closing link's record ends once no copy sent about it is still to be
// handled and no lost close is still owed to the roles; until then it stays
// in use, so that a late copy finds it.
bool recordDone(const appConnCb_t *pCb)
{
    return pCb->closing && pCb->opensOwed == 0 && pCb->closesOwed == 0 && !pCb->closeLost;
}

bool_t sendCopy(wsfHandlerId_t handlerId, const void *pRecord, uint16_t len)
{
    void *pMsg = WsfMsgAlloc(len);
    if (pMsg == nullptr)
    {
        return FALSE;
    }
    std::memcpy(pMsg, pRecord, len);
    WsfMsgSend(handlerId, pMsg);
    return TRUE;
}

// The local role (DM_ROLE_...) on the link of a device-manager event, or
// APP_CONN_ROLE_NONE for an event about no open link (an advertising
// report, a reset; a resolved address's param is the resolver's value).
uint8_t linkRole(const dmEvt_t *pEvt)
{
    if (pEvt->hdr.event == DM_PRIV_RESOLVED_ADDR_IND)
    {
        return APP_CONN_ROLE_NONE;
    }
    return AppConnRole(static_cast<dmConnId_t>(pEvt->hdr.param));
}

void procDmMsg(dmEvt_t *pEvt)
{
    const dmConnId_t connId = static_cast<dmConnId_t>(pEvt->hdr.param);
    if (pEvt->hdr.event == DM_CONN_OPEN_IND)
    {
        appConnCb_t *pCb = appConnCbById(connId);
        if (pCb != nullptr && pCb->opensOwed > 0)
        {
            // AppMsgSendDm opened the record when the link opened. A link
            // whose lost close reached the roles before this copy: its
            // record waited for it, and ends now.
            pCb->opensOwed--;
            if (recordDone(pCb))
            {
                appConnClose(pCb);
            }
        }
        else
        {
            // AppConnOpen opened the record of a link it started.
            if (pCb == nullptr)
            {
                pCb = appConnOpen(connId, pEvt->connOpen.role);
            }
            if (pCb != nullptr)
            {
                pCb->role = pEvt->connOpen.role;
            }
        }
    }
    else if (pEvt->hdr.event == DM_CONN_CLOSE_IND)
    {
        // From now on the link no longer counts as open (AppMsgSendDm has
        // marked it already); its record stays until everyone has handled
        // the close.
        appConnCb_t *pCb = appConnCbById(connId);
        if (pCb != nullptr && pCb->closesOwed == 0)
        {
            pCb->closing = TRUE;
        }
    }
    bool master = appCb.masterDmCback != nullptr;
    bool slave = appCb.slaveDmCback != nullptr;
    if (master && slave)
    {
        const uint8_t role = linkRole(pEvt);
        master = role != DM_ROLE_SLAVE;
        slave = role != DM_ROLE_MASTER;
    }
    if (master)
    {
        appCb.masterDmCback(pEvt);
    }
    if (slave)
    {
        appCb.slaveDmCback(pEvt);
    }
    if (appCb.discDmCback != nullptr)
    {
        appCb.discDmCback(pEvt);
    }
}

} // namespace

extern "C" uint8_t AppMsgKind(const wsfMsgHdr_t *pMsg)
{
    const uint8_t event = pMsg->event;
    if (event == ATTS_CCC_STATE_IND)
    {
        return APP_MSG_KIND_CCC;
    }
    if (event >= ATT_EVT_START && event <= ATT_EVT_END)
    {
        return APP_MSG_KIND_ATT;
    }
    if (event >= DM_EVT_START && event <= DM_EVT_END)
    {
        return APP_MSG_KIND_DM;
    }
    if (event >= APP_MSG_START)
    {
        return APP_MSG_KIND_OWN;
    }
    return APP_MSG_KIND_NONE;
}

extern "C" dmEvt_t *AppMsgDm(wsfMsgHdr_t *pMsg)
{
    return AppMsgKind(pMsg) == APP_MSG_KIND_DM ? reinterpret_cast<dmEvt_t *>(pMsg) : nullptr;
}

extern "C" attEvt_t *AppMsgAtt(wsfMsgHdr_t *pMsg)
{
    return AppMsgKind(pMsg) == APP_MSG_KIND_ATT ? reinterpret_cast<attEvt_t *>(pMsg) : nullptr;
}

extern "C" attsCccEvt_t *AppMsgCcc(wsfMsgHdr_t *pMsg)
{
    return AppMsgKind(pMsg) == APP_MSG_KIND_CCC ? reinterpret_cast<attsCccEvt_t *>(pMsg) : nullptr;
}

extern "C" void AppFrameworkProcMsg(wsfMsgHdr_t *pMsg, appProcMsg_t procMsg)
{
    if (dmEvt_t *pDm = AppMsgDm(pMsg))
    {
        procDmMsg(pDm);
    }
    else if (attEvt_t *pAtt = AppMsgAtt(pMsg))
    {
        if (appCb.discAttCback != nullptr)
        {
            appCb.discAttCback(pAtt);
        }
    }
    if (procMsg != nullptr)
    {
        procMsg(pMsg);
    }
    if (pMsg->event == DM_CONN_CLOSE_IND)
    {
        // The record closes with the last close owed to it, and not when a
        // newer link has taken it over since this close was sent.
        appConnCb_t *pCb = appConnCbById(static_cast<dmConnId_t>(pMsg->param));
        if (pCb != nullptr)
        {
            if (pCb->closesOwed > 0)
            {
                pCb->closesOwed--;
            }
            if (recordDone(pCb))
            {
                appConnClose(pCb);
            }
        }
    }
}

extern "C" void appLostCloseTimeout(void)
{
    void *pProbe = WsfMsgAlloc(kCmdProbeLen);
    if (pProbe == nullptr)
    {
        startLostCloseTimer(kLostCloseRetryMs);
        return;
    }
    WsfMsgFree(pProbe);
    for (appConnCb_t &slot : appConnCb)
    {
        if (!slot.closeLost)
        {
            continue;
        }
        if (slot.closesOwed != 0)
        {
            // The copies sent before it are handled first.
            startLostCloseTimer(kLostCloseRetryMs);
            continue;
        }
        slot.closeLost = FALSE;
        dmEvt_t evt{};
        evt.connClose = slot.lostClose;
        procDmMsg(&evt);
        // As after a copy handled: the record closes unless a newer link
        // took it over meanwhile.
        appConnCb_t *pCb = appConnCbById(static_cast<dmConnId_t>(evt.hdr.param));
        if (pCb != nullptr && recordDone(pCb))
        {
            appConnClose(pCb);
        }
    }
}

extern "C" uint32_t AppMsgDropCount(void)
{
    return dropCount;
}

extern "C" bool_t AppMsgSendDm(wsfHandlerId_t handlerId, dmEvt_t *pDmEvt)
{
    const uint16_t size = DmSizeOfEvt(pDmEvt);
    if (pDmEvt->hdr.event != DM_SCAN_REPORT_IND)
    {
        if (pDmEvt->hdr.event == DM_CONN_OPEN_IND)
        {
            linkOpenSeen(pDmEvt);
        }
        const bool_t sent = sendCopy(handlerId, pDmEvt, size);
        linkCopySent(pDmEvt, sent);
        return sent ? TRUE : dropped(handlerId, pDmEvt->hdr.event);
    }
    // A scan report's data lives only for the callback, as an ATT value
    // does: it travels right behind the record, which points at it.
    const uint8_t dataLen = pDmEvt->scanReport.pData != nullptr ? pDmEvt->scanReport.len : 0;
    auto *pMsg = static_cast<uint8_t *>(WsfMsgAlloc(static_cast<uint16_t>(size + dataLen)));
    if (pMsg == nullptr)
    {
        return dropped(handlerId, pDmEvt->hdr.event);
    }
    std::memcpy(pMsg, pDmEvt, size);
    if (dataLen != 0)
    {
        std::memcpy(pMsg + size, pDmEvt->scanReport.pData, dataLen);
    }
    hciLeAdvReportEvt_t *pReport = &reinterpret_cast<dmEvt_t *>(pMsg)->scanReport;
    pReport->pData = dataLen != 0 ? pMsg + size : nullptr;
    pReport->len = dataLen;
    WsfMsgSend(handlerId, pMsg);
    return TRUE;
}

extern "C" bool_t AppMsgSendAtt(wsfHandlerId_t handlerId, const attEvt_t *pEvt)
{
    // The record is written before the message is sent, so its pValue is
    // set in place once the buffer's address is known.
    const uint32_t len = sizeof(attEvt_t) + uint32_t{pEvt->valueLen};
    auto *pMsg = len <= UINT16_MAX ? static_cast<uint8_t *>(WsfMsgAlloc(static_cast<uint16_t>(len)))
                                   : nullptr;
    if (pMsg == nullptr)
    {
        return dropped(handlerId, pEvt->hdr.event);
    }
    attEvt_t copy = *pEvt;
    copy.pValue = pMsg + sizeof(attEvt_t);
    std::memcpy(pMsg, &copy, sizeof(attEvt_t));
    if (pEvt->valueLen != 0 && pEvt->pValue != nullptr)
    {
        std::memcpy(pMsg + sizeof(attEvt_t), pEvt->pValue, pEvt->valueLen);
    }
    WsfMsgSend(handlerId, pMsg);
    return TRUE;
}

extern "C" bool_t AppMsgSendCcc(wsfHandlerId_t handlerId, const attsCccEvt_t *pEvt)
{
    return sendCopy(handlerId, pEvt, sizeof(attsCccEvt_t)) ? TRUE
                                                           : dropped(handlerId, pEvt->hdr.event);
}

extern "C" bool_t AppMsgSendEvt(wsfHandlerId_t handlerId, uint8_t event, uint16_t param)
{
    if (event < APP_MSG_START)
    {
        return FALSE;
    }
    wsfMsgHdr_t hdr{};
    hdr.event = event;
    hdr.param = param;
    return sendCopy(handlerId, &hdr, sizeof(hdr));
}

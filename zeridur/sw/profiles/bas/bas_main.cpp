// Battery service server profile.
//
// A confirmation of the level handle ends the notification in flight
// whatever its status: a failed one must not stop the battery reports of
// the link for good. The connection whose notification failed forgets what
// it was sent, so the next measurement sends the level again.

#include "bas_api.h"

#include "app_hw.h"
#include "link_table.h"
#include "svc_batt.h"

namespace
{

struct basConn_t
{
    dmConnId_t connId; // DM_CONN_ID_NONE: not measuring
    bool_t battToSend;
    uint8_t sentBattLevel;
};

struct basCb_t
{
    basConn_t conn[BAS_NUM_CONN];
    wsfTimer_t measTimer; // msg.event: the application's event; msg.status: the CCC index
    basCfg_t cfg;
    uint16_t currCount;
    bool_t txReady;
    uint8_t measBattLevel;
};

basCb_t basCb;

bool anyMeasuring()
{
    return linkAnyOpen(basCb.conn);
}

uint16_t measCount()
{
    return basCb.cfg.count != 0 ? basCb.cfg.count : 1;
}

// The first connection that measures, waits for the level, was not sent
// it last and has enabled notifications gets it.
void sendNext()
{
    const uint8_t idx = basCb.measTimer.msg.status;
    for (basConn_t &c : basCb.conn)
    {
        if (c.connId != DM_CONN_ID_NONE && c.battToSend && c.sentBattLevel != basCb.measBattLevel &&
            AttsCccEnabled(c.connId, idx) != 0)
        {
            BasSendBattLevel(c.connId, idx, basCb.measBattLevel);
            c.sentBattLevel = basCb.measBattLevel;
            c.battToSend = FALSE;
            basCb.txReady = FALSE;
            return;
        }
    }
}

void measure()
{
    if (--basCb.currCount == 0)
    {
        basCb.currCount = measCount();
        for (basConn_t &c : basCb.conn)
        {
            if (c.connId != DM_CONN_ID_NONE)
            {
                c.battToSend = TRUE;
            }
        }
        AppHwBattRead(&basCb.measBattLevel);
        if (basCb.txReady)
        {
            sendNext();
        }
    }
    WsfTimerStartSec(&basCb.measTimer, basCb.cfg.period);
}

void confirmed(const attEvt_t *pEvt)
{
    if (pEvt->handle != SvcBattLevelHdl())
    {
        return;
    }
    if (pEvt->hdr.status != ATT_SUCCESS)
    {
        if (basConn_t *c = linkFind(basCb.conn, static_cast<dmConnId_t>(pEvt->hdr.param)))
        {
            c->sentBattLevel = BAS_LEVEL_NONE;
        }
    }
    basCb.txReady = TRUE;
    sendNext();
}

} // namespace

extern "C" void BasInit(wsfHandlerId_t handlerId, basCfg_t *pCfg)
{
    basCb.measTimer.handlerId = handlerId;
    if (pCfg != nullptr)
    {
        basCb.cfg = *pCfg;
    }
}

extern "C" void BasMeasBattStart(dmConnId_t connId, uint8_t timerEvt, uint8_t battCccIdx)
{
    const bool first = !anyMeasuring();
    basConn_t *c = linkOpen(basCb.conn, connId);
    if (c == nullptr)
    {
        return;
    }
    if (first)
    {
        basCb.measBattLevel = BAS_LEVEL_NONE;
        basCb.currCount = measCount();
        basCb.measTimer.msg.event = timerEvt;
        basCb.measTimer.msg.status = battCccIdx;
        WsfTimerStartSec(&basCb.measTimer, basCb.cfg.period);
    }
    c->battToSend = FALSE;
    c->sentBattLevel = BAS_LEVEL_NONE;
}

extern "C" void BasMeasBattStop(dmConnId_t connId)
{
    basConn_t *c = linkFind(basCb.conn, connId);
    if (c == nullptr)
    {
        return;
    }
    *c = basConn_t{DM_CONN_ID_NONE, FALSE, BAS_LEVEL_NONE};
    if (!anyMeasuring())
    {
        WsfTimerStop(&basCb.measTimer);
    }
}

extern "C" void BasProcMsg(wsfMsgHdr_t *pMsg)
{
    if (pMsg == nullptr)
    {
        return;
    }
    if (pMsg->event == DM_CONN_OPEN_IND)
    {
        basCb.txReady = TRUE;
    }
    else if (pMsg->event == ATTS_HANDLE_VALUE_CNF)
    {
        confirmed(reinterpret_cast<const attEvt_t *>(pMsg));
    }
    else if (pMsg->event == basCb.measTimer.msg.event && anyMeasuring())
    {
        measure();
    }
}

extern "C" void BasSendBattLevel(dmConnId_t connId, uint8_t idx, uint8_t level)
{
    if (AttsCccEnabled(connId, idx) != 0)
    {
        AttsHandleValueNtf(connId, SvcBattLevelHdl(), 1, &level);
    }
}

extern "C" uint8_t BasReadCback(dmConnId_t, uint16_t, uint8_t, uint16_t, attsAttr_t *pAttr)
{
    if (pAttr != nullptr && pAttr->pValue != nullptr)
    {
        AppHwBattRead(pAttr->pValue);
    }
    return ATT_SUCCESS;
}

extern "C" void BasResetState(void)
{
    basCb = basCb_t{};
    for (basConn_t &c : basCb.conn)
    {
        c.sentBattLevel = BAS_LEVEL_NONE;
    }
    basCb.measBattLevel = BAS_LEVEL_NONE;
}

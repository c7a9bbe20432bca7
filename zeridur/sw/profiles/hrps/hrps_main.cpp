// Heart rate sensor server profile.
//
// A confirmation of the measurement handle ends the notification in flight
// whatever its status: a failed one must not stop the link's measurements
// for good.

#include "hrps_api.h"

#include "app_hw.h"
#include "byte_stream.h"
#include "link_table.h"
#include "svc_hrs.h"

namespace
{

struct hrpsConn_t
{
    dmConnId_t connId; // DM_CONN_ID_NONE: not measuring
    bool_t hrmToSend;
};

struct hrpsCb_t
{
    hrpsConn_t conn[HRPS_NUM_CONN];
    wsfTimer_t measTimer; // msg.event: the application's event; msg.status: the CCC index
    appHrm_t hrm;
    hrpsCfg_t cfg;
    bool_t txReady;
};

hrpsCb_t hrpsCb;

// Flags, a 2-byte heart rate, energy expended and this many RR intervals:
// more than a default MTU carries.
constexpr uint8_t kMaxRrIntervals = 8;
constexpr uint16_t kMaxHrmLen = 1 + 2 + 2 + 2 * kMaxRrIntervals;

bool anyMeasuring()
{
    return linkAnyOpen(hrpsCb.conn);
}

// The measurement's value from hrm into pBuf (kMaxHrmLen bytes): its
// length.
uint16_t buildHrm(uint8_t *pBuf)
{
    const appHrm_t &hrm = hrpsCb.hrm;
    ByteWriter w(pBuf, kMaxHrmLen);
    w.u8(hrm.flags);
    if ((hrm.flags & CH_HRM_FLAGS_VALUE_16BIT) != 0)
    {
        w.u16(hrm.heartRate);
    }
    else
    {
        w.u8(hrm.heartRate);
    }
    if ((hrm.flags & CH_HRM_FLAGS_ENERGY_EXP) != 0)
    {
        w.u16(hrm.energyExp);
    }
    if ((hrm.flags & CH_HRM_FLAGS_RR_INTERVAL) != 0 && hrm.pRrInterval != nullptr)
    {
        for (uint8_t i = 0; i < hrm.numIntervals && i < kMaxRrIntervals; i++)
        {
            w.u16(hrm.pRrInterval[i]);
        }
    }
    return static_cast<uint16_t>(w.len());
}

// The first connection that measures, waits for the measurement and has
// enabled notifications gets it.
void sendNext()
{
    const uint8_t idx = hrpsCb.measTimer.msg.status;
    for (hrpsConn_t &c : hrpsCb.conn)
    {
        if (c.connId != DM_CONN_ID_NONE && c.hrmToSend && AttsCccEnabled(c.connId, idx) != 0)
        {
            uint8_t buf[kMaxHrmLen];
            AttsHandleValueNtf(c.connId, HRS_HRM_HDL, buildHrm(buf), buf);
            c.hrmToSend = FALSE;
            hrpsCb.txReady = FALSE;
            return;
        }
    }
}

void measure()
{
    for (hrpsConn_t &c : hrpsCb.conn)
    {
        if (c.connId != DM_CONN_ID_NONE)
        {
            c.hrmToSend = TRUE;
        }
    }
    AppHwHrmRead(&hrpsCb.hrm);
    if (hrpsCb.txReady)
    {
        sendNext();
    }
    WsfTimerStartMs(&hrpsCb.measTimer, hrpsCb.cfg.period);
    hrpsCb.hrm.energyExp++;
}

} // namespace

extern "C" void HrpsInit(wsfHandlerId_t handlerId, hrpsCfg_t *pCfg)
{
    hrpsCb.measTimer.handlerId = handlerId;
    if (pCfg != nullptr)
    {
        hrpsCb.cfg = *pCfg;
    }
}

extern "C" void HrpsMeasStart(dmConnId_t connId, uint8_t timerEvt, uint8_t hrmCccIdx)
{
    // The link measures from now on (it may already); the first starts the
    // timer.
    const bool first = !anyMeasuring();
    if (linkOpen(hrpsCb.conn, connId) == nullptr)
    {
        return;
    }
    if (first)
    {
        hrpsCb.measTimer.msg.event = timerEvt;
        hrpsCb.measTimer.msg.status = hrmCccIdx;
        WsfTimerStartMs(&hrpsCb.measTimer, hrpsCb.cfg.period);
    }
}

extern "C" void HrpsMeasStop(dmConnId_t connId)
{
    hrpsConn_t *c = linkFind(hrpsCb.conn, connId);
    if (c == nullptr)
    {
        return;
    }
    *c = hrpsConn_t{DM_CONN_ID_NONE, FALSE};
    if (!anyMeasuring())
    {
        WsfTimerStop(&hrpsCb.measTimer);
    }
}

extern "C" void HrpsProcMsg(wsfMsgHdr_t *pMsg)
{
    if (pMsg == nullptr)
    {
        return;
    }
    if (pMsg->event == DM_CONN_OPEN_IND)
    {
        hrpsCb.txReady = TRUE;
    }
    else if (pMsg->event == ATTS_HANDLE_VALUE_CNF)
    {
        if (reinterpret_cast<const attEvt_t *>(pMsg)->handle == HRS_HRM_HDL)
        {
            hrpsCb.txReady = TRUE;
            sendNext();
        }
    }
    else if (pMsg->event == hrpsCb.measTimer.msg.event && anyMeasuring())
    {
        measure();
    }
}

extern "C" void HrpsSetFlags(uint8_t flags)
{
    hrpsCb.hrm.flags = flags;
}

extern "C" uint8_t HrpsWriteCback(dmConnId_t, uint16_t handle, uint8_t, uint16_t offset,
                                  uint16_t len, uint8_t *pValue, attsAttr_t *)
{
    if (handle != HRS_CP_HDL)
    {
        return ATT_SUCCESS;
    }
    if (offset != 0 || len != 1 || pValue[0] != CH_HRCP_RESET_ENERGY_EXP)
    {
        return HRPS_ERR_CP_NOT_SUP;
    }
    hrpsCb.hrm.energyExp = 0;
    return ATT_SUCCESS;
}

extern "C" void HrpsResetState(void)
{
    hrpsCb = hrpsCb_t{};
}

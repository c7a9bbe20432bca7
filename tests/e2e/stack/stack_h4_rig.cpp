/*
 * Records every device manager and ATT event the stack hands the application into global vectors,
 * each stamped with the virtual clock, so tests can filter them later by event number. The device
 * and connection callbacks share logEvt, which also answers remote connection parameter requests
 * as g_paramAnswer says. g_clock must point at the rig's clock before any callback runs.
 * peerConnects drives the peer's plain HCI host to open a link and returns the peer's handle.
 */
#include "stack_h4_rig.hpp"

#include <unistd.h>

#include <cstring>

#include "event_log.hpp"

namespace stacke2e
{

std::vector<Logged> g_events;
std::vector<AttLogged> g_attEvents;
sim::Clock *g_clock;
int g_paramAnswer = 1;

void logEvt(dmEvt_t *pEvt, bool viaConn)
{
    Logged l{};
    l.t = g_clock->now();
    l.viaConn = viaConn;
    // Copies only the size DmSizeOfEvt gives for this event, so the rest of the zero-initialised
    // record stays zero.
    std::memcpy(&l.evt, pEvt, DmSizeOfEvt(pEvt));
    // Scan report data sits outside the event behind a pointer, so its len bytes are copied into
    // l.data.
    if (pEvt->hdr.event == DM_SCAN_REPORT_IND && pEvt->scanReport.pData != nullptr)
    {
        l.data.assign(pEvt->scanReport.pData, pEvt->scanReport.pData + pEvt->scanReport.len);
    }
    g_events.push_back(l);
    if (pEvt->hdr.event == DM_REM_CONN_PARAM_REQ_IND)
    {
        const hciLeRemConnParamReqEvt_t &r = pEvt->remConnParamReq;
        // Any value other than 1 rejects, with HCI_ERR_UNSUP_FEAT.
        if (g_paramAnswer == 1)
        {
            // Echoes the peer's requested interval range, latency and timeout back unchanged; the
            // last two fields are 0.
            hciConnSpec_t spec = {r.intervalMin, r.intervalMax, r.latency, r.timeout, 0, 0};
            DmRemoteConnParamReqReply(static_cast<dmConnId_t>(pEvt->hdr.param), &spec);
        }
        else
        {
            DmRemoteConnParamReqNegReply(static_cast<dmConnId_t>(pEvt->hdr.param),
                                         HCI_ERR_UNSUP_FEAT);
        }
    }
}

void devCback(dmEvt_t *pEvt)
{
    logEvt(pEvt, false);
}

void connCback(dmEvt_t *pEvt)
{
    logEvt(pEvt, true);
}

std::vector<Logged> eventsOf(uint8_t event)
{
    return testsupport::entriesOf(g_events, event);
}

std::string logPath(const char *name)
{
    return std::string(::testing::TempDir()) + "/stack-" + name + "-" + std::to_string(::getpid()) +
           ".btsnoop";
}

void attCback(attEvt_t *pEvt)
{
    AttLogged l{};
    l.t = g_clock->now();
    l.evt = *pEvt;
    // The record must not keep a pointer into the event; the valueLen bytes go into l.value
    // instead.
    l.evt.pValue = nullptr;
    if (pEvt->pValue != nullptr)
    {
        l.value.assign(pEvt->pValue, pEvt->pValue + pEvt->valueLen);
    }
    g_attEvents.push_back(l);
}

std::vector<AttLogged> attEventsOf(uint8_t event)
{
    return testsupport::entriesOf(g_attEvents, event);
}

uint16_t peerConnects(Rig &rig)
{
    HciHost &peer = rig.peer();
    auto st = rig.peerCreateConnection();
    EXPECT_TRUE(st.has_value() && st->status == 0) << (st ? int(st->status) : -1);
    // LE subevent 0x01 is the connection complete event; it is awaited for up to 5 virtual
    // seconds.
    auto cc = peer.waitLe(0x01, 5 * kSec);
    EXPECT_TRUE(cc.has_value()) << "peer events: " << peer.events.size()
                                << " ours adv: " << rig.ours().advertising();
    if (!cc)
    {
        // 0xFFFF marks that no connection complete arrived.
        return 0xFFFF;
    }
    // After the subevent code, params[1] is the status and params[2..3] the little-endian handle.
    EXPECT_EQ(0, cc->params[1]) << "the peer's connection completes";
    return get16(&cc->params[2]);
}

} // namespace stacke2e

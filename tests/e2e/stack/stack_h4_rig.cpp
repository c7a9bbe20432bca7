#include "stack_h4_rig.hpp"

#include <unistd.h>

#include <cstring>

namespace stacke2e
{

const uint8_t kOurAddr[6] = {0x01, 0x02, 0x03, 0x04, 0x05, 0xC0};
const uint8_t kPeerAddr[6] = {0x11, 0x12, 0x13, 0x14, 0x15, 0xD0};

Bytes cat(std::initializer_list<Bytes> parts)
{
    Bytes out;
    for (const Bytes &p : parts)
    {
        out.insert(out.end(), p.begin(), p.end());
    }
    return out;
}

Bytes le16(uint16_t v)
{
    return {static_cast<uint8_t>(v), static_cast<uint8_t>(v >> 8)};
}

uint16_t get16(const uint8_t *p)
{
    return static_cast<uint16_t>(p[0] | (p[1] << 8));
}

std::vector<Logged> g_events;
std::vector<AttLogged> g_attEvents;
sim::Clock *g_clock;
int g_paramAnswer = 1;

void logEvt(dmEvt_t *pEvt, bool viaConn)
{
    Logged l{};
    l.t = g_clock->now();
    l.viaConn = viaConn;
    std::memcpy(&l.evt, pEvt, DmSizeOfEvt(pEvt));
    if (pEvt->hdr.event == DM_SCAN_REPORT_IND && pEvt->scanReport.pData != nullptr)
    {
        l.data.assign(pEvt->scanReport.pData, pEvt->scanReport.pData + pEvt->scanReport.len);
    }
    g_events.push_back(l);
    if (pEvt->hdr.event == DM_REM_CONN_PARAM_REQ_IND)
    {
        const hciLeRemConnParamReqEvt_t &r = pEvt->remConnParamReq;
        if (g_paramAnswer == 1)
        {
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
    std::vector<Logged> out;
    for (const Logged &l : g_events)
    {
        if (l.evt.hdr.event == event)
        {
            out.push_back(l);
        }
    }
    return out;
}

alignas(8) uint8_t poolMem[2944];
wsfBufPoolDesc_t pools[4] = {{16, 8}, {32, 4}, {64, 6}, {280, 8}};

std::string logPath(const char *name)
{
    return std::string(::testing::TempDir()) + "/stack-" + name + "-" + std::to_string(::getpid()) +
           ".btsnoop";
}

ControllerConfig config(const uint8_t *addr, uint64_t seed)
{
    ControllerConfig cfg;
    std::memcpy(cfg.bdAddr.data(), addr, 6);
    cfg.seed = seed;
    return cfg;
}

void attCback(attEvt_t *pEvt)
{
    AttLogged l{};
    l.t = g_clock->now();
    l.evt = *pEvt;
    l.evt.pValue = nullptr;
    if (pEvt->pValue != nullptr)
    {
        l.value.assign(pEvt->pValue, pEvt->pValue + pEvt->valueLen);
    }
    g_attEvents.push_back(l);
}

std::vector<AttLogged> attEventsOf(uint8_t event)
{
    std::vector<AttLogged> out;
    for (const AttLogged &l : g_attEvents)
    {
        if (l.evt.hdr.event == event)
        {
            out.push_back(l);
        }
    }
    return out;
}

uint16_t peerConnects(Rig &rig)
{
    HciHost &peer = rig.peer();
    const Bytes create = cat({le16(0x0010),
                              le16(0x0010),
                              {0x00, 0x00},
                              Bytes(kOurAddr, kOurAddr + 6),
                              {0x00},
                              le16(24),
                              le16(24),
                              le16(0),
                              le16(400),
                              le16(0),
                              le16(0)});
    auto st = peer.cmd(0x200D, create);
    EXPECT_TRUE(st.has_value() && st->status == 0) << (st ? int(st->status) : -1);
    auto cc = peer.waitLe(0x01, 5 * kSec);
    EXPECT_TRUE(cc.has_value()) << "peer events: " << peer.events.size()
                                << " ours adv: " << rig.ours().advertising();
    if (!cc)
    {
        return 0xFFFF;
    }
    EXPECT_EQ(0, cc->params[1]) << "the peer's connection completes";
    return get16(&cc->params[2]);
}

} // namespace stacke2e

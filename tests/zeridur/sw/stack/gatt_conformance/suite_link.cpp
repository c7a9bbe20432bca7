/*
 * Implements the Link that carries one case between BlueZ's tester and our stack. The constructor
 * brings our stack up on the rig, registers callbacks that record into file-level state,
 * advertises and waits for the peer's connection. peerSends hands tester PDUs to the peer's
 * controller. run advances virtual time until neither the PDUs the peer received nor our ATT
 * events grow for a quiet spell, then writeToTester forwards the new PDUs to the socket.
 */
#include "suite_link.hpp"

#include <sys/socket.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "l2c_api.h"

extern "C"
{
#include "src/shared/tester.h"
}
// tester.h's byte-list macro, which would take every call of .data().
#undef data

namespace gattsuite
{

namespace
{

constexpr sim::Time kMs = sim::kNsPerMs;
constexpr sim::Time kSec = sim::kNsPerSec;
// Nothing new for this long (eight connection events of 30 ms) ends a pump.
constexpr sim::Time kQuiet = 240 * kMs;
// The longest a pump runs while things keep coming out.
constexpr sim::Time kLongestPump = 20 * kSec;
// A long spell: past our 30 s ATT transaction time-out.
constexpr sim::Time kLongSpell = 35 * kSec;

// The callbacks take no user data, so they reach the one live Link and its records only through
// these globals.
Link *g_link = nullptr;
std::deque<AttEvent> g_events;
// Counts of each DM event, indexed by event number; events above DM_EVT_END are not counted.
size_t g_dmEvents[DM_EVT_END + 1];
dmConnId_t g_openedId;

[[noreturn]] void fail(const char *what)
{
    std::fprintf(stderr, "gatt-conformance: error: %s\n", what);
    std::abort();
}

// A PDU in the tester's debug output (test-gatt -d).
void trace(const char *who, const Bytes &pdu)
{
    // Each byte takes three characters, and the loop stops while room is left for one more and the
    // terminator; " ..." marks a PDU longer than 64 bytes.
    char text[3 * 64 + 8] = "";
    size_t at = 0;
    for (size_t i = 0; i < pdu.size() && at + 4 < sizeof(text); i++)
    {
        at += static_cast<size_t>(std::snprintf(text + at, sizeof(text) - at, " %02x", pdu[i]));
    }
    tester_debug("%s%s%s", who, text, pdu.size() > 64 ? " ..." : "");
}

void dmCback(dmEvt_t *pEvt)
{
    if (pEvt->hdr.event <= DM_EVT_END)
    {
        g_dmEvents[pEvt->hdr.event]++;
    }
    if (pEvt->hdr.event == DM_CONN_OPEN_IND)
    {
        g_openedId = static_cast<dmConnId_t>(pEvt->hdr.param);
    }
}

void attCback(attEvt_t *pEvt)
{
    AttEvent e{};
    e.evt = *pEvt;
    // The value lives on in e.value, a copy of valueLen bytes, so the event kept for after the
    // pump carries no pointer into the stack's own buffer.
    e.evt.pValue = nullptr;
    if (pEvt->pValue != nullptr)
    {
        e.value.assign(pEvt->pValue, pEvt->pValue + pEvt->valueLen);
    }
    g_events.push_back(e);
}

// The opcodes whose PDUs lastRequest_ records; responses, notifications, indications and
// confirmations are not requests.
bool isRequest(uint8_t opcode)
{
    switch (opcode)
    {
        case ATT_PDU_MTU_REQ:
        case ATT_PDU_FIND_INFO_REQ:
        case ATT_PDU_FIND_TYPE_REQ:
        case ATT_PDU_READ_TYPE_REQ:
        case ATT_PDU_READ_REQ:
        case ATT_PDU_READ_BLOB_REQ:
        case ATT_PDU_READ_MULT_REQ:
        case ATT_PDU_READ_GROUP_TYPE_REQ:
        case ATT_PDU_WRITE_REQ:
        case ATT_PDU_PREP_WRITE_REQ:
        case ATT_PDU_EXEC_WRITE_REQ:
        case ATT_PDU_READ_MULT_VAR_REQ:
            return true;
        default:
            return false;
    }
}

} // namespace

// Our stack takes the PDUs of the receive MTU it announces.
Link::Link(int fd)
    : fd_(fd), rig_({.ourSeed = 7, .peerSeed = 9, .rxAclLen = ATT_MAX_MTU + L2C_HDR_LEN})
{
    if (g_link != nullptr)
    {
        fail("two links at once");
    }
    g_link = this;
    g_events.clear();
    std::memset(g_dmEvents, 0, sizeof(g_dmEvents));
    g_openedId = DM_CONN_ID_NONE;

    // Our stack as the images bring it up, the application being the suite.
    rig_.bringUpStack({.hci = true, .advertising = true, .security = false, .att = true});
    DmRegister(dmCback);
    DmConnRegister(DM_CLIENT_ID_APP, dmCback);
    AttRegister(attCback);
    rig_.setUpPeerHost();

    // Runs virtual time until that DM event has been counted at least once, for at most 5 s; false
    // on time-out.
    auto waitDm = [this](uint8_t event)
    {
        return rig_.runUntilTime([event] { return g_dmEvents[event] > 0; },
                                 rig_.clock().now() + 5 * kSec);
    };
    DmDevReset();
    if (!waitDm(DM_RESET_CMPL_IND))
    {
        fail("our stack's reset does not complete");
    }
    uint8_t set = 0;
    uint16_t duration = 0;
    DmAdvSetInterval(0, 0x20, 0x20);
    DmAdvConfig(0, DM_ADV_CONN_UNDIRECT, 0, nullptr);
    DmAdvStart(1, &set, &duration, nullptr);
    if (!waitDm(DM_ADV_START_IND))
    {
        fail("our stack does not advertise");
    }
    auto st = rig_.peerCreateConnection();
    auto cc = rig_.peer().waitLe(0x01, 5 * kSec);
    // params[1] of the LE Connection Complete event is its status and params[2..3] the connection
    // handle.
    if (!st || st->status != 0 || !cc || cc->params[1] != 0 || !waitDm(DM_CONN_OPEN_IND))
    {
        fail("the tester's link to our stack does not open");
    }
    peerHandle_ = testsupport::get16(&cc->params[2]);
    connId_ = g_openedId;
    // Whatever the controllers do right after the connection opens settles
    // before the case begins.
    run(kQuiet, kLongestPump);
    // Events from the settling pump belong to no case.
    g_events.clear();
}

Link::~Link()
{
    g_link = nullptr;
    g_events.clear();
}

void Link::peerSends(const Bytes &pdu)
{
    trace("tester to our stack:", pdu);
    if (!rig_.peerSendL2c(peerHandle_, L2C_CID_ATT, pdu))
    {
        fail("the tester's PDU cannot be sent: the link has no credits");
    }
}

size_t Link::progress() const
{
    return rig_.peerReceived(L2C_CID_ATT).size() + g_events.size();
}

bool Link::run(sim::Time quiet, sim::Time longest)
{
    // Each round waits at most quiet for progress, and end bounds the whole run. With 240 ms and
    // 20 s, a PDU at 100 ms starts a round that waits until 340 ms; the run stops at the first
    // round with nothing new, or at 20 s.
    const sim::Time end = rig_.clock().now() + longest;
    const size_t start = progress();
    for (;;)
    {
        const size_t before = progress();
        const sim::Time until = std::min(end, rig_.clock().now() + quiet);
        rig_.runUntilTime([&] { return progress() > before; }, until);
        if (progress() == before || rig_.clock().now() >= end)
        {
            break;
        }
    }
    writeToTester();
    // True when anything came out since the run began, not only in the last round.
    return progress() != start;
}

bool Link::pump()
{
    return run(kQuiet, kLongestPump);
}

bool Link::pumpLong()
{
    // A round must stay quiet for the whole 35 s before the run ends, so our time-outs fall inside
    // it.
    return run(kLongSpell, kLongSpell + kLongestPump);
}

void Link::writeToTester()
{
    const std::vector<Bytes> ours = rig_.peerReceived(L2C_CID_ATT);
    // written_ indexes the peer's full list of received PDUs, so each PDU is written once.
    for (; written_ < ours.size(); written_++)
    {
        const Bytes &pdu = ours[written_];
        if (!pdu.empty() && isRequest(pdu[0]))
        {
            lastRequest_ = pdu;
        }
        trace("our stack to the tester:", pdu);
        if (testerGone_)
        {
            // Once the tester is gone, PDUs are still traced and counted as written, but not sent.
            continue;
        }
        // MSG_NOSIGNAL makes a closed socket an error return rather than SIGPIPE; a short write
        // fails too.
        if (::send(fd_, pdu.data(), pdu.size(), MSG_NOSIGNAL) != static_cast<ssize_t>(pdu.size()))
        {
            fail("our PDU cannot be written to the tester");
        }
    }
}

std::vector<Bytes> Link::afterCase(const std::vector<Bytes> &unread)
{
    testerGone_ = true;
    // run() advances written_ while the tester is gone, so everything past before is what followed
    // the unread PDUs.
    const size_t before = written_;
    for (const Bytes &pdu : unread)
    {
        peerSends(pdu);
    }
    run(kQuiet, kLongestPump);
    const std::vector<Bytes> ours = rig_.peerReceived(L2C_CID_ATT);
    return std::vector<Bytes>(ours.begin() + static_cast<std::ptrdiff_t>(before), ours.end());
}

std::deque<AttEvent> Link::takeEvents()
{
    std::deque<AttEvent> out;
    // Swapping leaves g_events empty for the next call.
    out.swap(g_events);
    return out;
}

} // namespace gattsuite

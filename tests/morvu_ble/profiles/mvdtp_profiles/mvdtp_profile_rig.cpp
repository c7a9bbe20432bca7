/*
 * Runs the MVDTP server and client profiles against replacements for the BLE stack and framework
 * calls they make, all on shared global state in virtual time. SetUp must run first: it clears
 * every record, registers the server handler and then the client handler with the scheduler, and
 * initialises both profiles with callbacks that log what each application receives. The extern "C"
 * functions log each notification, write command and discovery request and queue a completion
 * event; completeOne and completeAll deliver queued completions to the right profile, and
 * advanceMs fires expiring scheduler timers.
 */
#include "mvdtp_profile_rig.hpp"

#include <cstring>
#include <memory>

#include "app_api.h"
#include "app_disc.h"
#include "firmware_state.hpp"
#include "mv_util_stdio.h"
#include "mvdtpc_api.h"
#include "mvdtps_api.h"
#include "reference_crc32.hpp"
#include "trace_lines.hpp"
#include "wsf_os.h"
#include "wsf_timer.h"

namespace mvdtprig
{

namespace
{

World gWorld;
App gServer, gClient;
std::string gTrace;
wsfHandlerId_t gServerHandler, gClientHandler;
uint32_t gNowMs, gTickMs;

// Receives the profiles' formatted trace output once SetUp installs it, so tests can search the
// accumulated text.
void capture(char *text)
{
    gTrace += text;
}

// Calls carrying only event bits are ignored; the profile's timer expiries reach it as messages.
void serverHandlerFn(wsfEventMask_t, wsfMsgHdr_t *pMsg)
{
    if (pMsg != nullptr)
    {
        mvdtps_proc_msg(pMsg);
    }
}

void clientHandlerFn(wsfEventMask_t, wsfMsgHdr_t *pMsg)
{
    if (pMsg != nullptr)
    {
        mvdtpc_proc_msg(pMsg);
    }
}

void serverRecv(uint8_t *buf, uint16_t len)
{
    gServer.received.emplace_back(buf, buf + len);
}
void serverTrans(eMvdtpStatus_t status)
{
    gServer.results.push_back(status);
}
void clientRecv(uint8_t *buf, uint16_t len)
{
    gClient.received.emplace_back(buf, buf + len);
}
void clientTrans(eMvdtpStatus_t status)
{
    gClient.results.push_back(status);
}

// The connection id travels in hdr.param; the event is only queued, so the test decides when the
// completion arrives.
void queueCompletion(dmConnId_t connId, uint8_t event, uint16_t handle, uint8_t status)
{
    attEvt_t e{};
    e.hdr.param = connId;
    e.hdr.event = event;
    e.hdr.status = status;
    e.handle = handle;
    gWorld.events.push_back(e);
}

// Only notification confirmations belong to the server; every other queued event (write command
// responses) goes to the client.
void deliver(attEvt_t e)
{
    if (e.hdr.event == ATTS_HANDLE_VALUE_CNF)
    {
        mvdtps_proc_msg(&e.hdr);
    }
    else
    {
        mvdtpc_proc_msg(&e.hdr);
    }
}

} // namespace

World &world()
{
    return gWorld;
}
App &serverApp()
{
    return gServer;
}
App &clientApp()
{
    return gClient;
}
std::string &traces()
{
    return gTrace;
}
std::vector<std::string> traceLines()
{
    return testsupport::traceLinesOf(gTrace);
}
wsfHandlerId_t serverHandler()
{
    return gServerHandler;
}
wsfHandlerId_t clientHandler()
{
    return gClientHandler;
}
uint32_t nowMs()
{
    return gNowMs;
}

// Copies the event before popping it, because delivery can make the profile send again and queue
// new completions behind it.
bool completeOne()
{
    if (gWorld.events.empty())
    {
        return false;
    }
    const attEvt_t e = gWorld.events.front();
    gWorld.events.pop_front();
    deliver(e);
    return true;
}

// Also delivers completions queued during delivery, so it returns only once the queue is empty.
unsigned completeAll()
{
    unsigned n = 0;
    while (completeOne())
    {
        n++;
    }
    return n;
}

void advanceMs(uint32_t ms)
{
    // The scheduler counts whole ticks: gTickMs is the time it has been
    // given, gNowMs the test's time (the remainder carries to the next call).
    gNowMs += ms;
    for (;;)
    {
        bool_t running = FALSE;
        const wsfTimerTicks_t ticks = WsfTimerNextExpiration(&running);
        // Example with a 10 ms tick: from 0, advanceMs(25) with an expiry 2 ticks away fires it at
        // 20 ms, and the 5 ms left carry to the next call.
        if (!running || gTickMs + ticks * WSF_MS_PER_TICK > gNowMs)
        {
            break;
        }
        gTickMs += ticks * WSF_MS_PER_TICK;
        // Each expiry is dispatched and its completions delivered before the next expiry is looked
        // up, so timers restarted by the handler count from this point.
        WsfTimerUpdate(ticks);
        wsfOsDispatcher();
        completeAll();
    }
    // Hands the remaining whole ticks to the scheduler, so a timer started afterwards already
    // accounts for the elapsed time.
    const wsfTimerTicks_t rest = (gNowMs - gTickMs) / WSF_MS_PER_TICK;
    if (rest != 0)
    {
        WsfTimerUpdate(rest);
        gTickMs += rest * WSF_MS_PER_TICK;
    }
}

void serverMsg(uint8_t event, uint16_t param, uint8_t status)
{
    dmEvt_t e{};
    e.hdr.event = event;
    e.hdr.param = param;
    e.hdr.status = status;
    mvdtps_proc_msg(&e.hdr);
}

void clientMsg(uint8_t event, uint16_t param, uint8_t status)
{
    dmEvt_t e{};
    e.hdr.event = event;
    e.hdr.param = param;
    e.hdr.status = status;
    mvdtpc_proc_msg(&e.hdr);
}

void peerWrites(uint16_t handle, const Bytes &value, dmConnId_t connId)
{
    // The attribute server hands over the value in the received PDU's
    // buffer: a heap copy of exactly its length, so a read past it shows.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[value.size() + 1]);
    std::memcpy(copy.get(), value.data(), value.size());
    // An empty value is passed as a null pointer with length 0.
    mvdtps_write_cback(connId, handle, 0x52, 0, static_cast<uint16_t>(value.size()),
                       value.empty() ? nullptr : copy.get(), nullptr);
}

// Unlike completions, a notification is delivered to the client at once rather than queued.
void peerNotifies(uint16_t handle, const Bytes &value, dmConnId_t connId)
{
    std::unique_ptr<uint8_t[]> copy(new uint8_t[value.size() + 1]);
    std::memcpy(copy.get(), value.data(), value.size());
    attEvt_t e{};
    e.hdr.param = connId;
    e.hdr.event = ATTC_HANDLE_VALUE_NTF;
    e.handle = handle;
    e.pValue = value.empty() ? nullptr : copy.get();
    e.valueLen = static_cast<uint16_t>(value.size());
    mvdtpc_proc_msg(&e.hdr);
}

// Layout: little-endian length (payload size plus 4), little-endian header, payload, little-endian
// CRC32 of the payload alone. Example: type 1, sn 3, payload of 2 gives 06 00 00 13; sn keeps only
// its low 4 bits, so 17 becomes 1.
Bytes frame(uint8_t type, uint8_t sn, const Bytes &payload, bool encrypted, bool enableAck)
{
    const uint16_t length = static_cast<uint16_t>(payload.size() + 4);
    uint16_t header = static_cast<uint16_t>((type << 12) | ((sn & 0x0F) << 8));
    header = static_cast<uint16_t>(header | (encrypted ? 0x80 : 0) | (enableAck ? 0x40 : 0));
    Bytes b = {uint8_t(length), uint8_t(length >> 8), uint8_t(header), uint8_t(header >> 8)};
    b.insert(b.end(), payload.begin(), payload.end());
    const uint32_t crc = testsupport::referenceCrc32(payload.data(), payload.size());
    for (int i = 0; i < 4; i++)
    {
        b.push_back(static_cast<uint8_t>(crc >> (8 * i)));
    }
    return b;
}

Bytes pattern(size_t n, uint8_t seed)
{
    Bytes b(n);
    for (size_t i = 0; i < n; i++)
    {
        // Truncated to 8 bits; seed 1 gives 31, 38, 45 and so on.
        b[i] = static_cast<uint8_t>(seed * 31 + i * 7);
    }
    return b;
}

Bytes ackFrame(uint8_t status)
{
    return frame(MVDTP_PKT_TYPE_ACK, 0, {status});
}

Bytes checkedAck(uint8_t status, uint8_t sn)
{
    Bytes b = frame(MVDTP_PKT_TYPE_ACK, sn, {status});
    // b[2] is the header's low byte, which holds the flag bits.
    b[2] |= 0x20; // MVDTP_HDR_ACK_SN, spelled out
    return b;
}

Bytes resendFrame(uint8_t sn)
{
    return frame(MVDTP_PKT_TYPE_CONTROL, 0, {MVDTP_CONTROL_RESEND_REQ, sn});
}

// Resets the firmware state before reinitialising, so a test may call SetUp again within one case;
// connection 1 starts at the default MTU.
void MvdtpProfileTest::SetUp()
{
    testsupport::resetFirmwareState();
    gWorld = World{};
    gWorld.mtu[1] = ATT_DEFAULT_MTU;
    gServer = App{};
    gClient = App{};
    gTrace.clear();
    gNowMs = gTickMs = 0;
    mv_util_stdio_printf_init(capture);
    gServerHandler = WsfOsSetNextHandler(serverHandlerFn);
    gClientHandler = WsfOsSetNextHandler(clientHandlerFn);
    mvdtps_init(gServerHandler, nullptr, serverRecv, serverTrans);
    mvdtpc_init(gClientHandler, clientRecv, clientTrans);
}

// Detaches the trace hook so output after the test does not reach gTrace.
void MvdtpProfileTest::TearDown()
{
    testsupport::resetFirmwareState();
    mv_util_stdio_printf_init(nullptr);
}

} // namespace mvdtprig

using namespace mvdtprig;

// ---- Stand-ins of the stack and the framework ----

extern "C"
{
    void AttsHandleValueNtf(dmConnId_t connId, uint16_t handle, uint16_t len, uint8_t *pValue)
    {
        gWorld.notified.push_back({connId, handle, Bytes(pValue, pValue + len)});
        // The confirmation takes the ntfStatus set at send time, not at delivery.
        queueCompletion(connId, ATTS_HANDLE_VALUE_CNF, handle, gWorld.ntfStatus);
    }

    void AttcWriteCmd(dmConnId_t connId, uint16_t handle, uint16_t valueLen, uint8_t *pValue)
    {
        gWorld.written.push_back({connId, handle, Bytes(pValue, pValue + valueLen)});
        queueCompletion(connId, ATTC_WRITE_CMD_RSP, handle, gWorld.writeStatus);
    }

    uint16_t AttGetMtu(dmConnId_t connId)
    {
        const auto it = gWorld.mtu.find(connId);
        // Connections with no MTU set report the default.
        return it != gWorld.mtu.end() ? it->second : ATT_DEFAULT_MTU;
    }

    dmConnId_t AppConnIsOpen(void)
    {
        return gWorld.openConn;
    }

    void AppDiscFindService(dmConnId_t connId, uint8_t uuidLen, uint8_t *pUuid, uint8_t listLen,
                            attcDiscChar_t **pCharList, uint16_t *pHdlList)
    {
        DiscCall c{connId, Bytes(pUuid, pUuid + uuidLen), {}, pHdlList};
        for (uint8_t i = 0; i < listLen; i++)
        {
            const attcDiscChar_t *ch = pCharList[i];
            // 128-bit characteristic UUIDs are recorded as 16 bytes, all others as 2; the handle
            // list pointer is kept so the test can fill it in later.
            const size_t n = (ch->settings & ATTC_SET_UUID_128) ? 16 : 2;
            c.chars.emplace_back(Bytes(ch->pUuid, ch->pUuid + n), ch->settings);
        }
        gWorld.disc.push_back(c);
    }
}

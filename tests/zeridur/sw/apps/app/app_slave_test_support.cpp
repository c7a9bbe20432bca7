/*
 * Builds the peripheral-role test harness on top of the framework fixture, with replacement
 * device-manager, privacy and HCI calls, event builders and a virtual clock. Each replacement call
 * formats its arguments into one line in periph().calls, and some also keep bytes or keys or
 * answer from fields a test sets beforehand. connOpen primes the per-link answers the role later
 * reads back, deliver pushes an event through the framework dispatch, and advanceMs runs timers
 * and queued messages. SlaveTest::SetUp must run first, because it resets all shared state and
 * registers the handler before the role is initialised.
 */
#include "app_slave_test_support.hpp"

#include <cstdarg>
#include <cstdio>
#include <cstring>

#include "app_dispatch.h"
#include "hci_core.h"
#include "svc_core.h"
#include "wsf_os.h"
#include "wsf_timer.h"

namespace slavetest
{

namespace
{

// Shared by every call below and reset to defaults in SlaveTest::SetUp.
Peripheral gPeriph;

void logCall(const char *fmt, ...) __attribute__((format(printf, 1, 2)));
// Formats into a fixed 160-byte buffer, so a line longer than 159 characters is cut short before
// it is recorded.
void logCall(const char *fmt, ...)
{
    char line[160];
    va_list args;
    va_start(args, fmt);
    std::vsnprintf(line, sizeof(line), fmt, args);
    va_end(args);
    gPeriph.calls.emplace_back(line);
}

// Two uppercase hex digits per byte, with no separators. For example, {0x0A, 0xFF} gives "0AFF",
// and n == 0 gives an empty string.
std::string hex(const uint8_t *p, size_t n)
{
    std::string s;
    char b[4];
    for (size_t i = 0; i < n; i++)
    {
        // b holds the two digits plus the terminator.
        std::snprintf(b, sizeof(b), "%02X", p[i]);
        s += b;
    }
    return s;
}

} // namespace

Peripheral &periph()
{
    return gPeriph;
}

std::vector<std::string> callsOf(const std::string &prefix)
{
    std::vector<std::string> out;
    for (const std::string &c : gPeriph.calls)
    {
        // rfind at position 0 only matches at the start, so this is a prefix test; an empty prefix
        // matches every call.
        if (c.rfind(prefix, 0) == 0)
        {
            out.push_back(c);
        }
    }
    return out;
}

// Leaves resolveIrks, ltkKeys and the scripted answers as they are.
void clearCalls()
{
    gPeriph.calls.clear();
    gPeriph.advData.clear();
}

dmEvt_t event(uint8_t evt, dmConnId_t connId, uint8_t status)
{
    dmEvt_t e;
    // Zeroing the whole union first means every field a builder does not set reads as 0.
    std::memset(&e, 0, sizeof(e));
    e.hdr.event = evt;
    // The connection id travels in the header's param.
    e.hdr.param = connId;
    e.hdr.status = status;
    return e;
}

// Precondition: connId must be at most APP_MAX_CONN, because it indexes the APP_MAX_CONN + 1 entry
// arrays without a bounds check.
dmEvt_t connOpen(dmConnId_t connId, uint8_t addrType, const Addr &addr, uint16_t interval,
                 uint16_t latency, uint16_t timeout)
{
    dmEvt_t e = event(DM_CONN_OPEN_IND, connId);
    e.connOpen.role = DM_ROLE_SLAVE;
    e.connOpen.addrType = addrType;
    std::memcpy(e.connOpen.peerAddr, addr.data(), 6);
    e.connOpen.connInterval = interval;
    e.connOpen.connLatency = latency;
    e.connOpen.supTimeout = timeout;
    // What the device manager then answers about the link.
    apptest::stack().roles[connId] = DM_ROLE_SLAVE;
    gPeriph.peerAddrType[connId] = addrType;
    gPeriph.peerAddr[connId] = addr;
    // A new link starts unencrypted until a test raises secLevel itself.
    gPeriph.secLevel[connId] = DM_SEC_LEVEL_NONE;
    return e;
}

dmEvt_t connClose(dmConnId_t connId, uint8_t status, uint8_t reason)
{
    dmEvt_t e = event(DM_CONN_CLOSE_IND, connId, status);
    // The status is set in both the header and the close record, so handlers reading either one
    // see the same value.
    e.connClose.status = status;
    e.connClose.reason = reason;
    return e;
}

void deliver(dmEvt_t evt)
{
    // As an application's handler hands it on: through the dispatch, which
    // also opens and closes the link's record.
    AppFrameworkProcMsg(&evt.hdr, nullptr);
    // Clearing the role afterwards makes DmConnRole answer 0 for a closed link. The bound check
    // keeps param inside roles.
    if (evt.hdr.event == DM_CONN_CLOSE_IND && evt.hdr.param <= APP_MAX_CONN)
    {
        apptest::stack().roles[evt.hdr.param] = 0;
    }
}

void advanceMs(uint32_t ms)
{
    // Whole ticks only: a remainder under WSF_MS_PER_TICK is dropped and does not carry over to
    // the next call.
    WsfTimerUpdate(ms / WSF_MS_PER_TICK);
    // The guard caps the loop at 1000 dispatches, so a handler that keeps posting messages cannot
    // hang the test.
    for (int guard = 0; guard < 1000 && !wsfOsReadyToSleep(); guard++)
    {
        wsfOsDispatcher();
    }
}

void SlaveTest::SetUp()
{
    // The base SetUp resets the firmware and the Stack before the peripheral state is cleared.
    apptest::AppTest::SetUp();
    gPeriph = Peripheral{};
    // The application handler gets its handler id before AppSlaveInit runs, so the role can post
    // to it during init.
    AppHandlerInit(WsfOsSetNextHandler(AppHandler));
    AppSlaveInit();
}

} // namespace slavetest

using slavetest::hex;
using slavetest::logCall;
using slavetest::periph;

// ---- Stand-ins ----

extern "C" void DmAdvSetInterval(uint8_t advHandle, uint16_t intervalMin, uint16_t intervalMax)
{
    logCall("DmAdvSetInterval(%u,%u,%u)", advHandle, intervalMin, intervalMax);
}

extern "C" void DmAdvConfig(uint8_t advHandle, uint8_t advType, uint8_t peerAddrType,
                            uint8_t *pPeerAddr)
{
    logCall("DmAdvConfig(%u,%u,%u,%s)", advHandle, advType, peerAddrType,
            hex(pPeerAddr, 6).c_str());
}

extern "C" void DmAdvSetData(uint8_t advHandle, uint8_t op, uint8_t location, uint8_t len,
                             uint8_t *pData)
{
    logCall("DmAdvSetData(%u,%u,%u,%u)", advHandle, op, location, len);
    // Keeps the len bytes that were passed, so a test can check the advertising payload as well as
    // the call line.
    periph().advData.emplace_back(pData, pData + len);
}

extern "C" void DmAdvStart(uint8_t numSets, uint8_t *pAdvHandles, uint16_t *pDuration,
                           uint8_t *pMaxEaEvents)
{
    // Only the first entry of each array is logged, whatever numSets is.
    logCall("DmAdvStart(%u,%u,%u,%u)", numSets, pAdvHandles[0], pDuration[0], pMaxEaEvents[0]);
}

extern "C" void DmAdvStop(uint8_t numSets, uint8_t *pAdvHandles)
{
    logCall("DmAdvStop(%u,%u)", numSets, pAdvHandles[0]);
}

// Appends the element (or replaces one of the same type at the end), as
// far as the buffer takes it.
static bool_t setAdValue(uint8_t adType, uint8_t len, uint8_t *pValue, uint16_t *pAdvDataLen,
                         uint8_t *pAdvData, uint16_t advDataBufLen)
{
    // The element needs a length byte, a type byte and the value. For example, with 10 bytes used,
    // len 5 and a 31-byte buffer, 10 + 5 + 2 = 17 fits. When it does not fit, the function returns
    // FALSE and the buffer is left unchanged.
    if (*pAdvDataLen + len + 2u > advDataBufLen)
    {
        return FALSE;
    }
    // The length byte counts the type byte plus the value, so len 5 writes 6.
    pAdvData[*pAdvDataLen] = static_cast<uint8_t>(len + 1);
    pAdvData[*pAdvDataLen + 1] = adType;
    std::memcpy(pAdvData + *pAdvDataLen + 2, pValue, len);
    *pAdvDataLen = static_cast<uint16_t>(*pAdvDataLen + len + 2);
    return TRUE;
}

extern "C" bool_t DmAdvSetAdValue(uint8_t adType, uint8_t len, uint8_t *pValue,
                                  uint16_t *pAdvDataLen, uint8_t *pAdvData, uint16_t advDataBufLen)
{
    logCall("DmAdvSetAdValue(%u,%u,buf %u)", adType, len, advDataBufLen);
    return setAdValue(adType, len, pValue, pAdvDataLen, pAdvData, advDataBufLen);
}

extern "C" bool_t DmAdvSetName(uint8_t len, uint8_t *pValue, uint16_t *pAdvDataLen,
                               uint8_t *pAdvData, uint16_t advDataBufLen)
{
    logCall("DmAdvSetName(%u,buf %u)", len, advDataBufLen);
    return setAdValue(DM_ADV_TYPE_LOCAL_NAME, len, pValue, pAdvDataLen, pAdvData, advDataBufLen);
}

extern "C" dmConnId_t DmConnAccept(uint8_t clientId, uint8_t advHandle, uint8_t advType,
                                   uint16_t duration, uint8_t maxEaEvents, uint8_t addrType,
                                   uint8_t *pAddr)
{
    logCall("DmConnAccept(%u,%u,%u,%u,%u,%u,%s)", clientId, advHandle, advType, duration,
            maxEaEvents, addrType, hex(pAddr, 6).c_str());
    // Every accept is answered with connection id 1.
    return 1;
}

extern "C" bool_t DmLlPrivEnabled(void)
{
    return periph().llPrivEnabled ? TRUE : FALSE;
}

extern "C" bool_t HciLlPrivacySupported(void)
{
    return periph().llPrivSupported ? TRUE : FALSE;
}

extern "C" uint16_t DmConnCheckIdle(dmConnId_t)
{
    return periph().connIdle;
}

extern "C" void DmConnUpdate(dmConnId_t connId, hciConnSpec_t *p)
{
    logCall("DmConnUpdate(%u,%u,%u,%u,%u,%u,%u)", connId, p->connIntervalMin, p->connIntervalMax,
            p->connLatency, p->supTimeout, p->minCeLen, p->maxCeLen);
}

extern "C" void DmReadRemoteFeatures(dmConnId_t connId)
{
    logCall("DmReadRemoteFeatures(%u)", connId);
}

extern "C" void DmRemoteConnParamReqReply(dmConnId_t connId, hciConnSpec_t *p)
{
    logCall("DmRemoteConnParamReqReply(%u,%u,%u,%u,%u,%u,%u)", connId, p->connIntervalMin,
            p->connIntervalMax, p->connLatency, p->supTimeout, p->minCeLen, p->maxCeLen);
}

extern "C" void DmRemoteConnParamReqNegReply(dmConnId_t connId, uint8_t reason)
{
    logCall("DmRemoteConnParamReqNegReply(%u,0x%02X)", connId, reason);
}

extern "C" void HciRadioReboot(void)
{
    logCall("HciRadioReboot()");
}

extern "C" void DmPrivResolveAddr(uint8_t *pAddr, uint8_t *pIrk, uint16_t param)
{
    logCall("DmPrivResolveAddr(%s,%u)", hex(pAddr, 6).c_str(), param);
    // Records the 16-byte IRK; the log line shows only the address and param.
    std::array<uint8_t, 16> irk;
    std::memcpy(irk.data(), pIrk, 16);
    periph().resolveIrks.push_back(irk);
}

extern "C" void DmSecSlaveReq(dmConnId_t connId, uint8_t auth)
{
    logCall("DmSecSlaveReq(%u,0x%02X)", connId, auth);
}

// Ids beyond APP_MAX_CONN answer 0, or nullptr for the address, instead of indexing past the
// arrays.
extern "C" uint8_t DmConnSecLevel(dmConnId_t connId)
{
    return connId <= APP_MAX_CONN ? periph().secLevel[connId] : 0;
}

extern "C" uint8_t DmConnPeerAddrType(dmConnId_t connId)
{
    return connId <= APP_MAX_CONN ? periph().peerAddrType[connId] : 0;
}

extern "C" uint8_t *DmConnPeerAddr(dmConnId_t connId)
{
    return connId <= APP_MAX_CONN ? periph().peerAddr[connId].data() : nullptr;
}

extern "C" void DmSecPairRsp(dmConnId_t connId, bool_t oob, uint8_t auth, uint8_t iKeyDist,
                             uint8_t rKeyDist)
{
    logCall("DmSecPairRsp(%u,%u,0x%02X,%u,%u)", connId, oob, auth, iKeyDist, rKeyDist);
}

extern "C" void DmSecLtkRsp(dmConnId_t connId, bool_t keyFound, uint8_t secLevel, uint8_t *pKey)
{
    logCall("DmSecLtkRsp(%u,%u,%u)", connId, keyFound, secLevel);
    // A key is kept only when one was reported found and a pointer was given.
    if (keyFound && pKey != nullptr)
    {
        std::array<uint8_t, 16> key;
        std::memcpy(key.data(), pKey, 16);
        periph().ltkKeys.push_back(key);
    }
}

extern "C" void SvcCoreGapCentAddrResUpdate(bool_t value)
{
    // Any nonzero value counts as true.
    periph().gapCentAddrRes = value != FALSE;
}

static uint8_t localIrk[16] = {0xA5};

extern "C" uint8_t *DmSecGetLocalIrk(void)
{
    return localIrk;
}

extern "C" void DmPrivAddDevToResList(uint8_t addrType, const uint8_t *pIdentityAddr,
                                      uint8_t *pPeerIrk, uint8_t *pLocalIrk, bool_t enableLlPriv,
                                      uint16_t param)
{
    // Logs only the first two bytes of the peer IRK and the first byte of the local IRK.
    logCall("DmPrivAddDevToResList(%u,%s,%s,%s,%u,%u)", addrType, hex(pIdentityAddr, 6).c_str(),
            hex(pPeerIrk, 2).c_str(), hex(pLocalIrk, 1).c_str(), enableLlPriv, param);
}

extern "C" void DmPrivSetPrivacyMode(uint8_t addrType, const uint8_t *pIdentityAddr, uint8_t mode)
{
    logCall("DmPrivSetPrivacyMode(%u,%s,%u)", addrType, hex(pIdentityAddr, 6).c_str(), mode);
}

// The size of a device-manager event's copy (the event copies of the
// dispatch): a header for the reset, a whole record for the rest.
extern "C" uint16_t DmSizeOfEvt(dmEvt_t *pDmEvt)
{
    return pDmEvt->hdr.event == DM_RESET_CMPL_IND ? sizeof(wsfMsgHdr_t) : sizeof(dmEvt_t);
}

/*
 * Provides the shared framework fixture: one Stack of recorded calls and scripted answers, plus a
 * string that collects everything the firmware prints. Replacement host-stack calls append their
 * arguments to the Stack or answer from its fields. AppTest::SetUp resets the firmware, the Stack
 * and the trace, then routes printing into the trace; TearDown detaches the routing before
 * resetting.
 */
#include "app_test_support.hpp"

#include <cstring>

#include "firmware_state.hpp"
#include "mv_util_stdio.h"
#include "sec_api.h"
#include "trace_lines.hpp"

namespace apptest
{

namespace
{

Stack gStack;
std::string gTrace;

void capture(char *pStr)
{
    // Raw text is appended as printed; traceLines splits it into lines only when asked.
    gTrace += pStr;
}

} // namespace

Stack &stack()
{
    return gStack;
}

std::vector<std::string> traceLines()
{
    return testsupport::traceLinesOf(gTrace);
}

void clearTrace()
{
    gTrace.clear();
}

void AppTest::SetUp()
{
    testsupport::resetFirmwareState();
    gStack = Stack{};
    gTrace.clear();
    // Set last, so nothing printed during the resets above ends up in the trace.
    mv_util_stdio_printf_init(capture);
}

void AppTest::TearDown()
{
    // Detached first, so output from the final reset is not captured.
    mv_util_stdio_printf_init(nullptr);
    testsupport::resetFirmwareState();
}

} // namespace apptest

// ---- Stand-ins of the host stack's calls ----

extern "C" void DmConnClose(uint8_t clientId, dmConnId_t connId, uint8_t reason)
{
    apptest::stack().closes.push_back({clientId, connId, reason});
}

extern "C" uint8_t DmConnRole(dmConnId_t connId)
{
    return connId <= APP_MAX_CONN ? apptest::stack().roles[connId] : 0;
}

// As the device manager maps HCI address types: a resolved peer's identity
// types are public and random to the host.
extern "C" uint8_t DmHostAddrType(uint8_t addrType)
{
    return addrType == DM_ADDR_PUBLIC_IDENTITY   ? DM_ADDR_PUBLIC
           : addrType == DM_ADDR_RANDOM_IDENTITY ? DM_ADDR_RANDOM
                                                 : addrType;
}

extern "C" void DmSecAuthRsp(dmConnId_t connId, uint8_t authDataLen, uint8_t *pAuthData)
{
    apptest::stack().authRsps.push_back(
        {connId, std::vector<uint8_t>(pAuthData, pAuthData + authDataLen)});
}

extern "C" void DmSecCancelReq(dmConnId_t connId, uint8_t reason)
{
    apptest::stack().cancels.push_back({connId, reason});
}

extern "C" void DmSecCompareRsp(dmConnId_t connId, bool_t valid)
{
    apptest::stack().compareRsps++;
    // The answer is stored as bool: any nonzero valid becomes true.
    apptest::stack().compareAnswers.emplace_back(connId, valid != FALSE);
}

extern "C" uint32_t DmSecGetCompareValue(uint8_t *pConfirm)
{
    std::array<uint8_t, 16> confirm;
    std::memcpy(confirm.data(), pConfirm, confirm.size());
    apptest::stack().compareConfirms.push_back(confirm);
    return apptest::stack().compareValue;
}

extern "C" bool_t SecRand(uint8_t *pRand, uint8_t randLen)
{
    apptest::Stack &s = apptest::stack();
    // Queued bytes are used first, then zeros. For example, randBytes {1, 2} with randLen 4 gives
    // 1, 2, 0, 0 and TRUE. With randAvailable false, the output is all zeros, the queue is left
    // alone and the call returns FALSE.
    for (uint8_t i = 0; i < randLen; i++)
    {
        uint8_t byte = 0;
        if (s.randAvailable && !s.randBytes.empty())
        {
            byte = s.randBytes.front();
            s.randBytes.pop_front();
        }
        pRand[i] = byte;
    }
    return s.randAvailable ? TRUE : FALSE;
}

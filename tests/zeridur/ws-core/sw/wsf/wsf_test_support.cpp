/*
 * Test doubles and helpers for the scheduler tests. Nine template handlers append each call to a
 * bounded log and then run an optional hook. The OS wake-up binding counts its calls, and how many
 * happened inside a critical section or with interrupts masked. resetAll clears all of this
 * together with the firmware state. countBufs and countMsgs probe how many allocations of a given
 * length succeed, up to 256, and free each one they took.
 */
#include "wsf_test_support.hpp"

#include "cmsis_cm4.h"
#include "firmware_state.hpp"

namespace wsftest
{

HookLog hook;
CallLog callLog;
void (*onCall)(unsigned slot, wsfEventMask_t event, wsfMsgHdr_t *pMsg);

namespace
{

alignas(8) uint8_t standardMem[kStandardMemLen];

// Each instantiation carries its slot number N as a compile-time constant, so the function pointer
// alone tells which slot the scheduler called. Calls beyond kMax are left out of the log but still
// reach onCall.
template <unsigned N> void handler(wsfEventMask_t event, wsfMsgHdr_t *pMsg)
{
    if (callLog.count < CallLog::kMax)
    {
        callLog.calls[callLog.count++] =
            Call{N, event, pMsg == nullptr, pMsg, pMsg != nullptr ? pMsg->event : uint8_t(0)};
    }
    if (onCall != nullptr)
    {
        onCall(N, event, pMsg);
    }
}

// One entry per handler slot; loggedHandler indexes it directly, so its slot must be below
// WSF_MAX_HANDLERS.
const wsfEventHandler_t handlers[WSF_MAX_HANDLERS] = {handler<0>, handler<1>, handler<2>,
                                                      handler<3>, handler<4>, handler<5>,
                                                      handler<6>, handler<7>, handler<8>};

} // namespace

wsfBufPoolDesc_t standardPools[4] = {{16, 8}, {32, 4}, {64, 6}, {280, 8}};

wsfEventHandler_t loggedHandler(unsigned slot)
{
    return handlers[slot];
}

void resetAll()
{
    // Interrupts are unmasked first, so a case that left PRIMASK set cannot make the next case
    // count masked hook calls.
    __set_PRIMASK(0);
    testsupport::resetFirmwareState();
    hook = HookLog{};
    callLog = CallLog{};
    onCall = nullptr;
}

unsigned countBufs(uint16_t len)
{
    void *taken[256];
    unsigned n = 0;
    // The bound matches the size of taken: when more than 256 allocations would succeed, the
    // result is 256.
    while (n < 256 && (taken[n] = WsfBufAlloc(len)) != nullptr)
    {
        n++;
    }
    for (unsigned i = 0; i < n; i++)
    {
        WsfBufFree(taken[i]);
    }
    return n;
}

unsigned countMsgs(uint16_t len)
{
    void *taken[256];
    unsigned n = 0;
    while (n < 256 && (taken[n] = WsfMsgAlloc(len)) != nullptr)
    {
        n++;
    }
    for (unsigned i = 0; i < n; i++)
    {
        WsfMsgFree(taken[i]);
    }
    return n;
}

void initStandardPools()
{
    WsfBufInit(kStandardMemLen, standardMem, 4, standardPools);
}

} // namespace wsftest

// The OS binding of the tests: records each wake-up instead of waking a task.
extern "C" void WsfSetOsSpecificEvent(void)
{
    using wsftest::hook;
    hook.calls++;
    // The critical-section nesting and PRIMASK are checked separately, so a posting made inside
    // the critical section and one made with interrupts masked are counted apart.
    if (csNesting != 0)
    {
        hook.callsInsideCs++;
    }
    if (__get_PRIMASK() != 0)
    {
        hook.callsMasked++;
    }
    hook.lastTaskEvents = wsfOs.task.taskEventMask;
}

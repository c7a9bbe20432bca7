// Shared support of the scheduler and foundation service tests, on the host
// and on the emulated Cortex-M4F: a wake-up hook that records its calls, a
// log of handler calls, and a reset of all scheduler state between cases.
#pragma once

#include <cstdint>

#include "wsf_buf.h"
#include "wsf_msg.h"
#include "wsf_os.h"
#include "wsf_os_int.h"
#include "wsf_timer.h"

namespace wsftest
{

// What the wake-up hook saw. Every posting must reach it after the masks are
// updated and outside the critical section.
struct HookLog
{
    unsigned calls;
    unsigned callsInsideCs;
    unsigned callsMasked;
    wsfTaskEvent_t lastTaskEvents;
};
extern HookLog hook;

// One handler call.
struct Call
{
    unsigned slot;
    wsfEventMask_t event;
    bool nullMsg;
    const wsfMsgHdr_t *msg;
    uint8_t msgEvent; // pMsg->event, 0 for NULL
};

struct CallLog
{
    static constexpr unsigned kMax = 32;
    Call calls[kMax];
    unsigned count;
};
extern CallLog callLog;

// Optional extra action of logged handlers, run after logging.
extern void (*onCall)(unsigned slot, wsfEventMask_t event, wsfMsgHdr_t *pMsg);

// Logged handler for slot N.
wsfEventHandler_t loggedHandler(unsigned slot);

// Scheduler, timers, pools, hook and call logs back to their reset state.
void resetAll();

// Buffers one can take of `len` bytes, all given back afterwards.
unsigned countBufs(uint16_t len);
// Messages one can take of `len` bytes, all given back afterwards.
unsigned countMsgs(uint16_t len);

// The standard pool table of the images (2928 bytes of a 2944-byte area).
extern wsfBufPoolDesc_t standardPools[4];
constexpr uint16_t kStandardMemLen = 2944;
void initStandardPools();

} // namespace wsftest

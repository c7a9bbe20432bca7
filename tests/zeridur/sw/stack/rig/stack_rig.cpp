/*
 * Connects the stack's callbacks to the Rig. The constructor brings up the stack, registers a
 * scheduler handler and the DM callbacks, and stores itself in g_rig, the pointer rig() returns to
 * those callbacks. appCback copies each DM event with its virtual time into events before calling
 * app; requester keeps each message as a fixed-size record in messages. The wait helpers turn
 * relative timeouts into absolute virtual times.
 */
#include "stack_rig.hpp"

#include <gtest/gtest.h>

#include <cstring>
#if defined(SDK_ASAN)
#include <sanitizer/asan_interface.h>
#endif

#include "event_log.hpp"
#include "hci_api.h"
#include "l2c_api.h"
#include "sec_api.h"
#include "wsf_buf.h"
#include "wsf_msg.h"
#include "wsf_os.h"

namespace stacktest
{

namespace
{

// Set by the constructor and cleared by the destructor; rig() dereferences it, so callbacks may
// fire only while a Rig exists.
Rig *g_rig = nullptr;

void appCback(dmEvt_t *pEvt)
{
    Rig &r = rig();
    Logged l{};
    l.t = r.clock().now();
    // DmSizeOfEvt bounds the copy to the event's own size.
    std::memcpy(&l.evt, pEvt, DmSizeOfEvt(pEvt));
    r.events.push_back(l);
    if (r.app)
    {
        // app runs after logging, so any handler counting events sees this one already in the log.
        r.app(pEvt);
    }
}

void requester(wsfEventMask_t, wsfMsgHdr_t *pMsg)
{
    if (pMsg != nullptr)
    {
        // Every result message the tests ask for is at most a header and
        // 32 bytes; a shorter one's buffer ends sooner (under
        // AddressSanitizer a pool buffer ends where its request did), and
        // the bytes past it read as zero.
        const auto *p = reinterpret_cast<const uint8_t *>(pMsg);
        size_t n = sizeof(wsfMsgHdr_t) + 32;
#if defined(SDK_ASAN)
        while (n > 0 && __asan_region_is_poisoned(const_cast<uint8_t *>(p), n) != nullptr)
        {
            n--;
        }
#endif
        Bytes m(sizeof(wsfMsgHdr_t) + 32, 0);
        std::memcpy(m.data(), p, n);
        rig().messages.push_back(std::move(m));
    }
}

} // namespace

Rig &rig()
{
    return *g_rig;
}

Rig::Rig(RigOptions options)
    : VirtualStackRig({.ourSeed = options.seed,
                       .peerSeed = options.seed + 2,
                       .debugKey = options.debugKey,
                       .peerDebugKey = options.peerDebugKey})
{
    g_rig = this;

    // Stack bring-up of a central-and-peripheral image.
    bringUpStack({.hci = true, .advertising = true, .security = true, .att = false});
    // Tests pass this handler id to the security service so its results arrive in messages.
    requesterId_ = WsfOsSetNextHandler(requester);
    DmRegister(appCback);
    DmConnRegister(DM_CLIENT_ID_APP, appCback);

    setUpPeerHost();
}

Rig::~Rig()
{
    g_rig = nullptr;
}

bool Rig::runUntil(const std::function<bool()> &done, sim::Time timeout)
{
    return runUntilTime(done, clock().now() + timeout);
}

void Rig::runFor(sim::Time ns)
{
    runUntilTime(nullptr, clock().now() + ns);
}

std::vector<Logged> Rig::eventsOf(uint8_t event) const
{
    return testsupport::entriesOf(events, event);
}

bool Rig::waitEvent(uint8_t event, size_t n, sim::Time timeout)
{
    return runUntil([&] { return count(event) >= n; }, timeout);
}

bool Rig::waitMessages(size_t n, sim::Time timeout)
{
    return runUntil([&] { return messages.size() >= n; }, timeout);
}

void Rig::reset()
{
    // Counted first, so only a completion after this reset satisfies the wait.
    const size_t n = count(DM_RESET_CMPL_IND);
    DmDevReset();
    ASSERT_TRUE(waitEvent(DM_RESET_CMPL_IND, n + 1)) << "our reset completes";
}

secEccKey_t Rig::installEccKey()
{
    const size_t n = count(DM_SEC_ECC_KEY_IND);
    DmSecGenerateEccKeyReq();
    secEccKey_t key{};
    EXPECT_TRUE(waitEvent(DM_SEC_ECC_KEY_IND, n + 1));
    // Without a new indication, the zeroed key is returned and nothing is installed.
    if (count(DM_SEC_ECC_KEY_IND) > n)
    {
        key = eventsOf(DM_SEC_ECC_KEY_IND).back().evt.eccMsg.data.key;
        DmSecSetEccKey(&key);
    }
    return key;
}

Bytes hex(const std::string &s)
{
    Bytes b;
    // Two characters per byte, with a trailing odd character dropped; for example, "abc" gives
    // {0xAB}.
    for (size_t i = 0; i + 1 < s.size(); i += 2)
    {
        b.push_back(static_cast<uint8_t>(std::stoul(s.substr(i, 2), nullptr, 16)));
    }
    return b;
}

Bytes reversed(const Bytes &b)
{
    return Bytes(b.rbegin(), b.rend());
}

} // namespace stacktest

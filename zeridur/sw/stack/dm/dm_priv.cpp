// Device manager, privacy: resolving addresses with an IRK (the ah
// function on the controller's AES), the controller's resolving list and
// address resolution, privacy modes, and device privacy (a resolvable
// private address made from the local IRK and renewed on a timer).
//
// The controller answers resolving-list and address-resolution commands in
// the order they were sent, so the DM keeps what each answer is for in a
// small queue of operations: a change to the list is the change itself,
// with, while address resolution is on, a pause before and a resume after
// (the controller takes no list change while it resolves), and only the
// change's own answer is reported. Advertising and scanning are paused
// around every change as well (dmRadioPause): the controller takes none of
// them, nor the switch of address resolution, while its radio runs. Commands go out only when buffers for
// all of an operation's commands are free, so the queue never waits for an
// answer to a command that was not sent.
//
// ah(k, r) = e(k, padding || r) mod 2^24: a resolvable private address is
// hash (its three low bytes) and prand (its three high bytes, top bits 01),
// hash = ah(IRK, prand).

#include <cstring>

#include "byte_stream.h"
#include "dm_main.h"
#include "hci_api.h"
#include "smp_api.h"
#include "wsf_buf.h"
#include "wsf_msg.h"
#include "wsf_timer.h"
#include "wstr.h"

namespace
{

enum class Op : uint8_t
{
    Pause,  // address resolution off around a change, unreported
    Resume, // and on again
    Enable, // DmPrivSetAddrResEnable
    Add,
    Remove,
    Clear,
};

struct PendingOp
{
    Op op;
    bool_t enableLlPriv; // Add: turn address resolution on after it
    bool_t enable;       // Enable, Resume
    uint16_t param;      // Add, Remove: the caller's value
};

constexpr unsigned kMaxPending = 12;
// Largest privacy command: LE Add Device To Resolving List.
constexpr uint16_t kCmdBufLen = HCI_CMD_HDR_LEN + 39;

struct DmPrivCb
{
    PendingOp pending[kMaxPending];
    uint8_t head;
    uint8_t count;
    bool_t resEnabled; // address resolution on, as the controller confirmed
    bool_t resWanted;  // as last asked for
    // Device privacy
    wsfTimer_t rpaTimer;
    uint16_t rpaInterval; // s
    bool_t rpaRunning;
    bool_t rpaFirst;
};

DmPrivCb dmPrivCb;

bool isRpa(const uint8_t *pAddr)
{
    return (pAddr[5] & 0xC0) == 0x40;
}

// Buffers for n commands are free now (nothing else takes one before the
// builders do: all of this runs in the one task).
bool cmdBuffersFree(unsigned n)
{
    void *taken[8] = {};
    bool ok = true;
    for (unsigned i = 0; i < n && i < 8; i++)
    {
        taken[i] = WsfBufAlloc(kCmdBufLen);
        ok = ok && taken[i] != nullptr;
    }
    for (void *p : taken)
    {
        if (p != nullptr)
        {
            WsfBufFree(p);
        }
    }
    return ok;
}

void push(Op op, uint16_t param = 0, bool_t flag = FALSE)
{
    PendingOp &e = dmPrivCb.pending[(dmPrivCb.head + dmPrivCb.count) % kMaxPending];
    e = PendingOp{};
    e.op = op;
    e.param = param;
    e.enableLlPriv = flag;
    e.enable = flag;
    dmPrivCb.count++;
}

bool pop(PendingOp *pOut)
{
    if (dmPrivCb.count == 0)
    {
        return false;
    }
    *pOut = dmPrivCb.pending[dmPrivCb.head];
    dmPrivCb.head = static_cast<uint8_t>((dmPrivCb.head + 1) % kMaxPending);
    dmPrivCb.count--;
    return true;
}

void report(uint8_t event, uint8_t status, uint16_t param)
{
    dmEvt_t evt{};
    evt.hdr.event = event;
    evt.hdr.status = status;
    evt.hdr.param = param;
    // Every privacy record is a header and a status.
    evt.clearResList.status = status;
    dmDevEvt(&evt);
}

// Runs one resolving-list change, paused around when resolution is on;
// FALSE when it could not be sent (nothing was).
template <typename Send> bool change(Op op, uint16_t param, bool_t flag, Send send)
{
    const bool pause = dmPrivCb.resWanted;
    const unsigned cmds = pause ? 3u : 1u;
    if (dmPrivCb.count + cmds > kMaxPending || !cmdBuffersFree(cmds + dmRadioPauseCmds()))
    {
        return false;
    }
    const uint8_t paused = dmRadioPause();
    if (pause)
    {
        push(Op::Pause);
        HciLeSetAddrResolutionEnable(FALSE);
    }
    push(op, param, flag);
    send();
    if (pause)
    {
        push(Op::Resume, 0, TRUE);
        HciLeSetAddrResolutionEnable(TRUE);
    }
    dmRadioResume(paused);
    return true;
}

void setEnable(bool_t enable)
{
    if (dmPrivCb.count + 1u > kMaxPending || !cmdBuffersFree(1 + dmRadioPauseCmds()))
    {
        report(DM_PRIV_SET_ADDR_RES_ENABLE_IND, HCI_ERR_MEMORY_EXCEEDED, 0);
        return;
    }
    const uint8_t paused = dmRadioPause();
    dmPrivCb.resWanted = enable;
    push(Op::Enable, 0, enable);
    HciLeSetAddrResolutionEnable(enable);
    dmRadioResume(paused);
}

void hciEvt(hciEvt_t *pEvt)
{
    uint8_t want;
    switch (pEvt->hdr.event)
    {
        case HCI_LE_ADD_DEV_TO_RES_LIST_CMD_CMPL_CBACK_EVT:
            want = static_cast<uint8_t>(Op::Add);
            break;
        case HCI_LE_REM_DEV_FROM_RES_LIST_CMD_CMPL_CBACK_EVT:
            want = static_cast<uint8_t>(Op::Remove);
            break;
        case HCI_LE_CLEAR_RES_LIST_CMD_CMPL_CBACK_EVT:
            want = static_cast<uint8_t>(Op::Clear);
            break;
        case HCI_LE_SET_ADDR_RES_ENABLE_CMD_CMPL_CBACK_EVT:
            want = static_cast<uint8_t>(Op::Enable); // or Pause, Resume
            break;
        default:
            return; // the resolving-list address reads: not asked by the DM
    }
    PendingOp e;
    const bool enableAnswer = want == static_cast<uint8_t>(Op::Enable);
    if (!pop(&e) || (enableAnswer ? !(e.op == Op::Enable || e.op == Op::Pause || e.op == Op::Resume)
                                  : static_cast<uint8_t>(e.op) != want))
    {
        return; // not one the DM sent
    }
    const uint8_t status = pEvt->hdr.status;
    switch (e.op)
    {
        case Op::Pause:
            break;
        case Op::Resume:
            if (status != HCI_SUCCESS)
            {
                // Resolution stayed off: the application must know.
                dmPrivCb.resEnabled = FALSE;
                dmPrivCb.resWanted = FALSE;
                report(DM_PRIV_SET_ADDR_RES_ENABLE_IND, status, 0);
            }
            break;
        case Op::Enable:
            if (status == HCI_SUCCESS)
            {
                dmPrivCb.resEnabled = e.enable;
            }
            else
            {
                dmPrivCb.resWanted = dmPrivCb.resEnabled;
            }
            report(DM_PRIV_SET_ADDR_RES_ENABLE_IND, status, 0);
            break;
        case Op::Add:
            report(DM_PRIV_ADD_DEV_TO_RES_LIST_IND, status, e.param);
            if (status == HCI_SUCCESS && e.enableLlPriv && !dmPrivCb.resWanted)
            {
                setEnable(TRUE);
            }
            break;
        case Op::Remove:
            report(DM_PRIV_REM_DEV_FROM_RES_LIST_IND, status, e.param);
            break;
        case Op::Clear:
            report(DM_PRIV_CLEAR_RES_LIST_IND, status, 0);
            break;
    }
}

// ---- ah on the controller's AES ----

struct ResolveJob
{
    secQueueBuf_t q;
    uint8_t hash[3]; // the address's hash, most significant byte first
};

// The block ah encrypts: padding || prand (prand from the address's high
// bytes).
void ahInput(const uint8_t *pAddr, uint8_t *pBlock)
{
    std::memset(pBlock, 0, SEC_BLOCK_LEN);
    pBlock[13] = pAddr[5];
    pBlock[14] = pAddr[4];
    pBlock[15] = pAddr[3];
}

void resolveDone(secQueueBuf_t *pBuf, wsfHandlerId_t handlerId, uint8_t status, const uint8_t *pOut)
{
    const auto *pJob = reinterpret_cast<const ResolveJob *>(pBuf);
    if (status == HCI_SUCCESS)
    {
        status = std::memcmp(pOut + 13, pJob->hash, 3) == 0 ? HCI_SUCCESS : HCI_ERR_AUTH_FAILURE;
    }
    secCalcSend(pBuf, handlerId, status, nullptr, 0);
}

template <typename T> T *allocJob(uint16_t resultLen)
{
    const uint16_t msgLen = static_cast<uint16_t>(sizeof(wsfMsgHdr_t) + resultLen);
    auto *p = static_cast<T *>(
        WsfMsgAlloc(sizeof(T) > msgLen ? static_cast<uint16_t>(sizeof(T)) : msgLen));
    if (p != nullptr)
    {
        std::memset(p, 0, sizeof(T));
    }
    return p;
}

// ---- Device privacy ----

struct RpaJob
{
    secQueueBuf_t q;
    bdAddr_t addr; // prand filled in; the hash comes from the answer
};

void rpaDone(secQueueBuf_t *pBuf, wsfHandlerId_t handlerId, uint8_t status, const uint8_t *pOut)
{
    auto *pJob = reinterpret_cast<RpaJob *>(pBuf);
    bdAddr_t addr;
    std::memcpy(addr, pJob->addr, BDA_ADDR_LEN);
    if (status == HCI_SUCCESS)
    {
        addr[0] = pOut[15];
        addr[1] = pOut[14];
        addr[2] = pOut[13];
    }
    secCalcSend(pBuf, handlerId, status, addr, BDA_ADDR_LEN);
}

void newRpa()
{
    uint8_t r[3];
    uint32_t prand;
    do
    {
        if (!SecRand(r, sizeof(r)))
        {
            return;
        }
        prand = ByteReader(r, sizeof(r)).u24() & 0x3FFFFFu;
        // The random part may be neither all zeros nor all ones.
    } while (prand == 0 || prand == 0x3FFFFFu);
    prand |= 0x400000u; // resolvable private: top bits 01

    auto *pJob = allocJob<RpaJob>(BDA_ADDR_LEN);
    if (pJob == nullptr)
    {
        WsfTimerStartSec(&dmPrivCb.rpaTimer, 1); // try again soon
        return;
    }
    pJob->q.hdr.event = DM_MSG_PRIV_RPA_HASH;
    ByteWriter(pJob->addr + 3, 3).u24(prand);
    uint8_t irk[SEC_BLOCK_LEN], block[SEC_BLOCK_LEN];
    WStrReverseCpy(irk, DmSecGetLocalIrk(), SMP_KEY_LEN);
    ahInput(pJob->addr, block);
    if (!secAesReq(&pJob->q, dmCb.handlerId, irk, block, rpaDone))
    {
        WsfMsgFree(pJob);
        WsfTimerStartSec(&dmPrivCb.rpaTimer, 1);
    }
}

void rpaMade(const wsfMsgHdr_t *pMsg)
{
    if (!dmPrivCb.rpaRunning)
    {
        return; // stopped meanwhile
    }
    if (pMsg->status != HCI_SUCCESS)
    {
        WsfTimerStartSec(&dmPrivCb.rpaTimer, 1);
        return;
    }
    const uint8_t *pAddr = reinterpret_cast<const uint8_t *>(pMsg) + sizeof(wsfMsgHdr_t);
    DmAdvSetAddrType(DM_ADDR_RANDOM);
    dmAdvSetRandAddr(pAddr);
    dmEvt_t evt{};
    evt.hdr.event = DM_ADV_NEW_ADDR_IND;
    std::memcpy(evt.advNewAddr.addr, pAddr, BDA_ADDR_LEN);
    evt.advNewAddr.firstTime = dmPrivCb.rpaFirst;
    dmPrivCb.rpaFirst = FALSE;
    if (dmPrivCb.rpaInterval != 0)
    {
        WsfTimerStartSec(&dmPrivCb.rpaTimer, dmPrivCb.rpaInterval);
    }
    dmDevEvt(&evt);
}

} // namespace

void DmPrivInit(void)
{
    dmCb.privHciCback = hciEvt;
}

void DmPrivResolveAddr(uint8_t *pAddr, uint8_t *pIrk, uint16_t param)
{
    // The answer always comes after this call, as a message to the DM.
    auto *pJob = allocJob<ResolveJob>(0);
    if (pJob == nullptr)
    {
        report(DM_PRIV_RESOLVED_ADDR_IND, HCI_ERR_MEMORY_EXCEEDED, param);
        return;
    }
    pJob->q.hdr.param = param;
    pJob->q.hdr.event = DM_MSG_PRIV_RESOLVED;
    if (!isRpa(pAddr))
    {
        pJob->q.hdr.status = HCI_ERR_AUTH_FAILURE;
        WsfMsgSend(dmCb.handlerId, pJob);
        return;
    }
    pJob->hash[0] = pAddr[2];
    pJob->hash[1] = pAddr[1];
    pJob->hash[2] = pAddr[0];
    uint8_t irk[SEC_BLOCK_LEN], block[SEC_BLOCK_LEN];
    WStrReverseCpy(irk, pIrk, SMP_KEY_LEN);
    ahInput(pAddr, block);
    if (!secAesReq(&pJob->q, dmCb.handlerId, irk, block, resolveDone))
    {
        pJob->q.hdr.status = HCI_ERR_MEMORY_EXCEEDED;
        WsfMsgSend(dmCb.handlerId, pJob);
    }
}

void DmPrivAddDevToResList(uint8_t addrType, const uint8_t *pIdentityAddr, uint8_t *pPeerIrk,
                           uint8_t *pLocalIrk, bool_t enableLlPriv, uint16_t param)
{
    if (!change(Op::Add, param, enableLlPriv,
                [&] {
                    HciLeAddDeviceToResolvingListCmd(addrType, pIdentityAddr, pPeerIrk, pLocalIrk);
                }))
    {
        report(DM_PRIV_ADD_DEV_TO_RES_LIST_IND, HCI_ERR_MEMORY_EXCEEDED, param);
    }
}

void DmPrivRemDevFromResList(uint8_t addrType, const uint8_t *pIdentityAddr, uint16_t param)
{
    if (!change(Op::Remove, param, FALSE,
                [&] { HciLeRemoveDeviceFromResolvingList(addrType, pIdentityAddr); }))
    {
        report(DM_PRIV_REM_DEV_FROM_RES_LIST_IND, HCI_ERR_MEMORY_EXCEEDED, param);
    }
}

void DmPrivClearResList(void)
{
    if (!change(Op::Clear, 0, FALSE, [] { HciLeClearResolvingList(); }))
    {
        report(DM_PRIV_CLEAR_RES_LIST_IND, HCI_ERR_MEMORY_EXCEEDED, 0);
    }
}

void DmPrivSetAddrResEnable(bool_t enable)
{
    setEnable(enable);
}

bool_t DmLlPrivEnabled(void)
{
    return dmPrivCb.resEnabled;
}

void DmPrivSetPrivacyMode(uint8_t addrType, const uint8_t *pIdentityAddr, uint8_t mode)
{
    // No answer is reported, so only the pause and resume are queued.
    const bool pause = dmPrivCb.resWanted;
    if (!cmdBuffersFree((pause ? 3u : 1u) + dmRadioPauseCmds()) ||
        dmPrivCb.count + 2u > kMaxPending)
    {
        return;
    }
    const uint8_t paused = dmRadioPause();
    if (pause)
    {
        push(Op::Pause);
        HciLeSetAddrResolutionEnable(FALSE);
    }
    HciLeSetPrivacyModeCmd(addrType, pIdentityAddr, mode);
    if (pause)
    {
        push(Op::Resume, 0, TRUE);
        HciLeSetAddrResolutionEnable(TRUE);
    }
    dmRadioResume(paused);
}

void DmAdvPrivStart(uint16_t changeInterval)
{
    dmPrivCb.rpaTimer.handlerId = dmCb.handlerId;
    dmPrivCb.rpaTimer.msg.event = DM_MSG_PRIV_RPA_TIMER;
    dmPrivCb.rpaInterval = changeInterval;
    dmPrivCb.rpaRunning = TRUE;
    dmPrivCb.rpaFirst = TRUE;
    WsfTimerStop(&dmPrivCb.rpaTimer);
    newRpa();
}

void DmAdvPrivStop(void)
{
    dmPrivCb.rpaRunning = FALSE;
    WsfTimerStop(&dmPrivCb.rpaTimer);
}

void dmPrivMsg(wsfMsgHdr_t *pMsg)
{
    switch (pMsg->event)
    {
        case DM_MSG_PRIV_RESOLVED:
            report(DM_PRIV_RESOLVED_ADDR_IND, pMsg->status, pMsg->param);
            break;
        case DM_MSG_PRIV_RPA_TIMER:
            if (dmPrivCb.rpaRunning)
            {
                newRpa();
            }
            break;
        case DM_MSG_PRIV_RPA_HASH:
            rpaMade(pMsg);
            break;
        default:
            break;
    }
}

void dmPrivDevReset(void)
{
    dmPrivCb.head = 0;
    dmPrivCb.count = 0;
    dmPrivCb.resEnabled = FALSE;
    dmPrivCb.resWanted = FALSE;
    DmAdvPrivStop();
}

void DmPrivResetState(void)
{
    WsfTimerStop(&dmPrivCb.rpaTimer);
    dmPrivCb = DmPrivCb{};
}

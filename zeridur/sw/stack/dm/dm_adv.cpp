// Legacy advertising: parameters, start and stop, the DM-timed duration.
//
// The controller's answer to LE Set Advertising Enable carries no hint of
// what it answers, so every enable sent is queued with what it is for
// (dmEnableQueue_t) and its answer takes it off: a start, a stop, or one of
// the silent pair of a pause. A connection that ends advertising reports no
// stop (its DM_CONN_OPEN_IND tells); a stop wanted while the start is still
// out goes out when the start completes.
//
// Pauses: a new random address while advertising (device privacy) and a
// change of the controller's lists (dmRadioPause) are a silent disable, the
// change and a silent enable. Should the advertising have ended meanwhile
// (a connection made before the disable took effect, a failed start), the
// silent enable is undone by one more silent disable.

#include <cstring>

#include "dm_main.h"
#include "hci_api.h"
#include "wsf_timer.h"

dmAdvCb_t dmAdvCb;

namespace
{

constexpr uint8_t kAllChannels = 0x07;

void report(uint8_t event, uint8_t status)
{
    dmEvt_t evt{};
    evt.hdr.event = event;
    evt.hdr.status = status;
    dmDevEvt(&evt);
}

bool directed(uint8_t advType)
{
    return advType == DM_ADV_CONN_DIRECT || advType == DM_ADV_CONN_DIRECT_LO_DUTY;
}

void sendEnable(uint8_t kind)
{
    dmEnablePush(&dmAdvCb.answers, kind);
    HciLeSetAdvEnableCmd(kind == DM_ENABLE_START || kind == DM_ENABLE_SILENT_ON ? TRUE : FALSE);
}

void stop()
{
    WsfTimerStop(&dmAdvCb.timer);
    dmAdvCb.state = DM_ADV_STATE_STOPPING;
    sendEnable(DM_ENABLE_STOP);
}

// Advertising runs, or will once its start is answered.
bool running()
{
    return dmAdvCb.state == DM_ADV_STATE_ADVERTISING || dmAdvCb.state == DM_ADV_STATE_STARTING;
}

// Directed advertising for DmConnAccept ended without a connection.
void acceptEnded(uint8_t status)
{
    const dmConnId_t connId = dmAdvCb.acceptingId;
    dmAdvCb.acceptingId = DM_CONN_ID_NONE;
    if (dmConnCcb_t *pCcb = dmConnCcbById(connId))
    {
        dmEvt_t evt{};
        evt.hdr.event = DM_CONN_CLOSE_IND;
        evt.hdr.param = connId;
        evt.hdr.status = status;
        evt.connClose.status = status;
        evt.connClose.handle = HCI_HANDLE_NONE;
        evt.connClose.reason = status;
        dmConnEvt(&evt);
        dmConnCcbFree(pCcb);
    }
}

} // namespace

void DmAdvSetInterval(uint8_t advHandle, uint16_t intervalMin, uint16_t intervalMax)
{
    (void)advHandle;
    dmAdvCb.intervalMin = intervalMin;
    dmAdvCb.intervalMax = intervalMax;
}

namespace
{

void sendParams()
{
    const uint8_t t = dmAdvCb.advType;
    HciLeSetAdvParamCmd(dmAdvCb.intervalMin, dmAdvCb.intervalMax, t, dmCb.ownAddrType,
                        dmAdvCb.peerAddrType, directed(t) ? dmAdvCb.peerAddr : nullptr,
                        kAllChannels, directed(t) ? HCI_ADV_FILT_NONE : dmCb.advFiltPolicy);
}

} // namespace

void DmAdvConfig(uint8_t advHandle, uint8_t advType, uint8_t peerAddrType, uint8_t *pPeerAddr)
{
    (void)advHandle;
    // The extended connectable type is advertised as legacy connectable.
    const uint8_t hciType = advType == DM_EXT_ADV_CONN_UNDIRECT ? DM_ADV_CONN_UNDIRECT : advType;
    dmAdvCb.advType = hciType;
    dmAdvCb.peerAddrType = peerAddrType;
    if (pPeerAddr != nullptr)
    {
        std::memcpy(dmAdvCb.peerAddr, pPeerAddr, BDA_ADDR_LEN);
    }
    else
    {
        std::memset(dmAdvCb.peerAddr, 0, BDA_ADDR_LEN);
    }
    sendParams();
}

void dmAdvSetRandAddr(const uint8_t *pAddr)
{
    std::memcpy(dmCb.randAddr, pAddr, BDA_ADDR_LEN);
    if (dmAdvCb.state != DM_ADV_STATE_ADVERTISING)
    {
        HciLeSetRandAddrCmd(pAddr);
        return;
    }
    sendEnable(DM_ENABLE_SILENT_OFF);
    HciLeSetRandAddrCmd(pAddr);
    sendParams(); // the own address type may have become random
    sendEnable(DM_ENABLE_SILENT_ON);
}

bool_t dmAdvPause(void)
{
    if (!running())
    {
        return FALSE;
    }
    sendEnable(DM_ENABLE_SILENT_OFF);
    return TRUE;
}

void dmAdvResume(void)
{
    // A stop asked meanwhile has its own disable queued behind.
    if (running())
    {
        sendEnable(DM_ENABLE_SILENT_ON);
    }
}

void dmAdvFilterPolicyChanged(void)
{
    // The parameters carry the policy; the controller takes them only while
    // it does not advertise.
    if (running() && !directed(dmAdvCb.advType))
    {
        sendEnable(DM_ENABLE_SILENT_OFF);
        sendParams();
        sendEnable(DM_ENABLE_SILENT_ON);
    }
}

void DmAdvStart(uint8_t numSets, uint8_t *pAdvHandles, uint16_t *pDuration, uint8_t *pMaxEaEvents)
{
    (void)pAdvHandles;
    (void)pMaxEaEvents;
    if (numSets == 0 || dmAdvCb.state != DM_ADV_STATE_IDLE)
    {
        return;
    }
    dmAdvCb.duration = pDuration != nullptr ? pDuration[0] : 0;
    dmAdvCb.state = DM_ADV_STATE_STARTING;
    dmAdvCb.stopWanted = FALSE;
    sendEnable(DM_ENABLE_START);
}

void DmAdvStop(uint8_t numSets, uint8_t *pAdvHandles)
{
    (void)numSets;
    (void)pAdvHandles;
    if (dmAdvCb.state == DM_ADV_STATE_ADVERTISING)
    {
        stop();
    }
    else if (dmAdvCb.state == DM_ADV_STATE_STARTING)
    {
        dmAdvCb.stopWanted = TRUE;
    }
}

void dmAdvTimeout(void)
{
    if (dmAdvCb.state == DM_ADV_STATE_ADVERTISING)
    {
        stop();
    }
}

void dmAdvHciEvt(hciEvt_t *pEvt)
{
    const uint8_t status = pEvt->hdr.status;
    uint8_t kind;
    if (!dmEnablePop(&dmAdvCb.answers, &kind))
    {
        return; // not one the DM sent (or sent before a reset)
    }
    switch (kind)
    {
        case DM_ENABLE_SILENT_OFF:
            return;

        case DM_ENABLE_SILENT_ON:
            // Advertising that ended while paused (a link made before the
            // disable took effect, a start that failed) must not find
            // itself started again behind the DM's back.
            if (status == HCI_SUCCESS && dmAdvCb.state == DM_ADV_STATE_IDLE)
            {
                sendEnable(DM_ENABLE_SILENT_OFF);
            }
            return;

        case DM_ENABLE_START:
            if (dmAdvCb.state != DM_ADV_STATE_STARTING)
            {
                return; // ended meanwhile by a connection or a reset
            }
            if (status != HCI_SUCCESS)
            {
                dmAdvCb.state = DM_ADV_STATE_IDLE;
                if (dmAdvCb.acceptingId != DM_CONN_ID_NONE)
                {
                    acceptEnded(status);
                }
                else
                {
                    report(DM_ADV_START_IND, status);
                }
                return;
            }
            dmAdvCb.state = DM_ADV_STATE_ADVERTISING;
            report(DM_ADV_START_IND, HCI_SUCCESS);
            if (dmAdvCb.stopWanted)
            {
                dmAdvCb.stopWanted = FALSE;
                stop();
            }
            else if (dmAdvCb.duration != 0)
            {
                WsfTimerStartMs(&dmAdvCb.timer, dmAdvCb.duration);
            }
            return;

        default: // DM_ENABLE_STOP
            if (dmAdvCb.state != DM_ADV_STATE_STOPPING)
            {
                return; // ended meanwhile by a connection or a reset
            }
            dmAdvCb.state = DM_ADV_STATE_IDLE;
            if (dmAdvCb.acceptingId != DM_CONN_ID_NONE)
            {
                acceptEnded(HCI_ERR_ADV_TIMEOUT);
            }
            else
            {
                report(DM_ADV_STOP_IND, status);
            }
            return;
    }
}

void dmAdvConnOpened(void)
{
    WsfTimerStop(&dmAdvCb.timer);
    dmAdvCb.state = DM_ADV_STATE_IDLE;
    dmAdvCb.stopWanted = FALSE;
    dmAdvCb.acceptingId = DM_CONN_ID_NONE;
}

void dmAdvReset(void)
{
    WsfTimerStop(&dmAdvCb.timer);
    dmAdvCb.state = DM_ADV_STATE_IDLE;
    dmAdvCb.answers = dmEnableQueue_t{}; // the controller's reset drops what was asked
    dmAdvCb.stopWanted = FALSE;
    dmAdvCb.acceptingId = DM_CONN_ID_NONE;
    for (dmAdvData_t &d : dmAdvCb.data)
    {
        d.joining = FALSE;
    }
}

// Directed advertising of DmConnAccept (dm_conn): parameters and start.
void dmAdvAccept(dmConnId_t connId, uint8_t advType, uint16_t duration, uint8_t addrType,
                 uint8_t *pAddr)
{
    dmAdvCb.acceptingId = connId;
    DmAdvConfig(DM_ADV_HANDLE_DEFAULT, advType, addrType, pAddr);
    uint8_t handle = DM_ADV_HANDLE_DEFAULT;
    // High duty directed advertising is ended by the controller itself.
    uint16_t d = advType == DM_ADV_CONN_DIRECT ? 0 : duration;
    DmAdvStart(1, &handle, &d, nullptr);
}

bool_t dmAdvIdle(void)
{
    return dmAdvCb.state == DM_ADV_STATE_IDLE ? TRUE : FALSE;
}

void dmEnablePush(dmEnableQueue_t *pQ, uint8_t kind)
{
    if (pQ->count == DM_ENABLE_QUEUE_LEN)
    {
        // More enables out than the controller can have taken: the oldest
        // answer was lost (its command found no buffer); forget it.
        pQ->head = static_cast<uint8_t>((pQ->head + 1) % DM_ENABLE_QUEUE_LEN);
        pQ->count--;
    }
    pQ->kind[(pQ->head + pQ->count) % DM_ENABLE_QUEUE_LEN] = kind;
    pQ->count++;
}

bool_t dmEnablePop(dmEnableQueue_t *pQ, uint8_t *pKind)
{
    if (pQ->count == 0)
    {
        return FALSE;
    }
    *pKind = pQ->kind[pQ->head];
    pQ->head = static_cast<uint8_t>((pQ->head + 1) % DM_ENABLE_QUEUE_LEN);
    pQ->count--;
    return TRUE;
}

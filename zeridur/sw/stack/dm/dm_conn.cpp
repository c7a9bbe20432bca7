// Connections: the per-link records, opening (central), accepting
// (directed advertising) and closing links, and the link facts and
// controller events that belong to a link.
//
// A record is taken when a link is opened or accepted (or when a peripheral
// link opens on undirected advertising) and freed after its close event has
// reached every client, so a client may still ask about the link while it
// handles DM_CONN_CLOSE_IND. Ids are the record index + 1, lowest free first.
//
// Every operation the DM starts ends in its event, also when the controller
// refuses the command (a failed Command Status, passed up by the HCI layer):
// a refused open or close ends in DM_CONN_CLOSE_IND with the status and the
// id freed, a refused update in DM_CONN_UPDATE_IND.

#include <cstring>

#include "dm_main.h"
#include "hci_api.h"
#include "l2c_api.h"
#include "link_table.h"
#include "wsf_trace.h"

dmConnCb_t dmConnCb;

namespace
{

// Default initiating scan, 60 ms every 60 ms, and connection spec.
constexpr uint16_t kInitScanInterval = 96;
constexpr hciConnSpec_t kDefaultConnSpec = {24, 40, 0, 600, 0, 0};

dmConnCcb_t *connectingCcb()
{
    for (dmConnCcb_t &c : dmConnCb.ccb)
    {
        if (c.state == DM_CONN_STATE_CONNECTING)
        {
            return &c;
        }
    }
    return nullptr;
}

dmConnCcb_t *acceptingCcb()
{
    for (dmConnCcb_t &c : dmConnCb.ccb)
    {
        if (c.state == DM_CONN_STATE_ACCEPTING)
        {
            return &c;
        }
    }
    return nullptr;
}

// Reports the link closed and frees its record.
void closed(dmConnCcb_t *pCcb, uint8_t status, uint8_t reason)
{
    dmEvt_t evt{};
    evt.hdr.event = DM_CONN_CLOSE_IND;
    evt.hdr.param = pCcb->connId;
    evt.hdr.status = status;
    evt.connClose.status = status;
    evt.connClose.handle = pCcb->handle;
    evt.connClose.reason = reason;
    dmConnEvt(&evt);
    dmConnCcbFree(pCcb);
}

void updateFailed(dmConnCcb_t *pCcb, uint8_t status)
{
    dmEvt_t evt{};
    evt.hdr.event = DM_CONN_UPDATE_IND;
    evt.hdr.param = pCcb->connId;
    evt.hdr.status = status;
    evt.connUpdate.status = status;
    evt.connUpdate.handle = pCcb->handle;
    dmConnEvt(&evt);
}

// A peripheral's request that waited for the one before it.
void sendWaitingUpdate(dmConnCcb_t *pCcb)
{
    if (pCcb->updateWaiting)
    {
        pCcb->updateWaiting = FALSE;
        pCcb->updating = TRUE;
        L2cDmConnUpdateReq(pCcb->handle, &pCcb->waitingSpec);
    }
}

void connOpened(hciEvt_t *pEvt)
{
    hciLeConnCmplEvt_t &e = pEvt->leConnCmpl;
    dmConnCcb_t *pCcb = nullptr;

    if (e.role == DM_ROLE_MASTER)
    {
        pCcb = connectingCcb();
        if (pCcb == nullptr)
        {
            // Not ours (a stale answer): leave the link to the controller.
            if (e.status == HCI_SUCCESS)
            {
                HciDisconnectCmd(e.handle, HCI_ERR_REMOTE_TERMINATED);
            }
            return;
        }
        if (e.status != HCI_SUCCESS)
        {
            // Failed or cancelled open: the id is free again.
            closed(pCcb, e.status, e.status);
            return;
        }
    }
    else
    {
        pCcb = acceptingCcb();
        if (e.status != HCI_SUCCESS)
        {
            // High duty directed advertising ran out (0x3C) or failed.
            dmAdvConnOpened();
            if (pCcb != nullptr)
            {
                closed(pCcb, e.status, e.status);
            }
            return;
        }
        dmAdvConnOpened();
        if (pCcb == nullptr)
        {
            pCcb = dmConnCcbAlloc(DM_CONN_STATE_CONNECTED);
        }
        if (pCcb == nullptr)
        {
            // More links than the image holds: refuse this one.
            WSF_TRACE_WARN1("DM no record for connection 0x%04x", e.handle);
            HciDisconnectCmd(e.handle, HCI_ERR_LOW_RESOURCES);
            return;
        }
    }

    pCcb->state = DM_CONN_STATE_CONNECTED;
    pCcb->handle = e.handle;
    pCcb->role = e.role;
    pCcb->peerAddrType = e.addrType;
    std::memcpy(pCcb->peerAddr, e.peerAddr, BDA_ADDR_LEN);
    pEvt->hdr.event = DM_CONN_OPEN_IND;
    pEvt->hdr.param = pCcb->connId;
    dmConnEvt(reinterpret_cast<dmEvt_t *>(pEvt));
}

// Passes a controller record about a link on as a DM event of that link.
void passOn(hciEvt_t *pEvt, uint16_t handle, uint8_t dmEvent)
{
    dmConnCcb_t *pCcb = dmConnCcbByHandle(handle);
    if (pCcb == nullptr)
    {
        return;
    }
    pEvt->hdr.event = dmEvent;
    pEvt->hdr.param = pCcb->connId;
    dmConnEvt(reinterpret_cast<dmEvt_t *>(pEvt));
}

void remConnParamReq(hciEvt_t *pEvt)
{
    dmConnCcb_t *pCcb = dmConnCcbByHandle(pEvt->leRemConnParamReq.handle);
    if (pCcb == nullptr)
    {
        return;
    }
    pCcb->remReqSource = DM_REM_REQ_LL;
    pEvt->hdr.event = DM_REM_CONN_PARAM_REQ_IND;
    pEvt->hdr.param = pCcb->connId;
    pEvt->hdr.status = HCI_SUCCESS;
    dmConnEvt(reinterpret_cast<dmEvt_t *>(pEvt));
}

} // namespace

// ---- Records ----

dmConnCcb_t *dmConnCcbById(dmConnId_t connId)
{
    return linkFind(dmConnCb.ccb, connId);
}

dmConnCcb_t *dmConnCcbByHandle(uint16_t handle)
{
    if (handle == HCI_HANDLE_NONE)
    {
        return nullptr;
    }
    for (dmConnCcb_t &c : dmConnCb.ccb)
    {
        if (c.connId != DM_CONN_ID_NONE && c.handle == handle)
        {
            return &c;
        }
    }
    return nullptr;
}

dmConnCcb_t *dmConnCcbAlloc(uint8_t state)
{
    for (dmConnId_t id = 1; id <= DM_CONN_MAX; id++)
    {
        if (linkFind(dmConnCb.ccb, id) == nullptr)
        {
            dmConnCcb_t *pCcb = linkOpen(dmConnCb.ccb, id);
            *pCcb = dmConnCcb_t{};
            pCcb->connId = id;
            pCcb->handle = HCI_HANDLE_NONE;
            pCcb->state = state;
            return pCcb;
        }
    }
    return nullptr;
}

void dmConnCcbFree(dmConnCcb_t *pCcb)
{
    pCcb->state = DM_CONN_STATE_IDLE;
    pCcb->handle = HCI_HANDLE_NONE;
    linkClose(pCcb);
}

dmConnId_t DmConnIdByHandle(uint16_t handle)
{
    dmConnCcb_t *pCcb = dmConnCcbByHandle(handle);
    return pCcb != nullptr ? pCcb->connId : DM_CONN_ID_NONE;
}

uint16_t DmConnHandle(dmConnId_t connId)
{
    dmConnCcb_t *pCcb = dmConnCcbById(connId);
    return pCcb != nullptr ? pCcb->handle : HCI_HANDLE_NONE;
}

// ---- Reset ----

void dmConnReset(void)
{
    // Open links are reported closed so that every client frees its state.
    for (dmConnCcb_t &c : dmConnCb.ccb)
    {
        if (c.connId != DM_CONN_ID_NONE)
        {
            closed(&c, HCI_SUCCESS, HCI_ERR_LOCAL_TERMINATED);
        }
        c.handle = HCI_HANDLE_NONE;
    }
    if (dmConnCb.connSpec.connIntervalMax == 0)
    {
        dmConnCb.connSpec = kDefaultConnSpec;
        dmConnCb.scanInterval = kInitScanInterval;
        dmConnCb.scanWindow = kInitScanInterval;
    }
}

// ---- Opening and closing ----

void DmConnSetConnSpec(hciConnSpec_t *pConnSpec)
{
    dmConnCb.connSpec = *pConnSpec;
}

dmConnId_t DmConnOpen(uint8_t clientId, uint8_t initPhys, uint8_t addrType, uint8_t *pAddr)
{
    (void)clientId;
    if ((initPhys & HCI_INIT_PHY_LE_1M_BIT) == 0 || connectingCcb() != nullptr)
    {
        return DM_CONN_ID_NONE;
    }
    dmConnCcb_t *pCcb = dmConnCcbAlloc(DM_CONN_STATE_CONNECTING);
    if (pCcb == nullptr)
    {
        return DM_CONN_ID_NONE;
    }
    pCcb->role = DM_ROLE_MASTER;
    pCcb->peerAddrType = addrType;
    std::memcpy(pCcb->peerAddr, pAddr, BDA_ADDR_LEN);
    HciLeCreateConnCmd(dmConnCb.scanInterval, dmConnCb.scanWindow, dmCb.initFiltPolicy, addrType,
                       pAddr, dmCb.ownAddrType, &dmConnCb.connSpec);
    return pCcb->connId;
}

dmConnId_t DmConnAccept(uint8_t clientId, uint8_t advHandle, uint8_t advType, uint16_t duration,
                        uint8_t maxEaEvents, uint8_t addrType, uint8_t *pAddr)
{
    (void)clientId;
    (void)advHandle;
    (void)maxEaEvents;
    if ((advType != DM_ADV_CONN_DIRECT && advType != DM_ADV_CONN_DIRECT_LO_DUTY) ||
        acceptingCcb() != nullptr || !dmAdvIdle())
    {
        return DM_CONN_ID_NONE;
    }
    dmConnCcb_t *pCcb = dmConnCcbAlloc(DM_CONN_STATE_ACCEPTING);
    if (pCcb == nullptr)
    {
        return DM_CONN_ID_NONE;
    }
    pCcb->role = DM_ROLE_SLAVE;
    pCcb->peerAddrType = addrType;
    std::memcpy(pCcb->peerAddr, pAddr, BDA_ADDR_LEN);
    dmAdvAccept(pCcb->connId, advType, duration, addrType, pAddr);
    return pCcb->connId;
}

void DmConnClose(uint8_t clientId, dmConnId_t connId, uint8_t reason)
{
    (void)clientId;
    dmConnCcb_t *pCcb = dmConnCcbById(connId);
    if (pCcb == nullptr)
    {
        return;
    }
    switch (pCcb->state)
    {
        case DM_CONN_STATE_CONNECTING:
            // The controller answers with LE Connection Complete, status
            // Unknown Connection Identifier, which ends the open.
            HciLeCreateConnCancelCmd();
            break;
        case DM_CONN_STATE_ACCEPTING:
        {
            uint8_t handle = DM_ADV_HANDLE_DEFAULT;
            DmAdvStop(1, &handle);
            break;
        }
        case DM_CONN_STATE_CONNECTED:
            pCcb->state = DM_CONN_STATE_DISCONNECTING;
            HciDisconnectCmd(pCcb->handle, reason);
            break;
        default:
            break;
    }
}

void dmConnCmdStatusFail(uint16_t opcode, uint16_t handle, uint8_t status)
{
    switch (opcode)
    {
        case HCI_OPCODE_LE_CREATE_CONN:
            if (dmConnCcb_t *pCcb = connectingCcb())
            {
                closed(pCcb, status, status);
            }
            break;
        case HCI_OPCODE_DISCONNECT:
            // The close ends here: its event with the controller's status.
            if (dmConnCcb_t *pCcb = dmConnCcbByHandle(handle))
            {
                closed(pCcb, status, status);
            }
            break;
        case HCI_OPCODE_LE_CONN_UPDATE:
            if (dmConnCcb_t *pCcb = dmConnCcbByHandle(handle))
            {
                updateFailed(pCcb, status);
            }
            break;
        case HCI_OPCODE_LE_READ_REMOTE_FEAT:
            if (dmConnCcb_t *pCcb = dmConnCcbByHandle(handle))
            {
                dmEvt_t evt{};
                evt.hdr.event = DM_REMOTE_FEATURES_IND;
                evt.hdr.param = pCcb->connId;
                evt.hdr.status = status;
                evt.readRemoteFeat.status = status;
                evt.readRemoteFeat.handle = handle;
                dmConnEvt(&evt);
            }
            break;
        default:
            break;
    }
}

// ---- Controller events of links ----

void dmConnHciEvt(hciEvt_t *pEvt)
{
    switch (pEvt->hdr.event)
    {
        case HCI_LE_CONN_CMPL_CBACK_EVT:
        case HCI_LE_ENHANCED_CONN_CMPL_CBACK_EVT:
            connOpened(pEvt);
            break;

        case HCI_DISCONNECT_CMPL_CBACK_EVT:
        {
            dmConnCcb_t *pCcb = dmConnCcbByHandle(pEvt->disconnectCmpl.handle);
            if (pCcb == nullptr)
            {
                break;
            }
            if (pEvt->disconnectCmpl.status != HCI_SUCCESS)
            {
                // The link stays up; the close ends with this status.
                closed(pCcb, pEvt->disconnectCmpl.status, pEvt->disconnectCmpl.status);
                break;
            }
            pEvt->hdr.event = DM_CONN_CLOSE_IND;
            pEvt->hdr.param = pCcb->connId;
            dmConnEvt(reinterpret_cast<dmEvt_t *>(pEvt));
            dmConnCcbFree(pCcb);
            break;
        }

        case HCI_LE_CONN_UPDATE_CMPL_CBACK_EVT:
        {
            dmConnCcb_t *pCcb = dmConnCcbByHandle(pEvt->leConnUpdateCmpl.handle);
            if (pCcb == nullptr)
            {
                break;
            }
            pCcb->updating = FALSE;
            passOn(pEvt, pEvt->leConnUpdateCmpl.handle, DM_CONN_UPDATE_IND);
            sendWaitingUpdate(pCcb);
            break;
        }

        case HCI_READ_RSSI_CMD_CMPL_CBACK_EVT:
            passOn(pEvt, pEvt->readRssiCmdCmpl.handle, DM_CONN_READ_RSSI_IND);
            break;

        case HCI_LE_READ_REMOTE_FEAT_CMPL_CBACK_EVT:
            passOn(pEvt, pEvt->leReadRemoteFeatCmpl.handle, DM_REMOTE_FEATURES_IND);
            break;

        case HCI_LE_DATA_LEN_CHANGE_CBACK_EVT:
            passOn(pEvt, pEvt->leDataLenChange.handle, DM_CONN_DATA_LEN_CHANGE_IND);
            break;

        case HCI_LE_REM_CONN_PARAM_REQ_CBACK_EVT:
            remConnParamReq(pEvt);
            break;

        default:
            break;
    }
}

// ---- Updates ----

void DmConnUpdate(dmConnId_t connId, hciConnSpec_t *pConnSpec)
{
    dmConnCcb_t *pCcb = dmConnCcbById(connId);
    if (pCcb == nullptr || pCcb->state != DM_CONN_STATE_CONNECTED)
    {
        return;
    }
    if (pCcb->role == DM_ROLE_MASTER)
    {
        HciLeConnUpdateCmd(pCcb->handle, pConnSpec);
        return;
    }
    // The host never starts the link layer's parameters request procedure
    // (HciGetLeSupFeat): a peripheral asks over L2CAP, one request at a time.
    if (pCcb->updating)
    {
        pCcb->updateWaiting = TRUE;
        pCcb->waitingSpec = *pConnSpec;
        return;
    }
    pCcb->updating = TRUE;
    L2cDmConnUpdateReq(pCcb->handle, pConnSpec);
}

void dmL2cConnUpdateCnf(uint16_t handle, uint8_t status)
{
    dmConnCcb_t *pCcb = dmConnCcbByHandle(handle);
    if (pCcb == nullptr)
    {
        return;
    }
    // Answered: a request that waited may go (a central that accepts but
    // never updates must not hold it back for ever).
    pCcb->updating = FALSE;
    // Accepted: the central's LE Connection Update completes it.
    if (status != HCI_SUCCESS)
    {
        updateFailed(pCcb, status);
    }
    sendWaitingUpdate(pCcb);
}

void dmL2cConnUpdateInd(uint8_t identifier, uint16_t handle, hciConnSpec_t *pConnSpec)
{
    dmConnCcb_t *pCcb = dmConnCcbByHandle(handle);
    if (pCcb == nullptr)
    {
        return;
    }
    pCcb->remReqSource = DM_REM_REQ_L2C;
    pCcb->remReqIdentifier = identifier;
    dmEvt_t evt{};
    evt.hdr.event = DM_REM_CONN_PARAM_REQ_IND;
    evt.hdr.param = pCcb->connId;
    evt.remConnParamReq.handle = handle;
    evt.remConnParamReq.intervalMin = pConnSpec->connIntervalMin;
    evt.remConnParamReq.intervalMax = pConnSpec->connIntervalMax;
    evt.remConnParamReq.latency = pConnSpec->connLatency;
    evt.remConnParamReq.timeout = pConnSpec->supTimeout;
    dmConnEvt(&evt);
}

void DmRemoteConnParamReqReply(dmConnId_t connId, hciConnSpec_t *pConnSpec)
{
    dmConnCcb_t *pCcb = dmConnCcbById(connId);
    if (pCcb == nullptr)
    {
        return;
    }
    if (pCcb->remReqSource == DM_REM_REQ_L2C)
    {
        L2cDmConnUpdateRsp(pCcb->remReqIdentifier, pCcb->handle, L2C_CONN_PARAM_ACCEPTED);
        HciLeConnUpdateCmd(pCcb->handle, pConnSpec);
    }
    else
    {
        HciLeRemoteConnParamReqReply(pCcb->handle, pConnSpec->connIntervalMin,
                                     pConnSpec->connIntervalMax, pConnSpec->connLatency,
                                     pConnSpec->supTimeout, pConnSpec->minCeLen,
                                     pConnSpec->maxCeLen);
    }
    pCcb->remReqSource = DM_REM_REQ_NONE;
}

void DmRemoteConnParamReqNegReply(dmConnId_t connId, uint8_t reason)
{
    dmConnCcb_t *pCcb = dmConnCcbById(connId);
    if (pCcb == nullptr)
    {
        return;
    }
    if (pCcb->remReqSource == DM_REM_REQ_L2C)
    {
        L2cDmConnUpdateRsp(pCcb->remReqIdentifier, pCcb->handle, L2C_CONN_PARAM_REJECTED);
    }
    else
    {
        HciLeRemoteConnParamReqNegReply(pCcb->handle, reason);
    }
    pCcb->remReqSource = DM_REM_REQ_NONE;
}

// ---- Link facts and small requests ----

void DmConnSetIdle(dmConnId_t connId, uint16_t idleMask, uint8_t idle)
{
    if (dmConnCcb_t *pCcb = dmConnCcbById(connId))
    {
        if (idle == DM_CONN_IDLE)
        {
            pCcb->idleMask = static_cast<uint16_t>(pCcb->idleMask & ~idleMask);
        }
        else
        {
            pCcb->idleMask = static_cast<uint16_t>(pCcb->idleMask | idleMask);
        }
    }
}

uint16_t DmConnCheckIdle(dmConnId_t connId)
{
    dmConnCcb_t *pCcb = dmConnCcbById(connId);
    return pCcb != nullptr ? pCcb->idleMask : 0;
}

void DmConnSetDataLen(dmConnId_t connId, uint16_t txOctets, uint16_t txTime)
{
    if (dmConnCcb_t *pCcb = dmConnCcbById(connId))
    {
        HciLeSetDataLen(pCcb->handle, txOctets, txTime);
    }
}

void DmConnReadRssi(dmConnId_t connId)
{
    if (dmConnCcb_t *pCcb = dmConnCcbById(connId))
    {
        HciReadRssiCmd(pCcb->handle);
    }
}

void DmReadRemoteFeatures(dmConnId_t connId)
{
    if (dmConnCcb_t *pCcb = dmConnCcbById(connId))
    {
        HciLeReadRemoteFeatCmd(pCcb->handle);
    }
}

uint8_t *DmConnPeerAddr(dmConnId_t connId)
{
    // An unknown link has the all-zero address, never a null pointer.
    static uint8_t noAddr[BDA_ADDR_LEN];
    dmConnCcb_t *pCcb = dmConnCcbById(connId);
    if (pCcb == nullptr)
    {
        std::memset(noAddr, 0, sizeof(noAddr));
        return noAddr;
    }
    return pCcb->peerAddr;
}

uint8_t DmConnPeerAddrType(dmConnId_t connId)
{
    dmConnCcb_t *pCcb = dmConnCcbById(connId);
    return pCcb != nullptr ? pCcb->peerAddrType : 0;
}

uint8_t DmConnRole(dmConnId_t connId)
{
    dmConnCcb_t *pCcb = dmConnCcbById(connId);
    return pCcb != nullptr ? pCcb->role : 0;
}

uint8_t DmConnSecLevel(dmConnId_t connId)
{
    dmConnCcb_t *pCcb = dmConnCcbById(connId);
    return pCcb != nullptr ? pCcb->sec.secLevel : DM_SEC_LEVEL_NONE;
}

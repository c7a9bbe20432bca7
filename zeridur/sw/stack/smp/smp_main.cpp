// SMP core: the per-link records, the checks every received PDU passes,
// the start and end of a pairing (time-out, repeated-attempts guard), the
// handler that takes calculation results and timers, and the device
// manager's calls into SMP.
//
// Input rules, one place for all: a PDU of unknown code is answered with
// Command Not Supported, one whose length is not its code's with Invalid
// Parameters, one this side never takes (a Pairing Request at the central,
// a Security Request at the peripheral) with Command Not Supported, and
// any other PDU the pairing does not expect now (a second Pairing Request
// included) with Unspecified Reason. A running pairing ends with the
// reason on both sides; with none running only Pairing Failed goes out.
//
// A pairing that gets no PDU out for SMP_TIMEOUT_SEC fails with
// SMP_ERR_TIMEOUT and SMP is silent on the link from then on (nothing sent,
// nothing taken) until it closes. After pSmpCfg->maxAttempts failed
// pairings a link refuses Pairing Requests with Repeated Attempts until
// pSmpCfg->attemptTimeout has passed; a successful pairing clears the
// count.

#include <cstring>

#include "byte_stream.h"
#include "dm_api.h"
#include "l2c_api.h"
#include "link_table.h"
#include "smp_main.h"
#include "wsf_msg.h"
#include "wsf_trace.h"
#include "wstr.h"

smpCb_t smpCb;

namespace
{

// The default configuration, the one the applications use too.
smpCfg_t smpDefaultCfg = {3000, SMP_IO_NO_IN_NO_OUT, 7, 16, 3, 0};

// Length of each PDU, code included; 0: no such code.
constexpr uint8_t kPduLen[SMP_CMD_MAX] = {
    0,  // 0x00
    7,  // Pairing Request
    7,  // Pairing Response
    17, // Pairing Confirm
    17, // Pairing Random
    2,  // Pairing Failed
    17, // Encryption Information
    11, // Master Identification
    17, // Identity Information
    8,  // Identity Address Information
    17, // Signing Information
    2,  // Security Request
    65, // Pairing Public Key
    17, // Pairing DHKey Check
    2,  // Keypress Notification
};

constexpr uint8_t kMinKeyLen = 7;
constexpr uint8_t kMaxKeyLen = 16;

// Answers a PDU that cannot be taken.
void reject(smpCcb_t *c, uint8_t reason)
{
    if (c->p.state != SMP_ST_IDLE)
    {
        smpFail(c, reason, TRUE);
    }
    else
    {
        smpSendPdu(c, SMP_CMD_PAIR_FAIL, &reason, 1);
    }
}

void endPairing(smpCcb_t *c)
{
    WsfTimerStop(&c->pairTimer);
    c->p = smpPairing_t{};
    c->seq++;
    DmConnSetIdle(smpConnId(c), DM_IDLE_SMP_PAIR, DM_CONN_IDLE);
}

void startPairing(smpCcb_t *c, uint8_t state)
{
    c->p = smpPairing_t{};
    c->seq++;
    c->p.state = state;
    c->pairTimer.msg.param = smpToken(c);
    WsfTimerStartSec(&c->pairTimer, SMP_TIMEOUT_SEC);
    DmConnSetIdle(smpConnId(c), DM_IDLE_SMP_PAIR, DM_CONN_BUSY);
}

// The fields of a Pairing Request or Response this side can work with.
bool validPairPdu(const uint8_t *p)
{
    return p[1] <= SMP_IO_KEY_DISP && p[2] <= SMP_OOB_DATA_PRESENT && p[4] >= kMinKeyLen &&
           p[4] <= kMaxKeyLen;
}

// Both sides have spoken: the pairing's method, keys and level. Returns 0
// or the reason the pairing cannot go on.
uint8_t negotiate(smpCcb_t *c)
{
    smpPairing_t &p = c->p;
    p.sc = (p.preq[3] & p.pres[3] & SMP_AUTH_SC_FLAG) != 0;
    p.keyLen = p.preq[4] < p.pres[4] ? p.preq[4] : p.pres[4];
    if (p.keyLen < pSmpCfg->minKeyLen)
    {
        return SMP_ERR_ENC_KEY_SIZE;
    }
    p.method = smpPairingMethod(p.sc, p.preq, p.pres);
    if (((pSmpCfg->auth & SMP_AUTH_MITM_FLAG) && p.method == SMP_METHOD_JUST_WORKS) ||
        ((pSmpCfg->auth & SMP_AUTH_SC_FLAG) && !p.sc))
    {
        return SMP_ERR_AUTH_REQ;
    }
    p.iDist = static_cast<uint8_t>(p.preq[5] & p.pres[5] & SMP_KEY_DIST_MASK);
    p.rDist = static_cast<uint8_t>(p.preq[6] & p.pres[6] & SMP_KEY_DIST_MASK);
    const bool authenticated = p.method != SMP_METHOD_JUST_WORKS;
    p.auth = static_cast<uint8_t>((p.preq[3] & p.pres[3] & SMP_AUTH_BOND_FLAG) |
                                  (authenticated ? SMP_AUTH_MITM_FLAG : 0) |
                                  (p.sc ? SMP_AUTH_SC_FLAG : 0));
    p.secLevel = !authenticated ? DM_SEC_LEVEL_ENC
                 : p.sc         ? DM_SEC_LEVEL_ENC_LESC
                                : DM_SEC_LEVEL_ENC_AUTH;
    return 0;
}

// A Pairing Request at the responder.
void recvPairReq(smpCcb_t *c, const uint8_t *pPdu)
{
    if (!validPairPdu(pPdu))
    {
        reject(c, SMP_ERR_INVALID_PARAM);
        return;
    }
    startPairing(c, SMP_ST_WAIT_APP_RSP);
    // Kept as it crossed the air: c1 and f6 take it so, bits this side
    // cannot use (a desktop host's link-key bit, reserved AuthReq bits)
    // included. The application is offered only the keys SMP distributes.
    std::memcpy(c->p.preq, pPdu, SMP_PAIR_PDU_LEN);
    dmEvt_t evt{};
    evt.pairInd.auth = pPdu[3];
    evt.pairInd.oob = pPdu[2] == SMP_OOB_DATA_PRESENT;
    evt.pairInd.iKeyDist = static_cast<uint8_t>(pPdu[5] & SMP_KEY_DIST_MASK);
    evt.pairInd.rKeyDist = static_cast<uint8_t>(pPdu[6] & SMP_KEY_DIST_MASK);
    smpDmEvt(c, &evt, DM_SEC_PAIR_IND, HCI_SUCCESS);
}

// A Pairing Response at the initiator.
void recvPairRsp(smpCcb_t *c, const uint8_t *pPdu)
{
    if (!validPairPdu(pPdu))
    {
        smpFail(c, SMP_ERR_INVALID_PARAM, TRUE);
        return;
    }
    // As it crossed the air (see recvPairReq); negotiate() takes only the
    // keys both PDUs name, so a responder cannot take on keys the initiator
    // did not offer.
    std::memcpy(c->p.pres, pPdu, SMP_PAIR_PDU_LEN);
    const uint8_t reason = negotiate(c);
    if (reason != 0)
    {
        smpFail(c, reason, TRUE);
        return;
    }
    c->p.state = SMP_ST_AUTH;
    smpStartAuth(c);
}

void recv(dmConnId_t connId, uint16_t len, const uint8_t *pPdu)
{
    smpCcb_t *c = smpCcbById(connId);
    if (c == nullptr || c->silent)
    {
        return;
    }
    ByteReader r(pPdu, len);
    const uint8_t code = r.u8();
    if (!r.ok())
    {
        reject(c, SMP_ERR_INVALID_PARAM);
        return;
    }
    if (code >= SMP_CMD_MAX || kPduLen[code] == 0)
    {
        reject(c, SMP_ERR_COMMAND_NOT_SUP);
        return;
    }
    if (len != kPduLen[code])
    {
        reject(c, SMP_ERR_INVALID_PARAM);
        return;
    }
    const uint8_t *pParams = pPdu + 1;
    smpPairing_t &p = c->p;

    switch (code)
    {
        case SMP_CMD_PAIR_FAIL:
            // Never answered, whatever the state.
            if (p.state != SMP_ST_IDLE)
            {
                smpFail(c, pParams[0], FALSE);
            }
            return;

        case SMP_CMD_KEYPRESS:
            // This side never asks for keypress notifications; any that
            // come are only a display nicety of the peer's and are dropped.
            return;

        case SMP_CMD_SECURITY_REQ:
            if (c->role != DM_ROLE_MASTER)
            {
                reject(c, SMP_ERR_COMMAND_NOT_SUP);
            }
            else if (p.state == SMP_ST_IDLE)
            {
                dmEvt_t evt{};
                evt.slaveInd.auth = pParams[0];
                smpDmEvt(c, &evt, DM_SEC_SLAVE_REQ_IND, HCI_SUCCESS);
            }
            // During a pairing a Security Request has nothing to add.
            return;

        case SMP_CMD_PAIR_REQ:
            if (c->role != DM_ROLE_SLAVE)
            {
                reject(c, SMP_ERR_COMMAND_NOT_SUP);
            }
            else if (!smpCb.responder)
            {
                reject(c, SMP_ERR_PAIRING_NOT_SUP);
            }
            else if (p.state != SMP_ST_IDLE)
            {
                reject(c, SMP_ERR_UNSPECIFIED);
            }
            else if (c->lockout)
            {
                const uint8_t reason = SMP_ERR_ATTEMPTS;
                smpSendPdu(c, SMP_CMD_PAIR_FAIL, &reason, 1);
            }
            else
            {
                recvPairReq(c, pPdu);
            }
            return;

        default:
            break;
    }

    if (p.state == SMP_ST_IDLE || (p.expect & SMP_EXPECT(code)) == 0)
    {
        reject(c, SMP_ERR_UNSPECIFIED);
        return;
    }
    p.expect = static_cast<uint16_t>(p.expect & ~SMP_EXPECT(code));
    switch (code)
    {
        case SMP_CMD_PAIR_RSP:
            recvPairRsp(c, pPdu);
            break;
        case SMP_CMD_PAIR_CNF:
            std::memcpy(p.peerCnf, pParams, SMP_KEY_LEN);
            p.peerCnfRcvd = TRUE;
            smpProgress(c);
            break;
        case SMP_CMD_PAIR_RAND:
            std::memcpy(p.peerRand, pParams, SMP_KEY_LEN);
            p.peerRandRcvd = TRUE;
            smpProgress(c);
            break;
        case SMP_CMD_PUBLIC_KEY:
            smpScPublicKey(c, pParams);
            break;
        case SMP_CMD_DHKEY_CHECK:
            std::memcpy(p.peerCheck, pParams, SMP_KEY_LEN);
            p.peerCheckRcvd = TRUE;
            smpProgress(c);
            break;
        default: // key distribution
            smpKeysRecv(c, code, pParams);
            break;
    }
}

void l2cDataCback(dmConnId_t connId, uint16_t len, const uint8_t *pPdu)
{
    recv(connId, len, pPdu);
}

void l2cCtrlCback(wsfMsgHdr_t *)
{
    // SMP sends little and waits for answers: flow control needs nothing.
}

void linkOpened(dmEvt_t *pEvt)
{
    smpCcb_t *c = linkOpen(smpCb.ccb, static_cast<dmConnId_t>(pEvt->hdr.param));
    if (c == nullptr)
    {
        return;
    }
    const uint8_t seq = c->seq;
    WsfTimerStop(&c->pairTimer);
    WsfTimerStop(&c->attemptTimer);
    *c = smpCcb_t{};
    c->seq = static_cast<uint8_t>(seq + 1);
    c->pairTimer.handlerId = smpCb.handlerId;
    c->pairTimer.msg.event = SMP_MSG_PAIR_TIMEOUT;
    c->attemptTimer.handlerId = smpCb.handlerId;
    c->attemptTimer.msg.event = SMP_MSG_ATTEMPT_TIMEOUT;
    c->attemptTimer.msg.param = pEvt->hdr.param;
    c->connId = static_cast<dmConnId_t>(pEvt->hdr.param);

    const hciLeConnCmplEvt_t &e = pEvt->connOpen;
    c->handle = e.handle;
    c->role = e.role;
    // The addresses on the air, which pairing binds: a private address the
    // controller made or resolved, else the link's own and peer addresses.
    static const bdAddr_t kNone = {};
    if (std::memcmp(e.localRpa, kNone, BDA_ADDR_LEN) != 0)
    {
        c->ownAddrType = DM_ADDR_RANDOM;
        std::memcpy(c->ownAddr, e.localRpa, BDA_ADDR_LEN);
    }
    else
    {
        std::memcpy(c->ownAddr, dmOwnAddr(&c->ownAddrType), BDA_ADDR_LEN);
    }
    if (std::memcmp(e.peerRpa, kNone, BDA_ADDR_LEN) != 0)
    {
        c->peerAddrType = DM_ADDR_RANDOM;
        std::memcpy(c->peerAddr, e.peerRpa, BDA_ADDR_LEN);
    }
    else
    {
        c->peerAddrType = static_cast<uint8_t>(DmHostAddrType(e.addrType) & 1);
        std::memcpy(c->peerAddr, e.peerAddr, BDA_ADDR_LEN);
    }
}

void dmCback(dmEvt_t *pEvt)
{
    smpCcb_t *c = smpCcbById(static_cast<dmConnId_t>(pEvt->hdr.param));
    switch (pEvt->hdr.event)
    {
        case DM_CONN_OPEN_IND:
            linkOpened(pEvt);
            break;

        case DM_CONN_CLOSE_IND:
            if (c != nullptr)
            {
                // The link's state goes with it; the close itself tells the
                // application that a running pairing ended.
                WsfTimerStop(&c->pairTimer);
                WsfTimerStop(&c->attemptTimer);
                c->p = smpPairing_t{};
                c->seq++;
                linkClose(c);
            }
            break;

        case DM_SEC_ENCRYPT_IND:
            // Keys go once the application has heard of the encryption:
            // from the handler, after this event has reached every client.
            if (c != nullptr && c->p.state == SMP_ST_WAIT_ENC && c->p.encStarted &&
                !pEvt->encryptInd.usingLtk)
            {
                c->encDone = TRUE;
                WsfSetEvent(smpCb.handlerId, SMP_EVT_ENCRYPTED);
            }
            break;

        case DM_SEC_ENCRYPT_FAIL_IND:
            if (c != nullptr && c->p.state == SMP_ST_WAIT_ENC)
            {
                smpFail(c, SMP_ERR_UNSPECIFIED, TRUE);
            }
            break;

        default:
            break;
    }
}

// The link and pairing a message's tag names, or null when the pairing has
// ended since.
smpCcb_t *ccbByToken(uint16_t token)
{
    smpCcb_t *c = smpCcbById(static_cast<dmConnId_t>(token & 0xFF));
    if (c == nullptr || c->seq != (token >> 8) || c->p.state == SMP_ST_IDLE)
    {
        return nullptr;
    }
    return c;
}

void calcDone(wsfMsgHdr_t *pMsg)
{
    smpCcb_t *c = ccbByToken(pMsg->param);
    if (c == nullptr || c->p.calc == SMP_CALC_NONE)
    {
        return;
    }
    const uint8_t calc = c->p.calc;
    c->p.calc = SMP_CALC_NONE;
    if (pMsg->status != HCI_SUCCESS)
    {
        smpFail(c, SMP_ERR_UNSPECIFIED, TRUE);
        return;
    }
    // secCalcMsg_t and smpF5Msg_t: the result bytes follow the header.
    const uint8_t *pOut = reinterpret_cast<const uint8_t *>(pMsg) + sizeof(wsfMsgHdr_t);
    if (c->p.sc)
    {
        smpScCalcDone(c, calc, pOut);
    }
    else
    {
        smpLegacyCalcDone(c, calc, pOut);
    }
}

void initRecords()
{
    for (smpCcb_t &c : smpCb.ccb)
    {
        c.pairTimer.handlerId = smpCb.handlerId;
        c.pairTimer.msg.event = SMP_MSG_PAIR_TIMEOUT;
        c.attemptTimer.handlerId = smpCb.handlerId;
        c.attemptTimer.msg.event = SMP_MSG_ATTEMPT_TIMEOUT;
    }
}

} // namespace

smpCfg_t *pSmpCfg = &smpDefaultCfg;

// ---- Records ----

smpCcb_t *smpCcbById(dmConnId_t connId)
{
    return linkFind(smpCb.ccb, connId);
}

dmConnId_t smpConnId(const smpCcb_t *pCcb)
{
    return static_cast<dmConnId_t>(pCcb - smpCb.ccb + 1);
}

uint16_t smpToken(const smpCcb_t *pCcb)
{
    return static_cast<uint16_t>(smpConnId(pCcb) | (pCcb->seq << 8));
}

// ---- Sending and ending ----

bool_t smpSendPdu(smpCcb_t *c, uint8_t code, const uint8_t *pParams, uint8_t len)
{
    if (c->silent)
    {
        return FALSE;
    }
    const uint16_t pduLen = static_cast<uint16_t>(1 + len);
    auto *pPacket =
        static_cast<uint8_t *>(WsfMsgAlloc(static_cast<uint16_t>(L2C_PAYLOAD_START + pduLen)));
    if (pPacket == nullptr)
    {
        return FALSE;
    }
    pPacket[L2C_PAYLOAD_START] = code;
    if (len != 0)
    {
        std::memcpy(pPacket + L2C_PAYLOAD_START + 1, pParams, len);
    }
    if (c->p.state != SMP_ST_IDLE)
    {
        WsfTimerStartSec(&c->pairTimer, SMP_TIMEOUT_SEC);
    }
    L2cDataReq(L2C_CID_SMP, c->handle, pduLen, pPacket);
    return TRUE;
}

bool_t smpSendStep(smpCcb_t *c, uint8_t code, const uint8_t *pParams, uint8_t len)
{
    if (!smpSendPdu(c, code, pParams, len))
    {
        smpFail(c, SMP_ERR_MEMORY, FALSE);
        return FALSE;
    }
    return TRUE;
}

bool_t smpRand(smpCcb_t *c, uint8_t *pOut, uint8_t len)
{
    if (!SecRand(pOut, len))
    {
        smpFail(c, SMP_ERR_UNSPECIFIED, TRUE);
        return FALSE;
    }
    return TRUE;
}

void smpMaskKey(uint8_t *pKey, uint8_t keyLen)
{
    if (keyLen < SMP_KEY_LEN)
    {
        std::memset(pKey + keyLen, 0, SMP_KEY_LEN - keyLen);
    }
}

void smpRev16(uint8_t *pDst, const uint8_t *pSrc)
{
    WStrReverseCpy(pDst, pSrc, SMP_KEY_LEN);
}

namespace
{
void addrOf(uint8_t type, const uint8_t *pAddr, uint8_t *pOut)
{
    pOut[0] = type;
    for (unsigned i = 0; i < BDA_ADDR_LEN; i++)
    {
        pOut[1 + i] = pAddr[BDA_ADDR_LEN - 1 - i];
    }
}
} // namespace

void smpAddrA(const smpCcb_t *c, uint8_t *pOut)
{
    if (c->role == DM_ROLE_MASTER)
    {
        addrOf(c->ownAddrType, c->ownAddr, pOut);
    }
    else
    {
        addrOf(c->peerAddrType, c->peerAddr, pOut);
    }
}

void smpAddrB(const smpCcb_t *c, uint8_t *pOut)
{
    if (c->role == DM_ROLE_MASTER)
    {
        addrOf(c->peerAddrType, c->peerAddr, pOut);
    }
    else
    {
        addrOf(c->ownAddrType, c->ownAddr, pOut);
    }
}

void smpStartEncryption(smpCcb_t *c)
{
    c->p.encStarted = TRUE;
    const uint8_t noRand[8] = {};
    dmSecStartEncryption(smpConnId(c), c->p.key, noRand, 0, c->p.secLevel, FALSE);
}

void smpDmEvt(smpCcb_t *c, dmEvt_t *pEvt, uint8_t event, uint8_t status)
{
    pEvt->hdr.param = smpConnId(c);
    pEvt->hdr.event = event;
    pEvt->hdr.status = status;
    dmConnEvt(pEvt);
}

void smpFail(smpCcb_t *c, uint8_t reason, bool_t sendPdu)
{
    if (c->p.state == SMP_ST_IDLE)
    {
        return;
    }
    if (c->p.ltkWaiting)
    {
        // The controller still waits for an answer to the central's request.
        HciLeLtkReqNegReplCmd(c->handle);
    }
    if (sendPdu)
    {
        smpSendPdu(c, SMP_CMD_PAIR_FAIL, &reason, 1);
    }
    endPairing(c);
    if (c->attempts < 0xFF)
    {
        c->attempts++;
    }
    if (c->attempts >= pSmpCfg->maxAttempts && !c->lockout)
    {
        c->lockout = TRUE;
        WsfTimerStartMs(&c->attemptTimer, pSmpCfg->attemptTimeout);
    }
    dmEvt_t evt{};
    smpDmEvt(c, &evt, DM_SEC_PAIR_FAIL_IND, reason);
}

void smpComplete(smpCcb_t *c)
{
    const uint8_t auth = c->p.auth;
    endPairing(c);
    c->attempts = 0;
    dmEvt_t evt{};
    evt.pairCmpl.auth = auth;
    smpDmEvt(c, &evt, DM_SEC_PAIR_CMPL_IND, HCI_SUCCESS);
}

bool_t smpCalcStarted(smpCcb_t *c, uint8_t calc, bool_t started)
{
    if (!started)
    {
        smpFail(c, SMP_ERR_MEMORY, TRUE);
        return FALSE;
    }
    c->p.calc = calc;
    return TRUE;
}

uint8_t smpLocalAuth(smpCcb_t *c, uint8_t auth)
{
    const bool scRole = c->role == DM_ROLE_MASTER ? smpCb.scInitiator : smpCb.scResponder;
    const bool sc = scRole && smpCb.localKeySet && dmSecLescEnabled();
    auth = static_cast<uint8_t>(auth & ~SMP_AUTH_KP_FLAG);
    if (!sc)
    {
        auth = static_cast<uint8_t>(auth & ~SMP_AUTH_SC_FLAG);
    }
    return auth;
}

// ---- The pairing's course ----

void smpStartAuth(smpCcb_t *c)
{
    smpPairing_t &p = c->p;
    const bool initiator = c->role == DM_ROLE_MASTER;
    p.expect = 0;
    dmEvt_t evt{};
    bool ask = false;
    switch (p.method)
    {
        case SMP_METHOD_JUST_WORKS:
        case SMP_METHOD_NUMERIC:
            p.authReady = TRUE; // TK 0; the comparison is asked for later
            break;
        case SMP_METHOD_OOB:
            evt.authReq.oob = TRUE;
            ask = true;
            break;
        default: // passkey entry
            evt.authReq.display = smpDisplaysPasskey(p.method, initiator);
            ask = true;
            break;
    }
    if (p.sc)
    {
        smpScStart(c);
    }
    else if (!initiator)
    {
        p.expect = SMP_EXPECT(SMP_CMD_PAIR_CNF);
    }
    if (p.state != SMP_ST_AUTH)
    {
        return; // the start failed
    }
    if (ask)
    {
        // The application may answer at once, from inside the event.
        smpDmEvt(c, &evt, DM_SEC_AUTH_REQ_IND, HCI_SUCCESS);
    }
    smpProgress(c);
}

void smpProgress(smpCcb_t *c)
{
    if (c->p.state != SMP_ST_AUTH || c->p.calc != SMP_CALC_NONE)
    {
        return;
    }
    if (c->p.sc)
    {
        smpScProgress(c);
    }
    else
    {
        smpLegacyProgress(c);
    }
}

// ---- The device manager's calls ----

void smpDmPairReq(dmConnId_t connId, bool_t oob, uint8_t auth, uint8_t iKeyDist, uint8_t rKeyDist)
{
    smpCcb_t *c = smpCcbById(connId);
    if (c == nullptr || c->role != DM_ROLE_MASTER || !smpCb.initiator || c->p.state != SMP_ST_IDLE)
    {
        return;
    }
    if (c->silent || c->lockout)
    {
        dmEvt_t evt{};
        smpDmEvt(c, &evt, DM_SEC_PAIR_FAIL_IND, c->silent ? SMP_ERR_TIMEOUT : SMP_ERR_ATTEMPTS);
        return;
    }
    startPairing(c, SMP_ST_WAIT_RSP);
    smpPairing_t &p = c->p;
    p.preq[0] = SMP_CMD_PAIR_REQ;
    p.preq[1] = pSmpCfg->ioCap;
    p.preq[2] = oob ? SMP_OOB_DATA_PRESENT : SMP_OOB_DATA_NONE;
    p.preq[3] = smpLocalAuth(c, auth);
    p.preq[4] = pSmpCfg->maxKeyLen;
    p.preq[5] = static_cast<uint8_t>(iKeyDist & SMP_KEY_DIST_MASK);
    p.preq[6] = static_cast<uint8_t>(rKeyDist & SMP_KEY_DIST_MASK);
    p.expect = SMP_EXPECT(SMP_CMD_PAIR_RSP);
    smpSendStep(c, SMP_CMD_PAIR_REQ, p.preq + 1, SMP_PAIR_PDU_LEN - 1);
}

void smpDmPairRsp(dmConnId_t connId, bool_t oob, uint8_t auth, uint8_t iKeyDist, uint8_t rKeyDist)
{
    smpCcb_t *c = smpCcbById(connId);
    if (c == nullptr || c->p.state != SMP_ST_WAIT_APP_RSP)
    {
        return;
    }
    smpPairing_t &p = c->p;
    p.pres[0] = SMP_CMD_PAIR_RSP;
    p.pres[1] = pSmpCfg->ioCap;
    p.pres[2] = oob ? SMP_OOB_DATA_PRESENT : SMP_OOB_DATA_NONE;
    p.pres[3] = smpLocalAuth(c, auth);
    p.pres[4] = pSmpCfg->maxKeyLen;
    p.pres[5] = static_cast<uint8_t>(iKeyDist & p.preq[5] & SMP_KEY_DIST_MASK);
    p.pres[6] = static_cast<uint8_t>(rKeyDist & p.preq[6] & SMP_KEY_DIST_MASK);
    const uint8_t reason = negotiate(c);
    if (reason != 0)
    {
        smpFail(c, reason, TRUE);
        return;
    }
    p.state = SMP_ST_AUTH;
    if (smpSendStep(c, SMP_CMD_PAIR_RSP, p.pres + 1, SMP_PAIR_PDU_LEN - 1))
    {
        smpStartAuth(c);
    }
}

void smpDmSlaveReq(dmConnId_t connId, uint8_t auth)
{
    smpCcb_t *c = smpCcbById(connId);
    if (c == nullptr || c->role != DM_ROLE_SLAVE || c->p.state != SMP_ST_IDLE)
    {
        return;
    }
    const uint8_t a = smpLocalAuth(c, auth);
    smpSendPdu(c, SMP_CMD_SECURITY_REQ, &a, 1);
}

void smpDmCancel(dmConnId_t connId, uint8_t reason)
{
    if (smpCcb_t *c = smpCcbById(connId))
    {
        smpFail(c, reason, TRUE);
    }
}

void smpDmAuthRsp(dmConnId_t connId, uint8_t len, const uint8_t *pData)
{
    smpCcb_t *c = smpCcbById(connId);
    if (c == nullptr || c->p.state != SMP_ST_AUTH || c->p.authReady)
    {
        return;
    }
    smpPairing_t &p = c->p;
    if (p.method == SMP_METHOD_OOB)
    {
        // Legacy: the TK; Secure Connections: the data came with DmSecSetOob.
        const uint8_t want = p.sc ? 0 : SMP_OOB_LEN;
        if (len != want || (len != 0 && pData == nullptr))
        {
            smpFail(c, SMP_ERR_OOB, TRUE);
            return;
        }
        if (!p.sc)
        {
            std::memcpy(p.tk, pData, SMP_OOB_LEN);
        }
    }
    else if (p.method != SMP_METHOD_JUST_WORKS && p.method != SMP_METHOD_NUMERIC)
    {
        ByteReader r(pData, len);
        const uint32_t passkey = r.u24();
        if (!r.done() || passkey > SMP_PASSKEY_MAX)
        {
            smpFail(c, SMP_ERR_PASSKEY_ENTRY, TRUE);
            return;
        }
        p.passkey = passkey;
        ByteWriter tk(p.tk, sizeof(p.tk));
        tk.u24(passkey);
        tk.zeros(tk.left());
    }
    else
    {
        return; // nothing was asked
    }
    p.authReady = TRUE;
    smpProgress(c);
}

void smpDmCompareRsp(dmConnId_t connId, bool_t valid)
{
    smpCcb_t *c = smpCcbById(connId);
    if (c == nullptr || c->p.state != SMP_ST_AUTH || c->p.method != SMP_METHOD_NUMERIC ||
        !c->p.compareShown || c->p.userOk)
    {
        return;
    }
    if (!valid)
    {
        smpFail(c, SMP_ERR_NUMERIC_COMPARISON, TRUE);
        return;
    }
    c->p.userOk = TRUE;
    smpProgress(c);
}

void smpDmSetOob(dmConnId_t connId, const dmSecLescOobCfg_t *pConfig)
{
    smpCcb_t *c = smpCcbById(connId);
    if (c != nullptr && c->p.state != SMP_ST_IDLE && pConfig != nullptr)
    {
        c->p.oob = *pConfig;
    }
}

void smpDmSetEccKey(const secEccKey_t *pKey)
{
    std::memcpy(smpCb.localKey.pubKey_x, pKey->pubKey_x, SEC_ECC_KEY_LEN);
    std::memcpy(smpCb.localKey.pubKey_y, pKey->pubKey_y, SEC_ECC_KEY_LEN);
    smpCb.localKeySet = TRUE;
}

void smpDmReset(void)
{
    // The key belonged to the controller's key pair from before the reset:
    // a Secure Connections pairing with it could not agree on a DHKey, and
    // a key request that fails after the reset must leave SC off.
    smpCb.localKeySet = FALSE;
    smpCb.localKey = secEccKey_t{};
}

bool_t smpDmLtkReq(dmConnId_t connId, const uint8_t *pRand, uint16_t ediv)
{
    smpCcb_t *c = smpCcbById(connId);
    if (c == nullptr || c->p.state == SMP_ST_IDLE)
    {
        return FALSE;
    }
    static const uint8_t kNoRand[8] = {};
    smpPairing_t &p = c->p;
    const bool forPairing =
        c->role == DM_ROLE_SLAVE && ediv == 0 && std::memcmp(pRand, kNoRand, sizeof(kNoRand)) == 0;
    if (forPairing && p.state == SMP_ST_WAIT_ENC && p.keyReady)
    {
        p.encStarted = TRUE;
        dmSecLtkReply(connId, p.key, p.secLevel, FALSE);
        return TRUE;
    }
    // Legacy: the central has all it needs for the STK once our Pairing
    // Random is out, while ours still comes back from the controller (and
    // this side may be busy besides): the request waits for it and is
    // answered when it is there (smpLegacyCalcDone).
    if (forPairing && p.state == SMP_ST_AUTH && !p.sc && p.localRandSent &&
        p.calc == SMP_CALC_KEY && !p.ltkWaiting)
    {
        p.ltkWaiting = TRUE;
        return TRUE;
    }
    // The central starts encryption in the middle of the pairing: refused,
    // and the pairing is over.
    HciLeLtkReqNegReplCmd(c->handle);
    smpFail(c, SMP_ERR_UNSPECIFIED, TRUE);
    return TRUE;
}

// ---- Handler and bring-up ----

void SmpHandlerInit(wsfHandlerId_t handlerId)
{
    smpCb.handlerId = handlerId;
    initRecords();
    L2cRegister(L2C_CID_SMP, l2cDataCback, l2cCtrlCback);
    DmConnRegister(DM_CLIENT_ID_SMP, dmCback);
}

void SmpHandler(wsfEventMask_t event, wsfMsgHdr_t *pMsg)
{
    if (event & SMP_EVT_ENCRYPTED)
    {
        for (smpCcb_t &c : smpCb.ccb)
        {
            if (c.encDone)
            {
                c.encDone = FALSE;
                if (c.connId != DM_CONN_ID_NONE && c.p.state == SMP_ST_WAIT_ENC)
                {
                    smpKeysStart(&c);
                }
            }
        }
    }
    if (pMsg == nullptr)
    {
        return;
    }
    switch (pMsg->event)
    {
        case SMP_MSG_PAIR_TIMEOUT:
            if (smpCcb_t *c = ccbByToken(pMsg->param))
            {
                WSF_TRACE_WARN1("SMP pairing timed out on link %u", smpConnId(c));
                c->silent = TRUE;
                smpFail(c, SMP_ERR_TIMEOUT, FALSE);
            }
            break;

        case SMP_MSG_ATTEMPT_TIMEOUT:
            if (smpCcb_t *c = smpCcbById(static_cast<dmConnId_t>(pMsg->param)))
            {
                c->lockout = FALSE;
                c->attempts = 0;
            }
            break;

        case SMP_MSG_DHKEY:
            if (smpCcb_t *c = ccbByToken(pMsg->param))
            {
                if (c->p.sc && c->p.pkExchanged && !c->p.dhReady)
                {
                    smpScDhKey(c, reinterpret_cast<const secEccMsg_t *>(pMsg));
                }
            }
            break;

        case SMP_MSG_CALC:
            calcDone(pMsg);
            break;

        default:
            break;
    }
}

void SmpiInit(void)
{
    smpCb.initiator = TRUE;
}

void SmpiScInit(void)
{
    smpCb.scInitiator = TRUE;
}

void SmprInit(void)
{
    smpCb.responder = TRUE;
}

void SmprScInit(void)
{
    smpCb.scResponder = TRUE;
}

void SmpResetState(void)
{
    smpCb = smpCb_t{};
    smpDefaultCfg = smpCfg_t{3000, SMP_IO_NO_IN_NO_OUT, 7, 16, 3, 0};
    pSmpCfg = &smpDefaultCfg;
}

// Key distribution on the encrypted link: the responder sends its keys
// first, then the initiator; each side reports the keys it receives, and
// the pairing completes after the last key either way.
//
// Keys sent, per bit of the side's key set: legacy pairing's LTK with its
// EDIV and random number (Encryption Information, Master Identification;
// reported here as DM_KEY_LOCAL_LTK), the local IRK with the public identity
// address (Identity Information, Identity Address Information), a new CSRK
// (Signing Information). With Secure Connections no LTK travels: the one
// both sides computed is reported when the pairing bonds, as the responder's
// local LTK and the initiator's peer LTK, with EDIV and random number zero.
// Keys received are taken in that order, one PDU at a time.

#include <cstring>

#include "byte_stream.h"
#include "dm_api.h"
#include "hci_api.h"
#include "smp_main.h"

namespace
{

bool initiator(const smpCcb_t *c)
{
    return c->role == DM_ROLE_MASTER;
}

// The keys a side distributes, as PDUs go.
uint8_t sentKeys(const smpCcb_t *c, uint8_t dist)
{
    return c->p.sc ? static_cast<uint8_t>(dist & ~SMP_KEY_DIST_ENC) : dist;
}

void reportKey(smpCcb_t *c, uint8_t type, const dmSecKey_t &key)
{
    dmEvt_t evt{};
    evt.keyInd.keyData = key;
    evt.keyInd.type = type;
    evt.keyInd.secLevel = c->p.secLevel;
    evt.keyInd.encKeyLen = c->p.keyLen;
    smpDmEvt(c, &evt, DM_SEC_KEY_IND, HCI_SUCCESS);
}

// Sends this side's keys; FALSE when the pairing failed on the way.
bool sendKeys(smpCcb_t *c, uint8_t dist)
{
    const uint8_t seq = c->seq;
    if (dist & SMP_KEY_DIST_ENC)
    {
        dmSecKey_t key{};
        uint8_t ediv[2];
        if (!smpRand(c, key.ltk.key, SMP_KEY_LEN) || !smpRand(c, key.ltk.rand, 8) ||
            !smpRand(c, ediv, 2))
        {
            return false;
        }
        smpMaskKey(key.ltk.key, c->p.keyLen);
        key.ltk.ediv = ByteReader(ediv, sizeof(ediv)).u16();
        uint8_t masterId[10] = {ediv[0], ediv[1]};
        std::memcpy(masterId + 2, key.ltk.rand, 8);
        if (!smpSendStep(c, SMP_CMD_ENC_INFO, key.ltk.key, SMP_KEY_LEN) ||
            !smpSendStep(c, SMP_CMD_MASTER_ID, masterId, sizeof(masterId)))
        {
            return false;
        }
        reportKey(c, DM_KEY_LOCAL_LTK, key);
        if (c->seq != seq)
        {
            return false; // the application ended the pairing
        }
    }
    if (dist & SMP_KEY_DIST_ID)
    {
        uint8_t idAddr[1 + BDA_ADDR_LEN] = {DM_ADDR_PUBLIC};
        std::memcpy(idAddr + 1, HciGetBdAddr(), BDA_ADDR_LEN);
        if (!smpSendStep(c, SMP_CMD_ID_INFO, DmSecGetLocalIrk(), SMP_KEY_LEN) ||
            !smpSendStep(c, SMP_CMD_ID_ADDR_INFO, idAddr, sizeof(idAddr)))
        {
            return false;
        }
    }
    if (dist & SMP_KEY_DIST_SIGN)
    {
        uint8_t csrk[SMP_KEY_LEN];
        if (!smpRand(c, csrk, SMP_KEY_LEN) || !smpSendStep(c, SMP_CMD_SIGN_INFO, csrk, SMP_KEY_LEN))
        {
            return false;
        }
    }
    return true;
}

// What the peer sends next.
uint16_t nextExpected(const smpCcb_t *c)
{
    const smpPairing_t &p = c->p;
    if (p.rxDist & SMP_KEY_DIST_ENC)
    {
        return SMP_EXPECT(p.rxHalf ? SMP_CMD_MASTER_ID : SMP_CMD_ENC_INFO);
    }
    if (p.rxDist & SMP_KEY_DIST_ID)
    {
        return SMP_EXPECT(p.rxHalf ? SMP_CMD_ID_ADDR_INFO : SMP_CMD_ID_INFO);
    }
    if (p.rxDist & SMP_KEY_DIST_SIGN)
    {
        return SMP_EXPECT(SMP_CMD_SIGN_INFO);
    }
    return 0;
}

// The peer's keys are all in: the initiator sends its own, and it is done.
void peerKeysDone(smpCcb_t *c)
{
    if (initiator(c) && !sendKeys(c, sentKeys(c, c->p.iDist)))
    {
        return;
    }
    smpComplete(c);
}

} // namespace

void smpKeysStart(smpCcb_t *c)
{
    smpPairing_t &p = c->p;
    const uint8_t seq = c->seq;
    p.state = SMP_ST_KEYS;
    if (p.sc && (p.auth & SMP_AUTH_BOND_FLAG))
    {
        dmSecKey_t key{};
        std::memcpy(key.ltk.key, p.key, SMP_KEY_LEN);
        reportKey(c, initiator(c) ? DM_KEY_PEER_LTK : DM_KEY_LOCAL_LTK, key);
        if (c->seq != seq)
        {
            return;
        }
    }
    if (!initiator(c) && !sendKeys(c, sentKeys(c, p.rDist)))
    {
        return;
    }
    p.rxDist = sentKeys(c, initiator(c) ? p.rDist : p.iDist);
    p.rxHalf = FALSE;
    p.expect = nextExpected(c);
    if (p.rxDist == 0)
    {
        peerKeysDone(c);
    }
}

void smpKeysRecv(smpCcb_t *c, uint8_t code, const uint8_t *pParams)
{
    smpPairing_t &p = c->p;
    const uint8_t seq = c->seq;
    switch (code)
    {
        case SMP_CMD_ENC_INFO:
            std::memcpy(p.rxKey.ltk.key, pParams, SMP_KEY_LEN);
            p.rxHalf = TRUE;
            break;

        case SMP_CMD_MASTER_ID:
        {
            // EDIV and Rand; the PDU's length was checked on receipt.
            ByteReader r(pParams, 2 + sizeof(p.rxKey.ltk.rand));
            p.rxKey.ltk.ediv = r.u16();
            r.copy(p.rxKey.ltk.rand, sizeof(p.rxKey.ltk.rand));
            p.rxHalf = FALSE;
            p.rxDist = static_cast<uint8_t>(p.rxDist & ~SMP_KEY_DIST_ENC);
            reportKey(c, DM_KEY_PEER_LTK, p.rxKey);
            break;
        }

        case SMP_CMD_ID_INFO:
            std::memcpy(p.rxKey.irk.key, pParams, SMP_KEY_LEN);
            p.rxHalf = TRUE;
            break;

        case SMP_CMD_ID_ADDR_INFO:
            if (pParams[0] > DM_ADDR_RANDOM)
            {
                smpFail(c, SMP_ERR_INVALID_PARAM, TRUE);
                return;
            }
            p.rxKey.irk.addrType = pParams[0];
            std::memcpy(p.rxKey.irk.bdAddr, pParams + 1, BDA_ADDR_LEN);
            p.rxHalf = FALSE;
            p.rxDist = static_cast<uint8_t>(p.rxDist & ~SMP_KEY_DIST_ID);
            reportKey(c, DM_KEY_IRK, p.rxKey);
            break;

        case SMP_CMD_SIGN_INFO:
        {
            dmSecKey_t key{};
            std::memcpy(key.csrk.key, pParams, SMP_KEY_LEN);
            p.rxDist = static_cast<uint8_t>(p.rxDist & ~SMP_KEY_DIST_SIGN);
            reportKey(c, DM_KEY_CSRK, key);
            break;
        }

        default:
            return;
    }
    if (c->seq != seq)
    {
        return; // the application ended the pairing from the key event
    }
    p.expect = nextExpected(c);
    if (p.rxDist == 0)
    {
        peerKeysDone(c);
    }
}

// LE legacy pairing, both roles: confirm values c1(TK, random) exchanged,
// then the random numbers, each side checking the other's confirm, then
// the short-term key s1(TK, Srand, Mrand) cut to the negotiated size.
//
//   initiator                         responder
//   Mconfirm  ------------------->    (kept until the TK is known)
//             <-------------------    Sconfirm
//   Mrand     ------------------->    checks Mconfirm
//             <-------------------    Srand
//   checks Sconfirm, STK              STK
//   LE Start Encryption               LTK request answered with the STK
//                                     (one that comes before the STK
//                                     waits for it)

#include <cstring>

#include "smp_main.h"
#include "wstr.h"

namespace
{

// c1 of one of the two random numbers, with this link's requests and
// addresses.
void startC1(smpCcb_t *c, const uint8_t *pRand, uint8_t calc)
{
    const smpPairing_t &p = c->p;
    uint8_t k[SMP_KEY_LEN], r[SMP_KEY_LEN], preq[SMP_PAIR_PDU_LEN], pres[SMP_PAIR_PDU_LEN];
    smpRev16(k, p.tk);
    smpRev16(r, pRand);
    WStrReverseCpy(preq, p.preq, SMP_PAIR_PDU_LEN);
    WStrReverseCpy(pres, p.pres, SMP_PAIR_PDU_LEN);
    uint8_t a[7], b[7];
    smpAddrA(c, a);
    smpAddrB(c, b);
    smpCalcStarted(c, calc,
                   smpCalcC1(k, r, preq, pres, a[0], a + 1, b[0], b + 1, smpCb.handlerId,
                             smpToken(c), SMP_MSG_CALC));
}

void startStk(smpCcb_t *c)
{
    const smpPairing_t &p = c->p;
    const bool initiator = c->role == DM_ROLE_MASTER;
    uint8_t k[SMP_KEY_LEN], srand[SMP_KEY_LEN], mrand[SMP_KEY_LEN];
    smpRev16(k, p.tk);
    smpRev16(srand, initiator ? p.peerRand : p.localRand);
    smpRev16(mrand, initiator ? p.localRand : p.peerRand);
    smpCalcStarted(c, SMP_CALC_KEY,
                   smpCalcS1(k, srand, mrand, smpCb.handlerId, smpToken(c), SMP_MSG_CALC));
}

} // namespace

void smpLegacyProgress(smpCcb_t *c)
{
    smpPairing_t &p = c->p;
    if (!p.authReady)
    {
        return;
    }
    if (c->role == DM_ROLE_MASTER)
    {
        if (!p.localCnfSent)
        {
            if (smpRand(c, p.localRand, SMP_KEY_LEN))
            {
                startC1(c, p.localRand, SMP_CALC_LOCAL_CNF);
            }
            return;
        }
        if (!p.peerCnfRcvd)
        {
            return;
        }
        if (!p.localRandSent)
        {
            if (!smpSendStep(c, SMP_CMD_PAIR_RAND, p.localRand, SMP_KEY_LEN))
            {
                return;
            }
            p.localRandSent = TRUE;
            p.expect = SMP_EXPECT(SMP_CMD_PAIR_RAND);
        }
    }
    else
    {
        if (!p.peerCnfRcvd)
        {
            return;
        }
        if (!p.localCnfSent)
        {
            if (smpRand(c, p.localRand, SMP_KEY_LEN))
            {
                startC1(c, p.localRand, SMP_CALC_LOCAL_CNF);
            }
            return;
        }
    }
    if (p.peerRandRcvd && !p.peerCnfChecked)
    {
        startC1(c, p.peerRand, SMP_CALC_PEER_CNF);
    }
}

void smpLegacyCalcDone(smpCcb_t *c, uint8_t calc, const uint8_t *pOut)
{
    smpPairing_t &p = c->p;
    const bool initiator = c->role == DM_ROLE_MASTER;
    uint8_t value[SMP_KEY_LEN];
    smpRev16(value, pOut);
    switch (calc)
    {
        case SMP_CALC_LOCAL_CNF:
            if (!smpSendStep(c, SMP_CMD_PAIR_CNF, value, SMP_KEY_LEN))
            {
                return;
            }
            p.localCnfSent = TRUE;
            p.expect = SMP_EXPECT(initiator ? SMP_CMD_PAIR_CNF : SMP_CMD_PAIR_RAND);
            break;

        case SMP_CALC_PEER_CNF:
            if (std::memcmp(value, p.peerCnf, SMP_KEY_LEN) != 0)
            {
                smpFail(c, SMP_ERR_CONFIRM_VALUE, TRUE);
                return;
            }
            p.peerCnfChecked = TRUE;
            if (!initiator)
            {
                if (!smpSendStep(c, SMP_CMD_PAIR_RAND, p.localRand, SMP_KEY_LEN))
                {
                    return;
                }
                p.localRandSent = TRUE;
            }
            startStk(c);
            return;

        case SMP_CALC_KEY:
            std::memcpy(p.key, value, SMP_KEY_LEN);
            smpMaskKey(p.key, p.keyLen);
            p.keyReady = TRUE;
            p.state = SMP_ST_WAIT_ENC;
            p.expect = 0;
            if (initiator)
            {
                smpStartEncryption(c);
            }
            else if (p.ltkWaiting)
            {
                // The central asked before the STK was there.
                p.ltkWaiting = FALSE;
                p.encStarted = TRUE;
                dmSecLtkReply(smpConnId(c), p.key, p.secLevel, FALSE);
            }
            return;

        default:
            return;
    }
    smpProgress(c);
}

// LE Secure Connections, both roles (A the initiator, B the responder):
//
// Public keys: A sends PKa, B answers with PKb; each side asks the
// controller for the DH key of the other's key (refused keys, and a key
// equal to ours, fail the pairing with DHKey Check Failed).
//
// Authentication stage 1, by method:
// - Just Works, numeric comparison: B sends Cb = f4(PKbx, PKax, Nb, 0); A
//   sends Na, B sends Nb; A checks Cb. For a comparison both show
//   g2(PKax, PKbx, Na, Nb) and wait for the user.
// - Passkey entry: 20 rounds, one per passkey bit ri (z = 0x80 | ri): A
//   sends Cai = f4(PKax, PKbx, Nai, z), B sends Cbi, A sends Nai (B checks
//   Cai), B sends Nbi (A checks Cbi).
// - Out of band: a side that has the peer's out-of-band data checks its
//   confirm f4(PKx, PKx, r, 0); then A sends Na and B sends Nb.
//
// Stage 2: MacKey || LTK = f5(DHKey, Na, Nb, A, B); A sends
// Ea = f6(MacKey, Na, Nb, rb, IOcapA, A, B), B checks it and sends
// Eb = f6(MacKey, Nb, Na, ra, IOcapB, B, A), A checks it and encrypts the
// link with the LTK.

#include <cstring>

#include "byte_stream.h"
#include "smp_main.h"
#include "wstr.h"

namespace
{

constexpr uint8_t kPasskeyRounds = 20;

bool initiator(const smpCcb_t *c)
{
    return c->role == DM_ROLE_MASTER;
}

// The public keys' X coordinates, as A's and B's.
const uint8_t *pkAx(const smpCcb_t *c)
{
    return initiator(c) ? smpCb.localKey.pubKey_x : c->p.peerPk;
}

const uint8_t *pkBx(const smpCcb_t *c)
{
    return initiator(c) ? c->p.peerPk : smpCb.localKey.pubKey_x;
}

// The Pairing Public Key parameters of the local key: X then Y, each least
// significant byte first.
void localPublicKeyPdu(uint8_t *pPk)
{
    WStrReverseCpy(pPk, smpCb.localKey.pubKey_x, SEC_ECC_KEY_LEN);
    WStrReverseCpy(pPk + SEC_ECC_KEY_LEN, smpCb.localKey.pubKey_y, SEC_ECC_KEY_LEN);
}

// Na and Nb, as the toolbox takes them.
void nonces(const smpCcb_t *c, uint8_t *pNa, uint8_t *pNb)
{
    smpRev16(pNa, initiator(c) ? c->p.localRand : c->p.peerRand);
    smpRev16(pNb, initiator(c) ? c->p.peerRand : c->p.localRand);
}

// ra and rb of the DHKey checks: the passkey, or the out-of-band random
// number a side sent, when the other side has it; else zero.
void checkValues(const smpCcb_t *c, uint8_t *pRa, uint8_t *pRb)
{
    const smpPairing_t &p = c->p;
    std::memset(pRa, 0, SMP_KEY_LEN);
    std::memset(pRb, 0, SMP_KEY_LEN);
    if (p.method == SMP_METHOD_OOB)
    {
        const bool aHasB = p.preq[2] == SMP_OOB_DATA_PRESENT;
        const bool bHasA = p.pres[2] == SMP_OOB_DATA_PRESENT;
        const uint8_t *pA = initiator(c) ? p.oob.localRandom : p.oob.peerRandom;
        const uint8_t *pB = initiator(c) ? p.oob.peerRandom : p.oob.localRandom;
        if (bHasA)
        {
            smpRev16(pRa, pA);
        }
        if (aHasB)
        {
            smpRev16(pRb, pB);
        }
    }
    else if (p.method != SMP_METHOD_JUST_WORKS && p.method != SMP_METHOD_NUMERIC)
    {
        // The passkey as a 128-bit number, most significant byte first.
        ByteWriter(pRa + SMP_KEY_LEN - 4, 4).be32(p.passkey);
        std::memcpy(pRb, pRa, SMP_KEY_LEN);
    }
}

bool startF4(smpCcb_t *c, uint8_t calc, const uint8_t *pU, const uint8_t *pV,
             const uint8_t *pNonceLsb, uint8_t z)
{
    uint8_t x[SMP_KEY_LEN];
    smpRev16(x, pNonceLsb);
    return smpCalcStarted(c, calc,
                          smpCalcF4(pU, pV, x, z, smpCb.handlerId, smpToken(c), SMP_MSG_CALC));
}

// Ea (A's check value) or Eb (B's).
void startF6(smpCcb_t *c, uint8_t calc, bool ofA)
{
    const smpPairing_t &p = c->p;
    uint8_t na[SMP_KEY_LEN], nb[SMP_KEY_LEN], ra[SMP_KEY_LEN], rb[SMP_KEY_LEN];
    nonces(c, na, nb);
    checkValues(c, ra, rb);
    uint8_t a[7], b[7];
    smpAddrA(c, a);
    smpAddrB(c, b);
    const uint8_t *pPdu = ofA ? p.preq : p.pres;
    const uint8_t ioCap[3] = {pPdu[3], pPdu[2], pPdu[1]}; // AuthReq || OOB flag || IO capability
    const bool started = ofA ? smpCalcF6(p.macKey, na, nb, rb, ioCap, a, b, smpCb.handlerId,
                                         smpToken(c), SMP_MSG_CALC)
                             : smpCalcF6(p.macKey, nb, na, ra, ioCap, b, a, smpCb.handlerId,
                                         smpToken(c), SMP_MSG_CALC);
    smpCalcStarted(c, calc, started);
}

bool sendRandom(smpCcb_t *c, uint16_t expectNext)
{
    smpPairing_t &p = c->p;
    if (!smpSendStep(c, SMP_CMD_PAIR_RAND, p.localRand, SMP_KEY_LEN))
    {
        return false;
    }
    p.localRandSent = TRUE;
    p.expect = expectNext;
    return true;
}

// Just Works and numeric comparison.
void stage1Compare(smpCcb_t *c)
{
    smpPairing_t &p = c->p;
    if (initiator(c))
    {
        if (!p.peerCnfRcvd)
        {
            return;
        }
        if (!p.localRandSent)
        {
            if (smpRand(c, p.localRand, SMP_KEY_LEN))
            {
                sendRandom(c, SMP_EXPECT(SMP_CMD_PAIR_RAND));
            }
            return;
        }
        if (!p.peerRandRcvd)
        {
            return;
        }
        if (!p.peerCnfChecked)
        {
            startF4(c, SMP_CALC_PEER_CNF, pkBx(c), pkAx(c), p.peerRand, 0);
            return;
        }
    }
    else
    {
        if (!p.localCnfSent)
        {
            if (smpRand(c, p.localRand, SMP_KEY_LEN))
            {
                startF4(c, SMP_CALC_LOCAL_CNF, pkBx(c), pkAx(c), p.localRand, 0);
            }
            return;
        }
        if (!p.peerRandRcvd)
        {
            return;
        }
        if (!p.localRandSent && !sendRandom(c, SMP_EXPECT(SMP_CMD_DHKEY_CHECK)))
        {
            return;
        }
    }
    if (p.method == SMP_METHOD_NUMERIC)
    {
        if (!p.compareShown)
        {
            uint8_t na[SMP_KEY_LEN], nb[SMP_KEY_LEN];
            nonces(c, na, nb);
            smpCalcStarted(
                c, SMP_CALC_COMPARE,
                smpCalcG2(pkAx(c), pkBx(c), na, nb, smpCb.handlerId, smpToken(c), SMP_MSG_CALC));
            return;
        }
        if (!p.userOk)
        {
            return;
        }
    }
    else
    {
        p.userOk = TRUE;
    }
    p.stage1Done = TRUE;
}

void nextRound(smpCcb_t *c)
{
    smpPairing_t &p = c->p;
    p.round++;
    if (p.round == kPasskeyRounds)
    {
        // Na20 and Nb20 are the pairing's nonces from here on.
        p.stage1Done = TRUE;
        p.userOk = TRUE;
        p.expect = initiator(c) ? 0 : SMP_EXPECT(SMP_CMD_DHKEY_CHECK);
        return;
    }
    p.localCnfSent = FALSE;
    p.localRandSent = FALSE;
    p.peerCnfRcvd = FALSE;
    p.peerRandRcvd = FALSE;
    p.peerCnfChecked = FALSE;
    p.expect = initiator(c) ? 0 : SMP_EXPECT(SMP_CMD_PAIR_CNF);
}

void stage1Passkey(smpCcb_t *c)
{
    smpPairing_t &p = c->p;
    while (p.authReady && !p.stage1Done && p.calc == SMP_CALC_NONE && p.state == SMP_ST_AUTH)
    {
        const uint8_t z = static_cast<uint8_t>(0x80 | ((p.passkey >> p.round) & 1));
        if (initiator(c))
        {
            if (!p.localCnfSent)
            {
                if (smpRand(c, p.localRand, SMP_KEY_LEN))
                {
                    startF4(c, SMP_CALC_LOCAL_CNF, pkAx(c), pkBx(c), p.localRand, z);
                }
                return;
            }
            if (!p.peerCnfRcvd)
            {
                return;
            }
            if (!p.localRandSent)
            {
                sendRandom(c, SMP_EXPECT(SMP_CMD_PAIR_RAND));
                return;
            }
            if (!p.peerRandRcvd)
            {
                return;
            }
            if (!p.peerCnfChecked)
            {
                startF4(c, SMP_CALC_PEER_CNF, pkBx(c), pkAx(c), p.peerRand, z);
                return;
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
                    startF4(c, SMP_CALC_LOCAL_CNF, pkBx(c), pkAx(c), p.localRand, z);
                }
                return;
            }
            if (!p.peerRandRcvd)
            {
                return;
            }
            if (!p.peerCnfChecked)
            {
                startF4(c, SMP_CALC_PEER_CNF, pkAx(c), pkBx(c), p.peerRand, z);
                return;
            }
            if (!sendRandom(c, 0))
            {
                return;
            }
        }
        nextRound(c);
    }
}

void stage1Oob(smpCcb_t *c)
{
    smpPairing_t &p = c->p;
    if (!p.authReady)
    {
        return;
    }
    // Our own flag says we have the peer's out-of-band data: check it.
    const bool havePeerData = (initiator(c) ? p.preq[2] : p.pres[2]) == SMP_OOB_DATA_PRESENT;
    if (havePeerData && !p.peerCnfChecked)
    {
        startF4(c, SMP_CALC_PEER_CNF, p.peerPk, p.peerPk, p.oob.peerRandom, 0);
        return;
    }
    if (initiator(c))
    {
        if (!p.localRandSent)
        {
            if (smpRand(c, p.localRand, SMP_KEY_LEN))
            {
                sendRandom(c, SMP_EXPECT(SMP_CMD_PAIR_RAND));
            }
            return;
        }
        if (!p.peerRandRcvd)
        {
            return;
        }
    }
    else
    {
        if (!p.peerRandRcvd)
        {
            return;
        }
        if (!p.localRandSent)
        {
            if (!smpRand(c, p.localRand, SMP_KEY_LEN) ||
                !sendRandom(c, SMP_EXPECT(SMP_CMD_DHKEY_CHECK)))
            {
                return;
            }
        }
    }
    p.userOk = TRUE;
    p.stage1Done = TRUE;
}

void stage2(smpCcb_t *c)
{
    smpPairing_t &p = c->p;
    if (!p.stage1Done || !p.userOk || !p.dhReady)
    {
        return;
    }
    if (!p.f5Done)
    {
        uint8_t na[SMP_KEY_LEN], nb[SMP_KEY_LEN], a[7], b[7];
        nonces(c, na, nb);
        smpAddrA(c, a);
        smpAddrB(c, b);
        smpCalcStarted(
            c, SMP_CALC_F5,
            smpCalcF5(p.dhKey, na, nb, a, b, smpCb.handlerId, smpToken(c), SMP_MSG_CALC));
        return;
    }
    if (initiator(c))
    {
        if (!p.localCheckSent)
        {
            startF6(c, SMP_CALC_LOCAL_CHECK, true);
        }
        else if (p.peerCheckRcvd && !p.peerCheckOk)
        {
            startF6(c, SMP_CALC_PEER_CHECK, false);
        }
    }
    else if (p.peerCheckRcvd)
    {
        if (!p.peerCheckOk)
        {
            startF6(c, SMP_CALC_PEER_CHECK, true);
        }
        else if (!p.localCheckSent)
        {
            startF6(c, SMP_CALC_LOCAL_CHECK, false);
        }
    }
}

} // namespace

void smpScStart(smpCcb_t *c)
{
    smpPairing_t &p = c->p;
    p.expect = SMP_EXPECT(SMP_CMD_PUBLIC_KEY);
    if (initiator(c))
    {
        uint8_t pk[2 * SEC_ECC_KEY_LEN];
        localPublicKeyPdu(pk);
        smpSendStep(c, SMP_CMD_PUBLIC_KEY, pk, sizeof(pk));
    }
}

void smpScPublicKey(smpCcb_t *c, const uint8_t *pPdu)
{
    smpPairing_t &p = c->p;
    secEccKey_t peer{};
    WStrReverseCpy(peer.pubKey_x, pPdu, SEC_ECC_KEY_LEN);
    WStrReverseCpy(peer.pubKey_y, pPdu + SEC_ECC_KEY_LEN, SEC_ECC_KEY_LEN);
    // Our own key reflected back would make the DH key one the peer need
    // not know a private key for.
    if (std::memcmp(peer.pubKey_x, smpCb.localKey.pubKey_x, SEC_ECC_KEY_LEN) == 0)
    {
        smpFail(c, SMP_ERR_DH_KEY_CHECK, TRUE);
        return;
    }
    std::memcpy(p.peerPk, peer.pubKey_x, SEC_ECC_KEY_LEN);
    std::memcpy(p.peerPk + SEC_ECC_KEY_LEN, peer.pubKey_y, SEC_ECC_KEY_LEN);
    if (!SecEccGenSharedSecret(&peer, smpCb.handlerId, smpToken(c), SMP_MSG_DHKEY))
    {
        smpFail(c, SMP_ERR_MEMORY, TRUE);
        return;
    }
    if (!initiator(c))
    {
        uint8_t pk[2 * SEC_ECC_KEY_LEN];
        localPublicKeyPdu(pk);
        if (!smpSendStep(c, SMP_CMD_PUBLIC_KEY, pk, sizeof(pk)))
        {
            return;
        }
    }
    p.pkExchanged = TRUE;
    switch (p.method)
    {
        case SMP_METHOD_JUST_WORKS:
        case SMP_METHOD_NUMERIC:
            p.expect = initiator(c) ? SMP_EXPECT(SMP_CMD_PAIR_CNF) : 0;
            break;
        case SMP_METHOD_OOB:
            p.expect = initiator(c) ? 0 : SMP_EXPECT(SMP_CMD_PAIR_RAND);
            break;
        default: // passkey entry
            p.expect = initiator(c) ? 0 : SMP_EXPECT(SMP_CMD_PAIR_CNF);
            break;
    }
    smpProgress(c);
}

void smpScDhKey(smpCcb_t *c, const secEccMsg_t *pMsg)
{
    if (pMsg->hdr.status != HCI_SUCCESS)
    {
        smpFail(c, SMP_ERR_DH_KEY_CHECK, TRUE);
        return;
    }
    std::memcpy(c->p.dhKey, pMsg->data.sharedSecret.secret, SEC_ECC_KEY_LEN);
    c->p.dhReady = TRUE;
    smpProgress(c);
}

void smpScProgress(smpCcb_t *c)
{
    smpPairing_t &p = c->p;
    if (!p.pkExchanged)
    {
        return;
    }
    if (!p.stage1Done)
    {
        switch (p.method)
        {
            case SMP_METHOD_JUST_WORKS:
            case SMP_METHOD_NUMERIC:
                stage1Compare(c);
                break;
            case SMP_METHOD_OOB:
                stage1Oob(c);
                break;
            default:
                stage1Passkey(c);
                break;
        }
    }
    if (p.state == SMP_ST_AUTH && p.calc == SMP_CALC_NONE)
    {
        stage2(c);
    }
}

void smpScCalcDone(smpCcb_t *c, uint8_t calc, const uint8_t *pOut)
{
    smpPairing_t &p = c->p;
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
            p.expect = SMP_EXPECT(initiator(c) ? SMP_CMD_PAIR_CNF : SMP_CMD_PAIR_RAND);
            break;

        case SMP_CALC_PEER_CNF:
        {
            const uint8_t *pWant = p.method == SMP_METHOD_OOB ? p.oob.peerConfirm : p.peerCnf;
            if (std::memcmp(value, pWant, SMP_KEY_LEN) != 0)
            {
                smpFail(c, SMP_ERR_CONFIRM_VALUE, TRUE);
                return;
            }
            p.peerCnfChecked = TRUE;
            break;
        }

        case SMP_CALC_COMPARE:
        {
            p.compareShown = TRUE;
            dmEvt_t evt{};
            std::memcpy(evt.cnfInd.confirm, value, SMP_KEY_LEN);
            // The answer (DmSecCompareRsp) takes the pairing on.
            smpDmEvt(c, &evt, DM_SEC_COMPARE_IND, HCI_SUCCESS);
            return;
        }

        case SMP_CALC_F5:
            std::memcpy(p.macKey, pOut, SEC_BLOCK_LEN);
            smpRev16(p.key, pOut + SEC_BLOCK_LEN);
            smpMaskKey(p.key, p.keyLen);
            p.f5Done = TRUE;
            break;

        case SMP_CALC_LOCAL_CHECK:
            if (!smpSendStep(c, SMP_CMD_DHKEY_CHECK, value, SMP_KEY_LEN))
            {
                return;
            }
            p.localCheckSent = TRUE;
            if (initiator(c))
            {
                p.expect = SMP_EXPECT(SMP_CMD_DHKEY_CHECK);
            }
            else
            {
                p.keyReady = TRUE;
                p.state = SMP_ST_WAIT_ENC;
                p.expect = 0;
                return;
            }
            break;

        case SMP_CALC_PEER_CHECK:
            if (std::memcmp(value, p.peerCheck, SMP_KEY_LEN) != 0)
            {
                smpFail(c, SMP_ERR_DH_KEY_CHECK, TRUE);
                return;
            }
            p.peerCheckOk = TRUE;
            if (initiator(c))
            {
                p.keyReady = TRUE;
                p.state = SMP_ST_WAIT_ENC;
                p.expect = 0;
                smpStartEncryption(c);
                return;
            }
            break;

        default:
            return;
    }
    smpProgress(c);
}

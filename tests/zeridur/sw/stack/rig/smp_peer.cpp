/*
 * Drives the peer side of SMP pairing against our stack. It has byte-level pairing functions built
 * on OpenSSL AES-128 and AES-CMAC. It has an SmpPeer that opens the link through the peer's
 * controller and exchanges SMP PDUs over L2CAP. It also has whole-pairing routines that chain
 * these together. Received PDUs are not queued separately: all() rescans the peer host's ACL log
 * on each call, and taken_ counts how many have been consumed, so next(), expect() and take() all
 * advance one shared cursor. connectAsCentral or acceptAsPeripheral must run first, because they
 * set handle_ and reset that cursor and the log.
 */
#include "smp_peer.hpp"

#include <gtest/gtest.h>

#include <openssl/evp.h>

#include <algorithm>
#include <cstring>
#include <random>

#include "l2c_api.h"
#include "test_bytes.hpp"

namespace stacktest
{

// ---- Pairing functions on OpenSSL ----

Bytes aes128(const Bytes &key, const Bytes &block)
{
    // ECB mode with padding off encrypts exactly one block; key and block must each be 16 bytes.
    Bytes out(16);
    int len = 0;
    EVP_CIPHER_CTX *ctx = EVP_CIPHER_CTX_new();
    EVP_EncryptInit_ex(ctx, EVP_aes_128_ecb(), nullptr, key.data(), nullptr);
    EVP_CIPHER_CTX_set_padding(ctx, 0);
    EVP_EncryptUpdate(ctx, out.data(), &len, block.data(), 16);
    EVP_CIPHER_CTX_free(ctx);
    return out;
}

Bytes cmac(const Bytes &key, const Bytes &msg)
{
    Bytes out(16);
    size_t len = 0;
    // The CMAC's block cipher is chosen by parameter, and a 16-byte key gives AES-CMAC with a
    // 16-byte tag.
    EVP_MAC *mac = EVP_MAC_fetch(nullptr, "CMAC", nullptr);
    EVP_MAC_CTX *ctx = EVP_MAC_CTX_new(mac);
    char cipher[] = "aes-128-cbc";
    OSSL_PARAM params[] = {OSSL_PARAM_construct_utf8_string("cipher", cipher, 0),
                           OSSL_PARAM_construct_end()};
    EVP_MAC_init(ctx, key.data(), key.size(), params);
    EVP_MAC_update(ctx, msg.data(), msg.size());
    EVP_MAC_final(ctx, out.data(), &len, out.size());
    EVP_MAC_CTX_free(ctx);
    EVP_MAC_free(mac);
    return out;
}

namespace
{

// The result has a's length, so b must be at least as long as a.
Bytes xored(const Bytes &a, const Bytes &b)
{
    Bytes out(a.size());
    for (size_t i = 0; i < a.size(); i++)
    {
        out[i] = static_cast<uint8_t>(a[i] ^ b[i]);
    }
    return out;
}

// Copies len bytes from offset at; the caller must keep at + len within b.
Bytes sub(const Bytes &b, size_t at, size_t len)
{
    return Bytes(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + len));
}

} // namespace

// With 7-byte PDUs and 6-byte addresses, p1 (7+7+1+1) and p2 (4+6+6) are each one 16-byte block,
// giving AES(k, AES(k, r XOR p1) XOR p2); all inputs are most significant byte first.
Bytes c1(const Bytes &k, const Bytes &r, const Bytes &preq, const Bytes &pres, uint8_t iat,
         const Bytes &ia, uint8_t rat, const Bytes &ra)
{
    const Bytes p1 = cat({pres, preq, {rat, iat}});
    const Bytes p2 = cat({Bytes(4, 0), ia, ra});
    return aes128(k, xored(aes128(k, xored(r, p1)), p2));
}

Bytes s1(const Bytes &k, const Bytes &r1, const Bytes &r2)
{
    // Bytes 8..15 of a most-significant-first value are its low 8 bytes, so this encrypts the low
    // halves of r1 then r2.
    return aes128(k, cat({sub(r1, 8, 8), sub(r2, 8, 8)}));
}

Bytes f4(const Bytes &u, const Bytes &v, const Bytes &x, uint8_t z)
{
    // With 32-byte X coordinates, the message is 32 + 32 + 1 = 65 bytes, keyed by the nonce x.
    return cmac(x, cat({u, v, {z}}));
}

Bytes f5(const Bytes &w, const Bytes &n1, const Bytes &n2, const Bytes &a1, const Bytes &a2)
{
    const Bytes salt = hex("6C888391AAF5A53860370BDB5A6083BE");
    // T is keyed by the fixed salt; the two CMACs below use T and differ only in their leading
    // counter byte, 0 for MacKey and 1 for the LTK, so the result is 32 bytes with MacKey first.
    const Bytes t = cmac(salt, w);
    const Bytes keyId = hex("62746c65");
    const Bytes macKey = cmac(t, cat({{0}, keyId, n1, n2, a1, a2, {0x01, 0x00}}));
    const Bytes ltk = cmac(t, cat({{1}, keyId, n1, n2, a1, a2, {0x01, 0x00}}));
    return cat({macKey, ltk});
}

Bytes f6(const Bytes &w, const Bytes &n1, const Bytes &n2, const Bytes &r, const Bytes &ioCap,
         const Bytes &a1, const Bytes &a2)
{
    // The message is 16 + 16 + 16 + 3 + 7 + 7 = 65 bytes, keyed by MacKey.
    return cmac(w, cat({n1, n2, r, ioCap, a1, a2}));
}

uint32_t g2(const Bytes &u, const Bytes &v, const Bytes &x, const Bytes &y)
{
    const Bytes m = cmac(x, cat({u, v, y}));
    // Reads the last four bytes of the tag as a big-endian number; the caller reduces it to six
    // digits.
    return testsupport::getBe32(m, 12);
}

// ---- The link ----

using testsupport::get16;

bool SmpPeer::connectAsCentral()
{
    auto &peer = rig_.peer();
    // Counted before acting, so the final wait needs a new open indication and earlier links
    // cannot satisfy it.
    const size_t opened = rig_.count(DM_CONN_OPEN_IND);
    DmAdvSetInterval(0, 0x20, 0x20);
    DmAdvConfig(0, DM_ADV_CONN_UNDIRECT, 0, nullptr);
    uint8_t set = 0;
    uint16_t duration = 0;
    DmAdvStart(1, &set, &duration, nullptr);
    // Success needs, in order: our advertising start, the peer's create-connection status 0, the
    // peer's LE event (subevent 0x01) with status 0, and finally our DM_CONN_OPEN_IND.
    if (!rig_.waitEvent(DM_ADV_START_IND, rig_.count(DM_ADV_START_IND) + 1, kSec))
    {
        return false;
    }
    auto st = rig_.peerCreateConnection();
    if (!st || st->status != 0)
    {
        return false;
    }
    auto cc = peer.waitLe(0x01, 5 * kSec);
    if (!cc || cc->params[1] != 0)
    {
        return false;
    }
    // handle_ addresses send() and filters all(); clearing the peer's ACL log together with the
    // cursor makes taken_ index this link's PDUs from zero.
    handle_ = get16(&cc->params[2]);
    central_ = true;
    taken_ = 0;
    peer.acl.clear();
    return rig_.waitEvent(DM_CONN_OPEN_IND, opened + 1, kSec);
}

bool SmpPeer::acceptAsPeripheral()
{
    auto &peer = rig_.peer();
    const size_t opened = rig_.count(DM_CONN_OPEN_IND);
    // Two commands to the peer's controller set up and start its advertising, with the same 0x20
    // interval ours uses; only then do we connect to kPeerAddr.
    const Bytes params =
        cat({le16(0x20), le16(0x20), {0x00, 0x00, 0x00}, Bytes(6, 0), {0x07, 0x00}});
    if (!peer.cmd(0x2006, params) || !peer.cmd(0x200A, {0x01}))
    {
        return false;
    }
    uint8_t addr[6];
    std::memcpy(addr, kPeerAddr, 6);
    if (DmConnOpen(DM_CLIENT_ID_APP, HCI_INIT_PHY_LE_1M_BIT, DM_ADDR_PUBLIC, addr) ==
        DM_CONN_ID_NONE)
    {
        return false;
    }
    auto cc = peer.waitLe(0x01, 5 * kSec);
    if (!cc || cc->params[1] != 0)
    {
        return false;
    }
    handle_ = get16(&cc->params[2]);
    central_ = false;
    taken_ = 0;
    peer.acl.clear();
    return rig_.waitEvent(DM_CONN_OPEN_IND, opened + 1, kSec);
}

void SmpPeer::disconnect()
{
    const size_t closed = rig_.count(DM_CONN_CLOSE_IND);
    // Disconnects handle_ from the peer's side, expects our close indication within 5 seconds,
    // then lets the peer host wait for its own event 0x05.
    rig_.peer().cmd(0x0406, cat({le16(handle_), {0x13}}));
    EXPECT_TRUE(rig_.waitEvent(DM_CONN_CLOSE_IND, closed + 1, 5 * kSec));
    rig_.peer().waitEvent(0x05, -1, kSec);
}

// ---- SMP PDUs ----

void SmpPeer::send(const Bytes &pdu)
{
    auto &peer = rig_.peer();
    // The L2CAP basic header (PDU length, then the SMP channel id, both little-endian) goes ahead
    // of the SMP PDU.
    const Bytes l2c = cat({le16(static_cast<uint16_t>(pdu.size())), le16(L2C_CID_SMP), pdu});
    // Waits for a controller buffer credit; ASSERT returns from this void function, so nothing is
    // sent when no credit comes.
    ASSERT_TRUE(peer.waitFor([&] { return peer.credits > 0; }, kSec));
    ASSERT_TRUE(peer.sendAcl(handle_, l2c, 0));
}

std::vector<Bytes> SmpPeer::all() const
{
    // Only frames on this handle that have the 4-byte L2CAP header and the SMP channel id count,
    // and the header is stripped off. Order follows the log, which keeps indices stable for
    // taken_.
    std::vector<Bytes> out;
    for (const auto &a : rig_.peer().acl)
    {
        if (a.handle == handle_ && a.data.size() >= 4 && get16(&a.data[2]) == L2C_CID_SMP)
        {
            out.emplace_back(a.data.begin() + 4, a.data.end());
        }
    }
    return out;
}

std::optional<Bytes> SmpPeer::next(sim::Time timeout)
{
    // Runs virtual time until a PDU beyond the cursor exists; on timeout the cursor stays where it
    // was.
    if (!rig_.runUntil([&] { return all().size() > taken_; }, timeout))
    {
        return std::nullopt;
    }
    return all()[taken_++];
}

Bytes SmpPeer::expect(uint8_t code, sim::Time timeout)
{
    const auto pdu = next(timeout);
    EXPECT_TRUE(pdu.has_value()) << "no SMP PDU from us; wanted code " << int(code);
    // After a failed expectation it returns an empty vector, so callers that index the result must
    // check its size.
    if (!pdu)
    {
        return {};
    }
    EXPECT_EQ(code, (*pdu)[0]) << "our PDU";
    return *pdu;
}

std::optional<Bytes> SmpPeer::take(uint8_t code, size_t len, sim::Time timeout)
{
    const auto pdu = next(timeout);
    // last_ keeps whatever came, or stays empty on a timeout; a PDU of the wrong code or length is
    // still consumed, and lastTaken() reports it.
    last_ = pdu.value_or(Bytes{});
    if (!pdu || pdu->size() != len || (*pdu)[0] != code)
    {
        return std::nullopt;
    }
    return pdu;
}

// ---- The controller ----

Bytes SmpPeer::publicKey()
{
    auto &peer = rig_.peer();
    EXPECT_TRUE(peer.cmd(0x2025).has_value());
    auto e = peer.waitLe(0x08, kSec);
    // Status is in params[1] and the 64-byte key in params[2..65]; when no event comes, 64 zero
    // bytes keep the length callers expect.
    EXPECT_TRUE(e && e->params.size() == 66 && e->params[1] == 0);
    return e ? sub(e->params, 2, 64) : Bytes(64, 0);
}

Bytes SmpPeer::dhKey(const Bytes &ourPk)
{
    auto &peer = rig_.peer();
    EXPECT_TRUE(peer.cmd(0x2026, ourPk).has_value());
    auto e = peer.waitLe(0x09, kSec);
    EXPECT_TRUE(e && e->params.size() == 34 && e->params[1] == 0);
    // The controller reports the DH key least significant byte first; reversing it gives the order
    // f5 takes.
    return e ? reversed(sub(e->params, 2, 32)) : Bytes(32, 0);
}

std::optional<uint8_t> SmpPeer::encryptionChange(sim::Time timeout)
{
    auto &peer = rig_.peer();
    // Scans the peer's event log for codes 0x08 and 0x30 together and returns the one at index
    // encEvents_. Bumping encEvents_ afterwards makes successive encryptions, such as pairing
    // followed by re-encryption, yield their own statuses.
    auto found = [&]() -> const sim::controller::HciHost::Event *
    {
        size_t seen = 0;
        for (const auto &e : peer.events)
        {
            if (e.code == 0x08 || e.code == 0x30)
            {
                if (seen++ == encEvents_)
                {
                    return &e;
                }
            }
        }
        return nullptr;
    };
    if (!rig_.runUntil([&] { return found() != nullptr; }, timeout))
    {
        return std::nullopt;
    }
    const uint8_t status = found()->params[0];
    encEvents_++;
    return status;
}

uint8_t SmpPeer::startEncryption(const Bytes &ltk, const Bytes &rand, uint16_t ediv)
{
    // Parameters are handle, 8-byte random, EDIV and LTK, in PDU byte order. A nonzero command
    // status is returned as is; no reply, or no Encryption Change, gives 0xFF.
    auto st = rig_.peer().cmd(0x2019, cat({le16(handle_), rand, le16(ediv), ltk}));
    if (!st || st->status != 0)
    {
        return st ? st->status : 0xFF;
    }
    return encryptionChange().value_or(0xFF);
}

bool SmpPeer::answerLtkRequest(const std::optional<Bytes> &ltk, Bytes *pRand, uint16_t *pEdiv)
{
    auto &peer = rig_.peer();
    auto e = peer.waitLe(0x05, 5 * kSec);
    // Expects 13 parameter bytes, with the random at params[3..10] and EDIV at params[11..12].
    // These are reported before answering, and the result only says whether the reply command got
    // a response.
    if (!e || e->params.size() != 13)
    {
        return false;
    }
    if (pRand != nullptr)
    {
        *pRand = sub(e->params, 3, 8);
    }
    if (pEdiv != nullptr)
    {
        *pEdiv = get16(&e->params[11]);
    }
    if (ltk)
    {
        return peer.cmd(0x201A, cat({le16(handle_), *ltk})).has_value();
    }
    return peer.cmd(0x201B, le16(handle_)).has_value();
}

Bytes SmpPeer::peerAddr7() const
{
    // Type byte 0, then the stored address reversed to most significant byte first: 7 bytes, as
    // c1, f5 and f6 take addresses.
    return cat({{0x00}, reversed(Bytes(kPeerAddr, kPeerAddr + 6))});
}

Bytes SmpPeer::ourAddr7() const
{
    return cat({{0x00}, reversed(Bytes(kOurAddr, kOurAddr + 6))});
}

// ---- Whole pairings ----

namespace
{

std::mt19937 &gen()
{
    // One fixed-seed generator is shared by every pairing, so nonces and keys repeat from run to
    // run as long as the calls come in the same order.
    static std::mt19937 g(20240601);
    return g;
}

Bytes randomBytes(size_t n)
{
    Bytes b(n);
    for (auto &x : b)
    {
        x = static_cast<uint8_t>(gen()());
    }
    return b;
}

Bytes masked(Bytes key, uint8_t keyLen)
{
    // Zeroes every byte from keyLen on, which for a least-significant-first key are its high
    // bytes; keyLen must not exceed key.size().
    std::fill(key.begin() + keyLen, key.end(), 0);
    return key;
}

Bytes passkey128(uint32_t passkey)
{
    // Holds the passkey as a most-significant-first 128-bit number using its low three bytes. For
    // example, 123456 = 0x01E240 gives r[13..15] = 01 E2 40, which covers the 20 bits scExchange
    // walks.
    Bytes r(16, 0);
    r[15] = static_cast<uint8_t>(passkey);
    r[14] = static_cast<uint8_t>(passkey >> 8);
    r[13] = static_cast<uint8_t>(passkey >> 16);
    return r;
}

bool fail(std::string *pWhy, const std::string &why)
{
    // Always returns false, so callers can write `return fail(...)`; the reason is stored only
    // when pWhy is given.
    if (pWhy != nullptr)
    {
        *pWhy = why;
    }
    return false;
}

// The peer's keys, sent per dist.
void sendKeys(SmpPeer &peer, PeerPairing &p, uint8_t dist, bool sc)
{
    // LTK, EDIV and random are sent only in legacy pairing, since Secure Connections derives the
    // LTK. The LTK is cut to maxKey bytes (at most 16), and EDIV is fixed so tests can match it.
    if ((dist & SMP_KEY_DIST_ENC) && !sc)
    {
        p.peerLtk = masked(randomBytes(16), std::min<uint8_t>(p.maxKey, 16));
        p.peerRand = randomBytes(8);
        p.peerEdiv = 0x2468;
        peer.send(cat({{0x06}, p.peerLtk}));
        peer.send(cat({{0x07}, le16(p.peerEdiv), p.peerRand}));
    }
    if (dist & SMP_KEY_DIST_ID)
    {
        p.peerIrk = hex("0102030405060708090a0b0c0d0e0f10");
        peer.send(cat({{0x08}, p.peerIrk}));
        // Identity address information: type byte 0, then kPeerAddr in its stored order.
        peer.send(cat({{0x09, 0x00}, Bytes(kPeerAddr, kPeerAddr + 6)}));
    }
    if (dist & SMP_KEY_DIST_SIGN)
    {
        p.peerCsrk = hex("a0a1a2a3a4a5a6a7a8a9aaabacadaeaf");
        peer.send(cat({{0x0A}, p.peerCsrk}));
    }
}

// The next PDU of ours, of a code and length, or the pairing fails with a
// note of what came instead.
#define TAKE(var, code, len, why)                                                                  \
    Bytes var;                                                                                     \
    {                                                                                              \
        const auto got = peer.take(code, len, 40 * kSec);                                          \
        if (!got)                                                                                  \
        {                                                                                          \
            return fail(pWhy, std::string(why) + ": got " + describe(peer.lastTaken()));           \
        }                                                                                          \
        var = sub(*got, 1, (len)-1);                                                               \
    }

std::string describe(const Bytes &pdu)
{
    // Names what a failed TAKE got: the code, plus the reason byte when it is a 2-byte Pairing
    // Failed.
    if (pdu.empty())
    {
        return "nothing";
    }
    std::string s = "code " + std::to_string(pdu[0]);
    if (pdu[0] == 0x05 && pdu.size() == 2)
    {
        s += " (Pairing Failed " + std::to_string(pdu[1]) + ")";
    }
    return s;
}

// Our keys, received per dist.
bool receiveKeys(SmpPeer &peer, PeerPairing &p, uint8_t dist, bool sc, std::string *pWhy)
{
    if ((dist & SMP_KEY_DIST_ENC) && !sc)
    {
        // Our keys must come in the fixed order LTK, EDIV/random, IRK, identity address, CSRK,
        // skipping any group dist leaves out; any other PDU fails the pairing. TAKE strips the
        // code byte, so id holds EDIV at 0..1 and the random at 2..9.
        TAKE(ltk, 0x06, 17, "our LTK");
        TAKE(id, 0x07, 11, "our EDIV and random number");
        p.ourLtk = ltk;
        p.ourEdiv = get16(&id[0]);
        p.ourRand = sub(id, 2, 8);
    }
    if (dist & SMP_KEY_DIST_ID)
    {
        TAKE(irk, 0x08, 17, "our IRK");
        TAKE(addr, 0x09, 8, "our identity address");
        p.ourIrk = irk;
        p.ourIdAddr = addr;
    }
    if (dist & SMP_KEY_DIST_SIGN)
    {
        TAKE(csrk, 0x0A, 17, "our CSRK");
        p.ourCsrk = csrk;
    }
    return true;
}

bool isPasskey(const PeerPairing &p)
{
    // A passkey of 0 means no passkey entry: legacy pairing then uses p.tk, and Secure Connections
    // uses Just Works or numeric comparison.
    return p.passkey != 0;
}

// Legacy confirm and random exchange; the peer is initiator or responder.
bool legacyExchange(SmpPeer &peer, PeerPairing &p, bool peerInit, std::string *pWhy)
{
    // passkey128 is most significant byte first; reversing it puts the TK in PDU order, like every
    // other value this function keeps.
    const Bytes tk = isPasskey(p) ? reversed(passkey128(p.passkey)) : p.tk;
    // a is the initiator's address and b the responder's; the peer's address comes first when it
    // initiates.
    const Bytes a = peerInit ? peer.peerAddr7() : peer.ourAddr7();
    const Bytes b = peerInit ? peer.ourAddr7() : peer.peerAddr7();
    // Runs c1 in PDU byte order: each input is reversed to most significant first and the result
    // reversed back, so it compares directly with confirm PDUs.
    auto conf = [&](const Bytes &r)
    {
        return reversed(c1(reversed(tk), reversed(r), reversed(p.preq), reversed(p.pres), a[0],
                           sub(a, 1, 6), b[0], sub(b, 1, 6)));
    };
    const Bytes mine = randomBytes(16);
    Bytes theirs;
    // The initiator sends its confirm first. The responder reveals its random only after checking
    // the initiator's confirm. In both orders our confirm is checked against the random we send
    // after it.
    if (peerInit)
    {
        peer.send(cat({{0x03}, conf(mine)}));
        TAKE(cnf, 0x03, 17, "our confirm");
        peer.send(cat({{0x04}, mine}));
        TAKE(rnd, 0x04, 17, "our random");
        theirs = rnd;
        if (cnf != conf(theirs))
        {
            return fail(pWhy, "our confirm value");
        }
    }
    else
    {
        TAKE(cnf, 0x03, 17, "our confirm");
        peer.send(cat({{0x03}, conf(mine)}));
        TAKE(rnd, 0x04, 17, "our random");
        theirs = rnd;
        if (cnf != conf(theirs))
        {
            return fail(pWhy, "our confirm value");
        }
        peer.send(cat({{0x04}, mine}));
    }
    // s1 takes the responder's random first; that random is ours when the peer initiates.
    const Bytes &srand = peerInit ? theirs : mine;
    const Bytes &mrand = peerInit ? mine : theirs;
    // Byte 4 of each PDU is the maximum key size, and the smaller one masks the STK.
    const uint8_t keyLen = std::min(p.preq[4], p.pres[4]);
    p.key = masked(reversed(s1(reversed(tk), reversed(srand), reversed(mrand))), keyLen);
    return true;
}

// Secure Connections from the public keys to the LTK.
bool scExchange(SmpPeer &peer, PeerPairing &p, bool peerInit, std::string *pWhy)
{
    // Public keys go initiator first. myPk and ourPk are X || Y, least significant byte first, as
    // the PDUs carry them.
    const Bytes myPk = peer.publicKey();
    Bytes ourPk;
    if (peerInit)
    {
        peer.send(cat({{0x0C}, myPk}));
        TAKE(pk, 0x0C, 65, "our public key");
        ourPk = pk;
    }
    else
    {
        TAKE(pk, 0x0C, 65, "our public key");
        ourPk = pk;
        peer.send(cat({{0x0C}, myPk}));
    }
    const Bytes dh = peer.dhKey(ourPk);
    // f4 and f5 use only X coordinates, most significant first: the first 32 bytes of each key,
    // reversed.
    const Bytes pkA = reversed(sub(peerInit ? myPk : ourPk, 0, 32));
    const Bytes pkB = reversed(sub(peerInit ? ourPk : myPk, 0, 32));
    Bytes na, nb; // most significant byte first
    if (isPasskey(p))
    {
        // One round per passkey bit, lowest first, with z = 0x80 | bit. For example, passkey 5
        // (binary 101) gives 0x81, 0x80, 0x81, then 0x80 for the remaining rounds. Each round
        // overwrites na and nb, so f5 gets the last round's nonces.
        for (int i = 0; i < 20; i++)
        {
            const uint8_t z = static_cast<uint8_t>(0x80 | ((p.passkey >> i) & 1));
            const Bytes mine = randomBytes(16);
            const std::string round = " (round " + std::to_string(i) + ")";
            if (peerInit)
            {
                peer.send(cat({{0x03}, reversed(f4(pkA, pkB, reversed(mine), z))}));
                TAKE(cb, 0x03, 17, "our confirm" + round);
                peer.send(cat({{0x04}, mine}));
                TAKE(theirs, 0x04, 17, "our random" + round);
                if (cb != reversed(f4(pkB, pkA, reversed(theirs), z)))
                {
                    return fail(pWhy, "our passkey confirm" + round);
                }
                na = reversed(mine);
                nb = reversed(theirs);
            }
            else
            {
                TAKE(ca, 0x03, 17, "our confirm" + round);
                peer.send(cat({{0x03}, reversed(f4(pkB, pkA, reversed(mine), z))}));
                TAKE(theirs, 0x04, 17, "our random" + round);
                if (ca != reversed(f4(pkA, pkB, reversed(theirs), z)))
                {
                    return fail(pWhy, "our passkey confirm" + round);
                }
                peer.send(cat({{0x04}, mine}));
                na = reversed(theirs);
                nb = reversed(mine);
            }
        }
    }
    else
    {
        // Without a passkey, only the responder sends a confirm (z = 0), and the initiator checks
        // it once the randoms are exchanged.
        const Bytes mine = randomBytes(16);
        if (peerInit)
        {
            TAKE(cb, 0x03, 17, "our confirm");
            peer.send(cat({{0x04}, mine}));
            TAKE(theirs, 0x04, 17, "our random");
            if (cb != reversed(f4(pkB, pkA, reversed(theirs), 0)))
            {
                return fail(pWhy, "our confirm value");
            }
            na = reversed(mine);
            nb = reversed(theirs);
        }
        else
        {
            peer.send(cat({{0x03}, reversed(f4(pkB, pkA, reversed(mine), 0))}));
            TAKE(theirs, 0x04, 17, "our random");
            peer.send(cat({{0x04}, mine}));
            na = reversed(theirs);
            nb = reversed(mine);
        }
        // Keeps six decimal digits of g2; for example, 0x0012D687 (1234567) gives 234567.
        p.compareValue = g2(pkA, pkB, na, nb) % 1000000u;
    }
    const Bytes a = peerInit ? peer.peerAddr7() : peer.ourAddr7();
    const Bytes b = peerInit ? peer.ourAddr7() : peer.peerAddr7();
    const Bytes keys = f5(dh, na, nb, a, b);
    const Bytes macKey = sub(keys, 0, 16);
    // f6's r is the passkey for passkey entry, and otherwise zero.
    const Bytes r = isPasskey(p) ? passkey128(p.passkey) : Bytes(16, 0);
    // IOcap is most significant byte first: AuthReq, OOB flag and IO capability, from bytes 3, 2
    // and 1 of each pairing PDU.
    const Bytes ioA = {p.preq[3], p.preq[2], p.preq[1]};
    const Bytes ioB = {p.pres[3], p.pres[2], p.pres[1]};
    // Ea covers the initiator's side and Eb the responder's; the initiator sends first, and the
    // responder answers only after checking.
    const Bytes ea = reversed(f6(macKey, na, nb, r, ioA, a, b));
    const Bytes eb = reversed(f6(macKey, nb, na, r, ioB, b, a));
    if (peerInit)
    {
        peer.send(cat({{0x0D}, ea}));
        TAKE(check, 0x0D, 17, "our DHKey check");
        if (check != eb)
        {
            return fail(pWhy, "our DHKey check value");
        }
    }
    else
    {
        TAKE(check, 0x0D, 17, "our DHKey check");
        if (check != ea)
        {
            return fail(pWhy, "our DHKey check value");
        }
        peer.send(cat({{0x0D}, eb}));
    }
    const uint8_t keyLen = std::min(p.preq[4], p.pres[4]);
    // The LTK is the second half of f5's output, reversed to PDU order and masked to the agreed
    // key size.
    p.key = masked(reversed(sub(keys, 16, 16)), keyLen);
    return true;
}

} // namespace

bool pairUpToEncryption(SmpPeer &peer, PeerPairing &p, std::string *pWhy)
{
    // Secure Connections is used only when both AuthReq bytes carry the SC flag.
    p.preq = {0x01, p.io, p.oob, p.auth, p.maxKey, p.iDist, p.rDist};
    peer.send(p.preq);
    TAKE(pres, 0x02, 7, "our Pairing Response");
    p.pres = cat({{0x02}, pres});
    p.sc = (p.preq[3] & p.pres[3] & SMP_AUTH_SC_FLAG) != 0;
    return p.sc ? scExchange(peer, p, true, pWhy) : legacyExchange(peer, p, true, pWhy);
}

bool pairAsInitiator(SmpPeer &peer, PeerPairing &p, std::string *pWhy)
{
    if (!pairUpToEncryption(peer, p, pWhy))
    {
        return false;
    }
    // The central starts encryption with the pairing's key, using the default zero random and
    // EDIV.
    const uint8_t st = peer.startEncryption(p.key);
    if (st != 0)
    {
        return fail(pWhy, "encryption status " + std::to_string(st));
    }
    // Byte 6 of each PDU is the responder's distribution and byte 5 the initiator's. Our responder
    // keys arrive first, then the peer sends its own.
    if (!receiveKeys(peer, p, static_cast<uint8_t>(p.preq[6] & p.pres[6]), p.sc, pWhy))
    {
        return false;
    }
    sendKeys(peer, p, static_cast<uint8_t>(p.preq[5] & p.pres[5]), p.sc);
    return true;
}

bool pairAsResponder(SmpPeer &peer, PeerPairing &p, std::string *pWhy)
{
    TAKE(preq, 0x01, 7, "our Pairing Request");
    p.preq = cat({{0x01}, preq});
    // The response offers only distribution bits the request asked for, so pres[5] and pres[6] are
    // already the agreed values.
    p.pres = {0x02,
              p.io,
              p.oob,
              p.auth,
              p.maxKey,
              static_cast<uint8_t>(p.iDist & p.preq[5]),
              static_cast<uint8_t>(p.rDist & p.preq[6])};
    peer.send(p.pres);
    p.sc = (p.preq[3] & p.pres[3] & SMP_AUTH_SC_FLAG) != 0;
    if (!(p.sc ? scExchange(peer, p, false, pWhy) : legacyExchange(peer, p, false, pWhy)))
    {
        return false;
    }
    Bytes rand;
    uint16_t ediv = 0xFFFF;
    // Encryption with the pairing's key comes with a zero random and EDIV; any other request fails
    // the pairing.
    if (!peer.answerLtkRequest(p.key, &rand, &ediv) || rand != Bytes(8, 0) || ediv != 0)
    {
        return fail(pWhy, "LTK request of the pairing");
    }
    const auto st = peer.encryptionChange();
    if (!st || *st != 0)
    {
        return fail(pWhy, "encryption");
    }
    // As responder, the peer sends its keys first (pres[6]) and then expects ours (pres[5]).
    sendKeys(peer, p, p.pres[6], p.sc);
    return receiveKeys(peer, p, p.pres[5], p.sc, pWhy);
}

} // namespace stacktest

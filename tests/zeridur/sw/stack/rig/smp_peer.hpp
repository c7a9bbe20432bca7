// A scripted SMP peer on the rig's second controller: it opens or accepts
// the link, sends SMP PDUs of its own making (well-formed or not) on channel
// 6, reads ours, encrypts the link through its controller (LE Start
// Encryption as central, the LTK reply as peripheral) and uses its
// controller's P-256 key and DH key. Its pairing functions are written here
// from the Core specification's formulas on OpenSSL's AES and CMAC, apart
// from the stack's.
//
// All values are as the PDUs carry them (least significant byte first)
// unless a name says otherwise.
#pragma once

#include <optional>

#include "stack_rig.hpp"

namespace stacktest
{

// ---- The pairing functions (most significant byte first, as the Core
// specification writes them) ----
Bytes aes128(const Bytes &key, const Bytes &block);
Bytes cmac(const Bytes &key, const Bytes &msg);
Bytes c1(const Bytes &k, const Bytes &r, const Bytes &preq, const Bytes &pres, uint8_t iat,
         const Bytes &ia, uint8_t rat, const Bytes &ra);
Bytes s1(const Bytes &k, const Bytes &r1, const Bytes &r2);
Bytes f4(const Bytes &u, const Bytes &v, const Bytes &x, uint8_t z);
// MacKey || LTK.
Bytes f5(const Bytes &w, const Bytes &n1, const Bytes &n2, const Bytes &a1, const Bytes &a2);
Bytes f6(const Bytes &w, const Bytes &n1, const Bytes &n2, const Bytes &r, const Bytes &ioCap,
         const Bytes &a1, const Bytes &a2);
uint32_t g2(const Bytes &u, const Bytes &v, const Bytes &x, const Bytes &y);

class SmpPeer
{
  public:
    explicit SmpPeer(Rig &rig) : rig_(rig) {}

    // ---- The link ----
    // The peer connects to our advertising (we are peripheral); our side's
    // DM_CONN_OPEN_IND arrives.
    bool connectAsCentral();
    // The peer advertises and we connect (DmConnOpen); we are central.
    bool acceptAsPeripheral();
    uint16_t handle() const { return handle_; }
    dmConnId_t ourId() const { return 1; }
    bool peerIsCentral() const { return central_; }
    void disconnect();

    // ---- SMP PDUs ----
    void send(const Bytes &pdu);
    // The next SMP PDU of ours not yet taken, within the timeout.
    std::optional<Bytes> next(sim::Time timeout = 5 * kSec);
    // The next PDU, which must have this code (else the test fails).
    Bytes expect(uint8_t code, sim::Time timeout = 5 * kSec);
    // The next PDU when it has this code and length (code included);
    // nullopt otherwise (what came instead is taken: see lastTaken()).
    std::optional<Bytes> take(uint8_t code, size_t len, sim::Time timeout = 5 * kSec);
    const Bytes &lastTaken() const { return last_; }
    // Every SMP PDU of ours received so far.
    std::vector<Bytes> all() const;
    size_t taken() const { return taken_; }

    // ---- The controller ----
    // The peer's P-256 public key (X, Y; least significant byte first, as
    // a Pairing Public Key carries them).
    Bytes publicKey();
    // DH key of our public key (as received), most significant byte first.
    Bytes dhKey(const Bytes &ourPk);
    // Central: LE Start Encryption; the Encryption Change status.
    uint8_t startEncryption(const Bytes &ltk, const Bytes &rand = Bytes(8, 0), uint16_t ediv = 0);
    // Peripheral: waits for the LTK request and answers it (nullopt: the
    // negative reply); returns the request's random number and EDIV.
    bool answerLtkRequest(const std::optional<Bytes> &ltk, Bytes *pRand = nullptr,
                          uint16_t *pEdiv = nullptr);
    // The Encryption Change status the peer's controller reports next.
    std::optional<uint8_t> encryptionChange(sim::Time timeout = 5 * kSec);

    // ---- Addresses as pairing binds them: type || address, most
    // significant byte first ----
    Bytes peerAddr7() const;
    Bytes ourAddr7() const;

  private:
    Rig &rig_;
    uint16_t handle_ = 0xFFFF;
    bool central_ = false;
    size_t taken_ = 0;
    size_t encEvents_ = 0;
    Bytes last_;
};

// ---- Whole pairings, run by the peer against our stack ----

struct PeerPairing
{
    // What the peer puts in its Pairing Request or Response.
    uint8_t io = SMP_IO_NO_IN_NO_OUT;
    uint8_t oob = 0;
    uint8_t auth = SMP_AUTH_BOND_FLAG;
    uint8_t maxKey = 16;
    uint8_t iDist = SMP_KEY_DIST_ENC | SMP_KEY_DIST_ID | SMP_KEY_DIST_SIGN;
    uint8_t rDist = SMP_KEY_DIST_ENC | SMP_KEY_DIST_ID | SMP_KEY_DIST_SIGN;
    // Passkey entry: the passkey the peer uses (its user's entry or its
    // display).
    uint32_t passkey = 0;
    // Legacy out-of-band TK.
    Bytes tk = Bytes(16, 0);
    // Numeric comparison: the value the peer computed (for the test to
    // compare with ours).
    uint32_t compareValue = 0;

    // What came of it.
    Bytes preq, pres;
    bool sc = false;
    Bytes key;    // STK or LTK the link was encrypted with
    Bytes ourLtk; // keys we sent (LTK, EDIV, random number)
    uint16_t ourEdiv = 0;
    Bytes ourRand;
    Bytes ourIrk;
    Bytes ourIdAddr; // type, address
    Bytes ourCsrk;
    // Keys the peer sent.
    Bytes peerLtk, peerRand, peerIrk, peerCsrk;
    uint16_t peerEdiv = 0;
};

// The peer is central (initiator) and pairs with us; FALSE with the step
// that failed in *pWhy. A legacy or Secure Connections pairing, by p.auth.
bool pairAsInitiator(SmpPeer &peer, PeerPairing &p, std::string *pWhy);
// The same up to the encryption with the pairing's key, which the peer has
// not started yet (p.key holds it): our side waits for it.
bool pairUpToEncryption(SmpPeer &peer, PeerPairing &p, std::string *pWhy);
// The peer is peripheral (responder): our DmSecPairReq has been called; the
// peer answers the Pairing Request it receives.
bool pairAsResponder(SmpPeer &peer, PeerPairing &p, std::string *pWhy);

} // namespace stacktest

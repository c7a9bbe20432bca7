// Two phones pairing on the virtual controller: every method of legacy
// pairing and LE Secure Connections, bonding and encryption with the stored
// keys on a later link, the failures the Core specification names, private
// addresses, and the scripted Security Manager against BlueZ's own.
#include <gtest/gtest.h>

#include "two_phones.hpp"

namespace phonetest
{
namespace
{

using Status = PairingResult::Status;

// Fixture for the pairing tests; its helpers run a pairing to its end on both phones, check the
// bond each phone keeps, and check a later link encrypted from that bond.
class Pairing : public TwoPhones
{
  protected:
    // Pairs from the phone and waits until both sides have a result.
    void pairAndWait()
    {
        // The phone's wait returns when its own result is in; the watch may finish a little later,
        // so the watch runs for up to one more simulated second on its own.
        auto p = phone->pair();
        ASSERT_TRUE(phone->wait(p));
        ASSERT_TRUE(watch->runUntil([&] { return watch->pairing().has_value(); }, sim::kNsPerSec,
                                    "the watch's pairing result"));
    }

    // Both phones must report the same SC flag and the same authentication, hold exactly one bond,
    // and be on an encrypted link whose authentication matches the pairing's.
    void expectBondedBothWays(bool sc, bool authenticated)
    {
        // Asserted first so the loop below can dereference both results.
        ASSERT_TRUE(phone->pairing() && watch->pairing());
        for (Phone *p : {phone.get(), watch.get()})
        {
            const PairingResult &r = *p->pairing();
            EXPECT_TRUE(r.ok()) << p->name() << ": " << toString(r);
            EXPECT_EQ(r.secureConnections, sc) << p->name();
            EXPECT_EQ(r.authenticated, authenticated) << p->name();
            EXPECT_TRUE(r.bonded) << p->name();
            ASSERT_TRUE(p->link());
            EXPECT_TRUE(p->link()->encrypted) << p->name();
            EXPECT_EQ(p->link()->authenticated, authenticated) << p->name();
            EXPECT_EQ(p->bonds().size(), 1u) << p->name();
        }
        // Each side knows the other by its identity address and IRK.
        const Bond *b = phone->bondFor(watch->address());
        // Bonds are looked up by the peer's current address but must record its identity address;
        // the phone's bond must also carry the watch's IRK.
        ASSERT_NE(b, nullptr);
        EXPECT_EQ(b->peerIdentity, watch->identity());
        ASSERT_TRUE(b->peerIrk);
        EXPECT_EQ(*b->peerIrk, watch->irk());
        const Bond *w = watch->bondFor(phone->address());
        ASSERT_NE(w, nullptr);
        EXPECT_EQ(w->peerIdentity, phone->identity());
    }

    // Disconnects, connects again and encrypts with the stored keys: no
    // pairing runs, and the link gets the security of the bond.
    void reconnectEncrypted(bool authenticated)
    {
        // Pairing results are counted on both sides; a reconnection that runs no pairing leaves
        // the sum unchanged.
        const std::size_t pairingsBefore = phone->pairings().size() + watch->pairings().size();
        disconnect();
        // SMP traffic is counted after the disconnect, so only PDUs received on the new link can
        // change the total.
        const std::size_t smpBefore = smpCount(*phone) + smpCount(*watch);
        connect();
        // A fresh link starts unencrypted, so encryption seen later comes from the stored key.
        EXPECT_FALSE(phone->link()->encrypted);
        auto e = phone->encrypt();
        ASSERT_TRUE(phone->wait(e));
        EXPECT_TRUE(e->ok) << "status " << int(e->hciStatus);
        ASSERT_TRUE(watch->runUntil([&] { return watch->link() && watch->link()->encrypted; },
                                    sim::kNsPerSec, "the watch's link to be encrypted"));
        EXPECT_TRUE(phone->link()->encrypted);
        EXPECT_EQ(phone->link()->authenticated, authenticated);
        EXPECT_EQ(watch->link()->authenticated, authenticated);
        // Encryption must come from the bond: no new pairing result and no SMP PDU on either side.
        EXPECT_EQ(phone->pairings().size() + watch->pairings().size(), pairingsBefore);
        EXPECT_EQ(smpCount(*phone) + smpCount(*watch), smpBefore)
            << "SMP ran while encrypting with the stored key";
    }

    // Counts the received PDUs on fixed channel 6, the LE Security Manager channel; other fixed
    // channels are ignored.
    static std::size_t smpCount(const Phone &p)
    {
        return static_cast<std::size_t>(
            std::count_if(p.fixedChannelLog().begin(), p.fixedChannelLog().end(),
                          [](const FixedChannelPdu &f) { return f.cid == 6; }));
    }

    // A failed pairing must leave no bond on either side and no encrypted phone link; a missing
    // link also passes.
    void expectNoKeys()
    {
        EXPECT_TRUE(phone->bonds().empty());
        EXPECT_TRUE(watch->bonds().empty());
        EXPECT_FALSE(phone->link() && phone->link()->encrypted);
    }
};

TEST_F(Pairing, SecureConnectionsNumericComparisonBondsAndReconnectsEncrypted)
{
    // Both sides set MITM and SC, and the pair of IO capabilities leads to Numeric Comparison.
    PhoneConfig w = watchConfig(), p = phoneConfig();
    w.security = securitySettings(IoCapability::DisplayYesNo, true, true);
    p.security = securitySettings(IoCapability::KeyboardDisplay, true, true);
    start(w, p);
    connect();

    auto pairing = phone->pair();
    // Both sides show the same six digits and wait for the user.
    ASSERT_TRUE(phone->runUntil([&] { return phone->comparedNumber() && watch->comparedNumber(); },
                                sim::kNsPerSec, "both sides to show the number"));
    EXPECT_EQ(*phone->comparedNumber(), *watch->comparedNumber());
    // The compared value has six decimal digits, so it stays below 1000000.
    EXPECT_LT(*phone->comparedNumber(), 1000000u);
    phone->runFor(2 * sim::kNsPerSec); // the users take their time
    // The pairing must still be pending after two simulated seconds with no confirmation.
    EXPECT_FALSE(pairing->done);
    watch->confirmNumeric(true);
    phone->confirmNumeric(true);
    ASSERT_TRUE(phone->wait(pairing));
    ASSERT_TRUE(watch->runUntil([&] { return watch->pairing().has_value(); }, sim::kNsPerSec,
                                "the watch's result"));
    EXPECT_EQ(phone->pairing()->method, PairingMethod::NumericComparison);
    expectBondedBothWays(true, true);
    // LE Secure Connections derives the key on both sides: nothing of it is
    // distributed, and both store the same.
    const Bond *pb = phone->bondFor(watch->address());
    const Bond *wb = watch->bondFor(phone->address());
    ASSERT_TRUE(pb && wb && pb->peerLtk && wb->peerLtk);
    EXPECT_EQ(pb->peerLtk->ltk, wb->peerLtk->ltk);
    // Keys from LE Secure Connections carry EDIV 0, unlike the legacy keys in the next test.
    EXPECT_EQ(pb->peerLtk->ediv, 0);

    // Both the pairing and the reconnection are authenticated, because Numeric Comparison protects
    // against MITM.
    reconnectEncrypted(true);
    const auto [phoneText, watchText] = decodeLogs();
    EXPECT_NE(phoneText.find("SMP: Pairing Public Key"), std::string::npos);
    EXPECT_NE(phoneText.find("LE Start Encryption"), std::string::npos);
    EXPECT_NE(watchText.find("LE Long Term Key Request Reply"), std::string::npos);
}

TEST_F(Pairing, LegacyPasskeyEntryBondsAndReconnectsWithTheDistributedKey)
{
    PhoneConfig w = watchConfig(), p = phoneConfig();
    // Only the phone sets SC; SC is used only when both sides ask for it, so this pairing falls
    // back to legacy Passkey Entry.
    w.security = securitySettings(IoCapability::DisplayOnly, true, false);
    p.security = securitySettings(IoCapability::KeyboardOnly, true, true);
    start(w, p);
    connect();

    auto pairing = phone->pair();
    ASSERT_TRUE(phone->runUntil([&] { return phone->waitingForPasskey(); }, sim::kNsPerSec,
                                "the phone to ask for the passkey"));
    // The displaying side (the watch) must already show the passkey when the phone asks for it;
    // that value is typed unchanged.
    ASSERT_TRUE(watch->displayedPasskey());
    phone->enterPasskey(*watch->displayedPasskey());
    ASSERT_TRUE(phone->wait(pairing));
    ASSERT_TRUE(watch->runUntil([&] { return watch->pairing().has_value(); }, sim::kNsPerSec,
                                "the watch's result"));
    EXPECT_EQ(phone->pairing()->method, PairingMethod::PasskeyEntry);
    expectBondedBothWays(false, true);
    // Legacy pairing distributes the long-term keys: the central keeps the
    // watch's, with its EDIV and Rand, to encrypt later links.
    const Bond *pb = phone->bondFor(watch->address());
    const Bond *wb = watch->bondFor(phone->address());
    ASSERT_TRUE(pb && wb && pb->peerLtk && wb->ownLtk);
    // The watch's own LTK, EDIV and Rand must equal what the phone stored as the peer's key, since
    // these locate the key on the next link.
    EXPECT_EQ(pb->peerLtk->ltk, wb->ownLtk->ltk);
    EXPECT_EQ(pb->peerLtk->ediv, wb->ownLtk->ediv);
    EXPECT_EQ(pb->peerLtk->rand, wb->ownLtk->rand);

    reconnectEncrypted(true);
    const auto [phoneText, watchText] = decodeLogs();
    // The two halves of the legacy key distribution, the LTK and then its EDIV and Rand, both
    // appear in the logs.
    EXPECT_NE(phoneText.find("SMP: Encryption Information"), std::string::npos);
    EXPECT_NE(watchText.find("SMP: Central Identification"), std::string::npos);
}

// A central that asks for its IRK alone: the Pairing Request says so, the
// peripheral distributes nothing and keeps only the central's identity.
TEST_F(Pairing, TheKeysToDistributeAreTheCentralsChoice)
{
    PhoneConfig w = watchConfig(), p = phoneConfig();
    p.security = securitySettings(IoCapability::NoInputNoOutput, false, false);
    // Initiator key bitmask 0x02 asks only for the central's identity key; responder mask 0x00
    // asks the watch for nothing.
    p.security.initiatorKeys = 0x02;
    p.security.responderKeys = 0x00;
    w.security = securitySettings(IoCapability::NoInputNoOutput, false, false);
    start(w, p);
    connect();
    pairAndWait();
    ASSERT_TRUE(phone->pairing()->ok()) << toString(*phone->pairing());
    ASSERT_TRUE(watch->pairing()->ok()) << toString(*watch->pairing());

    // The watch's log holds the PDUs it received; the loop keeps the last Pairing Request (opcode
    // 0x01) on the SMP channel.
    std::vector<uint8_t> request;
    for (const FixedChannelPdu &f : watch->fixedChannelLog())
    {
        if (f.cid == 6 && !f.pdu.empty() && f.pdu[0] == 0x01)
        {
            request = f.pdu;
        }
    }
    // A Pairing Request is seven bytes: opcode, then IO capability, OOB flag, AuthReq, max key
    // size, initiator key distribution and responder key distribution.
    ASSERT_EQ(7u, request.size());
    EXPECT_EQ(0x02, request[5]);
    EXPECT_EQ(0x00, request[6]);

    // The watch stores only the phone's IRK: no LTK in either direction and no CSRK.
    const Bond *wb = watch->bondFor(phone->address());
    ASSERT_NE(wb, nullptr);
    ASSERT_TRUE(wb->peerIrk);
    EXPECT_EQ(*wb->peerIrk, phone->irk());
    EXPECT_FALSE(wb->ownLtk);
    EXPECT_FALSE(wb->peerLtk);
    EXPECT_FALSE(wb->peerCsrk);
    // The phone still has a bond, but holds neither the watch's IRK nor its LTK, because the
    // responder distributed nothing.
    const Bond *pb = phone->bondFor(watch->address());
    ASSERT_NE(pb, nullptr);
    EXPECT_FALSE(pb->peerIrk);
    EXPECT_FALSE(pb->peerLtk);
}

// The remaining methods, from the scripts alone.
struct MethodCase
{
    // Also used as the name suffix of each instantiated test.
    const char *name;
    IoCapability watchIo, phoneIo;
    bool mitm, sc;
    PairingMethod method;
};

// Parameterised fixture running each MethodCase through the Pairing helpers.
class PairingMethods : public Pairing, public ::testing::WithParamInterface<MethodCase>
{
};

TEST_P(PairingMethods, PairsFromTheScriptAndEncryptsLater)
{
    const MethodCase &c = GetParam();
    PhoneConfig w = watchConfig(), p = phoneConfig();
    w.security = securitySettings(c.watchIo, c.mitm, c.sc);
    p.security = securitySettings(c.phoneIo, c.mitm, c.sc);
    // Whoever types a passkey types 123456; whoever shows one shows it.
    w.script.passkey = p.script.passkey = 123456;
    w.script.displayPasskey = p.script.displayPasskey = 123456;
    w.script.confirmNumeric = p.script.confirmNumeric = true;
    start(w, p);
    connect();
    pairAndWait();
    EXPECT_EQ(phone->pairing()->method, c.method);
    // Every method but Just Works authenticates the link, both at pairing and when the bond is
    // used again.
    expectBondedBothWays(c.sc, c.method != PairingMethod::JustWorks);
    reconnectEncrypted(c.method != PairingMethod::JustWorks);
    decodeLogs();
}

// Each case pairs to a stored bond and re-encrypts; only the IO capabilities and the two flags
// decide the method.
INSTANTIATE_TEST_SUITE_P(
    Scripted, PairingMethods,
    ::testing::Values(
        MethodCase{"LegacyJustWorks", IoCapability::NoInputNoOutput, IoCapability::NoInputNoOutput,
                   false, false, PairingMethod::JustWorks},
        MethodCase{"SecureJustWorks", IoCapability::DisplayYesNo, IoCapability::DisplayYesNo, false,
                   true, PairingMethod::JustWorks},
        MethodCase{"SecurePasskeyBothType", IoCapability::KeyboardOnly, IoCapability::KeyboardOnly,
                   true, true, PairingMethod::PasskeyEntry},
        MethodCase{"SecurePasskeyPhoneShows", IoCapability::KeyboardOnly, IoCapability::DisplayOnly,
                   true, true, PairingMethod::PasskeyEntry},
        MethodCase{"LegacyPasskeyBothType", IoCapability::KeyboardOnly, IoCapability::KeyboardOnly,
                   true, false, PairingMethod::PasskeyEntry},
        MethodCase{"SecureNumericComparison", IoCapability::KeyboardDisplay,
                   IoCapability::DisplayYesNo, true, true, PairingMethod::NumericComparison}),
    [](const ::testing::TestParamInfo<MethodCase> &i) { return std::string(i.param.name); });

TEST_F(Pairing, PeripheralSecurityRequestUsesTheBondOnALaterLink)
{
    // Default configurations; the check below expects them to give an unauthenticated SC bond.
    start();
    connect();
    // The watch asks; the phone pairs.
    auto asked = watch->pair();
    ASSERT_TRUE(watch->wait(asked));
    EXPECT_TRUE(asked->ok);
    ASSERT_TRUE(phone->runUntil([&] { return phone->pairing().has_value(); }, sim::kNsPerSec,
                                "the phone's result"));
    EXPECT_EQ(phone->securityRequests(), 1u);
    expectBondedBothWays(true, false);
    // On the next link the watch asks again; the phone encrypts with the key
    // it has instead of pairing.
    disconnect();
    connect();
    // On the second link the watch asks again; this time the phone must encrypt with its bond.
    auto again = watch->encrypt();
    ASSERT_TRUE(watch->wait(again));
    EXPECT_TRUE(again->ok);
    EXPECT_TRUE(phone->runUntil([&] { return phone->link()->encrypted; }, sim::kNsPerSec,
                                "the phone's link to be encrypted"));
    // The phone has seen two Security Requests but still holds one pairing result, so the second
    // one was answered with the stored key.
    EXPECT_EQ(phone->securityRequests(), 2u);
    EXPECT_EQ(phone->pairings().size(), 1u);
    decodeLogs();
}

// ---- Failures ----

TEST_F(Pairing, RefusedByTheScriptEndsWithPairingNotSupported)
{
    PhoneConfig w = watchConfig();
    // Only the watch's script refuses; the phone keeps its default configuration.
    w.script.refuse = true;
    start(w);
    connect();
    pairAndWait();
    // The refusing watch creates the reason itself, while the phone gets it in the peer's Pairing
    // Failed.
    EXPECT_EQ(phone->pairing()->status, Status::Failed);
    EXPECT_EQ(phone->pairing()->reason, smp_reason::kPairingNotSupported);
    EXPECT_TRUE(phone->pairing()->reasonFromPeer);
    EXPECT_EQ(watch->pairing()->status, Status::Failed);
    EXPECT_EQ(watch->pairing()->reason, smp_reason::kPairingNotSupported);
    EXPECT_FALSE(watch->pairing()->reasonFromPeer);
    expectNoKeys();
    // A central that refuses answers the watch's Security Request the same way.
    auto asked = watch->pair();
    // The script is swapped before wait() advances the simulation, so the phone's answer to this
    // Security Request uses the refusal.
    PairingScript refuse;
    refuse.refuse = true;
    phone->setScript(refuse);
    ASSERT_TRUE(watch->wait(asked));
    // This time the watch is the side that receives the reason from the peer.
    EXPECT_EQ(watch->pairing()->reason, smp_reason::kPairingNotSupported);
    EXPECT_TRUE(watch->pairing()->reasonFromPeer);
    expectNoKeys();
    decodeLogs();
}

TEST_F(Pairing, WrongPasskeyEndsWithConfirmValueFailed)
{
    // The same mismatch is tried once with legacy pairing and once with Secure Connections; both
    // end with the same reason.
    for (bool sc : {false, true})
    {
        SCOPED_TRACE(sc ? "LE Secure Connections" : "legacy");
        PhoneConfig w = watchConfig(), p = phoneConfig();
        w.security = securitySettings(IoCapability::DisplayOnly, true, sc);
        p.security = securitySettings(IoCapability::KeyboardOnly, true, sc);
        // The shown and typed passkeys differ by one, so the confirm values computed from them
        // cannot match.
        w.script.displayPasskey = 111111;
        p.script.passkey = 111112;
        start(w, p);
        connect();
        pairAndWait();
        for (Phone *ph : {phone.get(), watch.get()})
        {
            EXPECT_EQ(ph->pairing()->status, Status::Failed) << ph->name();
            EXPECT_EQ(ph->pairing()->reason, smp_reason::kConfirmValueFailed) << ph->name();
        }
        expectNoKeys();
        decodeLogs();
        // Both phones are dropped so that the second pass starts with no link or bond left from
        // the first.
        phone.reset();
        watch.reset();
    }
}

TEST_F(Pairing, RejectedComparisonEndsWithNumericComparisonFailed)
{
    PhoneConfig w = watchConfig(), p = phoneConfig();
    w.security = securitySettings(IoCapability::DisplayYesNo, true, true);
    p.security = securitySettings(IoCapability::DisplayYesNo, true, true);
    // Only the watch rejects the number; it sends the failure and the phone receives it from the
    // peer.
    w.script.confirmNumeric = false;
    p.script.confirmNumeric = true;
    start(w, p);
    connect();
    pairAndWait();
    EXPECT_EQ(watch->pairing()->reason, smp_reason::kNumericComparisonFailed);
    EXPECT_FALSE(watch->pairing()->reasonFromPeer);
    EXPECT_EQ(phone->pairing()->reason, smp_reason::kNumericComparisonFailed);
    EXPECT_TRUE(phone->pairing()->reasonFromPeer);
    expectNoKeys();
    decodeLogs();
}

TEST_F(Pairing, LinkLostWhilePairingEndsItOnBothSides)
{
    PhoneConfig w = watchConfig(), p = phoneConfig();
    w.security = securitySettings(IoCapability::DisplayOnly, true, true);
    p.security = securitySettings(IoCapability::KeyboardOnly, true, true);
    start(w, p);
    ConnectionParameters params;
    // 100 units of 10 ms, so the lost link is noticed about one second after the radio goes quiet.
    params.supervisionTimeout = 100; // 1 s
    connect(params);
    auto pairing = phone->pair();
    ASSERT_TRUE(phone->runUntil([&] { return phone->waitingForPasskey(); }, sim::kNsPerSec,
                                "the passkey question"));
    // The watch walks out of range while the user reads the passkey.
    watch->controller()->setRadioSilent(true);
    // Five simulated seconds leave ample room for the one-second supervision timeout to end the
    // pairing.
    ASSERT_TRUE(phone->wait(pairing, 5 * sim::kNsPerSec));
    ASSERT_TRUE(watch->runUntil([&] { return watch->pairing().has_value(); }, 5 * sim::kNsPerSec,
                                "the watch's result"));
    for (Phone *ph : {phone.get(), watch.get()})
    {
        EXPECT_EQ(ph->pairing()->status, Status::LinkLost) << ph->name();
        // Both sides report Link Lost with the controller's Connection Timeout reason, not an SMP
        // reason.
        EXPECT_EQ(ph->pairing()->hciReason, sim::controller::status::kConnectionTimeout)
            << ph->name();
        EXPECT_FALSE(ph->connected());
    }
    expectNoKeys();
    // A passkey typed afterwards changes nothing.
    phone->enterPasskey(123456);
    EXPECT_TRUE(phone->bonds().empty());
    decodeLogs();
}

TEST_F(Pairing, SilentPeerEndsWithTheSmpTimeout)
{
    PhoneConfig w = watchConfig(), p = phoneConfig();
    w.security = securitySettings(IoCapability::DisplayOnly, true, true);
    p.security = securitySettings(IoCapability::KeyboardOnly, true, true);
    start(w, p);
    connect();
    auto pairing = phone->pair();
    // Nobody types the passkey: 30 s after their last command both give up.
    ASSERT_TRUE(phone->wait(pairing, 40 * sim::kNsPerSec));
    ASSERT_TRUE(watch->runUntil([&] { return watch->pairing().has_value(); }, sim::kNsPerSec,
                                "the watch's result"));
    EXPECT_EQ(phone->pairing()->status, Status::Timeout);
    EXPECT_EQ(watch->pairing()->status, Status::Timeout);
    EXPECT_GE(phone->pairing()->at, 30 * sim::kNsPerSec);
    expectNoKeys();
    // No more SMP on this link: a new attempt sends nothing.
    const std::size_t before = watch->fixedChannelLog().size();
    auto again = phone->pair();
    phone->runFor(sim::kNsPerSec);
    EXPECT_EQ(watch->fixedChannelLog().size(), before);
    EXPECT_FALSE(again->done);
}

TEST_F(Pairing, MalformedSmpCommandsAreAnsweredWithPairingFailed)
{
    start();
    connect();
    // A Pairing Request cut short, then an unknown command.
    phone->sendFixed(6, {0x01, 0x03, 0x00});
    phone->sendFixed(6, {0x3F});
    // The phone's log holds what it received; two SMP answers are needed before the two indexes
    // below are read.
    ASSERT_TRUE(phone->runUntil(
        [&]
        {
            return std::count_if(phone->fixedChannelLog().begin(), phone->fixedChannelLog().end(),
                                 [](const FixedChannelPdu &p) { return p.cid == 6; }) >= 2;
        },
        sim::kNsPerSec, "two answers"));
    std::vector<Bytes> answers;
    for (const auto &p : phone->fixedChannelLog())
    {
        if (p.cid == 6)
        {
            answers.push_back(p.pdu);
        }
    }
    // Each answer is Pairing Failed (opcode 0x05): the short request gives Invalid Parameters, the
    // unknown opcode Command Not Supported.
    EXPECT_EQ(answers[0], (Bytes{0x05, smp_reason::kInvalidParameters}));
    EXPECT_EQ(answers[1], (Bytes{0x05, smp_reason::kCommandNotSupported}));
    expectNoKeys();
    decodeLogs();
}

// ---- Private addresses ----

TEST_F(Pairing, PrivateAddressIsResolvedWithTheDistributedIrk)
{
    PhoneConfig w = watchConfig();
    w.privateAddress = true;
    // A fixed IRK so that the private address can be checked against it below.
    w.irk = Key128{0x9b, 0x7d, 0x39, 0x0a, 0xa6, 0x10, 0x10, 0x34,
                   0x05, 0xad, 0xc8, 0x57, 0xa3, 0x34, 0x02, 0xec};
    start(w);
    const Address first = watch->address();
    EXPECT_TRUE(first.isResolvablePrivate());
    EXPECT_TRUE(resolvesWith(*w.irk, first));
    // Before bonding the phone has no IRK for the watch, so the address does not resolve.
    EXPECT_FALSE(phone->resolve(first));
    connect();
    EXPECT_EQ(phone->link()->peer, first);
    pairAndWait();
    ASSERT_TRUE(phone->pairing()->ok());
    // The IRK distributed during pairing now maps the private address to the watch's identity.
    EXPECT_EQ(phone->resolve(first), watch->identity());

    // A new private address is still recognised, and the bond found by it.
    disconnect();
    // The address changes while disconnected, so the next link comes from an address the phone has
    // never seen.
    watch->rotatePrivateAddress();
    const Address second = watch->address();
    EXPECT_NE(second, first);
    EXPECT_EQ(phone->resolve(second), watch->identity());
    connect();
    EXPECT_EQ(phone->link()->peer, second);
    auto e = phone->encrypt();
    ASSERT_TRUE(phone->wait(e));
    EXPECT_TRUE(e->ok);
    // Encryption succeeds from the bond found by resolving the new address, with no second
    // pairing.
    EXPECT_EQ(phone->pairings().size(), 1u);
    decodeLogs();
}

// ---- Against BlueZ's own Security Manager ----

struct InteropCase
{
    // Used as the test name suffix.
    const char *name;
    bool bluezIsCentral;
    bool sc;
};

class AgainstBluez : public Pairing, public ::testing::WithParamInterface<InteropCase>
{
};

TEST_P(AgainstBluez, ScriptedSmpPairsWithBluezTestHostSmp)
{
    const InteropCase &c = GetParam();
    PhoneConfig w = watchConfig(), p = phoneConfig();
    // BlueZ's test host speaks from its public address only.
    w.identity = Address::publicAddress("00:1B:DC:00:00:0B");
    (c.bluezIsCentral ? p : w).smp = SmpImplementation::BlueZTestHost;
    w.security.secureConnections = p.security.secureConnections = c.sc;
    start(w, p);
    connect();
    auto pairing = phone->pair();
    ASSERT_TRUE(phone->wait(pairing));
    // Encryption is checked on the watch whichever side runs BlueZ, since it belongs to the link,
    // not to either pairing result.
    ASSERT_TRUE(watch->runUntil([&] { return watch->link() && watch->link()->encrypted; },
                                sim::kNsPerSec, "the watch's link to be encrypted"));
    // Only the scripted side's result is checked, so the side not set to BlueZ is chosen.
    Phone &ours = c.bluezIsCentral ? *watch : *phone;
    ASSERT_TRUE(ours.runUntil([&] { return ours.pairing().has_value(); }, sim::kNsPerSec,
                              "the scripted side's result"));
    EXPECT_TRUE(ours.pairing()->ok()) << toString(*ours.pairing());
    EXPECT_EQ(ours.pairing()->secureConnections, c.sc);
    EXPECT_TRUE(phone->link()->encrypted);
    decodeLogs();
}

// All four combinations of BlueZ's role and legacy or SC pairing.
INSTANTIATE_TEST_SUITE_P(BothRoles, AgainstBluez,
                         ::testing::Values(InteropCase{"BluezPeripheralLegacy", false, false},
                                           InteropCase{"BluezPeripheralSecure", false, true},
                                           InteropCase{"BluezCentralLegacy", true, false},
                                           InteropCase{"BluezCentralSecure", true, true}),
                         [](const ::testing::TestParamInfo<InteropCase> &i)
                         { return std::string(i.param.name); });

} // namespace
} // namespace phonetest

namespace phonetest
{
namespace
{

// Fixture for the link tests: scanning and connection-parameter updates, with no pairing.
class Links : public TwoPhones
{
};

TEST_F(Links, ScanningRecordsAdvertisingDataAndScanResponses)
{
    start();
    AdvertisingParameters adv;
    adv.data = {0x02, 0x01, 0x06, 0x03, 0x03, 0x0D, 0x18};
    adv.scanResponse = {0x06, 0x09, 'w', 'a', 't', 'c', 'h'};
    ASSERT_TRUE(watch->wait(watch->startAdvertising(adv)));
    // An active scan sends scan requests, so the watch's scan response is reported too.
    ASSERT_TRUE(phone->wait(phone->startScan(true)));
    ASSERT_TRUE(phone->runUntil(
        [&]
        {
            bool ind = false, rsp = false;
            for (const auto &r : phone->reports())
            {
                // Report type 0x00 is ADV_IND and 0x04 is SCAN_RSP; both must arrive from the
                // watch.
                ind = ind || (r.address == watch->address() && r.eventType == 0x00);
                rsp = rsp || (r.address == watch->address() && r.eventType == 0x04);
            }
            return ind && rsp;
        },
        2 * sim::kNsPerSec, "an advertisement and a scan response"));
    for (const auto &r : phone->reports())
    {
        EXPECT_EQ(r.address, watch->address());
        // Each report must carry the data for its type: scan responses the scan response bytes,
        // others the advertising data.
        EXPECT_EQ(r.data, r.eventType == 0x04 ? adv.scanResponse : adv.data);
        EXPECT_LT(r.rssi, 0);
        EXPECT_GT(r.time, 0u);
    }
    ASSERT_TRUE(phone->wait(phone->stopScan()));
    const std::size_t seen = phone->reports().size();
    phone->runFor(sim::kNsPerSec);
    // No report may be added in the second after the stop completes.
    EXPECT_EQ(phone->reports().size(), seen) << "reports after the scan stopped";

    // A passive scan of a non-connectable advertiser: no scan requests, so
    // no scan responses.
    ASSERT_TRUE(watch->wait(watch->stopAdvertising()));
    adv.connectable = false;
    adv.scanResponse.clear();
    ASSERT_TRUE(watch->wait(watch->startAdvertising(adv)));
    // Reports from the active scan are cleared so that only the passive scan's reports are checked
    // below.
    phone->clearReports();
    ASSERT_TRUE(phone->wait(phone->startScan(false)));
    phone->runFor(sim::kNsPerSec);
    ASSERT_FALSE(phone->reports().empty());
    for (const auto &r : phone->reports())
    {
        EXPECT_EQ(r.eventType, 0x03); // ADV_NONCONN_IND
    }
    const auto last = phone->lastReportFrom(watch->address());
    ASSERT_TRUE(last);
    EXPECT_EQ(last->data, adv.data);
    decodeLogs();
}

TEST_F(Links, LinkLayerUpdatesOfEitherRole)
{
    // The phone's controller asks the peripheral before it updates, as
    // phones' controllers do; the watch's link layer answers for its host.
    PhoneConfig phoneCfg = phoneConfig();
    // With this flag the phone's controller asks the peripheral before changing the parameters.
    phoneCfg.controller.centralParamRequest = true;
    start(watchConfig(), phoneCfg);
    connect();
    ConnectionParameters p;
    // Intervals are in 1.25 ms units and the timeout in 10 ms units: 16 to 20 is 20 to 25 ms, with
    // a 3 s timeout.
    p.intervalMin = 16;
    p.intervalMax = 20;
    p.latency = 1;
    p.supervisionTimeout = 300;
    auto central = phone->updateConnection(p);
    ASSERT_TRUE(phone->wait(central));
    EXPECT_TRUE(central->ok) << int(central->hciStatus);
    // The link takes the lowest allowed interval, 16, with the requested latency.
    EXPECT_EQ(phone->link()->interval, 16);
    EXPECT_EQ(phone->link()->latency, 1);
    // The watch learns of the update later than the phone, so it runs until its own link shows
    // interval 16.
    ASSERT_TRUE(watch->runUntil([&] { return watch->link()->interval == 16; }, sim::kNsPerSec,
                                "the watch's side of the update"));

    // The peripheral asks over the link layer; the phone's controller
    // answers for its host.
    p.intervalMin = 30;
    p.intervalMax = 32;
    p.latency = 0;
    p.supervisionTimeout = 400;
    auto peripheral = watch->updateConnection(p);
    ASSERT_TRUE(watch->wait(peripheral));
    EXPECT_TRUE(peripheral->ok) << int(peripheral->hciStatus);
    EXPECT_EQ(watch->link()->interval, 30);
    EXPECT_EQ(watch->link()->supervisionTimeout, 400);

    // One at a time; none without a link.
    auto first = phone->updateConnection(p);
    auto second = phone->updateConnection(p);
    EXPECT_TRUE(second->done);
    EXPECT_FALSE(second->ok);
    ASSERT_TRUE(phone->wait(first));
    disconnect();
    // With no link an update also fails at once, completed and not ok.
    auto none = phone->updateConnection(p);
    EXPECT_TRUE(none->done);
    EXPECT_FALSE(none->ok);
    const auto [phoneText, watchText] = decodeLogs();
    EXPECT_NE(phoneText.find("LE Connection Update"), std::string::npos);
    EXPECT_NE(watchText.find("LE Connection Update"), std::string::npos);
}

TEST_F(Links, TheCentralRefusesTheUpdateRequestsItsAnswerRefuses)
{
    start();
    connect();
    // Intervals under 15 ms are refused.
    std::vector<ConnectionParameters> asked;
    // The answer records each request and accepts only when intervalMax is at least 12, that is 15
    // ms.
    phone->setUpdateRequestAnswer(
        [&](const ConnectionParameters &cp)
        {
            asked.push_back(cp);
            return cp.intervalMax >= 12;
        });
    const uint16_t before = watch->link()->interval;
    ConnectionParameters p;
    // 7.5 to 10 ms: intervalMax 8 is below 12, so the phone's answer refuses it.
    p.intervalMin = 6;
    p.intervalMax = 8;
    p.supervisionTimeout = 300;
    auto refused = watch->requestConnectionUpdate(p);
    ASSERT_TRUE(watch->wait(refused));
    EXPECT_FALSE(refused->ok);
    // The response's two-byte result, little-endian, is 0x0001: the request was rejected.
    EXPECT_EQ(refused->value, (Bytes{0x01, 0x00}));
    // Half a second later the interval is still the old one, so nothing was changed after the
    // refusal.
    watch->runFor(500 * sim::kNsPerMs);
    EXPECT_EQ(watch->link()->interval, before);

    // 30 to 45 ms passes the check, and the link settles on the minimum, 24.
    p.intervalMin = 24;
    p.intervalMax = 36;
    auto accepted = watch->requestConnectionUpdate(p);
    ASSERT_TRUE(watch->wait(accepted));
    EXPECT_TRUE(accepted->ok);
    ASSERT_TRUE(watch->runUntil([&] { return watch->link()->interval == 24; }, 2 * sim::kNsPerSec,
                                "the accepted parameters"));
    // The answer was called once per request, and each call saw the requested parameters.
    ASSERT_EQ(asked.size(), 2u);
    EXPECT_EQ(asked[0].intervalMin, 6);
    EXPECT_EQ(asked[0].supervisionTimeout, 300);
    EXPECT_EQ(asked[1].intervalMax, 36);
    decodeLogs();
}

} // namespace
} // namespace phonetest

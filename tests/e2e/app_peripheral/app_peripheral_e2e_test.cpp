// The peripheral test image against the phone peer: advertising states and
// data, the connection limit, connection-parameter updates both ways, Just
// Works bonding and encrypted reconnection, the bondable gate, passkey and
// numeric comparison with the image's buttons, the keys a central chooses to
// distribute, privacy with the phone on a private address (in the
// controller, and in the host against two bonded phones), GAP and GATT
// discovery, and a hardware error during a connection.
//
// The image prints the framework's UI lines; the tests read them, what the
// phone saw, and the image's HCI log.
#include "app_peripheral_fixture.hpp"
#include "test_bytes.hpp"

namespace
{

using namespace app_peripheral_test;

uint16_t advInterval(const Command &c)
{
    return testsupport::get16(c.params, 0);
}

// ---- Advertising ----

TEST_F(AppPeripheral, StepsThroughTheThreeAdvertisingStates)
{
    app_peripheral_config_t c = defaults();
    c.advDataLen = 40;
    start(c);
    ASSERT_TRUE(imageSays(">>> Reset complete <<<"));
    ASSERT_TRUE(phone->wait(phone->startScan(false)));
    phone->runFor(70 * kSec);
    std::vector<uint16_t> intervals;
    for (const Command &cmd : commandsOf(kSetAdvParams))
    {
        intervals.push_back(advInterval(cmd));
    }
    EXPECT_EQ((std::vector<uint16_t>{48, 800, 1600}), intervals);
    // Two states ended by their duration; the third goes on.
    EXPECT_EQ(2u, count(">>> Advertising stopped <<<"));
    EXPECT_EQ(3u, count(">>> Advertising started <<<"));
    // 40 bytes of data go out as 31.
    const std::vector<Command> data = commandsOf(kSetAdvData);
    ASSERT_FALSE(data.empty());
    EXPECT_EQ(31, data[0].params[0]);
    // The air carries the first 31 bytes: automatic mode without a bond
    // advertises the discoverable data.
    const auto report = phone->lastReportFrom(kImage);
    ASSERT_TRUE(report.has_value());
    ASSERT_EQ(31u, report->data.size());
    EXPECT_EQ(kDiscoverable, Bytes(report->data.begin(), report->data.begin() + 3));
}

TEST_F(AppPeripheral, IntervalZeroInStateOneDoesNotAdvertise)
{
    app_peripheral_config_t c = defaults();
    c.adv.advInterval[0] = 0;
    start(c);
    ASSERT_TRUE(imageSays(">>> Reset complete <<<"));
    phone->runFor(5 * kSec);
    EXPECT_TRUE(commandsOf(kSetAdvParams).empty());
    EXPECT_EQ(0u, count(">>> Advertising started <<<"));
}

TEST_F(AppPeripheral, OneLinkHoldsAdvertisingUntilTheClose)
{
    start(defaults());
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    connect(phone);
    phone->runFor(3 * kSec);
    EXPECT_EQ(1u, count(">>> Advertising started <<<"));
    disconnect(phone);
    ASSERT_TRUE(imageSays(">>> Advertising started <<<", 2));
    const std::vector<Command> params = commandsOf(kSetAdvParams);
    ASSERT_EQ(2u, params.size());
    EXPECT_EQ(48, advInterval(params[1])); // state 1 again
}

// ---- Connection parameters ----

TEST_F(AppPeripheral, AnIdleLinkAsksForTheConfiguredParameters)
{
    app_peripheral_config_t c = defaults();
    c.update = {1000, 48, 60, 0, 600, 3};
    start(c);
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    ConnectionParameters at24;
    at24.intervalMin = 24;
    at24.intervalMax = 24;
    at24.supervisionTimeout = 600;
    connect(phone, at24);
    auto updated = [&]
    {
        const auto &changes = phone->parameterChanges();
        return std::find_if(changes.begin(), changes.end(),
                            [](const auto &c)
                            { return c.second.interval >= 48 && c.second.interval <= 60; });
    };
    ASSERT_TRUE(phone->runUntil([&] { return updated() != phone->parameterChanges().end(); },
                                10 * kSec, "the update"));
    // Two idle periods went by first.
    EXPECT_GE(updated()->first - phone->link()->connectedAt, 2 * kSec);
    // Accepted: the procedure ends.
    const size_t changes = phone->parameterChanges().size();
    phone->runFor(10 * kSec);
    EXPECT_EQ(changes, phone->parameterChanges().size());
}

// The phone's controller asks with the link-layer parameters request
// before it updates, which reaches the image as a request to answer.
PhoneConfig askingPhone()
{
    PhoneConfig pc;
    pc.controller.centralParamRequest = true;
    return pc;
}

TEST_F(AppPeripheral, ThePhonesParameterRequestIsAccepted)
{
    app_peripheral_config_t c = defaults();
    start(c, askingPhone());
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    connect(phone);
    ConnectionParameters asked;
    asked.intervalMin = 40;
    asked.intervalMax = 40;
    auto r = phone->updateConnection(asked);
    ASSERT_TRUE(phone->wait(r, 10 * kSec));
    EXPECT_TRUE(r->ok);
    EXPECT_EQ(1u, commandsOf(kRemConnParamReply).size());
    EXPECT_EQ(40, phone->link()->interval);
}

TEST_F(AppPeripheral, ThePhonesParameterRequestIsRefusedWhenConfigured)
{
    app_peripheral_config_t c = defaults();
    c.reqAct.remConnParamReqAct = APP_ACT_REJECT;
    start(c, askingPhone());
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    connect(phone);
    ConnectionParameters asked;
    asked.intervalMin = 40;
    asked.intervalMax = 40;
    phone->wait(phone->updateConnection(asked), 10 * kSec);
    EXPECT_TRUE(commandsOf(kRemConnParamReply).empty());
    const std::vector<Command> neg = commandsOf(kRemConnParamNegReply);
    ASSERT_EQ(1u, neg.size());
    ASSERT_EQ(3u, neg[0].params.size());
    EXPECT_EQ(0x11, neg[0].params[2]);
    EXPECT_TRUE(phone->connected());
}

// ---- Pairing ----

TEST_F(AppPeripheral, JustWorksBondingThenEncryptedReconnection)
{
    start(defaults());
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    connect(phone);
    const PairingResult r = pair(phone);
    ASSERT_TRUE(r.ok()) << toString(r);
    EXPECT_TRUE(r.bonded);
    ASSERT_TRUE(imageSays(">>> Pairing completed successfully <<<"));
    disconnect(phone);

    ASSERT_TRUE(imageSays(">>> Advertising started <<<", 2));
    const size_t replies = commandsOf(kLtkReply).size(); // the pairing's own
    connect(phone);
    ASSERT_TRUE(phone->wait(phone->encrypt()));
    ASSERT_TRUE(imageSays(">>> Connection encrypted <<<", 2));
    EXPECT_EQ(replies + 1, commandsOf(kLtkReply).size());
    EXPECT_TRUE(commandsOf(kLtkNegReply).empty());
}

TEST_F(AppPeripheral, AfterASystemResetTheBondIsGone)
{
    start(defaults());
    ASSERT_TRUE(phone->wait(phone->startScan(false)));
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    EXPECT_EQ(kDiscoverable, advertisedFlags(phone));
    connect(phone);
    ASSERT_TRUE(pair(phone).ok());
    disconnect(phone);
    // Bonded: connectable, not discoverable.
    ASSERT_TRUE(imageSays(">>> Advertising started <<<", 2));
    EXPECT_EQ(kConnectable, advertisedFlags(phone));

    systemReset();
    ASSERT_TRUE(imageSays(">>> Reset complete <<<", 2, 10 * kSec));
    ASSERT_TRUE(imageSays(">>> Advertising started <<<", 3));
    EXPECT_EQ(kDiscoverable, advertisedFlags(phone));
    connect(phone);
    const size_t refusals = commandsOf(kLtkNegReply).size();
    auto enc = phone->encrypt();
    phone->wait(enc, 10 * kSec);
    EXPECT_FALSE(enc->ok);
    EXPECT_EQ(refusals + 1, commandsOf(kLtkNegReply).size());
}

TEST_F(AppPeripheral, NotBondableRefusesANewPhoneOnTheBondedPhonesEntry)
{
    start(defaults());
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    connect(phone);
    ASSERT_TRUE(pair(phone).ok());
    disconnect(phone);

    PhoneConfig other;
    other.name = "other";
    other.identity = Address::publicAddress("00:00:00:00:00:0B");
    Phone *second = addPhone(other);
    ASSERT_TRUE(imageSays(">>> Advertising started <<<", 2));
    connect(second);
    const PairingResult r = pair(second);
    EXPECT_EQ(PairingResult::Status::Failed, r.status) << toString(r);
    EXPECT_EQ(0x05, r.reason);
    EXPECT_TRUE(r.reasonFromPeer);
    // The link stays.
    second->runFor(2 * kSec);
    EXPECT_TRUE(second->connected());
}

TEST_F(AppPeripheral, ThePhoneEntersTheShownPasskey)
{
    startWithMitm(SMP_IO_DISP_ONLY, IoCapability::KeyboardOnly);
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    connect(phone);
    auto req = phone->pair();
    ASSERT_TRUE(phone->runUntil([&] { return phone->waitingForPasskey(); }, 10 * kSec,
                                "the passkey question"));
    const std::string t = trace();
    const size_t at = t.find(">>> Passkey: ");
    ASSERT_NE(std::string::npos, at);
    const uint32_t passkey = static_cast<uint32_t>(std::stoul(t.substr(at + 13)));
    phone->enterPasskey(passkey);
    ASSERT_TRUE(phone->wait(req, 40 * kSec));
    EXPECT_TRUE(phone->pairing()->ok());
    EXPECT_TRUE(phone->pairing()->authenticated);
}

// Numeric comparison, both sides showing the value: the image's user
// presses button 1 (confirm), button 2 (reject) or nothing.
enum class Answer
{
    Confirm,
    Reject,
    Silence
};

class AppPeripheralCompare : public AppPeripheral, public ::testing::WithParamInterface<Answer>
{
};

TEST_P(AppPeripheralCompare, BothShowTheValueAndTheButtonsDecide)
{
    startWithMitm(SMP_IO_DISP_YES_NO, IoCapability::DisplayYesNo);
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    connect(phone);
    auto req = phone->pair();
    ASSERT_TRUE(imageSays(">>> Confirm Value: ", 1, 10 * kSec));
    ASSERT_TRUE(phone->runUntil([&] { return phone->comparedNumber().has_value(); }, 5 * kSec,
                                "the phone's value"));
    EXPECT_EQ(1u, count(">>> Confirm Value: " + std::to_string(*phone->comparedNumber()) + " <<<"));
    phone->confirmNumeric(true);
    if (GetParam() == Answer::Confirm)
    {
        press(kButton1Pad);
    }
    else if (GetParam() == Answer::Reject)
    {
        press(kButton2Pad);
    }
    ASSERT_TRUE(phone->wait(req, 40 * kSec));
    if (GetParam() == Answer::Confirm)
    {
        EXPECT_TRUE(phone->pairing()->ok());
        EXPECT_TRUE(imageSays(">>> Pairing completed successfully <<<"));
    }
    else
    {
        EXPECT_FALSE(phone->pairing()->ok());
        EXPECT_TRUE(imageSays(">>> Pairing failed <<<", 1, 35 * kSec));
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, AppPeripheralCompare,
                         ::testing::Values(Answer::Confirm, Answer::Reject, Answer::Silence));

// ---- Privacy ----

TEST_F(AppPeripheral, APrivatePhoneIsResolvedAndPutInTheResolvingList)
{
    PhoneConfig pc;
    pc.privateAddress = true;
    start(defaults(), pc);
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    connect(phone);
    ASSERT_TRUE(pair(phone).ok());
    ASSERT_TRUE(imageSays(">>> Pairing completed successfully <<<"));
    phone->runFor(2 * kSec);
    // The identity address goes into the controller's list.
    const std::vector<Command> added = commandsOf(kAddToResList);
    ASSERT_EQ(1u, added.size());
    ASSERT_GE(added[0].params.size(), 7u);
    EXPECT_EQ(0x00, added[0].params[0]); // public identity
    const Address id = phone->identity();
    EXPECT_EQ(Bytes(id.bytes.begin(), id.bytes.end()),
              Bytes(added[0].params.begin() + 1, added[0].params.begin() + 7));
    // Resolution is on: the central address resolution value reads 1.
    auto rd = phone->read(0x0005);
    ASSERT_TRUE(phone->wait(rd));
    EXPECT_EQ((Bytes{0x01}), rd->value);
    // The close switches the phone to device privacy.
    disconnect(phone);
    phone->runFor(kSec);
    const std::vector<Command> mode = commandsOf(kSetPrivacyMode);
    ASSERT_EQ(1u, mode.size());
    EXPECT_EQ(0x01, mode[0].params.back());

    // Reconnecting from a new private address: the stored key.
    phone->rotatePrivateAddress();
    ASSERT_TRUE(imageSays(">>> Advertising started <<<", 2));
    connect(phone);
    ASSERT_TRUE(phone->wait(phone->encrypt()));
    ASSERT_TRUE(imageSays(">>> Connection encrypted <<<", 2));
    EXPECT_TRUE(commandsOf(kLtkNegReply).empty());
}

// A central on a private address that distributes its IRK alone: the
// image's record keeps that key and nothing else (key mask 4), and the IRK
// goes to the controller's list.
TEST_F(AppPeripheral, ACentralGivingOnlyItsIrkLeavesARecordOfKeyMaskFour)
{
    app_peripheral_config_t c = defaults();
    c.smp.auth = 0; // legacy pairing allowed: no key is derived on either side
    PhoneConfig pc;
    pc.privateAddress = true;
    pc.security.secureConnections = false;
    pc.security.initiatorKeys = 0x02;
    pc.security.responderKeys = 0x00;
    start(c, pc);
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    connect(phone);
    const PairingResult r = pair(phone);
    ASSERT_TRUE(r.ok()) << toString(r);
    EXPECT_FALSE(r.secureConnections);
    EXPECT_TRUE(r.bonded);
    ASSERT_TRUE(imageSays(">>> Pairing completed successfully <<<"));
    phone->runFor(kSec);

    // The image's Pairing Response takes the central's identity only.
    Bytes response;
    for (const Bytes &pdu : imageSmp(phone))
    {
        if (pdu.size() == 7 && pdu[0] == 0x02)
        {
            response = pdu;
        }
    }
    ASSERT_EQ(7u, response.size());
    EXPECT_EQ(0x02, response[5]);
    EXPECT_EQ(0x00, response[6]);

    const appDbHdl_t hdl = AppDbGetNextRecord(APP_DB_HDL_NONE);
    ASSERT_NE(APP_DB_HDL_NONE, hdl);
    EXPECT_NE(nullptr, AppDbGetKey(hdl, DM_KEY_IRK, nullptr));
    for (uint8_t type : {DM_KEY_LOCAL_LTK, DM_KEY_PEER_LTK, DM_KEY_CSRK})
    {
        EXPECT_EQ(nullptr, AppDbGetKey(hdl, type, nullptr)) << "key type " << int(type);
    }
    const std::vector<Command> added = commandsOf(kAddToResList);
    ASSERT_EQ(1u, added.size());
    ASSERT_GE(added[0].params.size(), 23u);
    const Key128 &irk = phone->irk();
    EXPECT_EQ(Bytes(irk.begin(), irk.end()),
              Bytes(added[0].params.begin() + 7, added[0].params.begin() + 23));
}

bool isCommandComplete(const testsupport::SnoopRecord &r, uint16_t opcode)
{
    return r.type == 0x04 && r.bytes.size() >= 5 && r.bytes[0] == 0x0E &&
           testsupport::get16(r.bytes, 3) == opcode;
}

bool isLtkRequest(const testsupport::SnoopRecord &r)
{
    return r.type == 0x04 && r.bytes.size() >= 3 && r.bytes[0] == 0x3E && r.bytes[2] == 0x05;
}

// Resolution in the host against the bond records: the image's controller
// keeps no resolving list, and it answers commands slowly, so a Secure
// Connections key request arrives while the image still tries the records'
// IRKs (with the controller's LE Encrypt).
class AppPeripheralHostPrivacy : public AppPeripheral
{
  protected:
    void startPrivate()
    {
        emConfig.controller.privacy = false;
        emConfig.controller.responseDelay = 40 * kMs;
        PhoneConfig pc;
        pc.privateAddress = true;
        start(defaults(), pc);
        // Every command of the bring-up waits for the slow controller.
        ASSERT_TRUE(imageSays(">>> Advertising started <<<", 1, 60 * kSec));
        PhoneConfig other;
        other.name = "other";
        other.identity = Address::publicAddress("00:00:00:00:00:0B");
        other.privateAddress = true;
        second = addPhone(other);
    }

    void bond(Phone *p)
    {
        connect(p);
        const PairingResult r = pair(p);
        ASSERT_TRUE(r.ok()) << toString(r);
        ASSERT_TRUE(imageSays(">>> Pairing completed successfully <<<", ++bonds));
        disconnect(p);
    }

    // Connects on a new private address and starts encryption at once.
    // `from` is where the image's HCI log of this link starts.
    RequestPtr reconnectEncrypting(Phone *p, size_t &from)
    {
        p->rotatePrivateAddress();
        from = hciLog().size();
        EXPECT_TRUE(p->wait(p->connect(kImage)));
        auto e = p->encrypt();
        EXPECT_TRUE(p->wait(e, 10 * kSec));
        return e;
    }

    // The IRKs the image tried since `from` (the keys of its LE Encrypt
    // commands), and where the last one was answered.
    std::vector<Bytes> triedKeys(const std::vector<testsupport::SnoopRecord> &log, size_t from,
                                 size_t &lastAnswered)
    {
        std::vector<Bytes> keys;
        for (size_t i = from; i < log.size(); i++)
        {
            if (isCommand(log[i], kLeEncrypt) && log[i].bytes.size() >= 19)
            {
                keys.emplace_back(log[i].bytes.begin() + 3, log[i].bytes.begin() + 19);
            }
            else if (isCommandComplete(log[i], kLeEncrypt))
            {
                lastAnswered = i;
            }
        }
        return keys;
    }

    static size_t firstOf(const std::vector<testsupport::SnoopRecord> &log, size_t from,
                          const std::function<bool(const testsupport::SnoopRecord &)> &pred)
    {
        for (size_t i = from; i < log.size(); i++)
        {
            if (pred(log[i]))
            {
                return i;
            }
        }
        return std::string::npos;
    }

    static Bytes irkOf(const Phone *p) { return Bytes(p->irk().begin(), p->irk().end()); }

    Phone *second = nullptr;
    size_t bonds = 0;
};

TEST_F(AppPeripheralHostPrivacy, TheSecondRecordResolvesThePhoneAndItsKeyAnswers)
{
    ASSERT_NO_FATAL_FAILURE(startPrivate());
    ASSERT_NO_FATAL_FAILURE(bond(phone));
    hold(kButton1Pad, 1500 * kMs); // bondable and discoverable again
    ASSERT_NO_FATAL_FAILURE(bond(second));

    size_t from = 0;
    const RequestPtr enc = reconnectEncrypting(second, from);
    EXPECT_TRUE(enc->ok) << "status " << int(enc->hciStatus);
    ASSERT_TRUE(imageSays(">>> Connection encrypted <<<", 3));

    const std::vector<testsupport::SnoopRecord> log = hciLog();
    size_t resolved = std::string::npos;
    // Two resolutions: the first record's IRK, then the second's.
    EXPECT_EQ((std::vector<Bytes>{irkOf(phone), irkOf(second)}), triedKeys(log, from, resolved));
    // The key request came before the resolution ended and was answered
    // after it, with the second record's key.
    const size_t request = firstOf(log, from, isLtkRequest);
    const size_t reply = firstOf(log, from, [](const auto &r) { return isCommand(r, kLtkReply); });
    ASSERT_NE(std::string::npos, request);
    ASSERT_NE(std::string::npos, reply);
    ASSERT_NE(std::string::npos, resolved);
    EXPECT_LT(request, resolved);
    EXPECT_GT(reply, resolved);
    const Bond *b = second->bondFor(kImage);
    ASSERT_TRUE(b && b->ownLtk);
    ASSERT_GE(log[reply].bytes.size(), 21u);
    EXPECT_EQ(Bytes(b->ownLtk->ltk.begin(), b->ownLtk->ltk.end()),
              Bytes(log[reply].bytes.begin() + 5, log[reply].bytes.begin() + 21));
    EXPECT_EQ(std::string::npos,
              firstOf(log, from, [](const auto &r) { return isCommand(r, kLtkNegReply); }));
}

TEST_F(AppPeripheralHostPrivacy, NoMatchingRecordGivesTheWaitingRequestANegativeReply)
{
    ASSERT_NO_FATAL_FAILURE(startPrivate());
    ASSERT_NO_FATAL_FAILURE(bond(second));
    hold(kButton1Pad, 3500 * kMs); // every bond deleted
    ASSERT_NO_FATAL_FAILURE(bond(phone));

    // The second phone still holds its key; the image knows only the first.
    size_t from = 0;
    const RequestPtr enc = reconnectEncrypting(second, from);
    EXPECT_FALSE(enc->ok);

    const std::vector<testsupport::SnoopRecord> log = hciLog();
    size_t resolved = std::string::npos;
    EXPECT_EQ((std::vector<Bytes>{irkOf(phone)}), triedKeys(log, from, resolved));
    const size_t request = firstOf(log, from, isLtkRequest);
    const size_t refusal =
        firstOf(log, from, [](const auto &r) { return isCommand(r, kLtkNegReply); });
    ASSERT_NE(std::string::npos, request);
    ASSERT_NE(std::string::npos, refusal);
    ASSERT_NE(std::string::npos, resolved);
    EXPECT_LT(request, resolved);
    EXPECT_GT(refusal, resolved);
    EXPECT_EQ(std::string::npos,
              firstOf(log, from, [](const auto &r) { return isCommand(r, kLtkReply); }));
}

// ---- GAP and GATT ----

// The GAP service has no Device Name; the phone's discovery does not need
// one.
TEST_F(AppPeripheral, ThePhoneDiscoversGapAndGattWithoutADeviceName)
{
    start(defaults());
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    connect(phone);
    const RequestPtr d = phone->discoverAll();
    ASSERT_TRUE(phone->wait(d));
    EXPECT_TRUE(d->ok);
    const Uuid gap = Uuid::of16(0x1800), gatt = Uuid::of16(0x1801);
    std::vector<Uuid> services;
    for (const auto &svc : phone->services())
    {
        services.push_back(svc.uuid);
    }
    EXPECT_EQ((std::vector<Uuid>{gap, gatt}), services);
    EXPECT_EQ(nullptr, phone->findCharacteristic(Uuid::of16(0x2A00)));
    const auto *appearance = phone->findCharacteristic(Uuid::of16(0x2A01), gap);
    const auto *addrRes = phone->findCharacteristic(Uuid::of16(0x2AA6), gap);
    const auto *changed = phone->findCharacteristic(Uuid::of16(0x2A05), gatt);
    ASSERT_NE(nullptr, appearance);
    ASSERT_NE(nullptr, addrRes);
    ASSERT_NE(nullptr, changed);
    EXPECT_EQ(0x0003, appearance->valueHandle);
    EXPECT_EQ(0x0005, addrRes->valueHandle);
    EXPECT_NE(0, changed->cccHandle());
    auto rd = phone->read(appearance->valueHandle);
    ASSERT_TRUE(phone->wait(rd));
    EXPECT_TRUE(rd->ok);
    EXPECT_EQ(2u, rd->value.size());
}

// ---- Hardware error ----

TEST_F(AppPeripheral, AHardwareErrorRebootsTheRadioAndAdvertisingComesBack)
{
    start(defaults());
    ASSERT_TRUE(imageSays(">>> Advertising started <<<"));
    connect(phone);
    const size_t resetsBefore = commandsOf(kReset).size();
    em->emitEvent(0x10, {0x01});
    ASSERT_TRUE(imageSays(">>> Reset complete <<<", 2, 10 * kSec));
    ASSERT_TRUE(imageSays(">>> Advertising started <<<", 2, 10 * kSec));
    EXPECT_EQ(resetsBefore + 1, commandsOf(kReset).size());
    const std::string t = trace();
    const size_t closed = t.find(">>> Connection closed <<<");
    ASSERT_NE(std::string::npos, closed);
    EXPECT_LT(closed, t.rfind(">>> Reset complete <<<"));
}

} // namespace
